/*
 * Implements Form over a dialog created from a resource template and reaches each control by its
 * id. The dialog procedure finds the Win32Form through DWLP_USER, which is set at WM_INITDIALOG.
 * It passes control notifications to notified, which maps the control's class and notification
 * code to a user action. Every write holds a Writing guard that raises writing_, so notifications
 * the write itself causes are dropped; reads take no guard.
 */
#include "win32_form.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "utf16.h"

namespace rezuz {

namespace {

enum class ControlKind { Button, Edit, Combo, Other };

ControlKind kindOf(HWND control) {
    wchar_t name[32] = {};
    GetClassNameW(control, name, static_cast<int>(std::size(name)));
    // Compared without case, as window class names are not case-sensitive.
    if (lstrcmpiW(name, WC_BUTTONW) == 0) {
        return ControlKind::Button;
    }
    if (lstrcmpiW(name, WC_EDITW) == 0) {
        return ControlKind::Edit;
    }
    if (lstrcmpiW(name, WC_COMBOBOXW) == 0) {
        return ControlKind::Combo;
    }
    return ControlKind::Other;
}

// The user's action that a control's notification code stands for.
std::optional<UserAction> actionOf(ControlKind kind, int code) {
    switch (kind) {
        case ControlKind::Button:
            if (code == BN_CLICKED) {
                return UserAction::Clicked;
            }
            break;
        case ControlKind::Edit:
            if (code == EN_CHANGE) {
                return UserAction::TextEdited;
            }
            if (code == EN_SETFOCUS) {
                return UserAction::FocusIn;
            }
            break;
        case ControlKind::Combo:
            if (code == CBN_SELCHANGE) {
                return UserAction::EntryChosen;
            }
            if (code == CBN_EDITCHANGE) {
                return UserAction::TextEdited;
            }
            if (code == CBN_SETFOCUS) {
                return UserAction::FocusIn;
            }
            break;
        case ControlKind::Other:
            break;
    }
    return std::nullopt;
}

std::string windowText(HWND window) {
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
    return toUtf8(text);
}

}  // namespace

Win32Form::Win32Form(HINSTANCE module, int templateId, HWND parent) {
    // this reaches the procedure as the WM_INITDIALOG parameter.
    dialog_ = CreateDialogParamW(module, MAKEINTRESOURCEW(templateId), parent, procedure,
                                 reinterpret_cast<LPARAM>(this));
    if (dialog_ == nullptr) {
        throw std::runtime_error("cannot create the dialog of template " +
                                 std::to_string(templateId) + ": error " +
                                 std::to_string(GetLastError()));
    }
}

Win32Form::~Win32Form() {
    // Notifications sent while the dialog goes away find no form.
    SetWindowLongPtrW(dialog_, DWLP_USER, 0);
    DestroyWindow(dialog_);
}

INT_PTR CALLBACK Win32Form::procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        return FALSE;  // the page's host decides where the focus goes
    }
    const auto* form = reinterpret_cast<const Win32Form*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // A zero lParam marks a menu or accelerator command, not a control's notification. Messages
    // before WM_INITDIALOG or after the destructor find no form.
    if (message == WM_COMMAND && form != nullptr && lParam != 0) {
        form->notified(reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

void Win32Form::notified(HWND control, int id, int code) const {
    // writing_ counts depth, so a notification is dropped while any write of the form is still
    // running, nested ones included.
    if (writing_ > 0) {
        return;
    }
    if (const auto action = actionOf(kindOf(control), code)) {
        userActed(id, *action);
    }
}

LRESULT Win32Form::send(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
    return SendDlgItemMessageW(dialog_, id, message, wParam, lParam);
}

std::string Win32Form::text(int id) const {
    HWND control = GetDlgItem(dialog_, id);
    // An id with no control reads as empty text.
    return control ? windowText(control) : std::string();
}

void Win32Form::setText(int id, std::string_view text) {
    const Writing writing(writing_);
    SetDlgItemTextW(dialog_, id, toUtf16(text).c_str());
}

void Win32Form::enable(int id, bool enabled) {
    if (HWND control = GetDlgItem(dialog_, id)) {
        EnableWindow(control, enabled);
    }
}

bool Win32Form::checked(int id) const {
    return send(id, BM_GETCHECK) == BST_CHECKED;
}

// Checking an auto radio button with BM_SETCHECK unchecks the others of its
// group; as a plain radio button for this one write, it changes alone.
void Win32Form::setChecked(int id, bool checked) {
    HWND button = GetDlgItem(dialog_, id);
    if (button == nullptr) {
        return;
    }
    const Writing writing(writing_);
    const auto type = GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK;
    // The style is restored right after the write, so the user's clicks keep the group's automatic
    // behavior.
    if (type == BS_AUTORADIOBUTTON) {
        SendMessageW(button, BM_SETSTYLE, BS_RADIOBUTTON, FALSE);
    }
    SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    if (type == BS_AUTORADIOBUTTON) {
        SendMessageW(button, BM_SETSTYLE, BS_AUTORADIOBUTTON, FALSE);
    }
}

int Win32Form::entryCount(int id) const {
    // CB_GETCOUNT reports an error as CB_ERR, which is -1; the count never goes below zero.
    return std::max(0, static_cast<int>(send(id, CB_GETCOUNT)));
}

std::string Win32Form::entryText(int id, int index) const {
    const LRESULT length = send(id, CB_GETLBTEXTLEN, index);
    if (length == CB_ERR) {
        return {};
    }
    std::wstring text(length + 1, L'\0');
    // CB_GETLBTEXT returns the copied length without the terminator, which trims the buffer's
    // extra character.
    text.resize(send(id, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data())));
    return toUtf8(text);
}

void Win32Form::insertEntry(int id, int index, std::string_view text) {
    const Writing writing(writing_);
    // With three entries, an index of 5 or -2 appends at position 3.
    const int at = index < 0 || index >= entryCount(id) ? -1 : index;  // -1 appends
    send(id, CB_INSERTSTRING, at, reinterpret_cast<LPARAM>(toUtf16(text).c_str()));
}

void Win32Form::clearEntries(int id) {
    const Writing writing(writing_);
    send(id, CB_RESETCONTENT);
}

// The selection counts only while the edit field still shows its text: a
// text typed over it (or set by the program) is no entry.
int Win32Form::currentEntry(int id) const {
    // For example, entry 2 is "9600" and selected; after the user types "96001" the two texts
    // differ and the result is -1.
    const int index = static_cast<int>(send(id, CB_GETCURSEL));
    if (index < 0 || entryText(id, index) != text(id)) {
        return -1;
    }
    return index;
}

void Win32Form::setCurrentEntry(int id, int index) {
    const Writing writing(writing_);
    send(id, CB_SETCURSEL, index);
}

void Win32Form::setProgress(int id, int value) {
    const Writing writing(writing_);
    send(id, PBM_SETPOS, value);
}

int Win32Form::rowCount(int id) const {
    return std::max(0, static_cast<int>(send(id, LVM_GETITEMCOUNT)));
}

void Win32Form::setRowCount(int id, int rows) {
    const Writing writing(writing_);
    // Growing appends empty items at the end, so going from 3 rows to 5 inserts items 3 and 4;
    // shrinking deletes from the last item back.
    for (int count = rowCount(id); count < rows; ++count) {
        LVITEMW row = {};
        row.mask = LVIF_TEXT;
        row.iItem = count;
        row.pszText = const_cast<wchar_t*>(L"");
        send(id, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
    }
    for (int count = rowCount(id); count > rows; --count) {
        send(id, LVM_DELETEITEM, count - 1);
    }
}

std::string Win32Form::cellText(int id, int row, int column) const {
    // The list view copies at most the buffer's size; grow it until the
    // text fits with room to spare.
    for (std::size_t size = 64;; size *= 4) {
        std::wstring text(size, L'\0');
        LVITEMW cell = {};
        cell.iSubItem = column;
        cell.pszText = text.data();
        cell.cchTextMax = static_cast<int>(size);
        const auto length = static_cast<std::size_t>(
            send(id, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell)));
        // The call returns the number of characters copied without the terminator, so a text that
        // filled the buffer may have been cut. With 64 slots and a 100-character cell it returns
        // 63, the buffer grows to 256, and then 100 fits.
        if (length + 1 < size) {
            text.resize(length);
            return toUtf8(text);
        }
    }
}

void Win32Form::setCellText(int id, int row, int column, std::string_view text) {
    const Writing writing(writing_);
    std::wstring wide = toUtf16(text);
    LVITEMW cell = {};
    cell.iSubItem = column;
    cell.pszText = wide.data();
    // LVM_SETITEMTEXTW takes the row as wParam; the cell gives only the column and the text.
    send(id, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell));
}

}  // namespace rezuz
