#include "link_worker.h"

#include <cstdio>
#include <span>
#include <string>

#include "frames.h"
#include "registers.h"

namespace rezuz {

LinkWorker::LinkWorker(LinkState& state, ReceiveRing& ring, LineWriter& line, WindowPort& window,
                       PageReplies& pages, LinkPacing pacing)
    : state_(state),
      ring_(ring),
      line_(line),
      window_(window),
      dispatcher_(state, window, pages),
      pacing_(pacing) {}

LinkWorker::~LinkWorker() {
    stop();
}

void LinkWorker::start() {
    if (thread_.joinable()) {
        return;
    }
    ring_.clear();
    state_.workerRun.store(1);
    thread_ = std::thread([this] { run(); });
}

void LinkWorker::stop() {
    if (!thread_.joinable()) {
        return;
    }
    state_.workerRun.store(0);
    window_.releaseWorker();
    thread_.join();
}

void LinkWorker::run() {
    probeAddress_ = 1;
    shownProgress_ = -1;
    lastSearchState_ = toByte(SearchState::Idle);
    while (running()) {
        searchStep();
        dispatchStep();
        std::this_thread::sleep_for(pacing_.passPause);
    }
}

void LinkWorker::searchStep() {
    const std::uint8_t now = state_.searchState.load();
    const bool continued =
        now == toByte(SearchState::Scanning) && lastSearchState_ == toByte(SearchState::Paused);
    lastSearchState_ = now;
    switch (static_cast<SearchState>(now)) {
        case SearchState::Scanning:
            // The reply to the probe sent before the pause was dispatched
            // while paused; ask that address again so it is not skipped.
            if (continued) {
                line_.write(readTemperatureRequest(static_cast<std::uint8_t>(probeAddress_)));
            }
            scanStep();
            break;
        case SearchState::Paused:
            std::this_thread::sleep_for(pacing_.passPause);
            break;
        case SearchState::Idle:
            probeAddress_ = 1;
            showProgress(0);
            break;
    }
    // Any other value does nothing.
}

void LinkWorker::scanStep() {
    std::this_thread::sleep_for(pacing_.probeWait);
    if (ring_.frameReady() && ring_.takeFrame(reply_) >= 3 && reply_[0] == probeAddress_ &&
        reply_[1] == function::kReadHolding && reply_[2] == 2) {
        recordFound();
    }
    ++probeAddress_;
    showProgress(static_cast<int>(probeAddress_ / double{kLastProbe} * 100.0));
    if (probeAddress_ > kLastProbe) {
        endSweep();
        return;
    }
    line_.write(readTemperatureRequest(static_cast<std::uint8_t>(probeAddress_)));
}

// Counted before it is listed: the window thread may read the count while
// the worker waits for the listing (a "Стоп" pressed then reports it).
void LinkWorker::recordFound() {
    const std::uint8_t position = state_.foundCount.load();
    state_.foundAddresses[position].store(static_cast<std::uint8_t>(probeAddress_));
    state_.foundCount.store(static_cast<std::uint8_t>(position + 1));
    window_.insertFoundAddress(position, std::to_string(probeAddress_));
}

void LinkWorker::endSweep() {
    state_.searchState.store(toByte(SearchState::Idle));
    window_.setSearchButtonText("Поиск");
    window_.postRefresh(RefreshMessage::ModbusPage);
    state_.searchBusy.store(0);
    probeAddress_ = 1;
    showProgress(100);
    char text[64];
    std::snprintf(text, sizeof text, "Найдено: %d устр.", int{state_.foundCount.load()});
    window_.showMessage(kWorkerCaption, text);
}

void LinkWorker::showProgress(int position) {
    if (position != shownProgress_) {
        shownProgress_ = position;
        window_.setSearchProgress(position);
    }
}

void LinkWorker::dispatchStep() {
    // frameReady first: a search start stores searchState before it sends
    // the first probe, so a probe reply seen here always finds it scanning.
    if (ring_.frameReady() && !state_.scanning()) {
        dispatcher_.dispatch(std::span(reply_.data(), ring_.takeFrame(reply_)));
    }
}

}  // namespace rezuz
