// The link worker: the one background thread of the device link.
//
// How it works: each pass first runs the bus search step by searchState.
// Scanning, it waits one probe interval, looks at the frame the receive
// assembly marked (a reply naming the probed address with function 3 and
// byte count 2 is a found device), moves the progress bar and probes the
// next address; after 247 it ends the sweep with "Найдено: %d устр.". Idle,
// it puts the probe back to 1 and the bar to 0; paused, it only waits, and
// on continuing it probes the paused address again before it waits. Then,
// unless a scan is running, it takes a marked frame out of the ring and hands
// it to the ReplyDispatcher. Each pass ends with a short pause.
//
// Threads: start and stop run on the window thread; everything else runs on
// the worker's own thread, which shares the LinkState and the ReceiveRing
// with the window thread without locks (both are atomic) and reaches the
// window only through WindowPort and PageReplies. It writes to the line
// only while scanning, when the pages and timers send nothing.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>

#include "link_ports.h"
#include "link_state.h"
#include "receive_ring.h"
#include "reply_dispatcher.h"

namespace rezuz {

struct LinkPacing {
    // Each probe gets this long to be answered: an 8-byte probe and its
    // 7-byte reply take 16 ms at 9600 baud (11 bits a character), 125 ms at
    // 1200 baud, so 300 ms leaves the device ample time at every rate.
    std::chrono::milliseconds probeWait{300};
    // Pause at the end of every pass: the longest a marked frame waits.
    std::chrono::milliseconds passPause{10};
};

class LinkWorker {
  public:
    // The last address a search probes; the sweep ends after it.
    static constexpr std::uint16_t kLastProbe = 247;

    LinkWorker(LinkState& state, ReceiveRing& ring, LineWriter& line, WindowPort& window,
               PageReplies& pages, LinkPacing pacing = {});
    ~LinkWorker();
    LinkWorker(const LinkWorker&) = delete;
    LinkWorker& operator=(const LinkWorker&) = delete;

    // Empties the ring, sets workerRun and starts the thread; does nothing
    // while the thread runs.
    void start();
    // Clears workerRun, ends a box the worker waits in and waits for the
    // thread to end (at most one probe interval). Safe to call again.
    void stop();

  private:
    void run();
    void searchStep();
    void scanStep();
    void recordFound();
    void endSweep();
    void dispatchStep();
    // Moves the progress bar; a position it already shows is not sent again,
    // so the idle worker costs the window thread nothing.
    void showProgress(int position);
    bool running() const { return state_.workerRun.load() != 0; }

    LinkState& state_;
    ReceiveRing& ring_;
    LineWriter& line_;
    WindowPort& window_;
    ReplyDispatcher dispatcher_;
    LinkPacing pacing_;

    // Worker thread only. The address probed last, whose reply the next
    // scanning step examines.
    std::uint16_t probeAddress_ = 1;
    int shownProgress_ = -1;
    std::uint8_t lastSearchState_ = 0;  // searchState as the last pass read it
    // Holds any take: the ring never has more than 255 unread bytes.
    std::array<std::uint8_t, 256> reply_{};

    std::thread thread_;
};

}  // namespace rezuz
