// The Qt host's Form over real page forms: the user's actions reach the
// page once each, the host's own writes reach it never, and a radio button
// is checked or unchecked alone.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <vector>

#include "forms.h"
#include "page_com.h"
#include "page_loop_cal.h"
#include "qt_form.h"
#include "ui_page_com.h"
#include "ui_page_loop_cal.h"

using namespace rezuz;

namespace {

// One recorded callback firing: the control id and the action kind it was registered for. The
// defaulted equality lets a whole list of firings be compared to an expected list in one check.
struct Action {
    int id;
    UserAction action;
    bool operator==(const Action&) const = default;
};

}  // namespace

class QtFormTest : public QObject {
    Q_OBJECT
  private slots:
    void theHostsWritesRaiseNoAction();
    void theUsersActionsRaiseOneEach();
    void aRadioButtonIsSetAlone();
};

// Every kind of host write (append, insert, set current entry, set text, clear entries) is made
// while all four actions are watched on all three controls; none may fire. Reading the texts back
// afterwards shows the writes did take effect.
void QtFormTest::theHostsWritesRaiseNoAction() {
    QWidget page;
    Ui::PageComForm ui;
    ui.setupUi(&page);
    QtForm form(&page);
    std::vector<Action> heard;
    // Listening on every id and action pair means any stray signal from a host write would be
    // recorded, whatever action it maps to.
    for (int id : {CPageCOM::kCurrentAddress, CPageCOM::kNewAddress, CPageCOM::kSearch}) {
        for (UserAction action : {UserAction::Clicked, UserAction::TextEdited,
                                  UserAction::EntryChosen, UserAction::FocusIn}) {
            form.on(id, action, [&heard, id, action] { heard.push_back({id, action}); });
        }
    }
    form.appendEntry(CPageCOM::kCurrentAddress, "7");
    form.insertEntry(CPageCOM::kCurrentAddress, 0, "3");
    form.setCurrentEntry(CPageCOM::kCurrentAddress, 1);
    form.setText(CPageCOM::kCurrentAddress, "12");
    form.setText(CPageCOM::kNewAddress, "17");
    form.setText(CPageCOM::kSearch, "Пауза");
    form.clearEntries(CPageCOM::kCurrentAddress);
    QVERIFY(heard.empty());
    QCOMPARE(form.text(CPageCOM::kNewAddress), std::string("17"));
    QCOMPARE(form.text(CPageCOM::kSearch), std::string("Пауза"));
}

// The page is shown and waited on until exposed, so clicks and key presses reach its widgets as a
// user's would.
void QtFormTest::theUsersActionsRaiseOneEach() {
    QWidget page;
    Ui::PageComForm ui;
    ui.setupUi(&page);
    QtForm form(&page);
    std::vector<Action> heard;
    for (int id : {CPageCOM::kCurrentAddress, CPageCOM::kNewAddress, CPageCOM::kReadLine}) {
        for (UserAction action : {UserAction::Clicked, UserAction::TextEdited,
                                  UserAction::EntryChosen, UserAction::FocusIn}) {
            form.on(id, action, [&heard, id, action] { heard.push_back({id, action}); });
        }
    }
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Two entries give the combo a list to type over and to choose "7" from.
    form.appendEntry(CPageCOM::kCurrentAddress, "3");
    form.appendEntry(CPageCOM::kCurrentAddress, "7");

    qobject_cast<QPushButton*>(form.control(CPageCOM::kReadLine))->click();
    QTest::keyClicks(qobject_cast<QLineEdit*>(form.control(CPageCOM::kNewAddress)), "1");
    auto* combo = qobject_cast<QComboBox*>(form.control(CPageCOM::kCurrentAddress));
    QTest::keyClicks(combo->lineEdit(), "9");
    // Typed over the selection: no entry is current.
    QCOMPARE(form.currentEntry(CPageCOM::kCurrentAddress), -1);
    // Emits the combo's own activation signal, as a user's pick of "7" from the list would, so
    // exactly one EntryChosen is expected for it.
    combo->textActivated("7");

    const std::vector<Action> expected = {
        {CPageCOM::kReadLine, UserAction::Clicked},
        {CPageCOM::kNewAddress, UserAction::TextEdited},
        {CPageCOM::kCurrentAddress, UserAction::TextEdited},
        {CPageCOM::kCurrentAddress, UserAction::EntryChosen},
    };
    // FocusIn firings are dropped before comparing, so only the other actions are checked for
    // count and order.
    std::vector<Action> withoutFocus;
    for (const Action& a : heard) {
        if (a.action != UserAction::FocusIn) {
            withoutFocus.push_back(a);
        }
    }
    QVERIFY(withoutFocus == expected);
}

// Host writes set each radio button on its own: two buttons of one group can be checked together,
// and unchecking one leaves the other.
void QtFormTest::aRadioButtonIsSetAlone() {
    QWidget page;
    Ui::PageLoopCalForm ui;
    ui.setupUi(&page);
    QtForm form(&page);
    const int first = CPageLoopCal::kFirstPreset;
    form.setChecked(first, true);
    form.setChecked(first + 2, true);
    QVERIFY(form.checked(first));
    QVERIFY(form.checked(first + 2));
    form.setChecked(first, false);
    QVERIFY(!form.checked(first));
    QVERIFY(form.checked(first + 2));
    // The user's click still checks one of the group only.
    form.enable(first + 4, true);
    qobject_cast<QRadioButton*>(form.control(first + 4))->click();
    QVERIFY(!form.checked(first + 2));
    QVERIFY(form.checked(first + 4));
}

QTEST_MAIN(QtFormTest)
#include "qt_form_test.moc"
