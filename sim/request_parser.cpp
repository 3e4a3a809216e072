#include "request_parser.h"

#include <algorithm>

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

// Functions 15 and 16 carry the count of their data bytes in byte 6.
bool countsItsBytes(std::uint8_t function) {
    return function == 15 || function == function::kWriteMultiple;
}

// Length of a Modbus request from its header, 0 when the function does not
// tell it, or nullopt when the header cannot start a request.
std::optional<std::size_t> modbusLength(Bytes held) {
    const std::uint8_t function = held[1];
    if (function == 0 || function >= 0x80) {
        return std::nullopt;  // no such function; 0x80 and up are replies
    }
    if (function <= 6) {
        return 8;  // addr fn field(2) field(2) crc(2)
    }
    if (countsItsBytes(function)) {
        const std::size_t dataBytes = held[6];  // the caller waits for it
        if (9 + dataBytes > RequestParser::kMaxModbusLength) {
            return std::nullopt;
        }
        return 9 + dataBytes;  // addr fn start(2) count(2) N data(N) crc(2)
    }
    return 0;
}

Candidate asModbus(Bytes held, bool lineSilent) {
    if (held.empty()) {
        return needMore();
    }
    if (held[0] > kMaxAddress) {
        return invalid();
    }
    if (held.size() < 2 || (countsItsBytes(held[1]) && held.size() < 7)) {
        return lineSilent ? invalid() : needMore();
    }
    std::optional<std::size_t> length = modbusLength(held);
    if (!length) {
        return invalid();
    }
    if (*length == 0) {
        // Unknown length: the frame is whatever arrived before the silence.
        if (!lineSilent) {
            return held.size() >= RequestParser::kMaxModbusLength ? invalid() : needMore();
        }
        length = std::min(held.size(), RequestParser::kMaxModbusLength);
        if (*length < 4) {
            return invalid();
        }
    }
    if (held.size() < *length) {
        return lineSilent ? invalid() : needMore();
    }
    return crcMatches(held.first(*length)) ? Candidate{Verdict::Complete, *length} : invalid();
}

Candidate asService(Bytes held, bool lineSilent) {
    if (held.empty()) {
        return needMore();
    }
    if (held[0] != service::kDelimiter) {
        return invalid();
    }
    if (held.size() < 2) {
        return lineSilent ? invalid() : needMore();
    }
    const std::size_t length = held[1];
    if (length < service::kMinLength || length > RequestParser::kMaxServiceLength) {
        return invalid();
    }
    if (held.size() < length) {
        return lineSilent ? invalid() : needMore();
    }
    return held[length - 1] == service::kDelimiter ? Candidate{Verdict::Complete, length}
                                                   : invalid();
}

}  // namespace

std::vector<Request> RequestParser::feed(Bytes bytes, Clock::time_point now) {
    std::vector<Request> requests;
    if (!held_.empty() && now - lastByte_ >= silence_) {
        requests = takeRequests(true);
    }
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

std::vector<Request> RequestParser::takeRequests(bool lineSilent) {
    std::vector<Request> requests;
    std::size_t start = 0;
    while (start < held_.size()) {
        const Bytes rest = Bytes(held_).subspan(start);
        const Candidate modbus = asModbus(rest, lineSilent);
        const Candidate service = asService(rest, lineSilent);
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
