// What the traffic tap costs on the receive path: one pass of the receive
// handler over a 7-byte reply waiting in the port's receive buffer (append
// under its lock, take, ring, frame check), through a PortLink without a
// tap, with a tap nobody looks at (the traffic window closed) and with a
// recording tap that the window drains. The port itself is not opened: the
// bytes are put into its receive buffer as its event thread would.
#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "cn_comm.h"
#include "frames.h"
#include "port_link.h"
#include "receive_handler.h"

namespace {

enum class Tap { None, Idle, Recording };

void receivePass(benchmark::State& state) {
    const auto mode = static_cast<Tap>(state.range(0));
    rezuz::CnComm port;
    port.modeFlags.store(port.modeFlags.load() | rezuz::CnComm::ModeReceiveBuffer);
    rezuz::TrafficTap tap;
    tap.setRecording(mode == Tap::Recording);
    rezuz::PortLink link(port, mode == Tap::None ? nullptr : &tap);
    rezuz::ReceiveRing ring;
    rezuz::LinkState linkState;
    rezuz::ReceiveHandler handler(link, ring, linkState);
    const rezuz::Frame reply = {0x01, 0x03, 0x02, 0x00, 0xE9, 0x79, 0xCA};
    std::vector<rezuz::TrafficChunk> drained;
    drained.reserve(rezuz::TrafficTap::kLaneCapacity * 2);
    std::size_t passes = 0;
    for (auto _ : state) {
        {
            std::lock_guard guard(port.receiveBuffer.lock);
            port.receiveBuffer.Append(reply.data(), static_cast<std::uint32_t>(reply.size()));
        }
        handler.onCommReceive(port.portNumber.load());
        // What the worker does with the marked frame.
        ring.reset();
        if (mode == Tap::Recording && ++passes % 256 == 0) {
            drained.clear();
            tap.drain(drained);
        }
    }
    benchmark::DoNotOptimize(drained.size());
}

BENCHMARK(receivePass)
    ->ArgName("tap")
    ->Arg(int(Tap::None))
    ->Arg(int(Tap::Idle))
    ->Arg(int(Tap::Recording));

}  // namespace

BENCHMARK_MAIN();
