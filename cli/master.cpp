#include "master.h"

#include <thread>

#include "byte_codec.h"
#include "frame_length.h"
#include "frame_parser.h"

namespace rezuz::ctl {
namespace {

using std::chrono::microseconds;

// While a reply is awaited the stop flag is looked at this often.
constexpr std::chrono::milliseconds kStopPoll{50};

// A service command acknowledged in Modbus form, with the start register
// and count the acknowledgement names.
struct ServiceAck {
    std::uint16_t start;
    std::uint16_t count;
};
std::optional<ServiceAck> serviceAck(std::uint8_t command) {
    if (command == service::kWriteSettings) {
        return ServiceAck{service::kSettingsWriteAckStart, service::kSettingsWriteAckCount};
    }
    if (command == service::kWriteOffset) {
        return ServiceAck{service::kOffsetWriteAckStart, service::kOffsetWriteAckCount};
    }
    return std::nullopt;
}

// Length of the frame that fits the request at the front of `b`: 0 when it
// cannot be one, SIZE_MAX when more bytes are needed to tell or to finish.
// The layouts' lengths come from the one length rule; what fits the request
// (its device, function, byte count, acknowledged registers, service
// command) is this master's own acceptance.
constexpr std::size_t kNeedMore = SIZE_MAX;

// The length the header at the front of `b` announces in `framing`.
std::size_t announced(Bytes b, Framing framing) {
    const FrameLength length = replyLength(b, framing);
    if (length.state == FrameLength::State::NeedMore) {
        return kNeedMore;
    }
    return length.known() ? length.bytes : 0;
}

// The whole frame of `length` bytes once it is there: its checksum or its
// closing delimiter must be right.
std::size_t whole(Bytes b, std::size_t length, Framing framing) {
    if (b.size() < length) {
        return kNeedMore;
    }
    return frameIntact(b.first(length), framing) ? length : 0;
}

// What a Modbus reply must be to fit: from `address` (any device when none),
// of `function` or its exception, `length` bytes long, and for a write
// reply naming the registers written.
struct ModbusFit {
    std::optional<std::uint8_t> address;
    std::uint8_t function = 0;
    std::size_t length = 0;
    std::uint16_t start = 0;
    std::uint16_t count = 0;
};

std::size_t modbusLength(Bytes b, const ModbusFit& fit, bool& exception) {
    if (fit.address && b[0] != *fit.address) {
        return 0;
    }
    if (b.size() < 2) {
        return kNeedMore;
    }
    exception = b[1] == (fit.function | 0x80);
    if (!exception && b[1] != fit.function) {
        return 0;
    }
    const std::size_t length = announced(b, Framing::Modbus);
    if (length == 0 || length == kNeedMore) {
        return length;
    }
    if (!exception && length != fit.length) {
        return 0;
    }
    const std::size_t frame = whole(b, length, Framing::Modbus);
    if (frame == 0 || frame == kNeedMore || exception || fit.function != function::kWriteMultiple) {
        return frame;
    }
    return getU16BE(&b[2]) == fit.start && getU16BE(&b[4]) == fit.count ? frame : 0;
}

// A device that refuses a service read answers with a Modbus exception reply
// for the read the command stands for, from its own address.
std::size_t refusedServiceReadLength(Bytes b) {
    if (b.size() < 2) {
        return kNeedMore;
    }
    if (b[1] != function::kReadRefused) {
        return 0;
    }
    const std::size_t length = announced(b, Framing::Modbus);
    return length == 0 || length == kNeedMore ? length : whole(b, length, Framing::Modbus);
}

std::size_t serviceLength(Bytes b, std::uint8_t command, std::size_t expected) {
    const std::size_t length = announced(b, Framing::Service);
    if (length == 0 || (length == kNeedMore && b.size() >= 2)) {
        return length;
    }
    if (b.size() < 3) {
        return kNeedMore;
    }
    const bool fits = command == service::kReadSettings ? b[2] <= service::kMaxSettingsReplyCommand
                                                        : b[2] == command;
    return length == expected && fits ? whole(b, length, Framing::Service) : 0;
}

std::size_t lengthAt(const Frame& request, Bytes b, bool& exception) {
    exception = false;
    const std::size_t expected = expectedReplyLength(request);
    // No Modbus request the tool sends, whatever its address, has its own
    // length in its function byte: a whole service frame is never one.
    if (!isWholeServiceFrame(request)) {
        return modbusLength(
            b, {request[0], request[1], expected, getU16BE(&request[2]), getU16BE(&request[4])},
            exception);
    }
    const std::uint8_t command = request[2];
    if (const auto ack = serviceAck(command)) {
        // The acknowledgement comes from whichever device heard the frame.
        return modbusLength(
            b, {std::nullopt, function::kWriteMultiple, expected, ack->start, ack->count},
            exception);
    }
    if (const std::size_t length = refusedServiceReadLength(b); length != 0) {
        exception = length != kNeedMore;
        return length;
    }
    return serviceLength(b, command, expected);
}

}  // namespace

microseconds characterTime(std::uint32_t baud) {
    return microseconds(11'000'000LL / baud);
}

microseconds frameGap(std::uint32_t baud) {
    if (baud > 19200) {
        return microseconds(1750);
    }
    return microseconds(11'000'000LL * 7 / 2 / baud);
}

std::string outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Reply:
            return "reply";
        case Outcome::Exception:
            return "exception";
        case Outcome::Silence:
            return "silence";
        case Outcome::Garbage:
            return "garbage";
        case Outcome::LineGone:
            return "line gone";
        case Outcome::Interrupted:
            return "interrupted";
    }
    return "?";
}

std::string Transaction::problem() const {
    switch (outcome) {
        case Outcome::Reply:
            return "";
        case Outcome::Exception:
            return "the device refused: " + exceptionText(exceptionFunction, exceptionCode);
        case Outcome::Silence:
            return "no reply (time-out)";
        case Outcome::Garbage:
            return "no valid reply (" + std::to_string(received.size()) +
                   " bytes that fit no reply)";
        case Outcome::LineGone:
            return "the port went away";
        case Outcome::Interrupted:
            return "interrupted before the reply came";
    }
    return "";
}

std::optional<FrameMatch> findReply(const Frame& request, Bytes bytes) {
    if (request.size() < 4) {
        return std::nullopt;
    }
    for (std::size_t offset = 0; offset < bytes.size(); ++offset) {
        bool exception = false;
        const std::size_t length = lengthAt(request, bytes.subspan(offset), exception);
        if (length != 0 && length != kNeedMore) {
            return FrameMatch{offset, length, exception};
        }
    }
    return std::nullopt;
}

bool Master::configure(std::string& error) {
    quietFrom_ = Clock::now() + frameGap(options_.setting.baud);
    return line_.configure(options_.setting, error);
}

microseconds Master::timeoutFor(const Frame& request) const {
    if (options_.timeout) {
        return *options_.timeout;
    }
    const std::uint32_t baud = options_.setting.baud;
    const auto lineTime =
        characterTime(baud) * static_cast<long>(request.size() + expectedReplyLength(request));
    return lineTime + frameGap(baud) + options_.allowance;
}

microseconds Master::responseTimeoutFor(const Frame& request) const {
    if (options_.timeout) {
        return *options_.timeout;
    }
    const std::uint32_t baud = options_.setting.baud;
    return characterTime(baud) * static_cast<long>(request.size() + 1) + options_.allowance;
}

microseconds Master::othersWindow(const Frame& request) const {
    const std::uint32_t baud = options_.setting.baud;
    return characterTime(baud) * static_cast<long>(expectedReplyLength(request)) +
           options_.allowance + frameGap(baud);
}

Frame Master::listenAfterReply(microseconds window) {
    Frame heard;
    const auto until = Clock::now() + window;
    while (Clock::now() < until) {
        if (line_.read(heard, until) == SerialLine::ReadResult::Gone) {
            break;
        }
    }
    if (!heard.empty()) {
        quietFrom_ = std::max(quietFrom_, Clock::now() + frameGap(options_.setting.baud));
        if (trace_) {
            trace_(FrameDirection::Reply, heard);
        }
    }
    return heard;
}

Transaction Master::transact(const Frame& request) {
    return transact(request, options_.retries);
}

Transaction Master::transact(const Frame& request, int retries) {
    Transaction result;
    for (int attempt = 0; attempt <= std::max(retries, 0); ++attempt) {
        if (stopRequested()) {
            result.outcome = Outcome::Interrupted;
            break;
        }
        result = once(request);
        result.attempts = attempt + 1;
        if (result.outcome != Outcome::Silence && result.outcome != Outcome::Garbage) {
            break;
        }
    }
    if (result.attempts > 1 && result.ok()) {
        // The reply taken may be the late one to an earlier attempt; the
        // reply to the last may still come, and is no garbage then.
        mayStillBeAnswered(request);
    }
    return result;
}

Transaction Master::once(const Frame& request) {
    Transaction result;
    std::this_thread::sleep_until(quietFrom_);
    line_.flushInput();
    const auto sentAt = Clock::now();
    if (trace_) {
        trace_(FrameDirection::Request, request);
    }
    if (!line_.write(request)) {
        result.outcome = Outcome::LineGone;
        return result;
    }
    const std::uint32_t baud = options_.setting.baud;
    // The request is still leaving a real UART after write() returns.
    quietFrom_ = sentAt + characterTime(baud) * static_cast<long>(request.size()) + frameGap(baud);
    auto deadline = sentAt + responseTimeoutFor(request);
    // A reply under way when the time-out comes gets the time to finish,
    // within twice the whole time-out, so a stream of noise cannot hold the
    // line.
    const auto hardLimit = sentAt + 2 * timeoutFor(request);
    const auto replyLineTime =
        characterTime(baud) * static_cast<long>(expectedReplyLength(request));
    for (;;) {
        const auto read = line_.read(result.received, std::min(deadline, Clock::now() + kStopPoll));
        if (read == SerialLine::ReadResult::Gone) {
            result.outcome = Outcome::LineGone;
            return result;
        }
        if (read == SerialLine::ReadResult::Data) {
            const auto now = Clock::now();
            quietFrom_ = now + frameGap(baud);
            setAsideLateReply(request, result);
            if (const auto match = findReply(request, result.received)) {
                takeReply(request, *match, sentAt, now, result);
                return result;
            }
            deadline = std::min(std::max(deadline, now + replyLineTime + frameGap(baud)),
                                std::max(hardLimit, deadline));
        }
        if (stopRequested()) {
            result.outcome = Outcome::Interrupted;
            break;
        }
        if (Clock::now() >= deadline) {
            result.outcome = result.received.empty() ? Outcome::Silence : Outcome::Garbage;
            break;
        }
    }
    mayStillBeAnswered(request);
    if (trace_ && !result.received.empty()) {
        trace_(FrameDirection::Reply, result.received);
    }
    return result;
}

void Master::takeReply(const Frame& request, const FrameMatch& match, Clock::time_point sentAt,
                       Clock::time_point now, Transaction& result) {
    // A reply that came sooner than the request and the reply take on a
    // wire at this baud rate did not cross a wire: the line is a
    // pseudo-terminal or another virtual port, whose far end frames by
    // content, so no silence is owed to it. On a real line the reply always
    // comes later than that, and the silence stands. One such reply tells
    // for good: a slow reply later is the machine's load, not a wire.
    const auto wireTime = characterTime(options_.setting.baud) *
                          static_cast<long>(request.size() + match.offset + match.length);
    untimedLine_ = untimedLine_ || (now - sentAt) * 2 < wireTime;
    if (untimedLine_) {
        quietFrom_ = now;
    }
    result.reply.assign(result.received.begin() + match.offset,
                        result.received.begin() + match.offset + match.length);
    if (trace_) {
        if (match.offset > 0) {
            trace_(FrameDirection::Reply, Bytes(result.received).first(match.offset));
        }
        trace_(FrameDirection::Reply, result.reply);
    }
    if (match.exception) {
        result.outcome = Outcome::Exception;
        result.exceptionFunction = result.reply[1];
        result.exceptionCode = result.reply[2];
    } else {
        result.outcome = Outcome::Reply;
    }
}

void Master::mayStillBeAnswered(const Frame& request) {
    constexpr std::size_t kRemembered = 3;
    if (unanswered_.size() == kRemembered) {
        unanswered_.erase(unanswered_.begin());
    }
    unanswered_.push_back(request);
}

void Master::setAsideLateReply(const Frame& request, Transaction& result) const {
    if (!result.lateReply.empty()) {
        return;
    }
    for (auto earlier = unanswered_.rbegin(); earlier != unanswered_.rend(); ++earlier) {
        const auto late = findReply(*earlier, result.received);
        if (!late) {
            continue;
        }
        // A repeated request's late reply is this request's reply.
        const auto current = findReply(request, result.received);
        if (current && current->offset == late->offset) {
            return;
        }
        const auto first = result.received.begin() + static_cast<long>(late->offset);
        const auto last = first + static_cast<long>(late->length);
        result.lateReply.assign(first, last);
        result.received.erase(first, last);
        if (trace_) {
            trace_(FrameDirection::Reply, result.lateReply);
        }
        return;
    }
}

}  // namespace rezuz::ctl
