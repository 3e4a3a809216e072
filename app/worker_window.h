// The window as the link worker sees it: its control writes, refresh
// messages, boxes and the pages' reply entries, for any host. Each call
// that touches a control runs on the window thread through one WindowCall
// while the worker waits; releaseWorker ends such a wait, a box included,
// so a closing window never waits for a worker that waits for it.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "link_ports.h"
#include "page_com.h"
#include "page_config.h"
#include "page_cur_cal.h"
#include "page_ex_conf.h"
#include "page_loop_cal.h"
#include "page_sample_cal.h"
#include "window_call.h"

namespace rezuz {

// The six pages' logic, as the worker's replies reach them.
struct PageSet {
    CPageCOM* modbus = nullptr;
    CPageConfig* config = nullptr;
    CPageExConf* polling = nullptr;
    CPageSampleCal* sampleCal = nullptr;
    CPageCurCal* curCal = nullptr;
    CPageLoopCal* loopCal = nullptr;
};

// What the worker's side needs of the window host.
class WorkerHost {
  public:
    virtual ~WorkerHost() = default;
    // Queues job for the window thread and returns at once; from any
    // thread. Once the window is gone a job is dropped.
    virtual void post(WindowCall::Job job) = 0;
    // A modal box owned by the main window; window thread.
    virtual void showWorkerBox(std::string_view caption, std::string_view text) = 0;
    // Ends every box open now, as if OK was pressed; from the thread that
    // stops the worker.
    virtual void closeOpenBoxes() = 0;
    // The worker took a reply at `at` and had it handled; box is the text
    // of the box it brought, or empty. From the worker's thread; the host
    // tells its status line without waiting.
    virtual void replySeen(std::chrono::steady_clock::time_point at, std::string_view box) = 0;
};

class WorkerWindow : public WindowPort, public PageReplies {
  public:
    // The host and the pages outlive this object.
    WorkerWindow(WorkerHost& host, const PageSet& pages);

    // WindowPort.
    void insertFoundAddress(int position, std::string_view text) override;
    void setSearchProgress(int position) override;
    void setSearchButtonText(std::string_view text) override;
    void postRefresh(RefreshMessage message) override;
    void showMessage(std::string_view caption, std::string_view text) override;
    void releaseWorker() override;

    // PageReplies.
    void lineParametersRead(ReplyBytes reply) override;
    void measurementSettingsRead(ReplyBytes reply) override;
    void processValueRead(ReplyBytes reply) override;
    void coldJunctionStatusRead(ReplyBytes reply) override;
    void severalDevicesAnswered() override;
    void polledTemperatureRead(ReplyBytes reply) override;
    void adcSampleRead(ReplyBytes reply) override;
    void adcZeroConfirmed(ReplyBytes reply) override;
    void adcSpanConfirmed(ReplyBytes reply) override;
    void excitationRead(ReplyBytes reply) override;
    void coldJunctionRead(ReplyBytes reply) override;
    void excitationCalibrated(ReplyBytes reply) override;
    void output4mAConfirmed(ReplyBytes reply) override;
    void output20mAConfirmed(ReplyBytes reply) override;
    void forcedCurrentEnded(ReplyBytes reply) override;
    void testCurrentConfirmed(ReplyBytes reply) override;

  private:
    // A reply entry: notes the reply for the status line, runs
    // show(page, reply) on the window thread while the worker waits, then
    // posts the page's refresh message where the entry has one.
    template <class Page, class Show>
    void deliver(Page* page, ReplyBytes reply, Show show,
                 std::optional<RefreshMessage> refresh = std::nullopt);
    void noteReply(std::string_view box = {});

    WorkerHost& host_;
    const PageSet pages_;
    WindowCall call_;
};

}  // namespace rezuz
