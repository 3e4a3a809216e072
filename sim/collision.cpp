#include "collision.h"

#include <algorithm>

namespace rezuz::sim {
namespace {

constexpr std::size_t kBitsPerByte = 10;  // start, 8 data, stop

void andBits(std::vector<bool>& line, const Frame& reply, std::size_t offset) {
    for (std::size_t i = 0; i < reply.size(); ++i) {
        const std::size_t first = offset + i * kBitsPerByte;
        line[first] = false;  // start bit
        for (std::size_t bit = 0; bit < 8; ++bit) {
            if (((reply[i] >> bit) & 1U) == 0) {
                line[first + 1 + bit] = false;
            }
        }
    }
}

// A receiver waits for a start bit, samples eight data bits and moves past
// the stop bit whatever it holds (a framing error still delivers the byte).
Frame readBack(const std::vector<bool>& line) {
    Frame bytes;
    std::size_t pos = 0;
    while (pos + kBitsPerByte <= line.size()) {
        if (line[pos]) {
            ++pos;
            continue;
        }
        std::uint8_t byte = 0;
        for (std::size_t bit = 0; bit < 8; ++bit) {
            if (line[pos + 1 + bit]) {
                byte |= static_cast<std::uint8_t>(1U << bit);
            }
        }
        bytes.push_back(byte);
        pos += kBitsPerByte;
    }
    return bytes;
}

}  // namespace

Frame collide(std::span<const Frame> replies) {
    if (replies.size() == 1) {
        return replies.front();
    }
    std::size_t bits = 0;
    for (std::size_t k = 0; k < replies.size(); ++k) {
        bits = std::max(bits, k * kSkewBits + replies[k].size() * kBitsPerByte);
    }
    std::vector<bool> line(bits, true);
    for (std::size_t k = 0; k < replies.size(); ++k) {
        andBits(line, replies[k], k * kSkewBits);
    }
    return readBack(line);
}

}  // namespace rezuz::sim
