// What the window tests share: a recorder in place of the message boxes, a
// simulated bus on a pseudo-terminal offered to the port list through
// REZUZ_PORTS, and the steps an engineer takes to open the port.
#pragma once

#include <unistd.h>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controls.h"
#include "drop_down_combo.h"
#include "main_window.h"
#include "message_box.h"
#include "port_directory.h"
#include "port_panel.h"
#include "simulator.h"

namespace rezuz::testing {

using namespace std::chrono_literals;

// Every box the window shows, answered with OK at once.
class BoxRecorder {
  public:
    BoxRecorder() {
        setBoxPresenter([this](const BoxRequest& request) { boxes_.push_back(request); });
    }
    ~BoxRecorder() { setBoxPresenter({}); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    const QList<BoxRequest>& boxes() const { return boxes_; }
    QStringList texts() const {
        QStringList texts;
        for (const BoxRequest& box : boxes_) {
            texts << box.text;
        }
        return texts;
    }
    void clear() { boxes_.clear(); }
    // Processes events until a box with text has been shown; the box, or
    // nullptr after the deadline.
    const BoxRequest* waitFor(const QString& text, std::chrono::milliseconds deadline = 10s) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            for (const BoxRequest& box : boxes_) {
                if (box.text == text) {
                    return &box;
                }
            }
            if (clock.elapsed() > deadline.count()) {
                return nullptr;
            }
            QTest::qWait(10);
        }
    }

  private:
    QList<BoxRequest> boxes_;
};

// Simulated transmitters on a pseudo-terminal, offered under a link of
// their own so the port list shows them. Every byte the devices hear is
// kept, so a test can look for the frames the window sent.
class SimulatedBus {
  public:
    using DeviceDelays = std::map<std::uint8_t, std::chrono::microseconds>;
    // link: where the port is offered; by default a name of the test's own.
    // delays: devices that answer after a delay of their own, by address.
    explicit SimulatedBus(std::vector<std::uint8_t> addresses, bool locked = true,
                          std::string link = {}, DeviceDelays delays = {}) {
        std::string error;
        sim_ = sim::Simulator::start({.addresses = std::move(addresses),
                                      .locked = locked,
                                      .responseDelay = std::chrono::milliseconds(1),
                                      .deviceDelays = std::move(delays),
                                      .observer =
                                          [heard = heard_](const sim::TrafficEvent& event) {
                                              if (event.kind == sim::TrafficEvent::Kind::Received) {
                                                  heard->add(event.bytes);
                                              }
                                          }},
                                     &error);
        static int serial = 0;
        link_ = !link.empty() ? std::move(link)
                              : "/tmp/rezuz-gui-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(++serial);
        std::filesystem::remove(link_);
        if (sim_) {
            std::filesystem::create_symlink(sim_->devicePath(), link_);
        }
    }
    ~SimulatedBus() {
        std::error_code ignored;
        std::filesystem::remove(link_, ignored);
    }
    bool ok() const { return sim_ != nullptr; }
    sim::Simulator& sim() { return *sim_; }
    const std::string& link() const { return link_; }
    // The bytes heard since the start or the last forgetHeard().
    QByteArray heard() const { return heard_->bytes(); }
    void forgetHeard() { heard_->clear(); }
    // How often frame (hex, blanks allowed) was heard.
    qsizetype timesHeard(const char* hexFrame) const {
        return heard().count(QByteArray::fromHex(hexFrame));
    }
    // Processes events until frame has been heard, at most deadline.
    bool waitToHear(const char* hexFrame, std::chrono::milliseconds deadline = 5s) const {
        QElapsedTimer clock;
        clock.start();
        while (timesHeard(hexFrame) == 0) {
            if (clock.elapsed() > deadline.count()) {
                return false;
            }
            QTest::qWait(5);
        }
        return true;
    }

  private:
    // Written on the simulator's thread, read on the test's.
    class Heard {
      public:
        void add(const Frame& bytes) {
            std::lock_guard guard(mutex_);
            bytes_.append(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qsizetype>(bytes.size()));
        }
        QByteArray bytes() const {
            std::lock_guard guard(mutex_);
            return bytes_;
        }
        void clear() {
            std::lock_guard guard(mutex_);
            bytes_.clear();
        }

      private:
        mutable std::mutex mutex_;
        QByteArray bytes_;
    };

    std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
    std::unique_ptr<sim::Simulator> sim_;
    std::string link_;
};

inline void offerPorts(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& path : paths) {
        list += (list.empty() ? "" : ":") + path;
    }
    qputenv("REZUZ_PORTS", QByteArray::fromStdString(list));
}

inline DropDownComboBox* portCombo(CRezuzModbusConfigDlg& window) {
    return control<DropDownComboBox>(window.findChild<QWidget*>("portGroup"),
                                     PortPanel::kPortCombo);
}

inline void dropDownPortList(CRezuzModbusConfigDlg& window) {
    portCombo(window)->showPopup();
    portCombo(window)->hidePopup();
}

// The item of the port list that stands for path, or -1.
inline int portItemFor(CRezuzModbusConfigDlg& window, const std::string& path) {
    std::error_code error;
    const auto wanted = std::filesystem::canonical(path, error);
    const auto& table = window.portPanel()->portTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto listed =
            std::filesystem::canonical(PortDirectory::instance().pathFor(table[i]), error);
        if (!error && listed == wanted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Presses "Открыть" with the port list as it stands.
inline void pressOpen(CRezuzModbusConfigDlg& window) {
    control<QPushButton>(window.findChild<QWidget*>("portGroup"), PortPanel::kOpenButton)->click();
}

// Drops the list down, chooses path and presses "Открыть"; true when the
// port then is open.
inline bool openPort(CRezuzModbusConfigDlg& window, const std::string& path) {
    offerPorts({path});
    dropDownPortList(window);
    const int item = portItemFor(window, path);
    if (item < 0) {
        return false;
    }
    portCombo(window)->setCurrentIndex(item);
    pressOpen(window);
    return window.port().IsOpen();
}

// Waits until the simulator has dealt with more than `before` requests.
inline bool waitForRequests(sim::Simulator& sim, std::uint64_t before,
                            std::chrono::milliseconds deadline = 5s) {
    QElapsedTimer clock;
    clock.start();
    while (sim.requestsHandled() <= before) {
        if (clock.elapsed() > deadline.count()) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

// The tests' window: production timings but for the probe wait, which only
// needs to cover a reply over a pseudo-terminal (the port reports it after
// its 100 ms read interval).
inline WindowOptions testWindowOptions() {
    WindowOptions options;
    options.pacing.probeWait = 150ms;
    return options;
}

// No request code is this; a request that was sent replaces it.
inline constexpr std::uint8_t kNothingPending = 0xEE;

// The window with its port opened on simulated devices (unless open is
// false), the boxes of the opening forgotten. The page tests build on it.
struct WindowOnBus {
    WindowOnBus(std::vector<std::uint8_t> addresses, bool locked, const WindowOptions& options,
                bool open = true, SimulatedBus::DeviceDelays delays = {})
        : bus(std::move(addresses), locked, {}, std::move(delays)), window(options) {
        window.show();
        opened = bus.ok() && (!open || openPort(window, bus.link()));
        boxes.clear();
    }
    // Runs action and checks that nothing went out: no request code was
    // set and the devices heard nothing.
    bool sendsNothing(const std::function<void()>& action) {
        window.linkState().pendingRequest = kNothingPending;
        const std::uint64_t before = bus.sim().requestsHandled();
        action();
        QTest::qWait(300);
        return window.linkState().pendingRequest == kNothingPending &&
               bus.sim().requestsHandled() == before;
    }

    BoxRecorder boxes;
    SimulatedBus bus;
    CRezuzModbusConfigDlg window;
    bool opened = false;
};

}  // namespace rezuz::testing
