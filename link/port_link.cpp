#include "port_link.h"

#include <mutex>

namespace rezuz {

std::size_t PortLink::take(std::uint8_t* destination, std::size_t max) {
    const auto count = static_cast<std::uint32_t>(max);
    if (!buffered()) {
        return port_.ReadPort(destination, count);
    }
    std::lock_guard guard(port_.receiveBuffer.lock);
    return port_.receiveBuffer.Take(destination, count);
}

std::size_t PortLink::waiting() {
    return buffered() ? port_.receiveBuffer.Size() : 0;
}

void PortLink::write(std::span<const std::uint8_t> frame) {
    port_.Write(frame.data(), static_cast<std::uint32_t>(frame.size()));
}

}  // namespace rezuz
