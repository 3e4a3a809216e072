// One simulated temperature transmitter: its holding registers, its service
// commands, its configuration lock and what its calibration writes do.
//
// The model is pure: it answers one request at a time and reads the time
// since the bus started from its caller. It takes no lock; the bus that owns
// it does. A new address, parity or baud rate written by a request is staged
// and takes effect in applyStagedLineSettings(), which the bus calls once the
// reply has left, so the reply still goes out from the old address on the
// old line settings.
//
// Exception codes: 1 for a function the device lacks and for a configuration
// write while the configuration is locked, 2 for registers it lacks, 3 for a
// value it refuses or a count that does not fit.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "drifting_signal.h"
#include "registers.h"
#include "requests.h"

namespace rezuz::sim {

namespace exception {
inline constexpr std::uint8_t kIllegalFunction = 1;  // also: locked configuration
inline constexpr std::uint8_t kIllegalAddress = 2;
inline constexpr std::uint8_t kIllegalValue = 3;
}  // namespace exception

// Builds addr (function | 0x80) code crc.
Frame exceptionFrame(std::uint8_t address, std::uint8_t function, std::uint8_t code);

class Transmitter {
  public:
    using Elapsed = std::chrono::steady_clock::duration;

    // Factory state: parity index 0, baud index 3 (9600), locked, TC_K over
    // 0..1300, no offset, no forced current. The seed picks the process
    // temperature and the small calibration errors of this device.
    Transmitter(std::uint8_t address, std::uint64_t seed);

    // Reply to a request addressed to this device or broadcast; nullopt when
    // nothing goes back (every broadcast).
    std::optional<Frame> answer(const ModbusRequest& request, Elapsed now);
    // Reply to a service frame, which every device on the line hears.
    // nullopt for an unknown command or a length that does not fit it.
    std::optional<Frame> answer(const ServiceRequest& request, Elapsed now);

    // Puts a staged address, parity or baud rate into effect. Returns true if
    // the line settings (parity or baud) changed.
    bool applyStagedLineSettings();

    // Configuration.
    std::uint8_t address() const { return address_; }
    std::uint8_t parityIndex() const { return parityIndex_; }
    std::uint8_t baudIndex() const { return baudIndex_; }
    std::uint32_t baudRate() const { return kBaudRates[baudIndex_]; }
    bool locked() const { return locked_; }
    std::uint8_t inputType() const { return inputType_; }
    std::int16_t rangeLow() const { return rangeLow_; }
    std::int16_t rangeHigh() const { return rangeHigh_; }
    std::int16_t offsetTenths() const { return offsetTenths_; }
    std::optional<std::uint16_t> forcedMicroamps() const { return forcedMicroamps_; }
    std::uint16_t outputCalibration4mA() const { return outputCal4mA_; }
    std::uint16_t outputCalibration20mA() const { return outputCal20mA_; }
    bool adcZeroRecorded() const { return adcZeroRaw_.has_value(); }
    bool adcSpanRecorded() const { return adcSpanRaw_.has_value(); }

    // Readings as the registers and service replies carry them at `now`.
    double processTemperature(Elapsed now) const;    // before clamp and offset
    std::int16_t measuredTenths(Elapsed now) const;  // register 0
    float processValue(Elapsed now) const;           // service 0x0D, degrees
    float coldJunction(Elapsed now) const;           // registers 11-12, service 0x0B
    float excitationOhms(Elapsed now) const;         // registers 13-14
    std::int32_t adcMicrovolts(Elapsed now) const;   // registers 15-16
    // What holding register `reg` reads at `now`; nullopt for one the
    // device lacks.
    std::optional<std::uint16_t> readRegister(std::uint16_t reg, Elapsed now) const;

    // For tests: set state directly, as a device configured earlier would
    // have it, or what a tool cannot set at all (the process, the input).
    void setAddress(std::uint8_t address) { address_ = address; }
    // Input type (index into kInputTypeNames, clamped) and range ends.
    void setMeasurement(std::uint8_t inputType, std::int16_t low, std::int16_t high);
    void setLineSettings(std::uint8_t parityIndex, std::uint8_t baudIndex);
    void setLocked(bool locked) { locked_ = locked; }
    // How much later than the line's response delay this device answers:
    // devices whose firmware answers at different speeds reply one after
    // another to a service frame instead of colliding.
    std::chrono::microseconds answerDelay() const { return answerDelay_; }
    void setAnswerDelay(std::chrono::microseconds delay) { answerDelay_ = delay; }
    // Holds the process temperature at a fixed value (no drift, no noise);
    // nullopt lets it drift again.
    void holdProcessTemperature(std::optional<double> degrees) { heldTemperature_ = degrees; }
    // The voltage at the input terminals, what the ADC calibration applies.
    void setAppliedMicrovolts(std::int32_t microvolts) { appliedMicrovolts_ = microvolts; }

  private:
    std::optional<Frame> answerRead(const ModbusRequest& request, Elapsed now);
    std::optional<Frame> answerWrite(const ModbusRequest& request, Elapsed now);
    std::optional<std::uint8_t> checkWrite(std::uint16_t start, Bytes data) const;
    void applyWrite(std::uint16_t start, Bytes data, Elapsed now);
    void applyField(std::uint16_t reg, const std::uint8_t* value, Elapsed now);
    Frame settingsReply() const;
    Frame floatReply(std::uint8_t command, float value) const;
    std::optional<Frame> writeSettings(Bytes payload);
    std::optional<Frame> writeOffset(Bytes payload);
    double rawAdcMicrovolts(Elapsed now) const;

    std::uint8_t address_;
    std::uint8_t parityIndex_ = 0;
    std::uint8_t baudIndex_ = 3;
    bool locked_ = true;
    std::chrono::microseconds answerDelay_{0};
    std::uint8_t inputType_ = 0;
    std::int16_t rangeLow_ = 0;
    std::int16_t rangeHigh_ = 1300;
    std::int16_t offsetTenths_ = 0;
    std::optional<std::uint16_t> forcedMicroamps_;
    std::uint16_t outputCal4mA_ = 4000;
    std::uint16_t outputCal20mA_ = 20000;

    // Staged by a write, in effect after the reply.
    std::optional<std::uint8_t> stagedAddress_;
    std::optional<std::uint8_t> stagedParity_;
    std::optional<std::uint8_t> stagedBaud_;

    DriftingSignal process_;
    DriftingSignal terminals_;  // cold-junction temperature as measured
    std::optional<double> heldTemperature_;
    double coldJunctionCorrection_ = 0.0;
    double excitationGain_;  // measured / true resistance before calibration
    double excitationCorrection_ = 1.0;
    std::uint64_t noiseSeed_;
    double adcGain_;
    double adcOffsetMicrovolts_;
    std::int32_t appliedMicrovolts_ = 0;
    std::optional<double> adcZeroRaw_;
    std::optional<double> adcSpanRaw_;
};

}  // namespace rezuz::sim
