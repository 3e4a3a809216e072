// The device functions over a Master: each sends its requests, checks what
// comes back and, for a write whose result can be read, reads it back.
// Errors come back as text in the device's terms; nothing is printed here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "master.h"

namespace rezuz::ctl {

// The result of one device function: done, or why not.
struct Result {
    bool ok = true;
    std::string error;
    static Result failed(std::string why) { return {false, std::move(why)}; }
};

// Sends the request, expects a fitting reply; the error names `what`.
Result ask(Master& master, const Frame& request, const std::string& what, Frame* reply = nullptr);

Result readLine(Master& master, std::uint8_t address, LineSetting& setting);
// Writes parity and baud rate and takes the acknowledgement; the line stays
// as it is.
Result sendLineSettings(Master& master, std::uint8_t address, const LineSetting& setting);
// Writes parity and baud rate, then re-opens the line at the new setting
// and reads them back from the device. On success the master is left at
// the new setting; otherwise at the one that was in use.
Result writeLine(Master& master, std::uint8_t address, const LineSetting& setting);
// Gives the device a new address and checks it answers there. When the
// acknowledgement is lost the device may have moved all the same: the new
// address is read, then the old, and `note`, when given, says what was found.
Result changeAddress(Master& master, std::uint8_t oldAddress, std::uint8_t newAddress,
                     std::string* note = nullptr);

struct Measurement {
    std::uint8_t inputType = 0;
    std::int16_t low = 0;
    std::int16_t high = 0;
    bool operator==(const Measurement&) const = default;
};
Result readMeasurement(Master& master, Measurement& settings);
// Writes input type and range, then reads them back.
Result writeMeasurement(Master& master, const Measurement& settings);
Result writeOffset(Master& master, std::int16_t tenths);

// Service frames carry no address: every device on the line takes them.
// Replies that start together collide into garbage; replies of devices that
// answer after different delays come one after another, each whole.
struct ServiceAnswers {
    Outcome first = Outcome::Silence;  // what the settings read got
    int replies = 0;                   // whole replies, the first included
    std::size_t strayBytes = 0;        // bytes that fit no reply
    bool several() const {
        return first == Outcome::Garbage || replies > 1 || (replies == 1 && strayBytes > 0);
    }
};
// Sends a settings read and, after its first reply, listens as long as
// another device could still answer, counting every reply and stray byte.
ServiceAnswers countServiceAnswers(Master& master);
// Fails, saying what was heard, when more than one device answers a
// service frame; a silent line passes (the request that follows says so).
Result requireOneDevice(Master& master);

// A 16-bit, 32-bit or float register value read with function 3.
Result readRegisters(Master& master, const Frame& request, ReadReply& reply);
// A service request answered by a float.
Result readServiceFloat(Master& master, const Frame& request, float& value);

// The bus search over one or more line settings.
enum class ProbeVerdict { Silence, Garbage, Valid, Exception };
std::string verdictName(ProbeVerdict verdict);
std::string settingText(const LineSetting& setting);  // "9600/none"

struct ProbeEvent {
    LineSetting setting;
    std::uint8_t address = 0;
    ProbeVerdict verdict = ProbeVerdict::Silence;
    std::int16_t tenths = 0;         // Valid: the measured value
    std::uint8_t exceptionCode = 0;  // Exception
    // The reply came after the probe's time-out, during the next probe.
    bool late = false;
};

struct ScanPlan {
    std::vector<LineSetting> settings;
    std::uint8_t from = kMinAddress;
    std::uint8_t to = kMaxAddress;
};

struct ScanCallbacks {
    // Every probe's verdict.
    std::function<void(const ProbeEvent&)> probed;
    // Settings the line refused, with the reason.
    std::function<void(const LineSetting&, const std::string&)> refused;
    // The line went away, with the reason; the scan ends there.
    std::function<void(const std::string&)> lost;
};

// Probes every address of the plan at every setting, in that order, until
// the master is asked to stop. The master is left at the last setting.
// Returns the devices that answered, late ones too.
std::vector<ProbeEvent> scan(Master& master, const ScanPlan& plan, const ScanCallbacks& callbacks);

}  // namespace rezuz::ctl
