// The Win32 main window: the dialog of template 102 with its banner, port
// panel, navigation tree, page area and status line (which opens the
// traffic and trend windows), the six pages as child dialogs over
// Win32Forms, the trend's samples, and the window's link to the bus. Port notifications,
// the worker's calls and the pages' own messages come as window messages
// posted to the dialog; timers 1 and 2 drive the polling and status steps.
//
// Threads: everything here runs on the thread that made the window,
// except what the port and the worker call: CommOwner, WorkerHost::post and
// replySeen, and RecheckPoster, which only post to the dialog. Closing stops
// the timers, then the worker (ending a box it waits in), then the port,
// and never waits for a thread that waits for the window.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>

#include "comm_owner.h"
#include "page_dressing.h"
#include "page_host.h"
#include "port_panel.h"
#include "recheck.h"
#include "trend_series.h"
#include "win32_form.h"
#include "win32_status_line.h"
#include "window_call.h"
#include "window_link.h"
#include "window_options.h"
#include "window_tree.h"
#include "worker_window.h"

namespace rezuz {

class Win32MainWindow : public CommOwner,
                        public PageHost,
                        public WorkerHost,
                        public RecheckPoster,
                        public PortPanelHost {
  public:
    static constexpr int kTree = 1000;
    static constexpr int kPageArea = 1002;

    // Creates the window hidden, from the templates of module.
    explicit Win32MainWindow(HINSTANCE module, WindowOptions options = {});
    ~Win32MainWindow() override;
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    HWND window() const { return mainForm_.window(); }
    // Shows the window with the keyboard focus on the tree.
    void show(int showCommand);
    // Runs the thread's messages until the window is closed.
    void run();
    // Handles one message of the thread's loop: the dialog's keyboard (Tab,
    // Escape) first, then its window.
    void dispatch(MSG& message);

    // Ends the timers, the worker and the port, and hides the window; a box
    // open now ends. Safe to call more than once.
    void close();
    bool closed() const { return !alive_.load(); }

    // CommOwner: the serial port's notifications.
    bool IsAlive() override { return alive_.load(); }
    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void Send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // RecheckPoster.
    void postRecheck() override;

    // PageHost.
    LinkState& linkState() override { return link_.state(); }
    bool lineSetByServer() const override { return link_.lineSetByServer(); }
    void post(CPage& page, std::uint32_t message, std::uintptr_t wParam) override;
    void send(std::span<const std::uint8_t> frame) override;
    void resetRing() override { link_.ring().reset(); }
    void showBox(CPage* page, std::string_view caption, std::string_view text) override;
    void clearFoundAddressLists() override;
    void temperatureShown(TrendSource source, std::uint8_t address, double degrees) override;

    // WorkerHost.
    void post(WindowCall::Job job) override;
    void showWorkerBox(std::string_view caption, std::string_view text) override;
    void closeOpenBoxes() override;
    void replySeen(std::chrono::steady_clock::time_point at, std::string_view box) override;

    // PortPanelHost.
    void showPortBox(std::string_view caption, std::string_view text,
                     std::string_view reason) override;
    void portOpened() override;
    void lineSettled() override;
    void portClosed() override;

    CnComm& port() { return link_.port(); }
    PortPanel& portPanel() { return portPanel_; }
    Win32Form& mainForm() { return mainForm_; }
    const TrendSeries& trend() const { return trend_; }
    Win32Form& pageForm(PageIndex page) { return *pageForms_[static_cast<std::size_t>(page)]; }
    CPageCOM& modbusPage() { return *modbus_; }
    CPageConfig& configPage() { return *config_; }
    CPageExConf& pollingPage() { return *polling_; }

  private:
    static LRESULT CALLBACK intercept(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR, DWORD_PTR self);
    // The dialog's own messages; false for those its procedure handles.
    bool handle(UINT message, WPARAM wParam, LPARAM lParam);
    void buildTree(bool serviceMode);
    void createPages(HINSTANCE module);
    void selectionChanged(HTREEITEM item);
    void showPage(PageIndex page, bool alone);
    void receive(std::uint32_t message, std::uintptr_t wParam);
    void runPosted(LPARAM job);
    void dropPostedJobs();
    HWND ownerOf(const CPage* page) const;

    // Declared first, ended last: pages and forms go before the link.
    WindowLink link_{*this, *this};
    // The temperatures the pages showed; the trend window, which goes with
    // the dialog, draws them.
    TrendSeries trend_;
    Win32Form mainForm_;
    PortPanel portPanel_;
    Win32StatusLine statusLine_;
    // The fonts and the row height the pages are shown with: they outlive
    // the pages' dialogs, which go with their forms below.
    PageDressing dressing_;
    std::array<std::unique_ptr<Win32Form>, kPageCount> pageForms_;
    std::unique_ptr<CPageCOM> modbus_;
    std::unique_ptr<CPageConfig> config_;
    std::unique_ptr<CPageExConf> polling_;
    std::unique_ptr<CPageSampleCal> sampleCal_;
    std::unique_ptr<CPageCurCal> curCal_;
    std::unique_ptr<CPageLoopCal> loopCal_;

    const DWORD windowThread_ = GetCurrentThreadId();
    // Notifications the port delivers synchronously, from its threads.
    WindowCall sendCall_;
    std::atomic<bool> alive_{true};
};

}  // namespace rezuz
