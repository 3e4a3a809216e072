#include "message_box.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "utf16.h"

namespace rezuz {

namespace {

BoxPresenter& presenter() {
    static BoxPresenter current;
    return current;
}

// The windows of the boxes open now. MessageBoxW gives no handle of its
// window, so a hook on the creation of windows notes it: the box is the
// first top-level dialog made while it runs.
class OpenBoxes {
  public:
    void add(HWND box) {
        const std::lock_guard lock(mutex_);
        boxes_.push_back(box);
    }
    void remove(HWND box) {
        const std::lock_guard lock(mutex_);
        std::erase(boxes_, box);
    }
    void closeAll() {
        const std::lock_guard lock(mutex_);
        for (HWND box : boxes_) {
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    }

  private:
    std::mutex mutex_;
    std::vector<HWND> boxes_;
};

OpenBoxes& openBoxes() {
    static OpenBoxes boxes;
    return boxes;
}

// The box being made on this thread, until its window exists.
thread_local HWND* pendingBox = nullptr;

// The dialog class, which boxes use: its atom, or its name.
bool isDialogClass(LPCWSTR name) {
    constexpr WORD kDialogAtom = 0x8002;
    if (IS_INTRESOURCE(name)) {
        return reinterpret_cast<ULONG_PTR>(name) == kDialogAtom;
    }
    return lstrcmpiW(name, L"#32770") == 0;
}

LRESULT CALLBACK noteBoxWindow(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && pendingBox != nullptr && *pendingBox == nullptr) {
        const auto* creation = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        if ((creation->lpcs->style & WS_CHILD) == 0 && isDialogClass(creation->lpcs->lpszClass)) {
            *pendingBox = reinterpret_cast<HWND>(wParam);
            openBoxes().add(*pendingBox);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void showMessageBox(const BoxRequest& request) {
    std::string text = request.text;
    if (!request.reason.empty()) {
        text += "\n\n" + request.reason;
    }
    HWND box = nullptr;
    HWND* outer = std::exchange(pendingBox, &box);
    HHOOK hook = SetWindowsHookExW(WH_CBT, noteBoxWindow, nullptr, GetCurrentThreadId());
    // A page's box is owned by the window the page is in, which it disables.
    HWND owner = request.owner ? GetAncestor(request.owner, GA_ROOT) : nullptr;
    MessageBoxW(owner, toUtf16(text).c_str(), toUtf16(request.caption).c_str(), MB_OK);
    UnhookWindowsHookEx(hook);
    pendingBox = outer;
    openBoxes().remove(box);
}

void showBox(HWND owner, std::string_view caption, std::string_view text, std::string_view reason) {
    const BoxRequest request{owner, std::string(caption), std::string(text), std::string(reason)};
    if (presenter()) {
        presenter()(request);
    } else {
        showMessageBox(request);
    }
}

void setBoxPresenter(BoxPresenter replacement) {
    presenter() = std::move(replacement);
}

void closeOpenBoxes() {
    openBoxes().closeAll();
}

}  // namespace rezuz
