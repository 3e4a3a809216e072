// What the simulator asks of whatever serves its bus: one line
// (LineServer), or a raw TCP listener that serves each client's connection
// in turn (ListeningServer). Called from the simulator's owning thread.
#pragma once

#include <cstdint>
#include <string>

namespace rezuz::sim {

class BusServer {
  public:
    virtual ~BusServer() = default;
    // Ends serving and closes the line. Idempotent.
    virtual void stop() = 0;
    // Closes the line under the client, as an unplugged adapter does.
    virtual void vanish() = 0;
    virtual bool serving() const = 0;
    // What a client opens: a device path, or tcp://HOST:PORT.
    virtual const std::string& devicePath() const = 0;
    // Requests framed and answered (or left silent) so far.
    virtual std::uint64_t requestsHandled() const = 0;
};

}  // namespace rezuz::sim
