/*
 * Carries the link worker's results to the window thread. Each reply entry notes the reply's time
 * for the status line, copies the bytes and queues a job through call_ that hands them to a page's
 * logic if that page still exists; it then posts the page's refresh message. Address-search
 * control writes and message boxes go the same way. releaseWorker ends call_'s waiting and closes
 * open boxes, so shutdown does not stall on the worker.
 */
#include "worker_window.h"

#include <QMetaObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "message_box.h"
#include "posted_message.h"
#include "status_line.h"
#include "utf8_text.h"

namespace rezuz {

namespace {

// A job queued to window's thread; dropped if window is gone by then.
WindowCall::Poster posterFor(QWidget* window) {
    // The QPointer turns null when the window is destroyed, so a poster that outlives the window
    // queues nothing.
    return [receiver = QPointer<QWidget>(window)](WindowCall::Job job) {
        if (receiver) {
            QMetaObject::invokeMethod(receiver, std::move(job), Qt::QueuedConnection);
        }
    };
}

// The reply's bytes outlive the worker's buffer: the job may run after the
// worker has taken the next frame into it.
std::vector<std::uint8_t> copyOf(ReplyBytes reply) {
    return {reply.begin(), reply.end()};
}

}  // namespace

WorkerWindow::WorkerWindow(QWidget* window, const WindowPages& pages, StatusLine* statusLine)
    : window_(window), pages_(pages), statusLine_(statusLine), call_(posterFor(window)) {}

template <class Page, class Show>
void WorkerWindow::deliver(Page* page, ReplyBytes reply, Show show,
                           std::optional<RefreshMessage> refresh) {
    noteReply();
    // The page is held through a QPointer and checked when the job runs, since it may be destroyed
    // between queuing and running; show gets a view over the job's own copy.
    call_.run([page = QPointer<Page>(page), bytes = copyOf(reply), show] {
        if (page) {
            std::invoke(show, page->logic(), ReplyBytes(bytes));
        }
    });
    // The refresh is posted whether or not the job ran.
    if (refresh) {
        postRefresh(*refresh);
    }
}

void WorkerWindow::insertFoundAddress(int position, std::string_view entry) {
    // The entry text is copied into the job because the caller's view may be gone when it runs;
    // the Modbus and config pages both get the same entry.
    call_.run([this, position, entry = std::string(entry)] {
        pages_.modbus->logic().insertFoundAddress(position, entry);
        pages_.config->logic().insertFoundAddress(position, entry);
    });
}

void WorkerWindow::setSearchProgress(int position) {
    call_.run([this, position] { pages_.modbus->logic().setSearchProgress(position); });
}

void WorkerWindow::setSearchButtonText(std::string_view caption) {
    call_.run([this, caption = std::string(caption)] {
        pages_.modbus->logic().setSearchButtonText(caption);
    });
}

void WorkerWindow::postRefresh(RefreshMessage message) {
    PageWidget* page = nullptr;
    // Only five messages name a page; any other message leaves page null, and nothing is posted.
    switch (message) {
        case RefreshMessage::ModbusPage:
            page = pages_.modbus;
            break;
        case RefreshMessage::ConfigPage:
            page = pages_.config;
            break;
        case RefreshMessage::BusPollingPage:
            page = pages_.polling;
            break;
        case RefreshMessage::SampleCalPage:
            page = pages_.sampleCal;
            break;
        case RefreshMessage::CurCalPage:
            page = pages_.curCal;
            break;
    }
    if (page) {
        // The message value itself is posted as the page's message number, with 0 as the
        // parameter.
        postToPage(*page, static_cast<std::uint32_t>(message), 0);
    }
}

void WorkerWindow::noteReply(std::string_view box) {
    QMetaObject::invokeMethod(
        statusLine_,
        [line = statusLine_, at = std::chrono::steady_clock::now(), box = std::string(box)] {
            line->replySeen(at, box);
        },
        Qt::QueuedConnection);
}

void WorkerWindow::showMessage(std::string_view caption, std::string_view message) {
    // The box's text is reported as the reply's box before the box is shown.
    noteReply(message);
    call_.run([this, caption = fromUtf8(caption), message = fromUtf8(message)] {
        showBox(window_, caption, message);
    });
}

void WorkerWindow::releaseWorker() {
    // Both steps are needed, because the worker may be waiting on a queued job or on a box opened
    // by one.
    call_.release();
    closeOpenBoxes();
}

void WorkerWindow::lineParametersRead(ReplyBytes reply) {
    deliver(pages_.modbus, reply, &CPageCOM::showLineParameters);
}

void WorkerWindow::measurementSettingsRead(ReplyBytes reply) {
    deliver(pages_.config, reply, &CPageConfig::showSettings, RefreshMessage::ConfigPage);
}

void WorkerWindow::processValueRead(ReplyBytes reply) {
    deliver(pages_.config, reply, &CPageConfig::showProcessValue, RefreshMessage::ConfigPage);
}

void WorkerWindow::coldJunctionStatusRead(ReplyBytes reply) {
    deliver(pages_.config, reply, &CPageConfig::showColdJunction, RefreshMessage::ConfigPage);
}

void WorkerWindow::severalDevicesAnswered() {
    call_.run([page = QPointer<QtPage<CPageConfig>>(pages_.config)] {
        if (page) {
            page->logic().showSeveralDevices();
        }
    });
}

// Whether the reply belongs to the device being polled is decided on the
// window thread, where the polling step moves the cycle on, so the two
// never disagree about which device that is. Only a filled cell refreshes.
void WorkerWindow::polledTemperatureRead(ReplyBytes reply) {
    noteReply();
    // Shared, since a released call may leave the job to run after this
    // returns.
    auto filled = std::make_shared<std::atomic<bool>>(false);
    const bool ran = call_.run(
        [page = QPointer<QtPage<CPageExConf>>(pages_.polling), filled, bytes = copyOf(reply)] {
            if (page) {
                filled->store(page->logic().showPolledTemperature(bytes));
            }
        });
    // If the call was released, the job may not have run yet; filled then reads false and no
    // refresh is posted.
    if (ran && filled->load()) {
        postRefresh(RefreshMessage::BusPollingPage);
    }
}

void WorkerWindow::adcSampleRead(ReplyBytes reply) {
    deliver(pages_.sampleCal, reply, &CPageSampleCal::showSample, RefreshMessage::SampleCalPage);
}

void WorkerWindow::adcZeroConfirmed(ReplyBytes reply) {
    deliver(
        pages_.sampleCal, reply, [](CPageSampleCal& page, ReplyBytes) { page.showZeroConfirmed(); },
        RefreshMessage::SampleCalPage);
}

void WorkerWindow::adcSpanConfirmed(ReplyBytes reply) {
    deliver(
        pages_.sampleCal, reply, [](CPageSampleCal& page, ReplyBytes) { page.showSpanConfirmed(); },
        RefreshMessage::SampleCalPage);
}

void WorkerWindow::excitationRead(ReplyBytes reply) {
    deliver(pages_.curCal, reply, &CPageCurCal::showExcitation, RefreshMessage::CurCalPage);
}

void WorkerWindow::coldJunctionRead(ReplyBytes reply) {
    deliver(pages_.curCal, reply, &CPageCurCal::showColdJunction, RefreshMessage::CurCalPage);
}

void WorkerWindow::excitationCalibrated(ReplyBytes reply) {
    deliver(
        pages_.curCal, reply,
        [](CPageCurCal& page, ReplyBytes) { page.showExcitationCalibrated(); },
        RefreshMessage::CurCalPage);
}

// The output page has no refresh message: it shows nothing of a reply.
// Only a confirmation of the 4 mA or 20 mA point sets the point a
// measurement is then written to.
void WorkerWindow::output4mAConfirmed(ReplyBytes reply) {
    deliver(pages_.loopCal, reply, [](CPageLoopCal& page, ReplyBytes) { page.pointConfirmed(4); });
}

void WorkerWindow::output20mAConfirmed(ReplyBytes reply) {
    deliver(pages_.loopCal, reply, [](CPageLoopCal& page, ReplyBytes) { page.pointConfirmed(20); });
}

void WorkerWindow::forcedCurrentEnded(ReplyBytes reply) {
    // Ending a forced current and confirming a test current both pass 0 as the point, since
    // neither names a calibration point.
    deliver(pages_.loopCal, reply, [](CPageLoopCal& page, ReplyBytes) { page.pointConfirmed(0); });
}

void WorkerWindow::testCurrentConfirmed(ReplyBytes reply) {
    deliver(pages_.loopCal, reply, [](CPageLoopCal& page, ReplyBytes) { page.pointConfirmed(0); });
}

}  // namespace rezuz
