/*
 * Owns the port, receive ring, link state and worker behind one window and ties them together; the
 * worker exists only after start, and teardown stops it before the port closes.
 */
#include "window_link.h"

#include "serial/line.h"

namespace rezuz {

WindowLink::WindowLink(CommOwner& owner, RecheckPoster& recheck) {
    // Adds the receive-buffer mode to whatever mode flags the port already has.
    port_.modeFlags.store(port_.modeFlags.load() | CnComm::ModeReceiveBuffer);
    port_.ownerWindow.store(&owner);
    ring_.setRecheckPoster(&recheck);
}

WindowLink::~WindowLink() {
    stopWorker();
    closePort();
}

void WindowLink::start(WorkerHost& host, const PageSet& pages, LinkPacing pacing) {
    workerWindow_ = std::make_unique<WorkerWindow>(host, pages);
    // One WorkerWindow serves as both of the worker's window-side interfaces.
    worker_ = std::make_unique<LinkWorker>(state_, ring_, probeLink_, *workerWindow_,
                                           *workerWindow_, pacing);
    worker_->start();
}

bool WindowLink::lineSetByServer() const {
    return port_.IsOpen() && line::KindOfName(port_.deviceName) == line::LineKind::RawTcp;
}

void WindowLink::stopWorker() {
    if (worker_) {
        worker_->stop();
    }
}

void WindowLink::closePort() {
    port_.ClosePort(0);
    port_.ownerWindow.store(nullptr);
}

}  // namespace rezuz
