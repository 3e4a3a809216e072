/*
 * Models one transmitter. Its process and terminal temperatures drift over time, and its
 * calibration errors are drawn from the seed. Its register map is read with read-holding and
 * written with write-multiple requests, and it answers a few service commands. A Modbus request
 * goes through answer to answerRead or answerWrite. A write is checked whole by checkWrite before
 * applyWrite changes anything, so a refused write leaves the device as it was. Address, parity and
 * baud writes are only staged until applyStagedLineSettings makes them current. Readings are
 * computed from `now` on each read rather than stored.
 */
#include "transmitter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "byte_codec.h"

namespace rezuz::sim {
namespace {

// Measurable range of each input type, in degrees; the measured value is
// clamped to it, as a real converter saturates at the ends of its tables.
struct SensorLimits {
    double low;
    double high;
};
// The table is indexed by input type; sizing it from kInputTypeNames makes a count mismatch fail
// to compile.
constexpr std::array<SensorLimits, kInputTypeNames.size()> kSensorLimits = {{
    {-270, 1372},  // TC_K
    {-270, 1000},  // TC_E
    {-50, 1768},   // TC_S
    {0, 1820},     // TC_B
    {-210, 1200},  // TC_J
    {-270, 400},   // TC_T
    {-50, 1768},   // TC_R
    {-270, 1300},  // TC_N
    {-200, 850},   // Pt100
    {-50, 150},    // Cu100
    {-50, 150},    // Cu50
}};

// A register group written as one value; 32-bit values take two registers
// and must be written whole.
struct Field {
    std::uint16_t start;
    std::uint16_t width;
};
// Only a register that starts one of these fields can begin a write. A write that starts inside a
// two-register field, such as kColdJunction + 1, finds no field and is refused.
constexpr std::array<Field, 10> kWritableFields = {{
    {reg::kParity, 1},
    {reg::kAddress, 1},
    {reg::kBaudRate, 1},
    {reg::kConfigLock, 1},
    {reg::kForcedCurrent, 1},
    {reg::kColdJunction, 2},
    {reg::kExcitation, 2},
    {reg::kAdcSample, 2},
    {reg::kOutputCal4mA, 1},
    {reg::kOutputCal20mA, 1},
}};

// Returns nullptr for any register that is not the first of a field.
const Field* fieldAt(std::uint16_t reg) {
    for (const Field& field : kWritableFields) {
        if (field.start == reg) {
            return &field;
        }
    }
    return nullptr;
}

// Modbus limits on one request: 125 registers read, 123 written.
constexpr std::uint16_t kMaxReadCount = 125;
constexpr std::uint16_t kMaxWriteCount = 123;
// The output can be driven a little past both ends of 4-20 mA.
constexpr std::uint16_t kMaxForcedMicroamps = 24000;
constexpr double kMinColdJunction = -60.0;
constexpr double kMaxColdJunction = 150.0;
constexpr double kMinExcitationOhms = 10.0;
constexpr double kMaxExcitationOhms = 1000.0;
// Noise of the resistance reading, relative: 0.01 ohm at 100 ohm.
constexpr double kExcitationNoise = 1e-4;
constexpr double kAdcNoiseMicrovolts = 2.0;
// The two ADC points must lie at least this far apart in raw units to
// define a slope.
constexpr double kMinAdcSpan = 1000.0;

// Whether the device takes `value` (the field's bytes as sent) for the field
// that starts at reg.
bool acceptsValue(std::uint16_t reg, const std::uint8_t* value) {
    // The first word is read for every field; the 32-bit fields read all four bytes again below.
    const std::uint16_t word = getU16BE(value);
    switch (reg) {
        case reg::kParity:
            return word <= kMaxParityIndex;
        case reg::kAddress:
            return word >= kMinAddress && word <= kMaxAddress;
        case reg::kBaudRate:
            return word <= kMaxBaudIndex;
        case reg::kConfigLock:
            // The lock takes only the lock value or the unlock code; any other word is an illegal
            // value.
            return word == kLockValue || word == kDefaultUnlockCode;
        case reg::kForcedCurrent:
            return word <= kMaxForcedMicroamps || word == kEndForcedCurrent;
        case reg::kColdJunction: {
            const float degrees = getFloatBE(value);
            return std::isfinite(degrees) && degrees >= kMinColdJunction &&
                   degrees <= kMaxColdJunction;
        }
        case reg::kExcitation: {
            const float ohms = getFloatBE(value);
            return std::isfinite(ohms) && ohms >= kMinExcitationOhms && ohms <= kMaxExcitationOhms;
        }
        case reg::kAdcSample: {
            // Only the two calibration points are accepted, read as signed 32-bit microvolts.
            const auto microvolts = static_cast<std::int32_t>(getU32BE(value));
            return microvolts == kAdcZeroMicrovolts || microvolts == kAdcSpanMicrovolts;
        }
        default:
            return true;  // output calibration points: any measured current
    }
}

// A request built by hand may not have the length its function implies;
// the parser never frames one.
bool hasItsLayout(const ModbusRequest& request) {
    // A read is address, function, start, count and checksum: 8 bytes. A write is 9 bytes plus its
    // byte count; for example, 2 registers and a byte count of 4 give 13 bytes. The size test
    // comes first, so frame[6] is read only when it exists.
    const std::size_t size = request.frame.size();
    if (size < 4) {
        return false;
    }
    switch (request.function()) {
        case function::kReadHolding:
            return size == 8;
        case function::kWriteMultiple:
            return size >= 9 && size == 9u + request.frame[6];
        default:
            return true;
    }
}

// The reply echoes start and count: 6 bytes, then the checksum.
Frame writeReplyFrame(std::uint8_t address, std::uint16_t start, std::uint16_t count) {
    Frame frame(6);
    frame[0] = address;
    frame[1] = function::kWriteMultiple;
    putU16BE(&frame[2], start);
    putU16BE(&frame[4], count);
    appendCrc(frame);
    return frame;
}

// The high half goes in the lower register number, giving big-endian word order for the 32-bit
// values.
std::uint16_t highHalf(std::uint32_t value) {
    return static_cast<std::uint16_t>(value >> 16);
}
std::uint16_t lowHalf(std::uint32_t value) {
    return static_cast<std::uint16_t>(value);
}

// A service command is known only with the length its layout gives it.
bool isCommand(std::uint8_t command, std::size_t length, std::uint8_t wanted,
               std::size_t wantedLength) {
    return command == wanted && length == wantedLength;
}

// An error between least and most in size, of either sign, drawn from seed.
double calibrationError(std::uint64_t seed, double least, double most) {
    // The magnitude of the draw scales between least and most, and its sign picks the sign. For
    // example, a draw of -0.5 with least 0.005 and most 0.015 gives -0.01.
    const double draw = unitNoise(seed);
    const double size = least + (most - least) * std::abs(draw);
    return draw < 0 ? -size : size;
}

}  // namespace

Frame exceptionFrame(std::uint8_t address, std::uint8_t function, std::uint8_t code) {
    // Setting the high bit marks an exception, so function 0x10 becomes 0x90.
    Frame frame{address, static_cast<std::uint8_t>(function | 0x80), code};
    appendCrc(frame);
    return frame;
}

Transmitter::Transmitter(std::uint8_t address, std::uint64_t seed)
    : address_(address),
      // Process temperature between 20 and 30 degrees, drifting 1.5 degrees
      // either way over ten minutes, with 0.05 degrees of noise.
      process_({20.0 + 5.0 * (unitNoise(seed) + 1.0), 1.5, std::chrono::seconds(600), 0.05},
               mixBits(seed + 1)),
      // Terminals near room temperature, changing more slowly.
      terminals_({24.0 + unitNoise(seed + 2), 0.3, std::chrono::seconds(900), 0.02},
                 mixBits(seed + 3)),
      // Uncalibrated, each device is off by 0.5..1.5 % in resistance, and
      // by 0.2..1 % plus 50..200 uV at the ADC, either way.
      excitationGain_(1.0 + calibrationError(seed + 4, 0.005, 0.015)),
      noiseSeed_(mixBits(seed + 5)),
      adcGain_(1.0 + calibrationError(seed + 6, 0.002, 0.01)),
      adcOffsetMicrovolts_(calibrationError(seed + 7, 50.0, 200.0)) {}

void Transmitter::setLineSettings(std::uint8_t parityIndex, std::uint8_t baudIndex) {
    // Out-of-range indices are clamped to the largest valid one rather than refused.
    parityIndex_ = std::min(parityIndex, kMaxParityIndex);
    baudIndex_ = std::min(baudIndex, kMaxBaudIndex);
}

void Transmitter::setMeasurement(std::uint8_t inputType, std::int16_t low, std::int16_t high) {
    inputType_ = std::min(inputType, kMaxInputType);
    rangeLow_ = low;
    rangeHigh_ = high;
}

bool Transmitter::applyStagedLineSettings() {
    // The result is true only when parity or baud really changes; an address change alone returns
    // false. Resetting the staged values makes a second call change nothing.
    const bool lineChanged = (stagedParity_ && *stagedParity_ != parityIndex_) ||
                             (stagedBaud_ && *stagedBaud_ != baudIndex_);
    address_ = stagedAddress_.value_or(address_);
    parityIndex_ = stagedParity_.value_or(parityIndex_);
    baudIndex_ = stagedBaud_.value_or(baudIndex_);
    stagedAddress_.reset();
    stagedParity_.reset();
    stagedBaud_.reset();
    return lineChanged;
}

// --- readings ---------------------------------------------------------------

double Transmitter::processTemperature(Elapsed now) const {
    // A held temperature, when set, replaces the drifting model.
    return heldTemperature_.value_or(process_.at(now));
}

std::int16_t Transmitter::measuredTenths(Elapsed now) const {
    // This indexing needs inputType_ to be at most kMaxInputType, which setMeasurement and
    // writeSettings both keep.
    const SensorLimits limits = kSensorLimits[inputType_];
    const double degrees = std::clamp(processTemperature(now), limits.low, limits.high);
    // For example, 1400 degrees on TC_K clamps to 1372, which is 13720 tenths; an offset of +5
    // makes 13725. The final clamp keeps a large offset within int16.
    const double tenths = std::round(degrees * 10.0) + offsetTenths_;
    return static_cast<std::int16_t>(std::clamp(tenths, -32768.0, 32767.0));
}

float Transmitter::processValue(Elapsed now) const {
    return static_cast<float>(measuredTenths(now) / 10.0);
}

float Transmitter::coldJunction(Elapsed now) const {
    return static_cast<float>(terminals_.at(now) + coldJunctionCorrection_);
}

float Transmitter::excitationOhms(Elapsed now) const {
    // The noise changes once per kNoiseStep, so the two register halves read with the same `now`
    // come from one value and fit together.
    const auto noiseStep = static_cast<std::uint64_t>(now / DriftingSignal::kNoiseStep);
    const double noise = kExcitationNoise * unitNoise(noiseSeed_ ^ mixBits(noiseStep));
    return static_cast<float>(kExcitationReferenceOhms * excitationGain_ * excitationCorrection_ *
                              (1.0 + noise));
}

double Transmitter::rawAdcMicrovolts(Elapsed now) const {
    const auto noiseStep = static_cast<std::uint64_t>(now / DriftingSignal::kNoiseStep);
    // The +1 gives the ADC noise a different draw from the excitation noise of the same step.
    const double noise = kAdcNoiseMicrovolts * unitNoise(noiseSeed_ ^ mixBits(noiseStep + 1));
    return appliedMicrovolts_ * adcGain_ + adcOffsetMicrovolts_ + noise;
}

std::int32_t Transmitter::adcMicrovolts(Elapsed now) const {
    // Uncalibrated, the raw value is returned. With only a zero point, the offset is removed. With
    // both points at least kMinAdcSpan apart, the value is scaled, so a raw reading equal to the
    // span point reads exactly kAdcSpanMicrovolts.
    double value = rawAdcMicrovolts(now);
    if (adcZeroRaw_) {
        value -= *adcZeroRaw_;
        if (adcSpanRaw_ && *adcSpanRaw_ - *adcZeroRaw_ >= kMinAdcSpan) {
            value *= kAdcSpanMicrovolts / (*adcSpanRaw_ - *adcZeroRaw_);
        }
    }
    return static_cast<std::int32_t>(std::lround(value));
}

std::optional<std::uint16_t> Transmitter::readRegister(std::uint16_t reg, Elapsed now) const {
    switch (reg) {
        case reg::kMeasuredValue:
            // A negative reading is sent as its 16-bit two's complement; for example, -25 tenths
            // becomes 0xFFE7.
            return static_cast<std::uint16_t>(measuredTenths(now));
        case reg::kParity:
            return parityIndex_;
        case reg::kAddress:
            return address_;
        case reg::kBaudRate:
            return baudIndex_;
        case reg::kConfigLock:
            return locked_ ? 0 : 1;  // the state, never the code
        case reg::kForcedCurrent:
            return forcedMicroamps_.value_or(kEndForcedCurrent);
        case reg::kColdJunction:
            return highHalf(std::bit_cast<std::uint32_t>(coldJunction(now)));
        case reg::kColdJunction + 1:
            return lowHalf(std::bit_cast<std::uint32_t>(coldJunction(now)));
        case reg::kExcitation:
            return highHalf(std::bit_cast<std::uint32_t>(excitationOhms(now)));
        case reg::kExcitation + 1:
            return lowHalf(std::bit_cast<std::uint32_t>(excitationOhms(now)));
        case reg::kAdcSample:
            return highHalf(static_cast<std::uint32_t>(adcMicrovolts(now)));
        case reg::kAdcSample + 1:
            return lowHalf(static_cast<std::uint32_t>(adcMicrovolts(now)));
        case reg::kOutputCal4mA:
            return outputCal4mA_;
        case reg::kOutputCal20mA:
            return outputCal20mA_;
        default:
            return std::nullopt;
    }
}

// --- Modbus -----------------------------------------------------------------

std::optional<Frame> Transmitter::answer(const ModbusRequest& request, Elapsed now) {
    // A frame without the layout its function needs gets no reply at all.
    if (!hasItsLayout(request)) {
        return std::nullopt;
    }
    switch (request.function()) {
        case function::kReadHolding:
            // A broadcast read is never answered, while a broadcast write is still applied by
            // answerWrite.
            return request.isBroadcast() ? std::nullopt : answerRead(request, now);
        case function::kWriteMultiple:
            return answerWrite(request, now);
        default:
            if (request.isBroadcast()) {
                return std::nullopt;
            }
            return exceptionFrame(address_, request.function(), exception::kIllegalFunction);
    }
}

std::optional<Frame> Transmitter::answerRead(const ModbusRequest& request, Elapsed now) {
    const std::uint16_t start = getU16BE(&request.frame[2]);
    const std::uint16_t count = getU16BE(&request.frame[4]);
    // A count outside 1..125 is refused before any register is read.
    if (count == 0 || count > kMaxReadCount) {
        return exceptionFrame(address_, function::kReadHolding, exception::kIllegalValue);
    }
    // The byte count 2 * count is at most 250, so it fits in the one byte.
    Frame reply{address_, function::kReadHolding, static_cast<std::uint8_t>(2 * count)};
    // The 32-bit loop keeps start 0xFFFF plus a count from wrapping. Registers past 0xFFFF, or any
    // unreadable register, refuse the whole read.
    for (std::uint32_t reg = start; reg < std::uint32_t{start} + count; ++reg) {
        const std::optional<std::uint16_t> value =
            reg <= 0xFFFF ? readRegister(static_cast<std::uint16_t>(reg), now) : std::nullopt;
        if (!value) {
            return exceptionFrame(address_, function::kReadHolding, exception::kIllegalAddress);
        }
        reply.resize(reply.size() + 2);
        putU16BE(&reply[reply.size() - 2], *value);
    }
    appendCrc(reply);
    return reply;
}

std::optional<Frame> Transmitter::answerWrite(const ModbusRequest& request, Elapsed now) {
    const Frame& frame = request.frame;
    const std::uint16_t start = getU16BE(&frame[2]);
    const std::uint16_t count = getU16BE(&frame[4]);
    const std::uint8_t dataBytes = frame[6];
    std::optional<std::uint8_t> refusal;
    // The byte count must match the register count; for example, 3 registers need 6 data bytes.
    if (count == 0 || count > kMaxWriteCount || dataBytes != 2 * count) {
        refusal = exception::kIllegalValue;
    } else {
        refusal = checkWrite(start, Bytes(frame).subspan(7, dataBytes));
    }
    // The write is applied before the broadcast check, so a broadcast changes every device that
    // accepts it, silently.
    if (!refusal) {
        applyWrite(start, Bytes(frame).subspan(7, dataBytes), now);
    }
    if (request.isBroadcast()) {
        return std::nullopt;
    }
    if (refusal) {
        return exceptionFrame(address_, function::kWriteMultiple, *refusal);
    }
    return writeReplyFrame(address_, start, count);
}

// The first reason to refuse a write of data from register start, or nullopt.
// Checked in the Modbus order: registers, then the device's state, then
// values.
std::optional<std::uint8_t> Transmitter::checkWrite(std::uint16_t start, Bytes data) const {
    const std::uint32_t end = start + data.size() / 2;
    bool touchesConfiguration = false;
    for (std::uint32_t reg = start; reg < end;) {
        const Field* field = reg <= 0xFFFF ? fieldAt(static_cast<std::uint16_t>(reg)) : nullptr;
        // Each field must start exactly here and end within the write; cutting a 32-bit field in
        // half is an illegal address.
        if (field == nullptr || reg + field->width > end) {
            return exception::kIllegalAddress;
        }
        // While locked, only a write made of the lock register alone passes, so a client can
        // unlock first. The unlock code written together with kAddress fails the whole write.
        touchesConfiguration |= field->start != reg::kConfigLock;
        reg += field->width;
    }
    if (locked_ && touchesConfiguration) {
        return exception::kIllegalFunction;
    }
    for (std::uint32_t reg = start; reg < end;) {
        // The first loop proved that fieldAt finds a field at each of these registers.
        const Field& field = *fieldAt(static_cast<std::uint16_t>(reg));
        if (!acceptsValue(field.start, &data[2 * (reg - start)])) {
            return exception::kIllegalValue;
        }
        reg += field.width;
    }
    return std::nullopt;
}

void Transmitter::applyWrite(std::uint16_t start, Bytes data, Elapsed now) {
    const std::uint32_t end = start + data.size() / 2;
    for (std::uint32_t reg = start; reg < end;) {
        const Field& field = *fieldAt(static_cast<std::uint16_t>(reg));
        applyField(field.start, &data[2 * (reg - start)], now);
        reg += field.width;
    }
}

void Transmitter::applyField(std::uint16_t reg, const std::uint8_t* value, Elapsed now) {
    const std::uint16_t word = getU16BE(value);
    switch (reg) {
        case reg::kParity:
            // The value is only staged, so reads and this write's reply still use the old settings
            // until applyStagedLineSettings.
            stagedParity_ = static_cast<std::uint8_t>(word);
            break;
        case reg::kAddress:
            stagedAddress_ = static_cast<std::uint8_t>(word);
            break;
        case reg::kBaudRate:
            stagedBaud_ = static_cast<std::uint8_t>(word);
            break;
        case reg::kConfigLock:
            // The accepted value that is not kLockValue is the unlock code, which unlocks.
            locked_ = word == kLockValue;
            break;
        case reg::kForcedCurrent:
            forcedMicroamps_ =
                word == kEndForcedCurrent ? std::nullopt : std::optional<std::uint16_t>(word);
            break;
        case reg::kColdJunction:
            // Later readings show the temperature just written.
            coldJunctionCorrection_ = getFloatBE(value) - terminals_.at(now);
            break;
        case reg::kExcitation:
            // The reference just connected has exactly the written value.
            excitationCorrection_ =
                getFloatBE(value) / (kExcitationReferenceOhms * excitationGain_);
            break;
        case reg::kAdcSample:
            // acceptsValue let only the two points through, so anything other than the zero point
            // records the span point.
            if (static_cast<std::int32_t>(getU32BE(value)) == kAdcZeroMicrovolts) {
                adcZeroRaw_ = rawAdcMicrovolts(now);
            } else {
                adcSpanRaw_ = rawAdcMicrovolts(now);
            }
            break;
        case reg::kOutputCal4mA:
            outputCal4mA_ = word;
            break;
        case reg::kOutputCal20mA:
            outputCal20mA_ = word;
            break;
        default:
            break;
    }
}

// --- service frames ---------------------------------------------------------

std::optional<Frame> Transmitter::answer(const ServiceRequest& request, Elapsed now) {
    if (request.frame.size() < service::kMinLength) {
        return std::nullopt;
    }
    const std::uint8_t command = request.command();
    const std::size_t length = request.frame.size();
    // A command is matched by its byte and by the whole frame's length; the same byte at another
    // length gets no reply.
    if (isCommand(command, length, service::kReadSettings, 4)) {
        return settingsReply();
    }
    if (isCommand(command, length, service::kWriteSettings, 9)) {
        return writeSettings(request.payload());
    }
    if (isCommand(command, length, service::kWriteOffset, 6)) {
        return writeOffset(request.payload());
    }
    if (isCommand(command, length, service::kReadProcessValue, 4)) {
        return floatReply(command, processValue(now));
    }
    if (isCommand(command, length, service::kReadColdJunction, 4)) {
        return floatReply(command, coldJunction(now));
    }
    return std::nullopt;
}

Frame Transmitter::settingsReply() const {
    Frame frame(service::kSettingsReplyLength);
    frame[0] = service::kDelimiter;
    frame[1] = service::kSettingsReplyLength;
    frame[2] = service::kReadSettings;
    frame[3] = inputType_;
    // The range goes out little-endian, unlike the big-endian Modbus registers.
    putU16LE(&frame[4], static_cast<std::uint16_t>(rangeLow_));
    putU16LE(&frame[6], static_cast<std::uint16_t>(rangeHigh_));
    frame[8] = service::kDelimiter;
    return frame;
}

Frame Transmitter::floatReply(std::uint8_t command, float value) const {
    Frame frame(service::kFloatReplyLength);
    frame[0] = service::kDelimiter;
    frame[1] = service::kFloatReplyLength;
    frame[2] = command;
    putFloatLE(&frame[3], value);
    frame[7] = service::kDelimiter;
    return frame;
}

// Acknowledged in Modbus form, as registers 3..6 (type, low, high) written.
std::optional<Frame> Transmitter::writeSettings(Bytes payload) {
    if (locked_) {
        return exceptionFrame(address_, function::kWriteMultiple, exception::kIllegalFunction);
    }
    // The 9-byte frame guarantees a 5-byte payload: the type, then low and high, both
    // little-endian. The range must satisfy low < high.
    const std::uint8_t type = payload[0];
    const auto low = static_cast<std::int16_t>(getU16LE(&payload[1]));
    const auto high = static_cast<std::int16_t>(getU16LE(&payload[3]));
    if (type > kMaxInputType || low >= high) {
        return exceptionFrame(address_, function::kWriteMultiple, exception::kIllegalValue);
    }
    inputType_ = type;
    rangeLow_ = low;
    rangeHigh_ = high;
    return writeReplyFrame(address_, 3, 4);
}

// Acknowledged in Modbus form, as register 4 written once.
std::optional<Frame> Transmitter::writeOffset(Bytes payload) {
    if (locked_) {
        return exceptionFrame(address_, function::kWriteMultiple, exception::kIllegalFunction);
    }
    // The offset is a signed little-endian value in tenths, added to every reading; for example,
    // bytes FB FF give -5, which lowers readings by 0.5 degrees.
    offsetTenths_ = static_cast<std::int16_t>(getU16LE(&payload[0]));
    return writeReplyFrame(address_, 4, 1);
}

}  // namespace rezuz::sim
