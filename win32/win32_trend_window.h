// The trend window on Windows: the temperatures of the trend's series
// (trend_series.h) over the last five minutes as a line chart drawn with
// GDI, one line a series, a legend by address under the chart, both axes
// with their values, and "Экспорт CSV…" through the save dialog (a box when
// the file cannot be written).
//
// The main window calls showTrendWindow(owner, series) for "Тренд…", and
// Win32TrendWindow::samplesAdded(owner) after each sample it adds to the
// series, which repaints an open chart. The window lives until the owner is
// destroyed, which must happen before the series goes. Window thread only.
#pragma once

#include <string>
#include <vector>

#include "save_file.h"
#include "tool_window.h"
#include "trend_series.h"

namespace rezuz {

// The chart's geometry in pixels, for an area of the window.
struct TrendPlot {
    struct Line {
        std::wstring name;  // the legend's text
        COLORREF color;
        std::vector<POINT> points;
    };
    RECT area{};
    TrendView view;
    std::vector<Line> lines;
};

// Where each sample the view shows lies in area: time left to right, the
// temperatures bottom to top.
TrendPlot plotOf(const TrendSeries& series, const RECT& area);

class Win32TrendWindow : public ToolWindow {
  public:
    static constexpr wchar_t kKind[] = L"RezuzTrendWindow";
    enum : int { kExport = 100 };

    Win32TrendWindow(HWND owner, const TrendSeries& series);
    ~Win32TrendWindow() override;

    static Win32TrendWindow* of(HWND owner) {
        return static_cast<Win32TrendWindow*>(find(owner, kKind));
    }
    // The series has a new sample: an open chart of owner's is drawn again.
    static void samplesAdded(HWND owner);

    // What the last WM_PAINT drew.
    const TrendPlot& paintedPlot() const { return painted_; }
    void setSaveChooser(SaveChooser chooser) { chooseSavePath_ = std::move(chooser); }

  private:
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override;
    void layOut();
    void paint(HDC dc, const RECT& client);
    void drawAxes(HDC dc, const TrendPlot& plot) const;
    void drawLegend(HDC dc, const TrendPlot& plot, int top) const;
    void exportCsv();

    const TrendSeries& series_;
    SaveChooser chooseSavePath_ = askSavePath;
    TrendPlot painted_;
    HPEN gridPen_;
};

Win32TrendWindow& showTrendWindow(HWND owner, const TrendSeries& series);

}  // namespace rezuz
