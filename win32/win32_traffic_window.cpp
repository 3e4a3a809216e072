/*
 * Shows the traffic recorded by the tap in a virtual list view, which reads its cells from the
 * listing's rows only when it draws them. While the window is visible, the tap records and a timer
 * moves new traffic into the listing. Every change to the listing ends in showRows, which rebuilds
 * the rows, sets the list's count and keeps a list that is scrolled to its end at the end. Marked
 * rows are drawn bold through custom draw, and showTrafficWindow creates one window per owner on
 * first use.
 */
#include "win32_traffic_window.h"

#include <commctrl.h>

#include <algorithm>

#include "traffic_export.h"
#include "utf16.h"

namespace rezuz {

namespace {

constexpr UINT_PTR kCollectTimer = 1;
constexpr int kTextFilter = 1;  // "Текст (*.txt)" in the save dialog

bool endsWithTxt(const std::wstring& path) {
    // Compares the last four characters without case, so "LOG.TXT" counts.
    return path.size() >= 4 && lstrcmpiW(path.c_str() + path.size() - 4, L".txt") == 0;
}

// The rows' column a list column shows (Win32TrafficWindow::listColumnOf
// the other way).
int rowColumnOf(int listColumn) {
    // List column 0 shows the words; every other list column n shows row column n - 1.
    return listColumn == 0 ? TrafficColumns::Meaning : listColumn - 1;
}

HFONT boldVersionOf(HFONT font) {
    LOGFONTW description = {};
    GetObjectW(font, sizeof(description), &description);
    description.lfWeight = FW_BOLD;
    // A new font that the caller owns; the destructor deletes it.
    return CreateFontIndirectW(&description);
}

}  // namespace

Win32TrafficWindow::Win32TrafficWindow(HWND owner, TrafficTap& tap, std::size_t capacity)
    : ToolWindow(owner, kKind, L"Обмен", {1100, 480}),
      tap_(tap),
      listing_(TrafficTap::now(), capacity) {
    boldFont_ = boldVersionOf(font());
    addControl(WC_BUTTONW, kPause, L"Пауза", BS_AUTOCHECKBOX | WS_TABSTOP);
    addControl(WC_BUTTONW, kFold, L"Свернуть поиск", BS_AUTOCHECKBOX | WS_TABSTOP);
    addControl(WC_BUTTONW, kClear, L"Очистить", BS_PUSHBUTTON | WS_TABSTOP);
    addControl(WC_BUTTONW, kSave, L"Сохранить…", BS_PUSHBUTTON | WS_TABSTOP);
    addControl(WC_STATICW, kDropped, L"", SS_RIGHT | SS_NOPREFIX);
    // With LVS_OWNERDATA the list keeps no text and asks for each cell through LVN_GETDISPINFOW.
    list_ = addControl(WC_LISTVIEWW, kList, L"",
                       LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP);
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    // The check box starts with the listing's own setting.
    SendDlgItemMessageW(window(), kFold, BM_SETCHECK,
                        listing_.foldSearch() ? BST_CHECKED : BST_UNCHECKED, 0);
    addColumns();
    setFocusControl(list_);
    layOut();
}

Win32TrafficWindow::~Win32TrafficWindow() {
    // Recording stops with the window, as it does when shown hides it.
    tap_.setRecording(false);
    DeleteObject(boldFont_);
}

// A list view's first column is always left-aligned: the words, which are,
// come first in the list and are shown last, so that the times and gaps can
// sit at the right.
int Win32TrafficWindow::listColumnOf(int column) {
    return column == TrafficColumns::Meaning ? 0 : column + 1;
}

// Wide enough for a time of hours, an address range and the longest frame
// the tool writes (15 bytes) without cutting it; the words take the rest.
void Win32TrafficWindow::addColumns() {
    // Samples of the widest text for each column; the hex sample is 15 times "00 ", 45 characters.
    std::wstring longest[TrafficColumns::ColumnCount] = {L"00000000.0", L"", L"",
                                                         L"000..000",   L"", L""};
    for (int i = 0; i < 15; ++i) {
        longest[TrafficColumns::Hex] += L"00 ";
    }
    int order[TrafficColumns::ColumnCount];
    // In the list's order: the first column inserted is left-aligned.
    for (int listColumn = 0; listColumn < TrafficColumns::ColumnCount; ++listColumn) {
        const int c = rowColumnOf(listColumn);
        std::wstring heading = toUtf16(kTrafficHeadings[c]);
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        // Row columns up to Gap are right-aligned; the rest are left-aligned.
        column.fmt = c <= TrafficColumns::Gap ? LVCFMT_RIGHT : LVCFMT_LEFT;
        column.cx = std::max(textSize(heading).cx, textSize(longest[c]).cx) + 2 * lineHeight();
        column.pszText = heading.data();
        // order maps display position c to the list column that holds row column c, so the words,
        // inserted first, are shown in their own place.
        order[c] = listColumn;
        SendMessageW(list_, LVM_INSERTCOLUMNW, listColumn, reinterpret_cast<LPARAM>(&column));
    }
    SendMessageW(list_, LVM_SETCOLUMNORDERARRAY, TrafficColumns::ColumnCount,
                 reinterpret_cast<LPARAM>(order));
}

void Win32TrafficWindow::layOut() {
    RECT client;
    GetClientRect(window(), &client);
    const int margin = lineHeight() / 2;
    int x = margin;
    for (int id : {kPause, kFold, kClear, kSave}) {
        x = placeInRow(GetDlgItem(window(), id), x, margin);
    }
    // The dropped-row label fills the rest of the button row, centred in its height. With
    // lineHeight 16 the buttons are 28 pixels high, so the label sits 6 pixels below their top.
    MoveWindow(GetDlgItem(window(), kDropped), x, margin + (buttonHeight() - lineHeight()) / 2,
               std::max<int>(0, client.right - margin - x), lineHeight(), TRUE);
    // With lineHeight 16 the list starts at 8 + 28 + 8 = 44 pixels. std::max holds sizes at zero
    // when the window is smaller than its margins.
    const int top = 2 * margin + buttonHeight();
    MoveWindow(list_, margin, top, std::max<int>(0, client.right - 2 * margin),
               std::max<int>(0, client.bottom - top - margin), TRUE);
    fitWordsColumn();
}

// The words take the room the other columns leave, which shrinks when the
// vertical scroll bar comes.
void Win32TrafficWindow::fitWordsColumn() {
    RECT client;
    // The list's client area excludes its vertical scroll bar.
    GetClientRect(list_, &client);
    int rest = client.right;
    for (int c = 0; c < TrafficColumns::ColumnCount; ++c) {
        if (c != TrafficColumns::Meaning) {
            rest -= static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, listColumnOf(c), 0));
        }
    }
    // The words column never gets narrower than its heading plus a line, even when the rest would
    // be negative.
    const int least =
        textSize(toUtf16(kTrafficHeadings[TrafficColumns::Meaning])).cx + lineHeight();
    SendMessageW(list_, LVM_SETCOLUMNWIDTH, listColumnOf(TrafficColumns::Meaning),
                 std::max(rest, least));
}

LRESULT Win32TrafficWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            layOut();
            return 0;
        case WM_TIMER:
            if (wParam == kCollectTimer) {
                collect();
                return 0;
            }
            break;
        case WM_COMMAND:
            // An lParam of 0 would be a menu or accelerator command, not a button.
            if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
                commanded(LOWORD(wParam));
                return 0;
            }
            break;
        case WM_NOTIFY:
            return notified(*reinterpret_cast<const NMHDR*>(lParam));
        default:
            break;
    }
    return ToolWindow::handle(message, wParam, lParam);
}

void Win32TrafficWindow::shown(bool visible) {
    // Recording and collecting run only while the window is visible; a hidden window keeps the
    // rows it already has.
    tap_.setRecording(visible);
    if (visible) {
        SetTimer(window(), kCollectTimer, kCollectMs, nullptr);
    } else {
        KillTimer(window(), kCollectTimer);
    }
}

bool Win32TrafficWindow::checked(int id) const {
    return SendDlgItemMessageW(window(), id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32TrafficWindow::commanded(int id) {
    switch (id) {
        case kPause:
            if (listing_.setPaused(checked(kPause))) {
                showRows();
            }
            break;
        case kFold:
            listing_.setFoldSearch(checked(kFold));
            showRows();
            break;
        case kClear:
            listing_.clear();
            showRows();
            break;
        case kSave:
            save();
            break;
        default:
            break;
    }
}

LRESULT Win32TrafficWindow::notified(const NMHDR& header) {
    if (header.hwndFrom != list_) {
        return 0;
    }
    const auto& rows = listing_.rows();
    if (header.code == LVN_GETDISPINFOW) {
        LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header))->item;
        const auto row = static_cast<std::size_t>(item.iItem);
        // Only text requests for an existing row and column are answered. lstrcpynW cuts the text
        // to the size of the buffer the list gives.
        if ((item.mask & LVIF_TEXT) && row < rows.size() && item.iSubItem >= 0 &&
            item.iSubItem < TrafficColumns::ColumnCount && item.cchTextMax > 0) {
            const auto column = static_cast<std::size_t>(rowColumnOf(item.iSubItem));
            cellText_ = toUtf16(rows[row].cells[column]);
            lstrcpynW(item.pszText, cellText_.c_str(), item.cchTextMax);
        }
        return 0;
    }
    if (header.code == NM_CUSTOMDRAW) {
        auto& draw = *reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(&header));
        if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
            // Asks for one notification per row, so each row can pick its font.
            return CDRF_NOTIFYITEMDRAW;
        }
        if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT && draw.nmcd.dwItemSpec < rows.size() &&
            rows[draw.nmcd.dwItemSpec].marked) {
            SelectObject(draw.nmcd.hdc, boldFont_);
            // CDRF_NEWFONT tells the list that a different font was selected into the device
            // context.
            return CDRF_NEWFONT;
        }
    }
    return 0;
}

void Win32TrafficWindow::collect() {
    if (listing_.collect(tap_, TrafficTap::now())) {
        showRows();
    }
}

// As a terminal: a list scrolled to its end follows new rows, one scrolled
// up stays where it is.
void Win32TrafficWindow::showRows() {
    const auto shown = static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0));
    const auto top = static_cast<int>(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0));
    const auto perPage = static_cast<int>(SendMessageW(list_, LVM_GETCOUNTPERPAGE, 0, 0));
    // Measured before the rebuild. With 100 rows shown, the top at row 80 and 20 rows per page,
    // 100 >= 100, so the list follows new rows.
    const bool atEnd = top + perPage >= shown;
    listing_.rebuildRows();
    const auto count = static_cast<int>(listing_.rows().size());
    // LVSICF_NOSCROLL keeps the scroll position while the count changes.
    SendMessageW(list_, LVM_SETITEMCOUNT, count, LVSICF_NOSCROLL);
    // A new count can bring or take away the scroll bar, which changes the room left for the
    // words.
    fitWordsColumn();
    if (atEnd && count > 0) {
        SendMessageW(list_, LVM_ENSUREVISIBLE, count - 1, FALSE);
    }
    // Rows may change in place without any change in count, so the whole list is redrawn.
    InvalidateRect(list_, nullptr, FALSE);
    SetDlgItemTextW(window(), kDropped, toUtf16(listing_.droppedText()).c_str());
}

void Win32TrafficWindow::save() {
    const SaveRequest request{L"Сохранить обмен",
                              L"обмен.csv",
                              {{L"CSV (*.csv)", L"*.csv"}, {L"Текст (*.txt)", L"*.txt"}}};
    const auto choice = chooseSavePath_(window(), request);
    if (!choice) {
        return;
    }
    // A path ending in .txt or a choice of the text filter writes text; anything else writes CSV.
    const bool text = endsWithTxt(choice->path) || choice->filter == kTextFilter;
    const std::string contents = text ? trafficText(listing_.rows()) : trafficCsv(listing_.rows());
    if (!saveFile(choice->path, contents)) {
        sayNotSaved(window(), L"Обмен", choice->path);
    }
}

Win32TrafficWindow& showTrafficWindow(HWND owner, TrafficTap& tap) {
    Win32TrafficWindow* traffic = Win32TrafficWindow::of(owner);
    if (traffic == nullptr) {
        traffic = new Win32TrafficWindow(owner, tap);  // deleted with its window
    }
    // bringUp shows the window, and its WM_SHOWWINDOW starts recording and the collect timer.
    traffic->bringUp();
    return *traffic;
}

}  // namespace rezuz
