// The real main window of rezuz-config.exe, created hidden under wine's null
// display driver and driven with the messages a user's actions produce
// (BM_CLICK, WM_SETTEXT, a picked combo entry with its CBN_SELCHANGE, a tree
// selection), against the Linux simulator behind COM5 (with-ports --sim).
// Every box is recorded instead of shown, except where a test needs a real
// one to close the window over.

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "main_window.h"
#include "message_box.h"
#include "rezuz_rc.h"
#include "utf16.h"
#include "win32_traffic_window.h"
#include "win32_trend_window.h"
#include "window_driver.h"

namespace rezuz {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kPortCaption[] = "RS485 уст";
constexpr char kFound[] = "Найдено: 3 устр.";

class Win32WindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&classes));
    }

    void SetUp() override {
        setBoxPresenter([this](const BoxRequest& box) {
            boxes_.push_back(box);
            if (onBox_) {
                onBox_(box);
            }
        });
    }

    void TearDown() override {
        window_.reset();
        setBoxPresenter({});
    }

    // A probe's reply is taken once the line has been quiet for 100 ms; the
    // simulator answers within 5 ms, and a busy machine gets time to spare.
    void start(bool serviceMode = false) {
        WindowOptions options;
        options.pacing.probeWait = 250ms;
        options.serviceMode = serviceMode;
        window_ = std::make_unique<Win32MainWindow>(GetModuleHandleW(nullptr), options);
    }

    // Runs the window's messages until done() holds or the deadline passes;
    // whether it held.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = 20s) {
        return testing::pumpUntil(*window_, done, deadline);
    }
    void pumpFor(std::chrono::milliseconds time) { testing::pumpFor(*window_, time); }

    const BoxRequest* box(const std::string& text) const {
        for (const BoxRequest& shown : boxes_) {
            if (shown.text == text) {
                return &shown;
            }
        }
        return nullptr;
    }
    bool waitForBox(const std::string& text, std::chrono::milliseconds deadline = 20s) {
        return pumpUntil([&] { return box(text) != nullptr; }, deadline);
    }
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (const BoxRequest& shown : boxes_) {
            texts.push_back(shown.text);
        }
        return texts;
    }

    Win32Form& page(PageIndex index) const { return window_->pageForm(index); }
    Win32Form& modbus() const { return page(PageIndex::Modbus); }
    HWND control(const Win32Form& form, int id) const { return GetDlgItem(form.window(), id); }

    void click(const Win32Form& form, int id) { testing::click(form.window(), id); }
    void pickText(const Win32Form& form, int id, const std::string& text) {
        for (int index = 0; index < form.entryCount(id); ++index) {
            if (form.entryText(id, index) == text) {
                testing::pickEntry(form, id, index);
                return;
            }
        }
        ADD_FAILURE() << "no entry " << text << " in combo " << id;
    }
    void typeText(const Win32Form& form, int id, const std::string& text) {
        SendMessageW(control(form, id), WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(toUtf16(text).c_str()));
    }
    static std::vector<std::string> entries(const Win32Form& form, int id) {
        std::vector<std::string> texts;
        for (int index = 0; index < form.entryCount(id); ++index) {
            texts.push_back(form.entryText(id, index));
        }
        return texts;
    }

    // The tree item with text is selected, as a click on it does.
    void selectTreeItem(const std::string& text) {
        HWND tree = GetDlgItem(window_->window(), Win32MainWindow::kTree);
        std::vector<HTREEITEM> pending{
            reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0))};
        while (!pending.empty()) {
            HTREEITEM item = pending.back();
            pending.pop_back();
            for (; item; item = next(tree, TVGN_NEXT, item)) {
                if (itemText(tree, item) == text) {
                    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
                    return;
                }
                if (HTREEITEM child = next(tree, TVGN_CHILD, item)) {
                    pending.push_back(child);
                }
            }
        }
        ADD_FAILURE() << "no tree item " << text;
    }
    static std::string itemText(HWND tree, HTREEITEM item) {
        wchar_t text[64] = {};
        TVITEMW fields = {};
        fields.mask = TVIF_TEXT;
        fields.hItem = item;
        fields.pszText = text;
        fields.cchTextMax = static_cast<int>(std::size(text));
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&fields));
        return toUtf8(text);
    }
    static HTREEITEM next(HWND tree, WPARAM relation, HTREEITEM item) {
        return reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
    }
    int treeItemCount() const {
        return static_cast<int>(SendMessageW(GetDlgItem(window_->window(), Win32MainWindow::kTree),
                                             TVM_GETCOUNT, 0, 0));
    }
    // Shown in the window's page area, whether the window itself is or not.
    bool pageShown(PageIndex index) const {
        return (GetWindowLongPtrW(page(index).window(), GWL_STYLE) & WS_VISIBLE) != 0;
    }
    std::vector<PageIndex> shownPages() const {
        std::vector<PageIndex> shown;
        for (int index = 0; index < kPageCount; ++index) {
            if (pageShown(static_cast<PageIndex>(index))) {
                shown.push_back(static_cast<PageIndex>(index));
            }
        }
        return shown;
    }

    // The user opens the port list, picks COM5 and presses "Открыть".
    void openPort() { testing::openPortFromPanel(*window_, "COM5"); }

    // "Поиск" until the three devices are listed, then "Стоп", which says
    // how many were found: the sweep's other 238 probes would only take time.
    ::testing::AssertionResult search(const std::function<void()>& whileScanning = [] {}) {
        click(modbus(), CPageCOM::kSearch);
        whileScanning();
        // "Стоп" once the three are listed and counted, so its box says three.
        pumpUntil([this] {
            return modbus().entryCount(CPageCOM::kCurrentAddress) == 3 &&
                   window_->linkState().foundCount.load() == 3;
        });
        click(modbus(), CPageCOM::kStop);
        if (box(kFound) == nullptr) {
            return ::testing::AssertionFailure()
                   << "listed: "
                   << ::testing::PrintToString(entries(modbus(), CPageCOM::kCurrentAddress))
                   << ", boxes: " << ::testing::PrintToString(boxTexts());
        }
        return ::testing::AssertionSuccess();
    }

    // Ctrl+L pressed over control, through the window's message loop.
    void pressCtrlL(HWND control) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = 0x80;
        SetKeyboardState(keys);
        MSG ctrlL = {control, WM_KEYDOWN, 'L', 0, 0, {}};
        window_->dispatch(ctrlL);
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
    }
    // The traffic window's rows as "→ 1" and "← 1": direction and address.
    static std::vector<std::string> trafficLines(const Win32TrafficWindow& traffic) {
        std::vector<std::string> lines;
        for (const TrafficRow& row : traffic.listing().rows()) {
            lines.push_back(row.cells[TrafficColumns::Direction] + " " +
                            row.cells[TrafficColumns::Address]);
        }
        return lines;
    }
    static std::vector<std::wstring> trendLines(const Win32TrendWindow& chart) {
        std::vector<std::wstring> names;
        for (const TrendPlot::Line& line : chart.paintedPlot().lines) {
            names.push_back(line.name);
        }
        return names;
    }

    std::unique_ptr<Win32MainWindow> window_;
    std::vector<BoxRequest> boxes_;
    // Runs after a box is recorded, while it would be open.
    std::function<void(const BoxRequest&)> onBox_;
};

TEST_F(Win32WindowTest, StartsWithTheModbusPageAndTheTreeShowsOnePageAtATime) {
    start();
    EXPECT_EQ(shownPages(), std::vector<PageIndex>{PageIndex::Modbus});
    EXPECT_EQ(treeItemCount(), 6);
    Win32Form& main = window_->mainForm();
    EXPECT_EQ(main.text(PortPanel::kBaudCombo), "9600");
    EXPECT_EQ(main.text(PortPanel::kParityCombo), "Нет");
    EXPECT_EQ(modbus().text(CPageCOM::kBaud), "9600");
    EXPECT_EQ(modbus().text(CPageCOM::kCurrentAddress), "1");
    EXPECT_EQ(page(PageIndex::Config).text(CPageConfig::kSlaveAddress), "1");

    selectTreeItem("Опрос шины");
    EXPECT_EQ(shownPages(), std::vector<PageIndex>{PageIndex::Polling});
    EXPECT_EQ(window_->linkState().busPollingActive.load(), 1);
    EXPECT_EQ(page(PageIndex::Polling).rowCount(CPageExConf::kPollList), CPageExConf::kRows);
    selectTreeItem("Польз.функции");
    EXPECT_EQ(shownPages(), std::vector<PageIndex>{PageIndex::Config});
    EXPECT_EQ(window_->linkState().busPollingActive.load(), 0);
    // "Коммуникация" shows the Modbus page over the one shown.
    selectTreeItem("Коммуникация");
    EXPECT_EQ(shownPages(), (std::vector<PageIndex>{PageIndex::Modbus, PageIndex::Config}));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Win32WindowTest, ServiceModeShowsTheCalibrationPages) {
    start(/*serviceMode=*/true);
    EXPECT_EQ(treeItemCount(), 10);
    for (auto [item, shown] :
         {std::pair{"АЦП", PageIndex::SampleCal}, std::pair{"Возбуждение и ХС", PageIndex::CurCal},
          std::pair{"Токовый выход", PageIndex::LoopCal}}) {
        selectTreeItem(item);
        EXPECT_EQ(shownPages(), std::vector<PageIndex>{shown}) << item;
    }
}

// What the host adds to the templates fits them: every item of the full
// tree, and the polling list's columns beside its scroll bar. Run in wine's
// fallback font and in Tahoma, whose dialog units are narrower.
TEST_F(Win32WindowTest, TreeItemsAndPollingColumnsFitTheirControls) {
    start(/*serviceMode=*/true);
    HWND tree = GetDlgItem(window_->window(), Win32MainWindow::kTree);
    RECT room;
    GetClientRect(tree, &room);
    std::vector<std::string> clipped;
    for (HTREEITEM item = next(tree, TVGN_ROOT, nullptr); item;
         item = next(tree, TVGN_NEXTVISIBLE, item)) {
        RECT text = {};
        TreeView_GetItemRect(tree, item, &text, TRUE);
        if (text.right > room.right) {
            clipped.push_back(itemText(tree, item) + " ends at " + std::to_string(text.right) +
                              " of " + std::to_string(room.right));
        }
    }
    EXPECT_EQ(clipped, std::vector<std::string>{});
    EXPECT_EQ(treeItemCount(), 10);

    HWND list = control(page(PageIndex::Polling), CPageExConf::kPollList);
    GetClientRect(list, &room);
    int width = 0;
    for (int column = 0; column < CPageExConf::kColumns; ++column) {
        width += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
    }
    EXPECT_GT(width, room.right / 2);
    EXPECT_LE(width, room.right - GetSystemMetrics(SM_CXVSCROLL));
}

// Tab goes round the main window's controls (the status line's buttons
// among them) and into the page shown, in the templates' order, and never
// into a hidden page.
TEST_F(Win32WindowTest, TabReachesTheShownPageOnly) {
    start();
    ShowWindow(window_->window(), SW_SHOWNA);  // Tab skips what is not shown
    selectTreeItem("Опрос шины");
    HWND main = window_->window();
    HWND start = GetDlgItem(main, Win32MainWindow::kTree);
    std::vector<int> ring;
    HWND control = start;
    do {
        control = GetNextDlgTabItem(main, control, FALSE);
        ring.push_back(GetDlgCtrlID(control));
    } while (control != start && ring.size() < 50);
    EXPECT_EQ(ring, (std::vector<int>{CPageExConf::kPollList, IDC_STATUS_TRAFFIC, IDC_STATUS_TREND,
                                      PortPanel::kPortCombo, PortPanel::kBaudCombo,
                                      PortPanel::kParityCombo, PortPanel::kOpenButton,
                                      Win32MainWindow::kTree}));
}

TEST_F(Win32WindowTest, EscapeClosesTheWindow) {
    start();
    HWND tree = GetDlgItem(window_->window(), Win32MainWindow::kTree);
    MSG escape = {};
    escape.hwnd = tree;
    escape.message = WM_KEYDOWN;
    escape.wParam = VK_ESCAPE;
    window_->dispatch(escape);
    EXPECT_TRUE(window_->closed());
}

// The port opens with its box; a search finds 1, 5 and 9 and lists them in
// both address combos; a request while it scans is refused with a box of
// the page's own.
TEST_F(Win32WindowTest, PortOpensAndTheSearchFindsTheDevices) {
    start();
    openPort();
    ASSERT_EQ(boxTexts(), std::vector<std::string>{"COM OK!"});
    EXPECT_EQ(boxes_[0].caption, kPortCaption);
    EXPECT_EQ(boxes_[0].owner, window_->window());
    ASSERT_TRUE(window_->port().IsOpen());

    boxes_.clear();
    ASSERT_TRUE(search([this] {
        EXPECT_EQ(modbus().text(CPageCOM::kSearch), "Пауза");
        click(modbus(), CPageCOM::kReadLine);
    }));
    const BoxRequest* refused = box(kSearchRunning);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->owner, modbus().window());
    EXPECT_EQ(refused->caption, kProgramName);
    EXPECT_EQ(box(kFound)->caption, kWorkerCaption);
    EXPECT_EQ(box(kFound)->owner, window_->window());
    const std::vector<std::string> found{"1", "5", "9"};
    EXPECT_EQ(entries(modbus(), CPageCOM::kCurrentAddress), found);
    EXPECT_EQ(entries(page(PageIndex::Config), CPageConfig::kSlaveAddress), found);
    EXPECT_EQ(modbus().text(CPageCOM::kSearch), "Поиск");
}

// The line parameters of device 1 read (the status line says how soon),
// written with even parity (a pseudo-terminal carries none, so the device
// still answers), read back, and put back.
TEST_F(Win32WindowTest, LineSettingsAreReadAndWritten) {
    start();
    Win32Form& main = window_->mainForm();
    EXPECT_EQ(main.text(IDC_STATUS_PORT), "порт закрыт");
    openPort();
    EXPECT_EQ(main.text(IDC_STATUS_PORT), "COM5 9600 8N1");
    const auto readLine = [this] {
        modbus().setText(CPageCOM::kParity, "");
        click(modbus(), CPageCOM::kReadLine);
        return pumpUntil([this] { return !modbus().text(CPageCOM::kParity).empty(); });
    };
    ASSERT_TRUE(readLine());
    EXPECT_EQ(modbus().text(CPageCOM::kParity), "Нет");
    EXPECT_EQ(modbus().text(CPageCOM::kBaud), "9600");
    EXPECT_TRUE(pumpUntil([&] { return main.text(IDC_STATUS_OUTCOME).starts_with("ответ за "); }))
        << main.text(IDC_STATUS_OUTCOME);

    for (const char* parity : {"Чёт", "Нет"}) {
        boxes_.clear();
        pickText(modbus(), CPageCOM::kParity, parity);
        click(modbus(), CPageCOM::kWriteLine);
        ASSERT_TRUE(waitForBox("Связь OK!")) << parity;
        ASSERT_TRUE(readLine()) << parity;
        EXPECT_EQ(modbus().text(CPageCOM::kParity), parity);
    }
}

// Ctrl+L in the tree opens the traffic window, which then shows the frames
// of a read: the request to device 1 and its reply. "Обмен…" brings back
// the same window.
TEST_F(Win32WindowTest, CtrlLOpensTheTrafficWindowWithTheFramesOfARead) {
    start();
    openPort();
    EXPECT_EQ(Win32TrafficWindow::of(window_->window()), nullptr);
    pressCtrlL(GetDlgItem(window_->window(), Win32MainWindow::kTree));
    Win32TrafficWindow* traffic = Win32TrafficWindow::of(window_->window());
    ASSERT_NE(traffic, nullptr);
    EXPECT_TRUE(IsWindowVisible(traffic->window()));

    click(modbus(), CPageCOM::kReadLine);
    ASSERT_TRUE(pumpUntil([&] { return trafficLines(*traffic).size() >= 2; }))
        << ::testing::PrintToString(trafficLines(*traffic));
    EXPECT_EQ(trafficLines(*traffic), (std::vector<std::string>{"→ 1", "← 1"}));
    EXPECT_EQ(traffic->listing().rows()[0].cells[TrafficColumns::Hex].substr(0, 5), "01 03");

    ShowWindow(traffic->window(), SW_HIDE);
    click(window_->mainForm(), IDC_STATUS_TRAFFIC);
    EXPECT_EQ(Win32TrafficWindow::of(window_->window()), traffic);
    EXPECT_TRUE(IsWindowVisible(traffic->window()));
}

// The polled temperatures go into the trend: "Тренд…" opens a chart with a
// line for each device that answered, drawn again as samples come.
TEST_F(Win32WindowTest, TrendButtonShowsThePolledTemperatures) {
    start();
    openPort();
    ASSERT_TRUE(search());
    selectTreeItem("Опрос шины");
    ASSERT_TRUE(pumpUntil([&] { return window_->trend().find("адрес 1") != nullptr; }));

    click(window_->mainForm(), IDC_STATUS_TREND);
    Win32TrendWindow* chart = Win32TrendWindow::of(window_->window());
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(IsWindowVisible(chart->window()));
    ASSERT_TRUE(pumpUntil([&] { return trendLines(*chart).size() == 3; }))
        << trendLines(*chart).size();
    EXPECT_EQ(trendLines(*chart), (std::vector<std::wstring>{L"адрес 1", L"адрес 5", L"адрес 9"}));
    const std::size_t firstDrawn = chart->paintedPlot().lines[0].points.size();
    EXPECT_TRUE(
        pumpUntil([&] { return chart->paintedPlot().lines[0].points.size() > firstDrawn; }));
}

// After the search, device 9 moves to address 17: the polling list shows the
// temperatures of 1 and 5, and "---" for 9, which no longer answers there.
TEST_F(Win32WindowTest, PollingShowsASilentDeviceAsDashes) {
    start();
    openPort();
    ASSERT_TRUE(search());
    pickText(modbus(), CPageCOM::kCurrentAddress, "9");
    typeText(modbus(), CPageCOM::kNewAddress, "17");
    click(modbus(), CPageCOM::kChangeAddress);
    ASSERT_TRUE(waitForBox("Адрес OK!"));

    selectTreeItem("Опрос шины");
    Win32Form& polling = page(PageIndex::Polling);
    EXPECT_EQ(polling.cellText(CPageExConf::kPollList, 0, 1), "1");
    EXPECT_EQ(polling.cellText(CPageExConf::kPollList, 0, 3), "5");
    EXPECT_EQ(polling.cellText(CPageExConf::kPollList, 0, 5), "9");
    ASSERT_TRUE(pumpUntil([&] {
        return polling.cellText(CPageExConf::kPollList, 0, 6) == CPageExConf::kSilent &&
               !polling.cellText(CPageExConf::kPollList, 0, 2).empty() &&
               !polling.cellText(CPageExConf::kPollList, 0, 4).empty();
    }));
    for (int column : {2, 4}) {
        const std::string value = polling.cellText(CPageExConf::kPollList, 0, column);
        EXPECT_NE(value, CPageExConf::kSilent);
        EXPECT_NO_THROW((void)std::stod(value)) << value;
    }
}

// A job queued for the window thread when it closes, or posted after, never
// runs, and is freed with what it holds.
TEST_F(Win32WindowTest, JobsQueuedAtCloseAreFreedUnrun) {
    start();
    const auto held = std::make_shared<int>(0);
    bool ran = false;
    window_->post([held, &ran] { ran = true; });
    window_->close();
    window_->post([held, &ran] { ran = true; });
    pumpFor(50ms);
    window_.reset();
    EXPECT_FALSE(ran);
    EXPECT_EQ(held.use_count(), 1);
}

// With one device on the line (a service frame reaches every device), the
// measurement page reads its settings into its fields.
TEST_F(Win32WindowTest, MeasurementPageReadsTheSettings) {
    start();
    openPort();
    selectTreeItem("Настр.измерения");
    Win32Form& config = page(PageIndex::Config);
    EXPECT_EQ(config.text(CPageConfig::kHigh), "");
    click(config, CPageConfig::kReadSettings);
    ASSERT_TRUE(pumpUntil([&] { return !config.text(CPageConfig::kHigh).empty(); }));
    EXPECT_EQ(config.text(CPageConfig::kInputType), "TC_K");
    EXPECT_EQ(config.text(CPageConfig::kLow), "0.0");
    EXPECT_EQ(config.text(CPageConfig::kHigh), "1300.0");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"COM OK!"});
}

// Closing ends a search under way: the window closes at once, without the
// search's end.
TEST_F(Win32WindowTest, ClosingDuringASearchEndsIt) {
    start();
    openPort();
    click(modbus(), CPageCOM::kSearch);
    ASSERT_TRUE(pumpUntil([this] { return modbus().entryCount(CPageCOM::kCurrentAddress) > 0; }));
    PostMessageW(window_->window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(pumpUntil([this] { return window_->closed(); }));
    EXPECT_FALSE(window_->port().IsOpen());
    EXPECT_EQ(box(kFound), nullptr);
    window_.reset();
}

// The worker waits in a real box ("Связь OK!") when the window is told to
// close: closing ends the box and the worker, and the box's call returns.
TEST_F(Win32WindowTest, ClosingEndsTheBoxTheWorkerWaitsIn) {
    start();
    openPort();
    std::atomic<bool> boxEnded = false;
    onBox_ = [&](const BoxRequest& shown) {
        if (shown.caption == kWorkerCaption) {
            PostMessageW(window_->window(), WM_CLOSE, 0, 0);
            showMessageBox(shown);
            boxEnded = true;
        }
    };
    // A box nobody ends never returns: say so, rather than wait for the
    // test's time-out.
    std::thread watchdog([&] {
        const auto end = Clock::now() + 20s;
        while (!boxEnded && Clock::now() < end) {
            std::this_thread::sleep_for(50ms);
        }
        if (!boxEnded) {
            std::fputs("FAIL: the box the worker waits in was never ended\n", stderr);
            std::_Exit(1);
        }
    });
    click(modbus(), CPageCOM::kWriteLine);
    const bool ended = pumpUntil([&] { return boxEnded.load(); }, 25s);
    watchdog.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(boxTexts().back(), "Связь OK!");
    EXPECT_TRUE(window_->closed());
    EXPECT_FALSE(window_->port().IsOpen());
    window_.reset();
}

}  // namespace
}  // namespace rezuz
