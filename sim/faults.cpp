/*
 * Keeps the fault rules in force and turns them into one verdict per reply. Bus::answer calls
 * decide for each device that would answer, then shape to rewrite the reply's bytes and cut to
 * split it into timed pieces, in that order. decide draws from one random generator shared by
 * every rule and device, so which replies a share hits depends on the sequence of calls.
 */
#include "faults.h"

#include <algorithm>

#include "transmitter.h"

namespace rezuz::sim {

FaultId FaultPlan::add(const FaultRule& rule) {
    // Ids only grow, so a removed rule's id is not handed out again.
    const FaultId id = nextId_++;
    rules_.emplace(id, rule);
    return id;
}

bool FaultPlan::remove(FaultId id) {
    // False for an id that is absent or already removed.
    return rules_.erase(id) > 0;
}

FaultVerdict FaultPlan::decide(std::uint8_t address) {
    FaultVerdict verdict;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Rules of different kinds combine; matching rules of the same kind overwrite one another's
    // value, the last one visited winning.
    for (const auto& [id, rule] : rules_) {
        if (rule.device && *rule.device != address) {
            continue;
        }
        // Every matching rule draws, hit or not, so one rule's share does not
        // shift which replies another rule hits.
        if (unit(draws_) >= rule.share) {
            // The draw lies in [0, 1), so a share of 1 always hits, 0 never does, and 0.25 hits
            // about a quarter of the replies.
            continue;
        }
        switch (rule.kind) {
            case FaultKind::Noise:
                verdict.noiseBytes = rule.noiseBytes;
                break;
            case FaultKind::Split:
                // At least one piece, so cut never divides by a zero count for a split.
                verdict.pieces = std::max<std::size_t>(rule.pieces, 1);
                verdict.gap = rule.gap;
                break;
            case FaultKind::Drop:
                verdict.drop = true;
                break;
            case FaultKind::CorruptCrc:
                verdict.corruptCrc = true;
                break;
            case FaultKind::Exception:
                verdict.exceptionCode = rule.exceptionCode;
                break;
            case FaultKind::Mute:
                verdict.mute = true;
                break;
            case FaultKind::Late:
                verdict.delay = rule.delay;
                break;
            case FaultKind::Replace:
                verdict.replacement = rule.replacement;
                break;
        }
    }
    return verdict;
}

Frame FaultVerdict::shape(Frame reply, std::uint8_t address, std::uint8_t refusedFunction,
                          std::mt19937_64& noise) const {
    // Order matters: an exception frame replaces even a replacement, the CRC corruption then flips
    // the last byte of that final frame, and noise goes in front last so it is never the corrupted
    // byte.
    if (replacement) {
        reply = *replacement;
    }
    if (exceptionCode) {
        reply = exceptionFrame(address, refusedFunction, *exceptionCode);
    }
    if (corruptCrc && !reply.empty()) {
        reply.back() ^= 0xFF;
    }
    if (noiseBytes > 0) {
        Frame burst(noiseBytes);
        for (std::uint8_t& byte : burst) {
            byte = static_cast<std::uint8_t>(noise());
        }
        reply.insert(reply.begin(), burst.begin(), burst.end());
    }
    return reply;
}

std::vector<LinePiece> FaultVerdict::cut(const Frame& reply) const {
    // Never more pieces than bytes, and an empty reply gives at most one empty piece. For 10 bytes
    // in 3 pieces the ends are 3, 6 and 10, giving pieces of 3, 3 and 4 bytes.
    const std::size_t count = std::min(pieces, std::max<std::size_t>(reply.size(), 1));
    std::vector<LinePiece> out;
    std::size_t from = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t to = reply.size() * (k + 1) / count;
        // The first piece carries the extra delay; Bus::answer also adds that delay to the reply's
        // start, and layOut replaces this first gap.
        out.push_back({k == 0 ? std::chrono::microseconds(delay) : gap,
                       Frame(reply.begin() + static_cast<std::ptrdiff_t>(from),
                             reply.begin() + static_cast<std::ptrdiff_t>(to))});
        from = to;
    }
    return out;
}

}  // namespace rezuz::sim
