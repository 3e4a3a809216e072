// Serves the bus to raw TCP clients, as a serial device server in front of
// the transmitters would: `rezuz-sim --listen HOST:PORT`. One client at a
// time, each served by a LineServer over its connection; when it leaves,
// the next connection is taken. The line's settings are fixed (a raw TCP
// server's serial side is set on the server): a device told another baud
// rate goes silent, as it would behind a real one.
//
// Threads: the accepting thread owns the listener and starts and stops
// each client's LineServer; the owner calls start(), stop(), vanish() and
// the getters. stop() and vanish() wake the accepting thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bus_server.h"
#include "line_server.h"

namespace rezuz::sim {

class ListeningServer final : public BusServer {
  public:
    // Listens on "HOST:PORT" (port 0: a free one); nullptr with the reason
    // in `error` when it cannot.
    static std::unique_ptr<ListeningServer> listen(const std::string& hostPort,
                                                   const LineSettings& line, Bus& bus,
                                                   ServeOptions options, std::string& error);
    ~ListeningServer() override { stop(); }
    ListeningServer(const ListeningServer&) = delete;
    ListeningServer& operator=(const ListeningServer&) = delete;

    bool start(std::string& error);
    void stop() override;
    // Drops the client and stops listening: its line is lost.
    void vanish() override;
    bool serving() const override { return serving_.load(); }
    // tcp://HOST:PORT, the port the listener took.
    const std::string& devicePath() const override { return name_; }
    std::uint64_t requestsHandled() const override;

  private:
    ListeningServer(int listener, std::string name, const LineSettings& line, Bus& bus,
                    ServeOptions options)
        : listener_(listener),
          name_(std::move(name)),
          line_(line),
          bus_(bus),
          options_(std::move(options)) {}

    void run();
    // Serves one connection until its client leaves or serving ends.
    void serve(int connection);
    void endServing();

    int listener_;
    std::string name_;
    LineSettings line_;
    Bus& bus_;
    ServeOptions options_;
    rezuz::line::WakeEvent wake_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> serving_{false};
    std::atomic<std::uint64_t> handledBefore_{0};
    mutable std::mutex clientLock_;  // client_
    std::unique_ptr<LineServer> client_;
};

}  // namespace rezuz::sim
