/*
 * Creates top-level tool windows bound to their objects and gives them the handling they share.
 * The constructor measures the owner's font for the layout unit, registers the kind's class once
 * and records the object on the owner. procedure binds the object pointer at WM_NCCREATE; at
 * WM_NCDESTROY it clears the pointer, drops the owner's property and deletes the object. handle
 * hides the window on close or Escape and keeps its keyboard focus across activations.
 */
#include "tool_window.h"

#include <algorithm>
#include <stdexcept>

#include "rezuz_rc.h"

namespace rezuz {

namespace {

HINSTANCE module() {
    return GetModuleHandleW(nullptr);
}

void registerClass(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof(existing);
    // A later window of the same kind reuses the class that the first one registered.
    if (GetClassInfoExW(module(), name, &existing)) {
        return;
    }
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = module();
    windowClass.hIcon = LoadIconW(module(), MAKEINTRESOURCEW(IDI_REZUZ));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = name;
    RegisterClassExW(&windowClass);
}

// Pixels for a length at 96 dpi on this screen.
int scaled(int length) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // At 144 dpi a length of 1100 becomes 1650; at 96 dpi lengths stay as given.
    return MulDiv(length, dpi, 96);
}

}  // namespace

ToolWindow::ToolWindow(HWND owner, const wchar_t* kind, const std::wstring& title, SIZE size)
    : owner_(owner), kind_(kind) {
    // The owner's font, so the tool window matches the main dialog; the stock GUI font when there
    // is no owner or the owner has no font.
    font_ = owner ? reinterpret_cast<HFONT>(SendMessageW(owner, WM_GETFONT, 0, 0)) : nullptr;
    if (font_ == nullptr) {
        font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    HDC screen = GetDC(nullptr);
    const HGDIOBJ previous = SelectObject(screen, font_);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(screen, &metrics);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    lineHeight_ = std::max<int>(metrics.tmHeight, 8);

    registerClass(kind, procedure);
    // this travels as the creation parameter for procedure to bind at WM_NCCREATE. There is no
    // WS_VISIBLE, so the window stays hidden until bringUp.
    window_ = CreateWindowExW(0, kind, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, scaled(size.cx), scaled(size.cy), owner,
                              nullptr, module(), this);
    if (window_ == nullptr) {
        throw std::runtime_error("cannot create a tool window: error " +
                                 std::to_string(GetLastError()));
    }
    if (owner_ != nullptr) {
        SetPropW(owner_, kind_, this);
    }
}

ToolWindow::~ToolWindow() = default;

ToolWindow* ToolWindow::find(HWND owner, const wchar_t* kind) {
    return static_cast<ToolWindow*>(GetPropW(owner, kind));
}

void ToolWindow::bringUp() {
    ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window_);
}

HWND ToolWindow::addControl(const wchar_t* className, int id, const std::wstring& text,
                            DWORD style) {
    HWND control = CreateWindowExW(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0,
                                   0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   module(), nullptr);
    // Controls draw in the measured font, so the widths from textSize and placeInRow fit them.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
}

SIZE ToolWindow::textSize(const std::wstring& text) const {
    HDC dc = GetDC(window_);
    const HGDIOBJ previous = SelectObject(dc, font_);
    SIZE size = {};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    ReleaseDC(window_, dc);
    return size;
}

int ToolWindow::placeInRow(HWND button, int x, int y) const {
    std::wstring text(GetWindowTextLengthW(button) + 1, L'\0');
    text.resize(GetWindowTextW(button, text.data(), static_cast<int>(text.size())));
    int width = textSize(text).cx;
    const auto type = GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK;
    // With lineHeight 16 and 40 pixels of text, a push button takes max(72, 80) = 80 and the next
    // one goes at x + 88; a check box takes its text, the check mark and half a line.
    if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX) {
        width += GetSystemMetrics(SM_CXMENUCHECK) + lineHeight_ / 2;
    } else {
        width = std::max(width + 2 * lineHeight_, 5 * lineHeight_);
    }
    MoveWindow(button, x, y, width, buttonHeight(), FALSE);
    return x + width + lineHeight_ / 2;
}

LRESULT ToolWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // Hiding keeps the object and its controls' contents for the next bringUp.
            ShowWindow(window_, SW_HIDE);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL) {  // Escape, through IsDialogMessage
                ShowWindow(window_, SW_HIDE);
                return 0;
            }
            break;
        // As a dialog does: the keyboard goes back where it was.
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                // The focused child is saved on deactivation, so WM_SETFOCUS can give it back
                // instead of leaving the keyboard on the frame.
                HWND focused = GetFocus();
                if (focused != nullptr && IsChild(window_, focused)) {
                    focus_ = focused;
                }
            }
            break;
        case WM_SETFOCUS:
            if (focus_ != nullptr) {
                SetFocus(focus_);
                return 0;
            }
            break;
        case WM_SHOWWINDOW:
            shown(wParam != FALSE);
            break;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT CALLBACK ToolWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages before WM_NCCREATE find no object and get the default handling. window_ is set here
    // because handle may run before CreateWindowExW returns.
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<ToolWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<ToolWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // The last message a window gets. The pointer is cleared before the delete so nothing reaches
    // the freed object, and the owner's property goes only if it still names this one.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (self->owner_ != nullptr && find(self->owner_, self->kind_) == self) {
            RemovePropW(self->owner_, self->kind_);
        }
        delete self;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->handle(message, wParam, lParam);
}

}  // namespace rezuz
