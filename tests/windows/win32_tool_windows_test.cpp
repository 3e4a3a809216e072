// The status line and the windows it opens, over the real main dialog
// hidden under wine's null display driver: the status texts and their
// timers, the traffic window's rows from a tap fed with frames (pause,
// clear, fold, following the end, saving), the trend's chart and CSV. COM5
// is one end of a pair of pseudo-terminals, for an open port.

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cn_comm.h"
#include "frames.h"
#include "reply_timing.h"
#include "rezuz_rc.h"
#include "traffic_tap.h"
#include "trend_series.h"
#include "utf16.h"
#include "win32_form.h"
#include "win32_status_line.h"
#include "win32_traffic_window.h"
#include "win32_trend_window.h"

namespace rezuz {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Runs the thread's messages until done() or the time is up.
bool pumpUntil(const std::function<bool()>& done, Clock::duration limit = 5s) {
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) {
            return true;
        }
        if (Clock::now() > end) {
            return false;
        }
        Sleep(5);
    }
}

void pumpFor(Clock::duration time) {
    pumpUntil([] { return false; }, time);
}

std::string windowText(HWND window) {
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
    return toUtf8(text);
}

// The message boxes the thread shows while action runs, read and closed
// with OK as a user would.
struct Box {
    std::string caption;
    std::string text;
};

std::vector<Box>* boxesSeen = nullptr;

BOOL CALLBACK closeBox(HWND window, LPARAM) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (!IsWindowVisible(window) || lstrcmpW(name, L"#32770") != 0) {
        return TRUE;
    }
    Box box{windowText(window), {}};
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        GetClassNameW(child, name, 16);
        if (lstrcmpiW(name, L"Static") == 0 && GetWindowTextLengthW(child) > 0) {
            box.text += windowText(child);
        }
    }
    boxesSeen->push_back(box);
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

std::vector<Box> boxesDuring(const std::function<void()>& action) {
    std::vector<Box> boxes;
    boxesSeen = &boxes;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        EnumThreadWindows(GetCurrentThreadId(), closeBox, 0);
    });
    action();
    KillTimer(nullptr, timer);
    boxesSeen = nullptr;
    return boxes;
}

std::string fileContents(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

std::vector<std::string> linesOf(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, next; (next = text.find(end, at)) != std::string::npos;
         at = next + end.size()) {
        lines.push_back(text.substr(at, next - at));
    }
    return lines;
}

// A scratch folder whose name needs the wide calls.
std::wstring scratchFolder() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"обмен-" + std::to_wstring(GetTickCount());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// The hidden main dialog with its status line; the tool windows it opens
// belong to it.
class ToolWindowsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&classes));
    }
    void SetUp() override {
        main_ = std::make_unique<Win32Form>(GetModuleHandleW(nullptr), IDD_MAIN_WINDOW, nullptr);
        status_ = std::make_unique<Win32StatusLine>(dialog(), port_, tap_, trend_);
    }
    void TearDown() override {
        status_.reset();
        main_.reset();  // its tool windows go with it
        port_.ClosePort(0);
    }

    HWND dialog() const { return main_->window(); }
    void click(HWND window, int id) { SendMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0); }

    // Port 5 open at 9600 8N1, no threads: the status line only looks.
    void openPort() {
        port_.modeFlags = CnComm::ModeOverlapped;
        ASSERT_TRUE(port_.OpenPort(5)) << "COM5 is not mapped: run under with-ports --pair";
        LineState line = port_.lineState;
        line.SetToolFraming(9600, LineState::kNoParity);
        ASSERT_TRUE(port_.SetLineState(line));
    }

    Win32TrafficWindow& openTraffic() {
        click(dialog(), IDC_STATUS_TRAFFIC);
        Win32TrafficWindow* traffic = Win32TrafficWindow::of(dialog());
        EXPECT_NE(traffic, nullptr);
        return *traffic;
    }
    HWND list(const Win32TrafficWindow& traffic) const {
        return GetDlgItem(traffic.window(), Win32TrafficWindow::kList);
    }
    int listedRows(const Win32TrafficWindow& traffic) const {
        return static_cast<int>(SendMessageW(list(traffic), LVM_GETITEMCOUNT, 0, 0));
    }
    // A cell as the list view shows it.
    std::string cell(const Win32TrafficWindow& traffic, int row, int column) const {
        wchar_t text[512] = {};
        LVITEMW item = {};
        item.iSubItem = Win32TrafficWindow::listColumnOf(column);
        item.pszText = text;
        item.cchTextMax = 512;
        SendMessageW(list(traffic), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return toUtf8(text);
    }
    bool waitForRows(const Win32TrafficWindow& traffic, int rows) {
        return pumpUntil([&] { return listedRows(traffic) == rows; });
    }
    void record(TrafficDirection direction, const Frame& frame, bool probe = false) {
        tap_.record(probe ? TrafficLane::Worker : TrafficLane::Window, direction, frame, probe);
    }

    CnComm port_;
    TrafficTap tap_;
    TrendSeries trend_;
    std::unique_ptr<Win32Form> main_;
    std::unique_ptr<Win32StatusLine> status_;
};

// A read's reply: data after the address, function and count.
Frame readReply(std::uint8_t address, std::vector<std::uint8_t> data) {
    data.insert(data.begin(), {address, 0x03, static_cast<std::uint8_t>(data.size())});
    appendCrc(data);
    return data;
}

TEST_F(ToolWindowsTest, StatusTextsFollowThePortAndTheReplies) {
    const auto portText = [this] { return main_->text(IDC_STATUS_PORT); };
    const auto outcome = [this] { return main_->text(IDC_STATUS_OUTCOME); };
    EXPECT_EQ(portText(), "порт закрыт");
    openPort();
    status_->portOpened();
    EXPECT_EQ(portText(), "COM5");  // its settings come after "COM OK!"
    status_->lineSettled();
    EXPECT_EQ(portText(), "COM5 9600 8N1");

    // No reply: "нет ответа" once the wait has passed, never before.
    const Frame request = readLineRequest(1);
    const auto wait =
        replyDeadline(request, 9600, std::chrono::milliseconds(port_.timeouts.ReadIntervalTimeout));
    const Clock::time_point sent = Clock::now();
    status_->requestSent(request);
    EXPECT_EQ(outcome(), "");
    ASSERT_TRUE(pumpUntil([&] { return outcome() == "нет ответа"; }));
    EXPECT_GE(Clock::now() - sent, wait);

    // A reply: its time, and the wait's end changes nothing.
    status_->requestSent(request);
    status_->replySeen(Clock::now() + 12ms, "");
    EXPECT_EQ(outcome().rfind("ответ за 1", 0), 0u) << outcome();
    pumpFor(wait + 100ms);
    EXPECT_EQ(outcome().rfind("ответ за 1", 0), 0u) << outcome();

    status_->requestSent(request);
    status_->replySeen(Clock::now(), "Прибор занят");
    EXPECT_EQ(outcome(), "Прибор занят");

    // Closed behind the port panel's back (a pulled adapter): the port's
    // timer notices, and the outcome goes with the port.
    port_.ClosePort(0);
    ASSERT_TRUE(pumpUntil([&] { return portText() == "порт закрыт"; }, 3s));
    EXPECT_EQ(outcome(), "");
}

TEST_F(ToolWindowsTest, ButtonsAndCtrlLOpenTheWindowsAndEscapeClosesThem) {
    EXPECT_EQ(Win32TrafficWindow::of(dialog()), nullptr);
    Win32TrafficWindow& traffic = openTraffic();
    EXPECT_TRUE(IsWindowVisible(traffic.window()));
    EXPECT_EQ(GetFocus(), list(traffic));
    EXPECT_EQ(GetWindow(traffic.window(), GW_OWNER), dialog());
    EXPECT_EQ(windowText(traffic.window()), "Обмен");
    EXPECT_TRUE(tap_.recording());

    // Escape in its list closes it; it stops recording and keeps its rows.
    MSG escape = {list(traffic), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    EXPECT_TRUE(status_->translate(escape));
    EXPECT_FALSE(IsWindowVisible(traffic.window()));
    EXPECT_FALSE(tap_.recording());

    // Ctrl+L anywhere in the main window brings the same one back.
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    MSG ctrlL = {GetDlgItem(dialog(), 1000), WM_KEYDOWN, 'L', 0, 0, {}};
    EXPECT_TRUE(status_->translate(ctrlL));
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(Win32TrafficWindow::of(dialog()), &traffic);
    EXPECT_TRUE(IsWindowVisible(traffic.window()));
    MSG plainL = {GetDlgItem(dialog(), 1000), WM_KEYDOWN, 'L', 0, 0, {}};
    EXPECT_FALSE(status_->translate(plainL));

    click(dialog(), IDC_STATUS_TREND);
    Win32TrendWindow* trend = Win32TrendWindow::of(dialog());
    ASSERT_NE(trend, nullptr);
    EXPECT_TRUE(IsWindowVisible(trend->window()));
    EXPECT_EQ(windowText(trend->window()), "Тренд");
    EXPECT_EQ(windowText(GetDlgItem(trend->window(), Win32TrendWindow::kExport)), "Экспорт CSV…");
}

TEST_F(ToolWindowsTest, TrafficRowsComeFromTheTapAndPauseHoldsThem) {
    Win32TrafficWindow& traffic = openTraffic();
    const Frame request = readLineRequest(1);
    tap_.recordPortOpened();
    record(TrafficDirection::Sent, request);
    record(TrafficDirection::Received, readReply(1, {0, 1, 0, 4, 0, 3}));
    ASSERT_TRUE(waitForRows(traffic, 3));

    EXPECT_EQ(cell(traffic, 0, TrafficColumns::Meaning), "— порт открыт —");
    EXPECT_EQ(cell(traffic, 0, TrafficColumns::Hex), "");
    EXPECT_EQ(cell(traffic, 1, TrafficColumns::Direction), "→");
    EXPECT_EQ(cell(traffic, 1, TrafficColumns::Address), "1");
    EXPECT_EQ(cell(traffic, 1, TrafficColumns::Hex), "01 03 00 01 00 03 54 0B");
    EXPECT_EQ(cell(traffic, 1, TrafficColumns::Meaning), "адрес 1, чтение 0x0001..0x0003");
    EXPECT_EQ(cell(traffic, 2, TrafficColumns::Direction), "←");
    EXPECT_EQ(cell(traffic, 2, TrafficColumns::Hex).size(), 11u * 3 - 1);
    EXPECT_NE(cell(traffic, 2, TrafficColumns::Time), "");

    // Times and gaps sit at the right, headings and cells alike; the words
    // at the left, last.
    HWND header = reinterpret_cast<HWND>(SendMessageW(list(traffic), LVM_GETHEADER, 0, 0));
    for (const auto& [column, alignment] : {std::pair{TrafficColumns::Time, LVCFMT_RIGHT},
                                            std::pair{TrafficColumns::Gap, LVCFMT_RIGHT},
                                            std::pair{TrafficColumns::Meaning, LVCFMT_LEFT}}) {
        const int listColumn = Win32TrafficWindow::listColumnOf(column);
        LVCOLUMNW format = {};
        format.mask = LVCF_FMT;
        SendMessageW(list(traffic), LVM_GETCOLUMNW, listColumn, reinterpret_cast<LPARAM>(&format));
        HDITEMW heading = {};
        heading.mask = HDI_FORMAT;
        SendMessageW(header, HDM_GETITEMW, listColumn, reinterpret_cast<LPARAM>(&heading));
        EXPECT_EQ(format.fmt & LVCFMT_JUSTIFYMASK, alignment) << column;
        EXPECT_EQ(heading.fmt & HDF_JUSTIFYMASK, alignment) << column;
    }
    std::vector<int> order(TrafficColumns::ColumnCount);
    SendMessageW(list(traffic), LVM_GETCOLUMNORDERARRAY, order.size(),
                 reinterpret_cast<LPARAM>(order.data()));
    EXPECT_EQ(order.back(), Win32TrafficWindow::listColumnOf(TrafficColumns::Meaning));

    // Paused, records go into the log and not into the list.
    click(traffic.window(), Win32TrafficWindow::kPause);
    record(TrafficDirection::Sent, request);
    ASSERT_TRUE(pumpUntil([&] { return traffic.listing().log().added() == 4; }));
    pumpFor(3 * std::chrono::milliseconds(Win32TrafficWindow::kCollectMs));
    EXPECT_EQ(listedRows(traffic), 3);
    click(traffic.window(), Win32TrafficWindow::kPause);
    EXPECT_EQ(listedRows(traffic), 4);

    click(traffic.window(), Win32TrafficWindow::kClear);
    EXPECT_EQ(listedRows(traffic), 0);
}

TEST_F(ToolWindowsTest, ASearchSweepFoldsIntoOneRow) {
    Win32TrafficWindow& traffic = openTraffic();
    for (std::uint8_t address = 1; address <= 5; ++address) {
        record(TrafficDirection::Sent, readTemperatureRequest(address), /*probe=*/true);
        if (address == 3) {
            record(TrafficDirection::Received, readReply(3, {0x00, 0xF0}));
        }
    }
    ASSERT_TRUE(waitForRows(traffic, 1));
    EXPECT_EQ(cell(traffic, 0, TrafficColumns::Address), "1..5");
    EXPECT_EQ(cell(traffic, 0, TrafficColumns::Meaning), "поиск: 5 запр., ответили: 3");

    click(traffic.window(), Win32TrafficWindow::kFold);
    EXPECT_EQ(listedRows(traffic), 6);
    EXPECT_EQ(cell(traffic, 3, TrafficColumns::Direction), "←");
    click(traffic.window(), Win32TrafficWindow::kFold);
    EXPECT_EQ(listedRows(traffic), 1);
}

// As a terminal: at the end the list follows new rows, scrolled up it
// stays; End goes to the last row.
TEST_F(ToolWindowsTest, TheListFollowsNewRowsAtItsEndAndEndGoesToTheLast) {
    Win32TrafficWindow& traffic = openTraffic();
    HWND rows = list(traffic);
    const auto top = [rows] { return static_cast<int>(SendMessageW(rows, LVM_GETTOPINDEX, 0, 0)); };
    // Rows wholly in view: the last one is when top() + perPage() is the count.
    const auto perPage = [rows] {
        return static_cast<int>(SendMessageW(rows, LVM_GETCOUNTPERPAGE, 0, 0));
    };
    ASSERT_GT(perPage(), 3);
    int count = 0;
    const auto addRows = [&](int n) {
        for (int i = 0; i < n; ++i) {
            record(TrafficDirection::Sent, readLineRequest(1));
        }
        count += n;
        ASSERT_TRUE(waitForRows(traffic, count));
    };

    addRows(perPage() * 3);
    EXPECT_EQ(top() + perPage(), count);
    // The words' column gives way to the scroll bar: no scrolling sideways.
    EXPECT_EQ(GetWindowLongPtrW(rows, GWL_STYLE) & WS_HSCROLL, 0);
    addRows(5);
    EXPECT_EQ(top() + perPage(), count);

    SendMessageW(rows, LVM_ENSUREVISIBLE, 0, FALSE);
    ASSERT_EQ(top(), 0);
    addRows(5);
    EXPECT_EQ(top(), 0);

    SendMessageW(rows, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(SendMessageW(rows, LVM_GETNEXTITEM, -1, LVNI_FOCUSED), count - 1);
    EXPECT_EQ(top() + perPage(), count);
}

// The file is text or CSV by its name or the chosen filter; one that cannot
// be written is said in a box.
TEST_F(ToolWindowsTest, SavingWritesTheShownRowsAsTextOrCsv) {
    Win32TrafficWindow& traffic = openTraffic();
    record(TrafficDirection::Sent, readLineRequest(1));
    record(TrafficDirection::Received, readReply(1, {0, 1, 0, 4, 0, 3}));
    ASSERT_TRUE(waitForRows(traffic, 2));
    const std::wstring folder = scratchFolder();
    SaveChoice choice;
    std::vector<SaveRequest> asked;
    traffic.setSaveChooser([&](HWND, const SaveRequest& request) {
        asked.push_back(request);
        return std::optional<SaveChoice>(choice);
    });
    const auto saveAs = [&](const std::wstring& name, int filter) {
        choice = {folder + L"\\" + name, filter};
        return boxesDuring([&] { click(traffic.window(), Win32TrafficWindow::kSave); });
    };

    EXPECT_TRUE(saveAs(L"обмен.csv", 0).empty());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].defaultName, L"обмен.csv");
    ASSERT_EQ(asked[0].filters.size(), 2u);
    const std::vector<std::string> csv = linesOf(fileContents(folder + L"\\обмен.csv"), "\r\n");
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[0], "\"Время, мс\",\"Пауза, мс\",Напр.,Адрес,Байты,Значение");
    EXPECT_NE(csv[1].find(",01 03 00 01 00 03 54 0B,"), std::string::npos) << csv[1];

    for (const auto& [name, filter] : {std::pair{L"t.txt", 0}, std::pair{L"t.log", 1}}) {
        EXPECT_TRUE(saveAs(name, filter).empty());
        const std::string text = fileContents(folder + L"\\" + name);
        EXPECT_EQ(text.find('\r'), std::string::npos);
        const std::vector<std::string> lines = linesOf(text, "\n");
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].rfind("Время, мс  ", 0), 0u);  // columns, not CSV
        EXPECT_NE(lines[1].find("01 03 00 01 00 03 54 0B"), std::string::npos);
    }

    const std::vector<Box> boxes = saveAs(L"нет\\t.csv", 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Обмен");
    EXPECT_EQ(boxes[0].text.rfind("Файл не записан: " + toUtf8(folder) + "\\нет\\t.csv", 0), 0u)
        << boxes[0].text;
}

// Samples over 400 s: the chart shows the last 300, a line a series from
// the left edge to the right, a legend by series, and a new sample is drawn.
TEST_F(ToolWindowsTest, TrendChartShowsTheLastFiveMinutesAndRepaintsOnNewSamples) {
    const Clock::time_point start = Clock::now();
    TrendSeries trend(start);
    for (int s = 0; s <= 400; s += 10) {
        trend.add(TrendSource::Polled, 5, 20.0 + s / 100.0, start + std::chrono::seconds(s));
    }
    trend.add(TrendSource::ProcessValue, 0, 30.5, start + 390s);
    Win32TrendWindow& chart = showTrendWindow(dialog(), trend);
    ASSERT_TRUE(pumpUntil([&] { return chart.paintedPlot().lines.size() == 2; }));

    const TrendPlot& plot = chart.paintedPlot();
    EXPECT_EQ(plot.lines[0].name, L"адрес 5");
    EXPECT_EQ(plot.lines[1].name, L"PV");
    EXPECT_NE(plot.lines[0].color, plot.lines[1].color);
    ASSERT_EQ(plot.lines[0].points.size(), 31u);  // 100 s to 400 s
    EXPECT_EQ(plot.lines[0].points.front().x, plot.area.left);
    EXPECT_EQ(plot.lines[0].points.back().x, plot.area.right);
    for (const POINT& p : plot.lines[0].points) {
        EXPECT_TRUE(p.y > plot.area.top && p.y < plot.area.bottom) << p.y;
    }
    // Warmer is higher.
    EXPECT_LT(plot.lines[1].points[0].y, plot.lines[0].points.back().y);

    trend.add(TrendSource::ProcessValue, 0, 30.0, start + 410s);
    Win32TrendWindow::samplesAdded(dialog());
    ASSERT_TRUE(pumpUntil([&] { return chart.paintedPlot().lines[1].points.size() == 2; }));
    EXPECT_EQ(chart.paintedPlot().lines[1].points.back().x, chart.paintedPlot().area.right);
    EXPECT_EQ(chart.paintedPlot().lines[0].points.size(), 30u);  // 110 s to 400 s
}

TEST_F(ToolWindowsTest, TrendCsvGoesToTheChosenFile) {
    const Clock::time_point start = Clock::now();
    TrendSeries trend(start);
    trend.add(TrendSource::Polled, 9, 21.25, start + 1500ms);
    trend.add(TrendSource::ColdJunction, 0, 24.5, start + 2s);
    Win32TrendWindow& chart = showTrendWindow(dialog(), trend);
    const std::wstring folder = scratchFolder();
    std::wstring path = folder + L"\\тренд.csv";
    chart.setSaveChooser([&](HWND, const SaveRequest& request) {
        EXPECT_EQ(request.defaultName, L"тренд.csv");
        return std::optional<SaveChoice>({path, 0});
    });
    EXPECT_TRUE(boxesDuring([&] { click(chart.window(), Win32TrendWindow::kExport); }).empty());
    EXPECT_EQ(linesOf(fileContents(path), "\r\n"),
              (std::vector<std::string>{"Серия,Время с,°C", "адрес 9,1.500,21.2500",
                                        "ХС,2.000,24.5000"}));

    path = folder + L"\\нет\\тренд.csv";
    const std::vector<Box> boxes =
        boxesDuring([&] { click(chart.window(), Win32TrendWindow::kExport); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Тренд");
}

}  // namespace
}  // namespace rezuz
