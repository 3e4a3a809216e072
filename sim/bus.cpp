#include "bus.h"

#include <algorithm>

#include "collision.h"
#include "drifting_signal.h"
#include "line_timing.h"

namespace rezuz::sim {
namespace {

bool hears(const Transmitter& device, const LineSettings& line) {
    if (device.baudRate() != line.baud) {
        return false;
    }
    return !line.parity || static_cast<std::uint8_t>(*line.parity) == device.parityIndex();
}

bool isAddressedTo(const Request& request, const Transmitter& device) {
    if (const auto* modbus = std::get_if<ModbusRequest>(&request)) {
        return modbus->isBroadcast() || modbus->address() == device.address();
    }
    return true;  // a service frame reaches every device
}

// The function an exception reply to this request names: the request's own,
// or for service frames the write or the read the command stands for.
std::uint8_t refusedFunction(const Request& request) {
    if (const auto* modbus = std::get_if<ModbusRequest>(&request)) {
        return modbus->function();
    }
    const std::uint8_t command = std::get<ServiceRequest>(request).command();
    const bool isWrite = command == service::kWriteSettings || command == service::kWriteOffset;
    return isWrite ? function::kWriteMultiple : function::kReadHolding;
}

// Works for the bus's const and non-const views of its devices.
template <typename Devices>
auto* findDevice(Devices& devices, std::uint8_t address) {
    for (auto& device : devices) {
        if (device.address() == address) {
            return &device;
        }
    }
    return static_cast<decltype(&devices.front())>(nullptr);
}

// One device's reply: when it starts after the line's response delay, and
// its pieces (the first piece's gap is replaced by the layout).
struct TimedReply {
    std::chrono::microseconds start;
    std::vector<LinePiece> pieces;
};

Frame onTheLine(const std::vector<LinePiece>& pieces) {
    Frame bytes;
    for (const LinePiece& piece : pieces) {
        bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
    }
    return bytes;
}

// How long the reply holds the line: its characters and the gaps between
// its pieces.
std::chrono::nanoseconds lineTime(const TimedReply& reply, std::chrono::nanoseconds character) {
    std::chrono::nanoseconds total{0};
    for (std::size_t k = 0; k < reply.pieces.size(); ++k) {
        if (k > 0) {
            total += reply.pieces[k].gapBefore;
        }
        total += character * static_cast<std::int64_t>(reply.pieces[k].bytes.size());
    }
    return total;
}

// Puts the replies on the line in the order they start. A reply that starts
// while an earlier one is still on the line overlaps it, and the two come
// out as one garbled stretch; a reply that starts after the line fell
// silent again comes through whole, after its own gap.
std::vector<LinePiece> layOut(std::vector<TimedReply> replies, std::chrono::nanoseconds character) {
    std::stable_sort(replies.begin(), replies.end(),
                     [](const TimedReply& a, const TimedReply& b) { return a.start < b.start; });
    std::vector<LinePiece> line;
    std::chrono::nanoseconds lineFreeAt{0};
    for (std::size_t first = 0; first < replies.size();) {
        std::chrono::nanoseconds groupEnd =
            replies[first].start + lineTime(replies[first], character);
        std::size_t end = first + 1;
        while (end < replies.size() && replies[end].start < groupEnd) {
            groupEnd = std::max(groupEnd, replies[end].start + lineTime(replies[end], character));
            ++end;
        }
        const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(
            replies[first].start - lineFreeAt);
        if (end - first == 1) {
            std::vector<LinePiece>& pieces = replies[first].pieces;
            pieces.front().gapBefore = gap;
            line.insert(line.end(), pieces.begin(), pieces.end());
        } else {
            std::vector<Frame> overlapping;
            for (std::size_t k = first; k < end; ++k) {
                overlapping.push_back(onTheLine(replies[k].pieces));
            }
            line.push_back(LinePiece{gap, collide(overlapping)});
        }
        lineFreeAt = groupEnd;
        first = end;
    }
    return line;
}

}  // namespace

Bus::Bus(std::span<const std::uint8_t> addresses, std::uint64_t seed, LineSettings line)
    : faults_(mixBits(seed)) {
    const int baudIndex = baudIndexOf(line.baud);
    for (std::uint8_t address : addresses) {
        Transmitter& device = devices_.emplace_back(address, mixBits(seed) ^ address);
        device.setLineSettings(static_cast<std::uint8_t>(line.parity.value_or(Parity::None)),
                               static_cast<std::uint8_t>(baudIndex < 0 ? 3 : baudIndex));
    }
}

std::vector<LinePiece> Bus::answer(const Request& request, const LineSettings& line) {
    std::lock_guard lock(mutex_);
    const Transmitter::Elapsed now = elapsed();
    std::vector<TimedReply> replies;
    for (Transmitter& device : devices_) {
        if (!hears(device, line) || !isAddressedTo(request, device)) {
            continue;
        }
        const FaultVerdict verdict = faults_.decide(device.address());
        if (verdict.mute) {
            continue;
        }
        // A refusing device answers from a copy, so it does not act.
        std::optional<Transmitter> untouched;
        if (verdict.exceptionCode) {
            untouched = device;
        }
        Transmitter& answering = untouched ? *untouched : device;
        std::optional<Frame> reply =
            std::visit([&](const auto& r) { return answering.answer(r, now); }, request);
        if (!reply || verdict.drop) {
            continue;
        }
        Frame shaped = verdict.shape(std::move(*reply), device.address(), refusedFunction(request),
                                     faults_.noiseSource());
        replies.push_back(TimedReply{device.answerDelay() + verdict.delay, verdict.cut(shaped)});
    }
    return layOut(std::move(replies), characterTime(line.baud == 0 ? 9600 : line.baud));
}

std::optional<LineSettings> Bus::afterAnswer() {
    std::lock_guard lock(mutex_);
    std::optional<LineSettings> changed;
    for (Transmitter& device : devices_) {
        if (device.applyStagedLineSettings()) {
            changed = LineSettings{device.baudRate(), static_cast<Parity>(device.parityIndex())};
        }
    }
    return changed;
}

std::optional<Transmitter> Bus::device(std::uint8_t address) const {
    std::lock_guard lock(mutex_);
    const Transmitter* device = findDevice(devices_, address);
    return device != nullptr ? std::optional<Transmitter>(*device) : std::nullopt;
}

std::vector<Transmitter> Bus::devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

bool Bus::withDevice(std::uint8_t address, const std::function<void(Transmitter&)>& change) {
    std::lock_guard lock(mutex_);
    Transmitter* device = findDevice(devices_, address);
    if (device == nullptr) {
        return false;
    }
    change(*device);
    return true;
}

FaultId Bus::addFault(const FaultRule& rule) {
    std::lock_guard lock(mutex_);
    return faults_.add(rule);
}

bool Bus::removeFault(FaultId id) {
    std::lock_guard lock(mutex_);
    return faults_.remove(id);
}

void Bus::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

}  // namespace rezuz::sim
