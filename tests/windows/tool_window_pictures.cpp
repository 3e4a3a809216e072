// Pictures of the status line, the traffic window and the trend window as
// wine draws them, for a look by eye (scripts/tool-window-pictures runs it
// inside wine's virtual desktop under Xvfb): each window alone on the
// desktop, filled with made-up traffic and samples, copied from the screen
// into a 24-bit BMP in the folder given. COM5 must be mapped (with-ports
// --pair), so that the status line shows an open port.

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cn_comm.h"
#include "frames.h"
#include "rezuz_rc.h"
#include "traffic_tap.h"
#include "trend_series.h"
#include "win32_form.h"
#include "win32_status_line.h"
#include "win32_traffic_window.h"
#include "win32_trend_window.h"

namespace rezuz {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void pumpFor(Clock::duration time) {
    const Clock::time_point end = Clock::now() + time;
    while (Clock::now() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

// The screen's pixels in area as a bottom-up 24-bit BMP.
bool writeScreen(const RECT& area, const std::wstring& path) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC copy = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(copy, bitmap);
    BitBlt(copy, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    GdiFlush();
    const DWORD rowBytes = (width * 3 + 3) & ~3;
    const DWORD pixelBytes = rowBytes * height;
    constexpr DWORD kHeaders = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    BITMAPFILEHEADER file = {0x4D42, kHeaders + pixelBytes, 0, 0, kHeaders};
    std::ofstream out(path.c_str(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(BITMAPINFOHEADER));
    out.write(static_cast<const char*>(bits), pixelBytes);
    SelectObject(copy, previous);
    DeleteObject(bitmap);
    DeleteDC(copy);
    ReleaseDC(nullptr, screen);
    return out.good();
}

// Shows window alone at the desktop's corner and copies area (the whole
// window when empty) once it has been drawn.
bool picture(HWND window, RECT area, const std::wstring& path) {
    SetWindowPos(window, HWND_TOP, 16, 16, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(window);
    pumpFor(800ms);
    if (IsRectEmpty(&area)) {
        GetWindowRect(window, &area);
    }
    const bool written = writeScreen(area, path);
    ShowWindow(window, SW_HIDE);
    pumpFor(200ms);
    return written;
}

Frame readReply(std::uint8_t address, std::vector<std::uint8_t> data) {
    data.insert(data.begin(), {address, 0x03, static_cast<std::uint8_t>(data.size())});
    appendCrc(data);
    return data;
}

void recordTraffic(TrafficTap& tap) {
    const auto sent = [&](const Frame& frame, bool probe = false) {
        tap.record(probe ? TrafficLane::Worker : TrafficLane::Window, TrafficDirection::Sent, frame,
                   probe);
        Sleep(3);
    };
    const auto received = [&](const Frame& frame, TrafficLane lane = TrafficLane::Window) {
        tap.record(lane, TrafficDirection::Received, frame);
        Sleep(12);
    };
    tap.recordPortOpened();
    Sleep(40);
    for (std::uint8_t address = 1; address <= 12; ++address) {
        sent(readTemperatureRequest(address), true);
        if (address == 1 || address == 5 || address == 9) {
            received(readReply(address, {0x00, 0xE6}), TrafficLane::Worker);
        }
    }
    Sleep(60);
    sent(readLineRequest(5));
    received(readReply(5, {0, 1, 0, 5, 0, 3}));
    sent(readTemperatureRequest(9));
    received(readReply(9, {0x01, 0x02}));
    sent(readTemperatureRequest(1));
    received({0x01, 0x03, 0x02, 0x00});  // cut short: a scrap
}

void fillTrend(TrendSeries& trend, Clock::time_point start) {
    for (int s = 0; s <= 330; s += 2) {
        const auto at = start + std::chrono::seconds(s);
        trend.add(TrendSource::Polled, 1, 21.0 + 0.8 * std::sin(s / 40.0), at);
        trend.add(TrendSource::Polled, 5, 23.5 + s / 200.0, at);
        trend.add(TrendSource::Polled, 9, 19.2 + 0.4 * std::cos(s / 25.0), at);
    }
}

int run(const std::wstring& folder) {
    const INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    Win32Form main(GetModuleHandleW(nullptr), IDD_MAIN_WINDOW, nullptr);
    CnComm port;
    port.modeFlags = CnComm::ModeOverlapped;
    TrafficTap tap;
    const Clock::time_point start = Clock::now() - 330s;
    TrendSeries trend(start);
    Win32StatusLine status(main.window(), port, tap, trend);
    if (port.OpenPort(5)) {
        LineState line = port.lineState;
        line.SetToolFraming(9600, LineState::kNoParity);
        port.SetLineState(line);
        status.portOpened();
        status.lineSettled();
        status.requestSent(readLineRequest(5));
        status.replySeen(Clock::now() + 38ms, "");
    }

    // The status line: the strip under the page area, where the window
    // stands when shown.
    SetWindowPos(main.window(), HWND_TOP, 16, 16, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    pumpFor(300ms);
    RECT strip;
    RECT trendButton;
    GetWindowRect(GetDlgItem(main.window(), IDC_STATUS_PORT), &strip);
    GetWindowRect(GetDlgItem(main.window(), IDC_STATUS_TREND), &trendButton);
    UnionRect(&strip, &strip, &trendButton);
    InflateRect(&strip, 8, 8);
    bool ok = picture(main.window(), strip, folder + L"\\win32-status-line.bmp");

    Win32TrafficWindow& traffic = showTrafficWindow(main.window(), tap);
    recordTraffic(tap);
    pumpFor(300ms);
    ok = picture(traffic.window(), {}, folder + L"\\win32-traffic.bmp") && ok;

    fillTrend(trend, start);
    Win32TrendWindow& chart = showTrendWindow(main.window(), trend);
    ok = picture(chart.window(), {}, folder + L"\\win32-trend.bmp") && ok;
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace rezuz

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: tool_window_pictures FOLDER\n", stderr);
        return 2;
    }
    return rezuz::run(argv[1]);
}
