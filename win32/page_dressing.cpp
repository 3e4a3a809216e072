#include "page_dressing.h"

#include "page_ex_conf.h"
#include "utf16.h"

namespace rezuz {

namespace {

// A small image this tall makes every row of a list view as tall.
constexpr int kRowHeight = 39;
constexpr int kAddressWidth = 70;
constexpr int kTemperatureWidth = 147;
constexpr int kLargeFontPoints = 24;
// The face the pages were drawn for; Windows picks its nearest where it is
// missing.
constexpr wchar_t kLargeFontFace[] = L"Microsoft YaHei";

// control's font at twice its height and twice its width.
HFONT doubled(HWND control) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW shape = {};
    GetObjectW(font ? font : GetStockObject(DEFAULT_GUI_FONT), sizeof(shape), &shape);
    HDC dc = GetDC(control);
    const HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    shape.lfHeight = 2 * metrics.tmHeight;
    shape.lfWidth = 2 * metrics.tmAveCharWidth;
    return CreateFontIndirectW(&shape);
}

void addColumn(HWND list, int column, const char* heading, int width) {
    std::wstring text = toUtf16(heading);
    LVCOLUMNW item = {};
    item.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    item.fmt = LVCFMT_CENTER;
    item.cx = width;
    item.pszText = text.data();
    SendMessageW(list, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&item));
}

}  // namespace

PageDressing::~PageDressing() {
    if (rowHeight_) {
        ImageList_Destroy(rowHeight_);
    }
    for (HFONT font : {doubledFont_, largeFont_}) {
        if (font) {
            DeleteObject(font);
        }
    }
}

void PageDressing::preparePollList(HWND list) {
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES | LVS_EX_BORDERSELECT,
                 LVS_EX_GRIDLINES | LVS_EX_BORDERSELECT);
    rowHeight_ = ImageList_Create(1, kRowHeight, ILC_COLOR32 | ILC_MASK, 1, 0);
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(rowHeight_));

    // The headings keep the dialog's font, so they fit their columns.
    const WPARAM dialogFont = SendMessageW(list, WM_GETFONT, 0, 0);
    doubledFont_ = doubled(list);
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(doubledFont_), TRUE);
    auto header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    SendMessageW(header, WM_SETFONT, dialogFont, TRUE);

    // The columns' widths, narrowed alike where the list has less room beside
    // its scroll bar (the rows scroll; the columns never do).
    RECT room;
    GetClientRect(list, &room);
    const int wanted = CPageExConf::kDevicesPerRow * (kAddressWidth + kTemperatureWidth);
    const int available = room.right - GetSystemMetrics(SM_CXVSCROLL);
    const auto fitted = [&](int width) {
        return available < wanted ? MulDiv(width, available, wanted) : width;
    };
    addColumn(list, 0, "", 0);
    for (int device = 0; device < CPageExConf::kDevicesPerRow; ++device) {
        addColumn(list, 1 + 2 * device, CPageExConf::kAddressHeading, fitted(kAddressWidth));
        addColumn(list, 2 + 2 * device, CPageExConf::kTemperatureHeading,
                  fitted(kTemperatureWidth));
    }
}

void PageDressing::setLargeFont(HWND field) {
    if (largeFont_ == nullptr) {
        HDC screen = GetDC(nullptr);
        const int height = -MulDiv(kLargeFontPoints, GetDeviceCaps(screen, LOGPIXELSY), 72);
        ReleaseDC(nullptr, screen);
        largeFont_ = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                 DEFAULT_PITCH, kLargeFontFace);
    }
    SendMessageW(field, WM_SETFONT, reinterpret_cast<WPARAM>(largeFont_), TRUE);
}

}  // namespace rezuz
