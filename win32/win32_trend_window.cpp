/*
 * Draws the trend series as a GDI line chart and exports it as CSV. plotOf maps each series'
 * samples, from firstInView onward, to pixel points in an area, with time scaled across the view's
 * seconds and temperature across its degrees. paint sizes that area from the line height, the
 * widest temperature label and the export button, then draws axes, lines and legend into an
 * off-screen bitmap that WM_PAINT copies to the window. painted_ keeps the last plot for
 * paintedPlot. samplesAdded only invalidates an open window, so new samples appear at the next
 * WM_PAINT.
 */
#include "win32_trend_window.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "plain_text.h"
#include "utf16.h"

namespace rezuz {

namespace {

// Line colours by series index; plotOf wraps the index with %, so a ninth series takes the first
// colour again.
constexpr std::array<COLORREF, 8> kPalette = {
    RGB(0x1F, 0x77, 0xB4), RGB(0xD6, 0x27, 0x28), RGB(0x2C, 0xA0, 0x2C), RGB(0xFF, 0x7F, 0x0E),
    RGB(0x94, 0x67, 0xBD), RGB(0x8C, 0x56, 0x4B), RGB(0xE3, 0x77, 0xC2), RGB(0x17, 0xBE, 0xCF)};
// Each axis is cut into this many steps, a value at each cut.
constexpr int kSteps = 5;

// The value at cut `step` of the axis from low to high, as its label says it.
double cutValue(double low, double high, int step) {
    // Example: low 20, high 30, step 2 gives 20 + 10 * 2 / 5 = 24; the arithmetic is in double
    // because high - low is a double.
    return low + (high - low) * step / kSteps;
}
std::wstring timeLabel(double seconds) {
    return toUtf16(decimalText(seconds, 0));
}
std::wstring degreesLabel(double degrees) {
    return toUtf16(decimalText(degrees, 1));
}

// The alignment decides what x,y means: with TA_CENTER | TA_TOP the text is centred on x with its
// top at y. The alignment stays set on dc for later text.
void drawText(HDC dc, const std::wstring& text, int x, int y, UINT align) {
    SetTextAlign(dc, align);
    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

TrendPlot plotOf(const TrendSeries& series, const RECT& area) {
    TrendPlot plot;
    plot.area = area;
    plot.view = series.view();
    const TrendView& view = plot.view;
    const double width = area.right - area.left;
    const double height = area.bottom - area.top;
    for (std::size_t i = 0; i < series.series().size(); ++i) {
        const TrendSeries::Series& s = series.series()[i];
        // The colour follows the series' position in series(), so a series keeps its colour only
        // as long as its index does not change.
        TrendPlot::Line line{toUtf16(s.name), kPalette[i % kPalette.size()], {}};
        for (std::size_t k = series.firstInView(s); k < s.samples.size(); ++k) {
            const TrendSample& sample = s.samples[k];
            // Fractions of the view: with a view from 0 to 300 s, a sample at 150 s gives 0.5,
            // which is area.left + 300 for an area 600 wide.
            const double x =
                (sample.seconds - view.fromSeconds) / (view.toSeconds - view.fromSeconds);
            // y is measured up from area.bottom: lowDegrees lands on the bottom edge and
            // highDegrees on area.top.
            const double y =
                (sample.degrees - view.lowDegrees) / (view.highDegrees - view.lowDegrees);
            line.points.push_back(
                {area.left + std::lround(x * width), area.bottom - std::lround(y * height)});
        }
        plot.lines.push_back(std::move(line));
    }
    return plot;
}

Win32TrendWindow::Win32TrendWindow(HWND owner, const TrendSeries& series)
    : ToolWindow(owner, kKind, L"Тренд", {800, 480}),
      series_(series),
      gridPen_(CreatePen(PS_SOLID, 1, RGB(0xDD, 0xDD, 0xDD))) {
    addControl(WC_BUTTONW, kExport, L"Экспорт CSV…", BS_PUSHBUTTON | WS_TABSTOP);
    layOut();
}

Win32TrendWindow::~Win32TrendWindow() {
    DeleteObject(gridPen_);
}

// Does nothing when owner has no trend window. No erase is asked for, because WM_ERASEBKGND is
// skipped anyway.
void Win32TrendWindow::samplesAdded(HWND owner) {
    if (Win32TrendWindow* trend = of(owner)) {
        InvalidateRect(trend->window(), nullptr, FALSE);
    }
}

// Only the width that placeInRow leaves on the button is kept. The button then goes to the
// client's bottom-right corner, half a line in from both edges, and the whole window is
// invalidated because the plot area depends on the client size.
void Win32TrendWindow::layOut() {
    RECT client;
    GetClientRect(window(), &client);
    HWND button = GetDlgItem(window(), kExport);
    const int margin = lineHeight() / 2;
    placeInRow(button, 0, 0);
    RECT box;
    GetWindowRect(button, &box);
    const int width = box.right - box.left;
    MoveWindow(button, client.right - margin - width, client.bottom - margin - buttonHeight(),
               width, buttonHeight(), TRUE);
    InvalidateRect(window(), nullptr, FALSE);
}

LRESULT Win32TrendWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            layOut();
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the paint covers it all
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window(), &ps);
            RECT client;
            GetClientRect(window(), &client);
            // Drawn off screen first, so that a repaint does not flicker.
            HDC buffer = CreateCompatibleDC(dc);
            // Keeps the bitmap at least 1×1 when the client area is empty, as it is while the
            // window is minimised.
            HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max<int>(client.right, 1),
                                                    std::max<int>(client.bottom, 1));
            const HGDIOBJ previousBitmap = SelectObject(buffer, bitmap);
            paint(buffer, client);
            BitBlt(dc, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
            // The bitmap is selected out of the memory DC before it is deleted.
            SelectObject(buffer, previousBitmap);
            DeleteObject(bitmap);
            DeleteDC(buffer);
            EndPaint(window(), &ps);
            return 0;
        }
        case WM_COMMAND:
            // Only clicks on the export button are handled here; any other command goes on to
            // ToolWindow::handle.
            if (LOWORD(wParam) == kExport && HIWORD(wParam) == BN_CLICKED) {
                exportCsv();
                return 0;
            }
            break;
        default:
            break;
    }
    return ToolWindow::handle(message, wParam, lParam);
}

// From the top: the unit, the plot with the temperatures at its left, the
// times under it and their title, the legend, the export button.
void Win32TrendWindow::paint(HDC dc, const RECT& client) {
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    const HGDIOBJ previousFont = SelectObject(dc, font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));

    const TrendView view = series_.view();
    int labelWidth = 0;
    // The left margin has to fit the widest of the six temperature labels (steps 0 to 5), measured
    // with the window's font already selected.
    for (int step = 0; step <= kSteps; ++step) {
        labelWidth = std::max<int>(
            labelWidth,
            textSize(degreesLabel(cutValue(view.lowDegrees, view.highDegrees, step))).cx);
    }
    const int line = lineHeight();
    const int margin = line / 2;
    // From the bottom up: a margin, the button, another margin, then one line for the legend.
    const int legendTop = client.bottom - 2 * margin - buttonHeight() - line;
    RECT area;
    area.left = margin + labelWidth + margin;
    area.top = margin + line + margin;
    // Half of the last time label's width stays free at the right, because that label is centred
    // on the plot's right edge.
    area.right = client.right - margin - textSize(timeLabel(view.toSeconds)).cx / 2 - margin;
    // Below the plot there are two lines, one for the time labels and one for the axis title.
    area.bottom = legendTop - margin - 2 * line - margin / 2;
    // When there is no room, painted_ keeps the previous plot.
    if (area.right <= area.left || area.bottom <= area.top) {
        SelectObject(dc, previousFont);
        return;  // no room for a chart
    }
    painted_ = plotOf(series_, area);
    drawAxes(dc, painted_);
    for (const TrendPlot::Line& plotted : painted_.lines) {
        // The width grows with the font: a line height of 16 gives 2, and 24 gives 3.
        HPEN pen = CreatePen(PS_SOLID, std::max(2, line / 8), plotted.color);
        const HGDIOBJ previousPen = SelectObject(dc, pen);
        // Polyline needs at least two points, so a single sample is marked with a 5×5 ellipse
        // centred on it. A line with no points draws nothing.
        if (plotted.points.size() == 1) {
            const POINT p = plotted.points.front();
            Ellipse(dc, p.x - 2, p.y - 2, p.x + 3, p.y + 3);
        } else if (!plotted.points.empty()) {
            Polyline(dc, plotted.points.data(), static_cast<int>(plotted.points.size()));
        }
        SelectObject(dc, previousPen);
        DeleteObject(pen);
    }
    drawLegend(dc, painted_, legendTop);
    SelectObject(dc, previousFont);
}

void Win32TrendWindow::drawAxes(HDC dc, const TrendPlot& plot) const {
    const RECT& area = plot.area;
    const TrendView& view = plot.view;
    FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
    const HGDIOBJ previousPen = SelectObject(dc, gridPen_);
    const int line = lineHeight();
    for (int step = 0; step <= kSteps; ++step) {
        // MulDiv cuts at the same fifths as cutValue, so label k sits on grid line k. For a width
        // of 600 and step 2, x is area.left + 240.
        const int x = area.left + MulDiv(area.right - area.left, step, kSteps);
        const int y = area.bottom - MulDiv(area.bottom - area.top, step, kSteps);
        MoveToEx(dc, x, area.top, nullptr);
        LineTo(dc, x, area.bottom);
        MoveToEx(dc, area.left, y, nullptr);
        LineTo(dc, area.right, y);
        drawText(dc, timeLabel(cutValue(view.fromSeconds, view.toSeconds, step)), x,
                 area.bottom + line / 4, TA_CENTER | TA_TOP);
        drawText(dc, degreesLabel(cutValue(view.lowDegrees, view.highDegrees, step)),
                 area.left - line / 2, y - line / 2, TA_RIGHT | TA_TOP);
    }
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    // NULL_BRUSH keeps the grid visible inside the frame. The +1 is there because Rectangle leaves
    // out its right and bottom edges, so the frame lands on area.right and area.bottom as the grid
    // does.
    Rectangle(dc, area.left, area.top, area.right + 1, area.bottom + 1);
    SelectObject(dc, previousPen);
    drawText(dc, L"°C", area.left, area.top - line - line / 4, TA_LEFT | TA_TOP);
    drawText(dc, L"время, с", (area.left + area.right) / 2, area.bottom + line + line / 4,
             TA_CENTER | TA_TOP);
}

// A short stroke in the series' colour, then its name, side by side and
// centred under the plot.
void Win32TrendWindow::drawLegend(HDC dc, const TrendPlot& plot, int top) const {
    const int line = lineHeight();
    const int stroke = 2 * line;
    int total = 0;
    for (const TrendPlot::Line& entry : plot.lines) {
        // Each entry takes a stroke of two lines, a half-line gap, its name, and two lines before
        // the next entry.
        total += stroke + line / 2 + textSize(entry.name).cx + 2 * line;
    }
    // Centred under the plot, but never left of area.left. For an area from 100 to 700 and a total
    // of 400, x starts at 200.
    int x = std::max<int>(plot.area.left, (plot.area.left + plot.area.right - total) / 2);
    for (const TrendPlot::Line& entry : plot.lines) {
        HPEN pen = CreatePen(PS_SOLID, std::max(2, line / 8), entry.color);
        const HGDIOBJ previousPen = SelectObject(dc, pen);
        MoveToEx(dc, x, top + line / 2, nullptr);
        LineTo(dc, x + stroke, top + line / 2);
        SelectObject(dc, previousPen);
        DeleteObject(pen);
        x += stroke + line / 2;
        drawText(dc, entry.name, x, top, TA_LEFT | TA_TOP);
        x += textSize(entry.name).cx + 2 * line;
    }
}

void Win32TrendWindow::exportCsv() {
    const SaveRequest request{L"Экспорт тренда", L"тренд.csv", {{L"CSV (*.csv)", L"*.csv"}}};
    const auto choice = chooseSavePath_(window(), request);
    // When the chooser gives no choice, nothing is written. A failed write is reported in a box.
    if (choice && !saveFile(choice->path, series_.csv())) {
        sayNotSaved(window(), L"Тренд", choice->path);
    }
}

Win32TrendWindow& showTrendWindow(HWND owner, const TrendSeries& series) {
    // Reuses the window that of() finds for owner and creates one only when none is found. bringUp
    // runs in both cases.
    Win32TrendWindow* trend = Win32TrendWindow::of(owner);
    if (trend == nullptr) {
        trend = new Win32TrendWindow(owner, series);  // deleted with its window
    }
    trend->bringUp();
    return *trend;
}

}  // namespace rezuz
