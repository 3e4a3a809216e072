// Pictures of the real Win32 window for the README, run by
// scripts/screenshots-win inside wine's virtual desktop: the simulator's
// devices 1, 5 and 9 behind COM5, the port opened, a search, then each page
// in service mode, and the desktop with the traffic window open beside the
// window, saved as 24-bit BMP files in the folder given. Boxes are answered
// at once and never drawn.
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "main_window.h"
#include "message_box.h"
#include "rezuz_rc.h"
#include "utf16.h"
#include "win32_traffic_window.h"
#include "window_driver.h"

namespace rezuz {
namespace {

using namespace std::chrono_literals;
using testing::click;
using testing::openPortFromPanel;
using testing::pumpFor;

// width x height pixels of source from (x, y) as a 24-bit BMP file.
bool saveBitmap(HDC source, int x, int y, int width, int height, const std::string& path) {
    HDC memory = CreateCompatibleDC(source);
    HBITMAP picture = CreateCompatibleBitmap(source, width, height);
    const HGDIOBJ previous = SelectObject(memory, picture);
    BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
    SelectObject(memory, previous);

    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;  // bottom-up, as BMP files keep it
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const int stride = (width * 3 + 3) & ~3;
    std::vector<char> pixels(static_cast<std::size_t>(stride) * height);
    GetDIBits(memory, picture, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
              DIB_RGB_COLORS);
    DeleteObject(picture);
    DeleteDC(memory);

    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&header), sizeof(header));
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    return static_cast<bool>(out);
}

// The window as the screen shows it, frame and caption included.
bool saveBitmap(HWND window, const std::string& path) {
    RECT frame;
    GetWindowRect(window, &frame);
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    HDC screen = GetWindowDC(window);
    const bool saved =
        saveBitmap(screen, 0, 0, frame.right - frame.left, frame.bottom - frame.top, path);
    ReleaseDC(window, screen);
    return saved;
}

// The whole desktop, every window on it as it shows.
bool saveDesktop(const std::string& path) {
    HDC screen = GetDC(nullptr);
    const bool saved = saveBitmap(screen, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                  GetSystemMetrics(SM_CYSCREEN), path);
    ReleaseDC(nullptr, screen);
    return saved;
}

HTREEITEM findItem(HWND tree, HTREEITEM item, const std::string& text) {
    for (; item; item = TreeView_GetNextSibling(tree, item)) {
        wchar_t name[64] = {};
        TVITEMW fields = {};
        fields.mask = TVIF_TEXT;
        fields.hItem = item;
        fields.pszText = name;
        fields.cchTextMax = 64;
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&fields));
        if (toUtf8(name) == text) {
            return item;
        }
        if (HTREEITEM found = findItem(tree, TreeView_GetChild(tree, item), text)) {
            return found;
        }
    }
    return nullptr;
}

int run(const std::string& folder) {
    setBoxPresenter([](const BoxRequest&) {});
    WindowOptions options;
    options.serviceMode = true;
    options.pacing.probeWait = 250ms;
    Win32MainWindow window(GetModuleHandleW(nullptr), options);
    window.show(SW_SHOWNORMAL);
    pumpFor(window, 500ms);

    // The port list, COM5 picked, "Открыть".
    HWND main = window.window();
    openPortFromPanel(window, "COM5");

    HWND modbus = window.pageForm(PageIndex::Modbus).window();
    click(modbus, CPageCOM::kSearch);
    for (int wait = 0;
         wait < 100 && window.pageForm(PageIndex::Modbus).entryCount(CPageCOM::kCurrentAddress) < 3;
         ++wait) {
        pumpFor(window, 100ms);
    }
    click(modbus, CPageCOM::kStop);
    pumpFor(window, 500ms);  // the search's last probe answered
    click(modbus, CPageCOM::kReadLine);
    pumpFor(window, 500ms);

    struct Shot {
        const char* item;
        const char* file;
        std::chrono::milliseconds settle;
    };
    const Shot shots[] = {
        {"Настр. Modbus", "win-page-modbus.bmp", 300ms},
        {"Настр.измерения", "win-page-config.bmp", 300ms},
        {"Опрос шины", "win-page-polling.bmp", 3000ms},
        {"АЦП", "win-page-sample-cal.bmp", 300ms},
        {"Возбуждение и ХС", "win-page-cur-cal.bmp", 300ms},
        {"Токовый выход", "win-page-loop-cal.bmp", 300ms},
    };
    HWND tree = GetDlgItem(main, Win32MainWindow::kTree);
    int failures = 0;
    for (const Shot& shot : shots) {
        HTREEITEM item = findItem(tree, TreeView_GetRoot(tree), shot.item);
        TreeView_SelectItem(tree, item);
        pumpFor(window, shot.settle);
        if (!saveBitmap(main, folder + "\\" + shot.file)) {
            std::fprintf(stderr, "cannot write %s\n", shot.file);
            ++failures;
        }
    }

    // "Обмен…" beside the window, with the frames of a line-settings read.
    TreeView_SelectItem(tree, findItem(tree, TreeView_GetRoot(tree), "Настр. Modbus"));
    click(main, IDC_STATUS_TRAFFIC);
    click(modbus, CPageCOM::kReadLine);
    pumpFor(window, 800ms);
    SetWindowPos(main, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The traffic window over the window's lower right part, all of it on
    // the desktop, which is narrower than the window's own first size.
    if (Win32TrafficWindow* traffic = Win32TrafficWindow::of(main)) {
        const int width = GetSystemMetrics(SM_CXSCREEN) * 3 / 4;
        const int height = GetSystemMetrics(SM_CYSCREEN) * 9 / 20;
        SetWindowPos(traffic->window(), HWND_TOP, GetSystemMetrics(SM_CXSCREEN) - width,
                     GetSystemMetrics(SM_CYSCREEN) - height, width, height, 0);
    }
    pumpFor(window, 500ms);
    if (!saveDesktop(folder + "\\win-traffic-open.bmp")) {
        std::fputs("cannot write win-traffic-open.bmp\n", stderr);
        ++failures;
    }
    window.close();
    return failures;
}

}  // namespace
}  // namespace rezuz

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: window_screenshots FOLDER\n", stderr);
        return 2;
    }
    const INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    return rezuz::run(argv[1]);
}
