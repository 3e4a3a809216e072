/*
 * Accepts TCP clients on a listener, one at a time, and serves each through its own LineServer
 * built on a connection port whose line settings never change. The accepting thread waits up to a
 * second per Accept, then hands the connection to serve(), which checks every 50 ms whether that
 * server still serves or stopping was asked, then stops it and adds its count to handledBefore_.
 * endServing() raises the flag, wakes and joins the thread and closes the listener; stop() also
 * destroys the wake event, while vanish() keeps it.
 */
#include "listening_server.h"

#include <cerrno>

namespace rezuz::sim {
namespace {

// How often a client's server is looked at to see whether it left.
constexpr std::chrono::milliseconds kClientWatch{50};

}  // namespace

std::unique_ptr<ListeningServer> ListeningServer::listen(const std::string& hostPort,
                                                         const LineSettings& line, Bus& bus,
                                                         ServeOptions options, std::string& error) {
    std::string name;
    const int listener = rezuz::line::Listen(hostPort, name);
    if (listener < 0) {
        error = "--listen " + hostPort + ": " + rezuz::line::Describe(errno);
        return nullptr;
    }
    return std::unique_ptr<ListeningServer>(
        new ListeningServer(listener, std::move(name), line, bus, std::move(options)));
}

bool ListeningServer::start(std::string& error) {
    if (!wake_.Create()) {
        error = "the wake event: " + rezuz::line::Describe(errno);
        return false;
    }
    serving_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void ListeningServer::run() {
    while (!stopping_) {
        // A timeout or interruption loops back to recheck stopping_; any other failure ends the
        // thread.
        const int connection = rezuz::line::Accept(listener_, wake_.fd(), std::chrono::seconds(1));
        if (connection >= 0) {
            serve(connection);
        } else if (errno != ETIMEDOUT && errno != EINTR) {
            break;
        }
    }
    serving_ = false;
}

// The next client is accepted only after this one's server has ended, so at most one client is
// served.
void ListeningServer::serve(int connection) {
    auto server = std::make_unique<LineServer>(LinePort::fromConnection(connection, name_, line_),
                                               bus_, options_);
    std::string error;
    // On failure the server is destroyed here, and its destructor's stop() closes the connection.
    if (!server->start(error)) {
        return;
    }
    {
        std::lock_guard guard(clientLock_);
        client_ = std::move(server);
    }
    while (!stopping_ && client_->serving()) {
        // Setting the wake event in endServing() ends this wait early.
        wake_.Wait(kClientWatch);
    }
    std::lock_guard guard(clientLock_);
    client_->stop();
    // The count is added before the server is dropped, under the lock, so requestsHandled() never
    // misses or doubles it.
    handledBefore_ += client_->requestsHandled();
    client_.reset();
}

std::uint64_t ListeningServer::requestsHandled() const {
    std::lock_guard guard(clientLock_);
    return handledBefore_ + (client_ ? client_->requestsHandled() : 0);
}

void ListeningServer::endServing() {
    stopping_ = true;
    if (wake_.valid()) {
        wake_.Set();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listener_ >= 0) {
        rezuz::line::CloseListener(listener_);
        listener_ = -1;
    }
}

void ListeningServer::stop() {
    endServing();
    wake_.Destroy();
}

void ListeningServer::vanish() {
    endServing();
}

}  // namespace rezuz::sim
