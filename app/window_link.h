// The window's link to the bus, the same under every host: the serial port,
// the receive ring, the link state, the traffic tap, the receive handler and
// the link worker with its side of the window. The host gives the port's
// owner (how notifications reach its thread) and the worker's host; it calls
// receive() from its message handling, and on closing stopWorker(), then
// closePort(), before its pages go.
//
// Threads: everything here on the window thread; the port and the worker
// run their own.
#pragma once

#include <memory>
#include <span>

#include "cn_comm.h"
#include "comm_owner.h"
#include "link_state.h"
#include "link_worker.h"
#include "port_link.h"
#include "receive_handler.h"
#include "receive_ring.h"
#include "recheck.h"
#include "traffic_tap.h"
#include "worker_window.h"

namespace rezuz {

class WindowLink {
  public:
    // owner hears the port's notifications; recheck queues a frame check
    // on the window thread. Both outlive this object.
    WindowLink(CommOwner& owner, RecheckPoster& recheck);
    ~WindowLink();
    WindowLink(const WindowLink&) = delete;
    WindowLink& operator=(const WindowLink&) = delete;

    // Starts the worker over the pages; host and pages outlive it.
    void start(WorkerHost& host, const PageSet& pages, LinkPacing pacing);

    // A page's request: written to the open port; a closed one sends
    // nothing.
    void send(std::span<const std::uint8_t> frame) { portLink_.write(frame); }
    // The port's "bytes arrived" for portNumber, and a queued re-check.
    void receive(int portNumber) { receiveHandler_.onCommReceive(portNumber); }
    void recheck() { receiveHandler_.recheck(); }

    // Ends the worker, which may wait for the window thread (in a box or a
    // control write): the host's boxes end and its calls return at once.
    // Then closePort() ends the port's threads. Both are safe to call twice.
    void stopWorker();
    void closePort();

    // The open line is a serial device server's raw TCP line.
    bool lineSetByServer() const;

    CnComm& port() { return port_; }
    ReceiveRing& ring() { return ring_; }
    LinkState& state() { return state_; }
    TrafficTap& tap() { return tap_; }

  private:
    CnComm port_;
    ReceiveRing ring_;
    LinkState state_;
    // Frames written and bytes taken, for whoever looks: the window
    // thread's lane through portLink_, the worker's probes through
    // probeLink_.
    TrafficTap tap_;
    PortLink portLink_{port_, &tap_, TrafficLane::Window, &state_};
    PortLink probeLink_{port_, &tap_, TrafficLane::Worker, &state_};
    ReceiveHandler receiveHandler_{portLink_, ring_, state_};
    std::unique_ptr<WorkerWindow> workerWindow_;
    std::unique_ptr<LinkWorker> worker_;
};

}  // namespace rezuz
