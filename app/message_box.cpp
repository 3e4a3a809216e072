/*
 * Sends every message box through a replaceable presenter, or else shows a modal box with only an
 * OK button. While a real box is open, it is kept in a list so that closeOpenBoxes can end it with
 * OK. The presenter and the list are both function-local statics.
 */
#include "message_box.h"

#include <QMessageBox>
#include <QPointer>
#include <vector>

namespace rezuz {

namespace {

BoxPresenter& presenter() {
    static BoxPresenter current;
    return current;
}

std::vector<QPointer<QMessageBox>>& openBoxes() {
    static std::vector<QPointer<QMessageBox>> boxes;
    return boxes;
}

void showRealBox(const BoxRequest& request) {
    QMessageBox box(QMessageBox::NoIcon, request.caption, request.text, QMessageBox::Ok,
                    request.owner);
    if (!request.reason.isEmpty()) {
        box.setInformativeText(request.reason);
    }
    // The entry stays in the list only while exec runs, and closeOpenBoxes ends that exec by
    // pressing OK.
    openBoxes().push_back(&box);
    box.exec();
    std::erase_if(openBoxes(), [&](const QPointer<QMessageBox>& open) { return open == &box; });
}

}  // namespace

void showBox(QWidget* owner, const QString& caption, const QString& text, const QString& reason) {
    const BoxRequest request{owner, caption, text, reason};
    if (presenter()) {
        presenter()(request);
    } else {
        showRealBox(request);
    }
}

void setBoxPresenter(BoxPresenter replacement) {
    presenter() = std::move(replacement);
}

void closeOpenBoxes() {
    for (const QPointer<QMessageBox>& box : openBoxes()) {
        if (box) {
            box->done(QMessageBox::Ok);
        }
    }
}

}  // namespace rezuz
