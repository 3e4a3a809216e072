// The traffic window on Windows: every frame on the line, timed and in
// words, as the rows of traffic_listing.h say (the same columns, texts and
// files as the Qt window). A report list view of the rows, the marked rows
// in bold; "Пауза" and "Свернуть поиск" check boxes, "Очистить" and
// "Сохранить…" (text or CSV by the save dialog's filter, a box when the file
// cannot be written); the count of dropped rows at the right. The list
// follows new rows while it is scrolled to the bottom; End goes to the last
// row, as a list view does.
//
// While the window is shown, the tap records, and a timer moves its records
// into the listing every kCollectMs; hidden (closed), the tap stops.
//
// The main window calls showTrafficWindow(owner, tap) for "Обмен…" and
// Ctrl+L; the window lives until the owner is destroyed, which must happen
// before the tap goes. Window thread only.
#pragma once

#include "save_file.h"
#include "tool_window.h"
#include "traffic_listing.h"

namespace rezuz {

class Win32TrafficWindow : public ToolWindow {
  public:
    static constexpr UINT kCollectMs = 100;
    static constexpr wchar_t kKind[] = L"RezuzTrafficWindow";

    // Control ids.
    enum : int { kList = 100, kPause, kFold, kClear, kSave, kDropped };

    // capacity: the most entries the listing keeps.
    Win32TrafficWindow(HWND owner, TrafficTap& tap,
                       std::size_t capacity = TrafficLog::kDefaultCapacity);
    ~Win32TrafficWindow() override;

    static Win32TrafficWindow* of(HWND owner) {
        return static_cast<Win32TrafficWindow*>(find(owner, kKind));
    }

    // The list view's column (sub-item) of one of the rows' columns.
    static int listColumnOf(int column);

    const TrafficListing& listing() const { return listing_; }
    // The save dialog, or a test's answer in its place.
    void setSaveChooser(SaveChooser chooser) { chooseSavePath_ = std::move(chooser); }

  private:
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override;
    void shown(bool visible) override;
    void layOut();
    void addColumns();
    void fitWordsColumn();
    void commanded(int id);
    LRESULT notified(const NMHDR& header);
    void collect();
    void showRows();
    void save();
    bool checked(int id) const;

    TrafficTap& tap_;
    TrafficListing listing_;
    SaveChooser chooseSavePath_ = askSavePath;
    HWND list_;
    HFONT boldFont_ = nullptr;
    std::wstring cellText_;  // the cell a list view asked for last
};

// The owner's traffic window, created on first use, shown and brought to the
// front.
Win32TrafficWindow& showTrafficWindow(HWND owner, TrafficTap& tap);

}  // namespace rezuz
