// How the Win32 window dresses its pages beyond their templates: the bus
// polling list (grid lines, rows 39 pixels high, a font twice the dialog's,
// seven centred columns) and the large font of the calibration pages'
// value fields. Owns the fonts and the image list for as long as the
// controls show them.
//
// Window thread only.
#pragma once

#include <windows.h>

#include <commctrl.h>

namespace rezuz {

class PageDressing {
  public:
    PageDressing() = default;
    ~PageDressing();
    PageDressing(const PageDressing&) = delete;
    PageDressing& operator=(const PageDressing&) = delete;

    void preparePollList(HWND list);
    // The 24-point font on a value field.
    void setLargeFont(HWND field);

  private:
    HFONT doubledFont_ = nullptr;
    HFONT largeFont_ = nullptr;
    HIMAGELIST rowHeight_ = nullptr;
};

}  // namespace rezuz
