// The serial port as the link layer sees it: the receive handler's byte
// source and the worker's line writer over one CnComm.
//
// take and waiting run on the window thread and hold the port's receive
// buffer lock only around the Take and the size read; write runs on the
// worker's thread and goes through the port's Write, which keeps frames
// whole when the window thread writes at the same time.
//
// With a tap, every frame written and every batch taken is recorded in the
// tap's lane of the thread that uses this PortLink: one PortLink per thread
// that writes (the window thread's also takes). A search probe is a frame
// written while the bus search scans (the page writes the first probe), or
// any frame the worker writes: it writes nothing else, and a probe it was
// already sending when "Стоп" ended the search still belongs to that sweep.
#pragma once

#include "cn_comm.h"
#include "link_ports.h"
#include "link_state.h"
#include "traffic_tap.h"

namespace rezuz {

class PortLink : public ByteSource, public LineWriter {
  public:
    explicit PortLink(CnComm& port, TrafficTap* tap = nullptr,
                      TrafficLane lane = TrafficLane::Window, const LinkState* state = nullptr)
        : port_(port), tap_(tap), lane_(lane), state_(state) {}

    int portNumber() const override { return port_.portNumber.load(); }
    std::size_t take(std::uint8_t* destination, std::size_t max) override;
    std::size_t waiting() override;
    void write(std::span<const std::uint8_t> frame) override;

  private:
    bool buffered() const { return (port_.modeFlags.load() & CnComm::ModeReceiveBuffer) != 0; }

    CnComm& port_;
    TrafficTap* tap_;
    TrafficLane lane_;
    const LinkState* state_;
};

}  // namespace rezuz
