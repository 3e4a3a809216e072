// The main window: banner, port panel, navigation tree and the page area
// with the six pages. It owns the serial port, the receive ring, the link
// state and the link worker, routes the port's notifications to the
// receive assembly, tree selections to the pages and its two timers to the
// polling and status steps.
//
// Threads: everything here runs on the window thread, except what the port
// and the worker call: CommOwner (any thread) and the worker's window calls,
// which are queued to the window thread (worker_window.h). Closing stops the
// worker first (ending a box it waits in), then the port, and never waits
// for a thread that waits for the window.
#pragma once

#include <QDialog>
#include <QTimer>
#include <atomic>
#include <memory>

#include "comm_owner.h"
#include "page_host.h"
#include "port_panel.h"
#include "qt_form.h"
#include "recheck.h"
#include "window_call.h"
#include "window_link.h"
#include "window_options.h"
#include "window_pages.h"
#include "worker_window.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class MainWindowForm;
}

namespace rezuz {

class StatusLine;
class TrendLog;

class CRezuzModbusConfigDlg : public QDialog,
                              public CommOwner,
                              public PageHost,
                              public WorkerHost,
                              public PortPanelHost,
                              public RecheckPoster {
    Q_OBJECT
  public:
    static constexpr int kTree = 1000;
    static constexpr int kPageArea = 1002;

    explicit CRezuzModbusConfigDlg(WindowOptions options = {}, QWidget* parent = nullptr);
    ~CRezuzModbusConfigDlg() override;

    // CommOwner: the serial port's notifications.
    bool IsAlive() override;
    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void Send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // RecheckPoster: bytes came in while the worker took a frame; the frame
    // check runs again on the window thread. Never waits.
    void postRecheck() override;

    // PageHost.
    LinkState& linkState() override { return link_.state(); }
    bool lineSetByServer() const override;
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
    void portListShown(const PortChoices& choices) override;
    void portOpened() override;
    void lineSettled() override;
    void portClosed() override;

    // Ends the worker and closes the port; the window then closes. Safe to
    // call more than once.
    void done(int result) override;

    CnComm& port() { return link_.port(); }
    QtPage<CPageCOM>* modbusPage() const { return pages_.modbus; }
    QtPage<CPageConfig>* configPage() const { return pages_.config; }
    QtPage<CPageExConf>* pollingPage() const { return pages_.polling; }
    QtPage<CPageSampleCal>* sampleCalPage() const { return pages_.sampleCal; }
    QtPage<CPageCurCal>* curCalPage() const { return pages_.curCal; }
    QtPage<CPageLoopCal>* loopCalPage() const { return pages_.loopCal; }
    PortPanel* portPanel() const { return portPanel_.get(); }
    TrafficTap& trafficTap() { return link_.tap(); }
    StatusLine* statusLine() const { return statusLine_; }
    TrendLog* trendLog() const { return trendLog_; }

  protected:
    bool event(QEvent* event) override;

  private:
    void buildTree(bool serviceMode);
    void createPages();
    void setLargeFont();
    void fitPageArea(bool serviceMode);
    void selectionChanged();
    PageWidget* widgetOf(const CPage* page) const;
    void showOnly(PageWidget* page);
    void handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    void shutDown();

    std::unique_ptr<Ui::MainWindowForm> ui_;
    // The main window's own controls (port panel, tree); the pages have
    // forms of their own.
    std::unique_ptr<QtForm> form_;
    QTreeWidget* tree_ = nullptr;
    WindowPages pages_;
    std::unique_ptr<PortPanel> portPanel_;
    StatusLine* statusLine_ = nullptr;
    TrendLog* trendLog_ = nullptr;

    WindowLink link_{*this, *this};
    QTimer pollTimer_;
    QTimer statusTimer_;
    // Notifications the port delivers synchronously, on the window thread.
    WindowCall sendCall_;
    std::atomic<bool> alive_{true};
};

}  // namespace rezuz
