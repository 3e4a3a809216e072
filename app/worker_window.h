// The window as the link worker sees it: its control writes, refresh
// messages, boxes and the pages' reply entries. Each call that touches a
// widget runs on the window thread through one WindowCall while the worker
// waits; releaseWorker ends such a wait, a box included, so a closing
// window never waits for a worker that waits for it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "link_ports.h"
#include "window_call.h"
#include "window_pages.h"

namespace rezuz {

class StatusLine;

class WorkerWindow : public WindowPort, public PageReplies {
  public:
    // Jobs are queued to the thread of window, which owns the pages and the
    // status line and outlives this object.
    WorkerWindow(QWidget* window, const WindowPages& pages, StatusLine* statusLine);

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
    // Tells the status line, without waiting, that a reply was handled and
    // which box it brought.
    void noteReply(std::string_view box = {});

    QPointer<QWidget> window_;
    const WindowPages pages_;
    StatusLine* statusLine_;
    WindowCall call_;
};

}  // namespace rezuz
