#include "worker_window.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <memory>
#include <vector>

#include "message_box.h"
#include "page.h"
#include "page_com.h"
#include "page_config.h"
#include "page_cur_cal.h"
#include "page_ex_conf.h"
#include "page_loop_cal.h"
#include "page_sample_cal.h"
#include "status_line.h"

namespace rezuz {

namespace {

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A job queued to window's thread; dropped if window is gone by then.
WindowCall::Poster posterFor(QWidget* window) {
    return [receiver = QPointer<QWidget>(window)](WindowCall::Job job) {
        if (receiver) {
            QMetaObject::invokeMethod(receiver, std::move(job), Qt::QueuedConnection);
        }
    };
}

}  // namespace

WorkerWindow::WorkerWindow(QWidget* window, CPageCOM* modbusPage, CPageConfig* configPage)
    : window_(window),
      modbusPage_(modbusPage),
      configPage_(configPage),
      pollingPage_(window->findChild<CPageExConf*>()),
      statusLine_(window->findChild<StatusLine*>()),
      call_(posterFor(window)) {}

void WorkerWindow::setCalibrationPages(CPageSampleCal* sampleCal, CPageCurCal* curCal,
                                       CPageLoopCal* loopCal) {
    sampleCalPage_ = sampleCal;
    curCalPage_ = curCal;
    loopCalPage_ = loopCal;
}

void WorkerWindow::insertFoundAddress(int position, std::string_view entry) {
    call_.run([this, position, entry = text(entry)] {
        if (modbusPage_) {
            modbusPage_->insertFoundAddress(position, entry);
        }
        if (configPage_) {
            configPage_->insertFoundAddress(position, entry);
        }
    });
}

void WorkerWindow::setSearchProgress(int position) {
    call_.run([this, position] {
        if (modbusPage_) {
            modbusPage_->setSearchProgress(position);
        }
    });
}

void WorkerWindow::setSearchButtonText(std::string_view caption) {
    call_.run([this, caption = text(caption)] {
        if (modbusPage_) {
            modbusPage_->setSearchButtonText(caption);
        }
    });
}

void WorkerWindow::postRefresh(RefreshMessage message) {
    const auto number = static_cast<std::uint32_t>(message);
    QWidget* page = nullptr;
    if (message == RefreshMessage::ModbusPage) {
        page = modbusPage_;
    } else if (message == RefreshMessage::ConfigPage) {
        page = configPage_;
    } else if (message == RefreshMessage::BusPollingPage) {
        page = pollingPage_;
    } else if (message == RefreshMessage::SampleCalPage) {
        page = sampleCalPage_;
    } else if (message == RefreshMessage::CurCalPage) {
        page = curCalPage_;
    }
    if (page) {
        QCoreApplication::postEvent(page, new PostedMessage(number, 0, 0));
    }
}

void WorkerWindow::noteReply(std::string_view box) {
    if (statusLine_ == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        statusLine_,
        [line = statusLine_, at = std::chrono::steady_clock::now(), box = text(box)] {
            line->replySeen(at, box);
        },
        Qt::QueuedConnection);
}

void WorkerWindow::showMessage(std::string_view caption, std::string_view message) {
    noteReply(message);
    call_.run([this, caption = text(caption), message = text(message)] {
        showBox(window_, caption, message);
    });
}

void WorkerWindow::releaseWorker() {
    call_.release();
    closeOpenBoxes();
}

void WorkerWindow::lineParametersRead(ReplyBytes reply) {
    noteReply();
    call_.run([this, bytes = std::vector<std::uint8_t>(reply.begin(), reply.end())] {
        if (modbusPage_) {
            modbusPage_->showLineParameters(bytes);
        }
    });
}

void WorkerWindow::measurementSettingsRead(ReplyBytes reply) {
    noteReply();
    call_.run([this, bytes = std::vector<std::uint8_t>(reply.begin(), reply.end())] {
        if (configPage_) {
            configPage_->showSettings(bytes);
        }
    });
    postRefresh(RefreshMessage::ConfigPage);
}

void WorkerWindow::processValueRead(ReplyBytes reply) {
    noteReply();
    call_.run([this, bytes = std::vector<std::uint8_t>(reply.begin(), reply.end())] {
        if (configPage_) {
            configPage_->showProcessValue(bytes);
        }
    });
    postRefresh(RefreshMessage::ConfigPage);
}

void WorkerWindow::coldJunctionStatusRead(ReplyBytes reply) {
    noteReply();
    call_.run([this, bytes = std::vector<std::uint8_t>(reply.begin(), reply.end())] {
        if (configPage_) {
            configPage_->showColdJunction(bytes);
        }
    });
    postRefresh(RefreshMessage::ConfigPage);
}

void WorkerWindow::severalDevicesAnswered() {
    call_.run([this] {
        if (configPage_) {
            configPage_->showSeveralDevices();
        }
    });
}

// Whether the reply belongs to the device being polled is decided on the
// window thread, where the polling step moves the cycle on, so the two
// never disagree about which device that is.
void WorkerWindow::polledTemperatureRead(ReplyBytes reply) {
    noteReply();
    // Shared, since a released call may leave the job to run after this
    // returns.
    auto filled = std::make_shared<std::atomic<bool>>(false);
    const bool ran =
        call_.run([this, filled, bytes = std::vector<std::uint8_t>(reply.begin(), reply.end())] {
            if (pollingPage_) {
                filled->store(pollingPage_->showPolledTemperature(bytes));
            }
        });
    if (ran && filled->load()) {
        postRefresh(RefreshMessage::BusPollingPage);
    }
}

// The calibration pages: the edit is written on the window thread while the
// worker waits, then the page's refresh message is posted.
void WorkerWindow::adcSampleRead(ReplyBytes reply) {
    noteReply();
    call_.run([this, bytes = std::vector<std::uint8_t>(reply.begin(), reply.end())] {
        if (sampleCalPage_) {
            sampleCalPage_->showSample(bytes);
        }
    });
    postRefresh(RefreshMessage::SampleCalPage);
}

void WorkerWindow::adcZeroConfirmed(ReplyBytes) {
    noteReply();
    call_.run([this] {
        if (sampleCalPage_) {
            sampleCalPage_->showZeroConfirmed();
        }
    });
    postRefresh(RefreshMessage::SampleCalPage);
}

void WorkerWindow::adcSpanConfirmed(ReplyBytes) {
    noteReply();
    call_.run([this] {
        if (sampleCalPage_) {
            sampleCalPage_->showSpanConfirmed();
        }
    });
    postRefresh(RefreshMessage::SampleCalPage);
}

void WorkerWindow::excitationRead(ReplyBytes reply) {
    noteReply();
    call_.run([this, bytes = std::vector<std::uint8_t>(reply.begin(), reply.end())] {
        if (curCalPage_) {
            curCalPage_->showExcitation(bytes);
        }
    });
    postRefresh(RefreshMessage::CurCalPage);
}

void WorkerWindow::coldJunctionRead(ReplyBytes reply) {
    noteReply();
    call_.run([this, bytes = std::vector<std::uint8_t>(reply.begin(), reply.end())] {
        if (curCalPage_) {
            curCalPage_->showColdJunction(bytes);
        }
    });
    postRefresh(RefreshMessage::CurCalPage);
}

void WorkerWindow::excitationCalibrated(ReplyBytes) {
    noteReply();
    call_.run([this] {
        if (curCalPage_) {
            curCalPage_->showExcitationCalibrated();
        }
    });
    postRefresh(RefreshMessage::CurCalPage);
}

// The output page has no refresh message: it shows nothing of a reply.
void WorkerWindow::output4mAConfirmed(ReplyBytes) {
    noteReply();
    confirmOutputPoint(4);
}
void WorkerWindow::output20mAConfirmed(ReplyBytes) {
    noteReply();
    confirmOutputPoint(20);
}
void WorkerWindow::forcedCurrentEnded(ReplyBytes) {
    noteReply();
    confirmOutputPoint(0);
}
void WorkerWindow::testCurrentConfirmed(ReplyBytes) {
    noteReply();
    confirmOutputPoint(0);
}

void WorkerWindow::confirmOutputPoint(std::uint8_t point) {
    call_.run([this, point] {
        if (loopCalPage_) {
            loopCalPage_->pointConfirmed(point);
        }
    });
}

}  // namespace rezuz
