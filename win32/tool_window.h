// What the traffic and trend windows share: a top-level window owned by the
// main window, with its controls in the owner's dialog font. Closing it (the
// close box, Escape through IsDialogMessage) hides it, so that it keeps what
// it shows until it is opened again. The object lives as long as its window:
// it is deleted when the window is destroyed, as the owner's destruction
// destroys it too. One of each kind per owner, found through a property of
// the owner.
//
// Window thread only.
#pragma once

#include <windows.h>

#include <string>

namespace rezuz {

class ToolWindow {
  public:
    ToolWindow(const ToolWindow&) = delete;
    ToolWindow& operator=(const ToolWindow&) = delete;

    HWND window() const { return window_; }
    // Shows the window, or brings it to the front if shown.
    void bringUp();

  protected:
    // Creates the window, hidden, size at 96 dpi and scaled to the screen's;
    // kind names it among the owner's tool windows (and its window class).
    // The derived class makes its controls and lays them out once itself.
    ToolWindow(HWND owner, const wchar_t* kind, const std::wstring& title, SIZE size);
    virtual ~ToolWindow();

    // The tool window of kind owned by owner, or nullptr.
    static ToolWindow* find(HWND owner, const wchar_t* kind);

    // A visible child control in the window's font.
    HWND addControl(const wchar_t* className, int id, const std::wstring& text, DWORD style);
    // Places a button or check box at x, y, as wide as its text needs and
    // buttonHeight() high; returns where the next one goes.
    int placeInRow(HWND button, int x, int y) const;
    int buttonHeight() const { return lineHeight_ * 7 / 4; }
    HFONT font() const { return font_; }
    // The height of a line of text in the font, the unit of the layout.
    int lineHeight() const { return lineHeight_; }
    // The room text needs in the font.
    SIZE textSize(const std::wstring& text) const;

    // The control that has the keyboard when the window is first activated;
    // later, the one that had it last.
    void setFocusControl(HWND control) { focus_ = control; }

    // The window's messages; the default handling for what it leaves.
    virtual LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void shown(bool visible) { (void)visible; }

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND owner_;
    const wchar_t* kind_;
    HWND window_ = nullptr;
    HWND focus_ = nullptr;
    HFONT font_ = nullptr;
    int lineHeight_ = 16;
};

}  // namespace rezuz
