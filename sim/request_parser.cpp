/*
 * Decides, for the bytes at the front of what a device has heard, whether they make a complete
 * Modbus or service request, need more bytes, or cannot start one, and cuts complete requests off.
 * feed and endIfSilent both reach takeRequests with lineSilent telling whether the silence since
 * the last byte has passed. After the silence, a wait for more bytes becomes a rejection, because
 * none will come, and a Modbus frame of unknown length ends there.
 */
#include "request_parser.h"

#include <algorithm>

#include "frame_length.h"

namespace rezuz::sim {
namespace {

enum class Verdict { NeedMore, Invalid, Complete };

struct Candidate {
    Verdict verdict;
    std::size_t length = 0;
};

constexpr Candidate needMore() {
    return {Verdict::NeedMore};
}
constexpr Candidate invalid() {
    return {Verdict::Invalid};
}

bool serviceLengthHeard(std::size_t length) {
    return length <= RequestParser::kMaxServiceLength;
}

// A device hears every request a master may send, not only the tool's.
constexpr LengthRule kDeviceRule{nullptr, serviceLengthHeard, true};

// With fewer bytes than the length, a silent line can add no more, so the frame is rejected; a
// busy line waits. With enough bytes, only the first `length` are checked, and any bytes beyond
// them stay held for the next round.
Candidate complete(Bytes held, std::size_t length, Framing framing, bool lineSilent) {
    if (held.size() < length) {
        return lineSilent ? invalid() : needMore();
    }
    return frameIntact(held.first(length), framing) ? Candidate{Verdict::Complete, length}
                                                    : invalid();
}

Candidate judge(Bytes held, Framing framing, bool lineSilent) {
    const FrameLength length = requestLength(held, framing, kDeviceRule);
    switch (length.state) {
        case FrameLength::State::NeedMore:
            return lineSilent ? invalid() : needMore();
        case FrameLength::State::NoFrame:
            return invalid();
        case FrameLength::State::Known:
            return complete(held, length.bytes, framing, lineSilent);
        case FrameLength::State::UntilSilence:
            break;
    }
    // Unknown length: the frame is whatever arrived before the silence.
    if (!lineSilent) {
        // Reaching the longest Modbus frame with no silence means this start cannot be the start
        // of a frame of unknown length.
        return held.size() >= RequestParser::kMaxModbusLength ? invalid() : needMore();
    }
    const std::size_t whole = std::min(held.size(), RequestParser::kMaxModbusLength);
    // After the silence, everything held, up to the longest Modbus frame, is taken as the frame;
    // fewer than 4 bytes are rejected.
    return whole < 4 ? invalid() : complete(held, whole, framing, lineSilent);
}

}  // namespace

std::vector<Request> RequestParser::feed(Bytes bytes, Clock::time_point now) {
    std::vector<Request> requests;
    // Bytes held from before a silence are judged as silent first, so a frame of unknown length
    // ends before the new bytes can join it.
    if (!held_.empty() && now - lastByte_ >= silence_) {
        requests = takeRequests(true);
    }
    // An empty feed only does what endIfSilent would.
    if (bytes.empty()) {
        return requests;
    }
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    lastByte_ = now;
    std::vector<Request> more = takeRequests(false);
    requests.insert(requests.end(), std::make_move_iterator(more.begin()),
                    std::make_move_iterator(more.end()));
    return requests;
}

std::vector<Request> RequestParser::endIfSilent(Clock::time_point now) {
    if (held_.empty() || now - lastByte_ < silence_) {
        return {};
    }
    return takeRequests(true);
}

std::optional<RequestParser::Clock::time_point> RequestParser::silenceDeadline() const {
    if (held_.empty()) {
        return std::nullopt;
    }
    return lastByte_ + silence_;
}

// Each position is judged as Modbus and as service. Modbus wins when both are complete. If neither
// is complete but either can still grow, the bytes are kept for later. Otherwise one byte is
// dropped and the next position is tried. For example, a noise byte followed by a whole frame
// gives start 1, and then the frame. The held bytes are erased once, at the end.
std::vector<Request> RequestParser::takeRequests(bool lineSilent) {
    std::vector<Request> requests;
    std::size_t start = 0;
    while (start < held_.size()) {
        const Bytes rest = Bytes(held_).subspan(start);
        const Candidate modbus = judge(rest, Framing::Modbus, lineSilent);
        const Candidate service = judge(rest, Framing::Service, lineSilent);
        if (modbus.verdict == Verdict::Complete) {
            requests.emplace_back(ModbusRequest{Frame(rest.begin(), rest.begin() + modbus.length)});
            start += modbus.length;
        } else if (service.verdict == Verdict::Complete) {
            requests.emplace_back(
                ServiceRequest{Frame(rest.begin(), rest.begin() + service.length)});
            start += service.length;
        } else if (modbus.verdict == Verdict::NeedMore || service.verdict == Verdict::NeedMore) {
            break;
        } else {
            ++start;  // this byte starts nothing: noise, or the rest of a damaged frame
        }
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(start));
    return requests;
}

}  // namespace rezuz::sim
