// The one function through which every message box of the tool goes: OK
// button only, a caption, the text and, where a failure has a known cause,
// an informative line that says why. Tests put a recorder in its place.
//
// Window thread only.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace rezuz {

struct BoxRequest {
    QWidget* owner = nullptr;
    QString caption;
    QString text;
    QString reason;  // informative text, or empty
};

// Shows the box and returns once it is closed.
using BoxPresenter = std::function<void(const BoxRequest&)>;

void showBox(QWidget* owner, const QString& caption, const QString& text,
             const QString& reason = {});

// Replaces the presenter (tests); an empty one puts back the real boxes.
void setBoxPresenter(BoxPresenter presenter);

// Closes every box that is open now, as if OK was pressed: a closing window
// ends the box the worker waits in.
void closeOpenBoxes();

}  // namespace rezuz
