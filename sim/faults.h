// Faults injected into replies on demand. Each rule names one kind of fault,
// the device it is aimed at (or every device) and the share of that
// device's replies it hits; the shares are drawn from a generator seeded
// once, so a run with the same seed and the same requests hits the same
// replies.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "frames.h"

namespace rezuz::sim {

enum class FaultKind {
    Noise,       // random bytes on the line just before the reply
    Split,       // the reply goes out in pieces with a gap between them
    Drop,        // the device acts on the request but its reply is lost
    CorruptCrc,  // the last byte (checksum high byte, or a service frame's closing AA) is flipped
    Exception,   // the device refuses the request with an exception reply and does not act
    Mute,        // the device has stopped answering: it neither acts nor replies
    Late,        // the reply goes out `delay` later than the response delay
    Replace,     // the device acts on the request but sends `replacement` as its reply
};

struct FaultRule {
    FaultKind kind = FaultKind::Drop;
    std::optional<std::uint8_t> device{};  // the device's current address; nullopt: all
    double share = 1.0;                    // 0..1 of the matching replies
    std::size_t noiseBytes = 8;            // Noise
    std::size_t pieces = 2;                // Split: pieces of near-equal size
    std::chrono::milliseconds gap{150};    // Split: silence between pieces
    std::chrono::milliseconds delay{500};  // Late: extra silence before the reply
    std::uint8_t exceptionCode = 4;        // Exception: "server device failure"
    Frame replacement{};                   // Replace: the bytes sent, checksum included
};

using FaultId = int;

// One stretch of bytes on the line and the silence before it.
struct LinePiece {
    std::chrono::microseconds gapBefore{0};
    Frame bytes;
};

// What the faults do to one device's answer to one request. Drawn once per
// request, so a rule with a share hits whole replies.
struct FaultVerdict {
    bool mute = false;
    bool drop = false;
    bool corruptCrc = false;
    std::size_t noiseBytes = 0;
    std::optional<std::uint8_t> exceptionCode;
    std::optional<Frame> replacement;
    std::size_t pieces = 1;
    std::chrono::milliseconds gap{0};
    std::chrono::milliseconds delay{0};

    // The reply as it reaches the line: replacement, exception, corruption
    // and noise applied. `refusedFunction` is the function byte an exception reply
    // carries.
    Frame shape(Frame reply, std::uint8_t address, std::uint8_t refusedFunction,
                std::mt19937_64& noise) const;
    // The shaped reply cut into its pieces.
    std::vector<LinePiece> cut(const Frame& reply) const;
};

class FaultPlan {
  public:
    explicit FaultPlan(std::uint64_t seed) : draws_(seed) {}

    FaultId add(const FaultRule& rule);
    bool remove(FaultId id);
    void clear() { rules_.clear(); }

    FaultVerdict decide(std::uint8_t address);
    std::mt19937_64& noiseSource() { return draws_; }

  private:
    std::map<FaultId, FaultRule> rules_;
    FaultId nextId_ = 1;
    std::mt19937_64 draws_;
};

}  // namespace rezuz::sim
