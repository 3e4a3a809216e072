// The one function through which every message box of the Win32 window
// goes: OK button only, a caption, the text and, where a failure has a
// known cause, a line that says why. Tests put a recorder in its place.
//
// Window thread only, except closeOpenBoxes (see there).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace rezuz {

struct BoxRequest {
    HWND owner = nullptr;
    std::string caption;
    std::string text;
    std::string reason;  // a further line, or empty
};

// Shows the box and returns once it is closed.
using BoxPresenter = std::function<void(const BoxRequest&)>;

void showBox(HWND owner, std::string_view caption, std::string_view text,
             std::string_view reason = {});

// Replaces the presenter (tests); an empty one puts back the real boxes.
void setBoxPresenter(BoxPresenter presenter);

// The real box: MessageBoxW with OK only, the reason under the text.
void showMessageBox(const BoxRequest& request);

// Ends every box that is open now, as if OK was pressed: a closing window
// ends the box the worker waits in. From any thread; the boxes end once
// their thread takes the message.
void closeOpenBoxes();

}  // namespace rezuz
