/*
 * Connects one serial port to the link layer as both byte source and frame writer, and records its
 * traffic in an optional tap. take reads either straight from the port or from its receive buffer
 * under the buffer lock. Each non-empty batch is recorded with its arrival time.
 */
#include "port_link.h"

#include <mutex>

namespace rezuz {

std::size_t PortLink::take(std::uint8_t* destination, std::size_t max) {
    const auto count = static_cast<std::uint32_t>(max);
    std::size_t taken = 0;
    std::int64_t arrived = 0;  // unknown: a direct read stamps its batch now
    if (!buffered()) {
        taken = port_.ReadPort(destination, count);
    } else {
        std::lock_guard guard(port_.receiveBuffer.lock);
        // The arrival time is read under the same lock as the Take, so it belongs to the bytes
        // taken.
        arrived = port_.receiveBufferSince;
        taken = port_.receiveBuffer.Take(destination, count);
    }
    if (tap_ != nullptr && taken != 0) {
        tap_->record(lane_, TrafficDirection::Received, {destination, taken}, false, arrived);
    }
    return taken;
}

std::size_t PortLink::waiting() {
    return buffered() ? port_.receiveBuffer.Size() : 0;
}

void PortLink::write(std::span<const std::uint8_t> frame) {
    if (tap_ != nullptr && tap_->recording() && port_.IsOpen()) {
        // Frames from the worker lane always count as probes; frames from other lanes count only
        // while a search scans.
        const bool probe =
            lane_ == TrafficLane::Worker || (state_ != nullptr && state_->scanning());
        tap_->record(lane_, TrafficDirection::Sent, frame, probe);
    }
    port_.Write(frame.data(), static_cast<std::uint32_t>(frame.size()));
}

}  // namespace rezuz
