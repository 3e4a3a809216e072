/*
 * Tests Transmitter, a simulated device built from a bus address and a seed, by sending it the
 * frames the tool builds and reading the replies with the tool's own parsers. The ask helper from
 * the shared test support sends a frame, optionally at an elapsed time, and returns the optional
 * reply. A parameterised suite checks each tool request against the reply shape the tool accepts.
 * Other tests cover device state in reads, the measured value, the write lock, exception replies,
 * short frames, deferred address and line changes, calibration effects and the seeded temperature
 * drift.
 */
#include "transmitter.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "byte_codec.h"
#include "sim_test_support.h"

namespace rezuz::sim {
namespace {

using namespace std::chrono_literals;
using testing::ask;
using testing::writeRegisters;

constexpr std::uint8_t kAddress = 1;

// Devices start locked, as the lock test shows, so this helper unlocks one. It also holds the
// process temperature at 23.4, so that replies depend neither on drift nor on the lock.
Transmitter unlockedDevice() {
    Transmitter device(kAddress, 42);
    device.setLocked(false);
    device.holdProcessTemperature(23.4);
    return device;
}

// What the tool accepts as the reply to one of its requests.
struct Accepts {
    enum class Kind { Read, Write, Service } kind;
    std::uint16_t first;   // Read: byte count N; Write: start; Service: length L
    std::uint16_t second;  // Write: count; Service: command
};
// Each helper fills only the fields its kind uses and leaves the others zero.
constexpr Accepts readOf(std::uint8_t bytes) {
    return {Accepts::Kind::Read, bytes, 0};
}
constexpr Accepts writeOf(std::uint16_t start, std::uint16_t count) {
    return {Accepts::Kind::Write, start, count};
}
constexpr Accepts serviceOf(std::uint8_t length, std::uint8_t command) {
    return {Accepts::Kind::Service, length, command};
}

struct ToolRequest {
    std::string name;
    Frame frame;
    Accepts accepts;
};

// Every request the tool sends, by request code, with the reply it accepts.
std::vector<ToolRequest> toolRequests() {
    // Each row states how the reply must parse. For example, Code1WriteLine must be acknowledged
    // as a write of 3 registers from register 1. Code11AdcZero and Code12AdcSpan share the
    // two-register write at 15. The rows built from address-free builders expect service frames of
    // the listed length and command.
    return {
        {"Code0ReadLine", readLineRequest(kAddress), readOf(6)},
        {"Code1WriteLine", writeLineRequest(kAddress, 2, 5), writeOf(1, 3)},
        {"Code2ChangeAddress", changeAddressRequest(kAddress, 17), writeOf(2, 1)},
        {"BusSearchProbe", readTemperatureRequest(kAddress), readOf(2)},
        {"Code3ReadSettings", readSettingsRequest(), serviceOf(9, service::kReadSettings)},
        {"Code4WriteSettings", writeSettingsRequest(8, static_cast<std::uint16_t>(-50), 150),
         writeOf(3, 4)},
        {"Code7ProcessValue", processValueRequest(), serviceOf(8, service::kReadProcessValue)},
        {"Code8WriteOffset", writeOffsetRequest(5), writeOf(4, 1)},
        {"Code10ReadAdc", readAdcRequest(kAddress), readOf(4)},
        {"Code11AdcZero", adcPointRequest(kAddress, 0), writeOf(15, 2)},
        {"Code12AdcSpan", adcPointRequest(kAddress, 50000), writeOf(15, 2)},
        {"Code13ReadExcitation", readExcitationRequest(kAddress), readOf(4)},
        {"Code14ReadColdJunction", readColdJunctionRequest(kAddress), readOf(4)},
        {"Code15CalibrateExcitation", calibrateExcitationRequest(kAddress), writeOf(13, 2)},
        {"Code16CorrectColdJunction", correctColdJunctionRequest(kAddress, 22.5F), writeOf(11, 2)},
        {"Code17Lock", lockRequest(kAddress), writeOf(4, 1)},
        {"Code18Unlock", unlockRequest(kAddress, kDefaultUnlockCode), writeOf(4, 1)},
        {"Code19Force4mA", forceCurrentRequest(kAddress, 4000), writeOf(7, 1)},
        {"Code20Force20mA", forceCurrentRequest(kAddress, 20000), writeOf(7, 1)},
        {"Code21CalibrateAt4mA", outputCalibrationRequest(kAddress, 17, 4012), writeOf(17, 1)},
        {"Code21CalibrateAt20mA", outputCalibrationRequest(kAddress, 18, 19987), writeOf(18, 1)},
        {"Code22EndForcedCurrent", forceCurrentRequest(kAddress, kEndForcedCurrent), writeOf(7, 1)},
        {"Code23TestCurrent", forceCurrentRequest(kAddress, 20800), writeOf(7, 1)},
        {"Code24ColdJunctionStatus", coldJunctionStatusRequest(),
         serviceOf(8, service::kReadColdJunction)},
    };
}

class EveryToolRequest : public ::testing::TestWithParam<ToolRequest> {};

// Modbus replies must first pass crcMatches before they are parsed. Service replies are checked
// only through parseServiceFrame, against the expected length and command.
TEST_P(EveryToolRequest, IsAnsweredWithTheReplyTheToolAccepts) {
    const ToolRequest& tool = GetParam();
    Transmitter device = unlockedDevice();
    const std::optional<Frame> reply = ask(device, tool.frame);
    ASSERT_TRUE(reply.has_value());
    switch (tool.accepts.kind) {
        case Accepts::Kind::Read: {
            ASSERT_TRUE(crcMatches(*reply));
            const std::optional<ReadReply> read = parseReadReply(*reply);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(read->address, kAddress);
            // byteCount is the count carried in the reply, two per register, so readOf(6) means
            // three registers. These are the parity, address and baud values checked in the next
            // test.
            EXPECT_EQ(read->byteCount, tool.accepts.first);
            break;
        }
        case Accepts::Kind::Write: {
            ASSERT_TRUE(crcMatches(*reply));
            const std::optional<WriteReply> write = parseWriteReply(*reply);
            ASSERT_TRUE(write.has_value());
            EXPECT_EQ(write->address, kAddress);
            EXPECT_EQ(write->start, tool.accepts.first);
            EXPECT_EQ(write->count, tool.accepts.second);
            break;
        }
        case Accepts::Kind::Service: {
            const std::optional<ServiceFrame> frame = parseServiceFrame(*reply);
            ASSERT_TRUE(frame.has_value());
            EXPECT_EQ(frame->length, tool.accepts.first);
            EXPECT_EQ(frame->command, tool.accepts.second);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CodeTable, EveryToolRequest, ::testing::ValuesIn(toolRequests()),
                         [](const auto& info) { return info.param.name; });

// setLineSettings takes the parity index and then the baud index. The read-line reply lists
// parity, address and baud in that order, so setting 2 and 5 reads back as 2, kAddress, 5.
TEST(Transmitter, ReadsCarryTheDeviceState) {
    Transmitter device = unlockedDevice();
    device.setLineSettings(2, 5);
    const std::optional<Frame> line = ask(device, readLineRequest(kAddress));
    ASSERT_TRUE(line);
    const std::optional<ReadReply> read = parseReadReply(*line);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->u16(0), 2);         // parity index
    EXPECT_EQ(read->u16(1), kAddress);  // address
    EXPECT_EQ(read->u16(2), 5);         // baud index

    const std::optional<Frame> settings = ask(device, readSettingsRequest());
    ASSERT_TRUE(settings);
    // Factory settings: TC_K over 0..1300.
    EXPECT_EQ(*settings, (Frame{0xAA, 0x09, 0x08, 0x00, 0x00, 0x00, 0x14, 0x05, 0xAA}));
    device.setMeasurement(8, -50, 150);  // Pt100, ends little-endian
    EXPECT_EQ(ask(device, readSettingsRequest()),
              (Frame{0xAA, 0x09, 0x08, 0x08, 0xCE, 0xFF, 0x96, 0x00, 0xAA}));
}

// The measured value in tenths: the process temperature clamped to what the
// input type can measure, rounded, then the offset added.
TEST(Transmitter, MeasuredValueClampsToTheInputTypeAndAddsTheOffset) {
    struct Case {
        std::string name;
        double process;
        std::uint8_t inputType;
        std::int16_t offset;
        std::int16_t tenths;
    };
    // Traced rows: 23.46 rounds to 235 tenths and -10.04 to -100. 23.4 with offset 15 gives 234 +
    // 15 = 249. For Pt100 (type 8), -250 clamps to -200.0, which is -2000 tenths, and the offset
    // of 5 then gives -1995. This shows the offset is added after clamping, not before.
    const std::vector<Case> cases = {
        {"plain", 23.46, 0, 0, 235},
        {"negative", -10.04, 0, 0, -100},
        {"offset added", 23.4, 0, 15, 249},
        {"negative offset", 23.4, 0, -2, 232},
        {"Cu50 clamps at its top", 400.0, 10, 0, 1500},
        {"TC_B clamps at zero", -20.0, 3, 0, 0},
        {"Pt100 clamps at its bottom, offset after", -250.0, 8, 5, -1995},
    };
    for (const Case& c : cases) {
        Transmitter device = unlockedDevice();
        device.holdProcessTemperature(c.process);
        // Every case writes the same -50..150 range, so only the input type and the offset vary.
        // Both writes must be acknowledged, which the unlocked device allows.
        ASSERT_TRUE(
            ask(device, writeSettingsRequest(c.inputType, static_cast<std::uint16_t>(-50), 150)));
        ASSERT_TRUE(ask(device, writeOffsetRequest(static_cast<std::uint16_t>(c.offset))));
        const std::optional<Frame> reply = ask(device, readTemperatureRequest(kAddress));
        ASSERT_TRUE(reply);
        EXPECT_EQ(parseReadReply(*reply)->i16(0), c.tenths) << c.name;
        const std::optional<ServiceFrame> pv =
            parseServiceFrame(*ask(device, processValueRequest()));
        ASSERT_TRUE(pv);
        // The process value from the service frame is the same tenths as a float in degrees, so
        // -1995 must read as -199.5.
        EXPECT_FLOAT_EQ(pv->f32(0), static_cast<float>(c.tenths / 10.0)) << c.name;
    }
}

// Every configuration write is tried twice. While locked, each must be refused without changing
// state; after unlocking, each must be acknowledged.
TEST(Transmitter, LockRefusesEveryConfigurationWriteUntilUnlocked) {
    const std::vector<std::pair<std::string, Frame>> configurationWrites = {
        {"line settings", writeLineRequest(kAddress, 0, 3)},
        {"address", changeAddressRequest(kAddress, 2)},
        {"measurement settings", writeSettingsRequest(1, 0, 100)},
        {"offset", writeOffsetRequest(3)},
        {"forced current", forceCurrentRequest(kAddress, 4000)},
        {"cold junction", correctColdJunctionRequest(kAddress, 20.0F)},
        {"excitation", calibrateExcitationRequest(kAddress)},
        {"adc point", adcPointRequest(kAddress, 0)},
        {"output calibration", outputCalibrationRequest(kAddress, 17, 4000)},
    };
    // A freshly built device rather than unlockedDevice, so the lock under test is the one it
    // starts with.
    Transmitter device(kAddress, 7);
    ASSERT_TRUE(device.locked());  // as at power-up
    for (const auto& [name, frame] : configurationWrites) {
        const std::optional<Frame> reply = ask(device, frame);
        ASSERT_TRUE(reply) << name;
        const std::optional<ExceptionReply> refused = parseExceptionReply(*reply);
        ASSERT_TRUE(refused) << name;
        // Every refusal comes back under function::kWriteRefused with the illegal-function code.
        // The checks after the loop confirm that none of the refused writes took effect.
        EXPECT_EQ(refused->function, function::kWriteRefused) << name;
        EXPECT_EQ(refused->code, exception::kIllegalFunction) << name;
    }
    EXPECT_EQ(device.inputType(), 0);
    EXPECT_EQ(device.offsetTenths(), 0);
    EXPECT_FALSE(device.forcedMicroamps());
    EXPECT_TRUE(
        parseReadReply(*ask(device, readTemperatureRequest(kAddress))));  // reads still work

    ASSERT_TRUE(parseWriteReply(*ask(device, unlockRequest(kAddress, kDefaultUnlockCode))));
    EXPECT_FALSE(device.locked());
    for (const auto& [name, frame] : configurationWrites) {
        EXPECT_TRUE(parseWriteReply(*ask(device, frame))) << name;
    }
    // Locking again makes the next configuration write fail once more, so the lock can be set
    // again after an unlock.
    ASSERT_TRUE(parseWriteReply(*ask(device, lockRequest(kAddress))));
    EXPECT_TRUE(parseExceptionReply(*ask(device, writeOffsetRequest(3))));
}

// Takes the frame by value so that appendCrc can extend a temporary brace list and the result can
// be returned.
Frame withCrc(Frame frame) {
    appendCrc(frame);
    return frame;
}

// Each refusal must equal the three-byte reply built at the comparison, with address, refused
// function byte and code, followed by a CRC. The table groups by code: missing registers, gaps,
// reads past the map, the measured value and half a float expect 2. Bad counts and out-of-range
// values expect 3, and the write-single frame expects 1.
TEST(Transmitter, RefusalsNameTheRightException) {
    struct Case {
        std::string name;
        Frame frame;
        std::uint8_t refused;  // function byte of the exception reply
        std::uint8_t code;
    };
    const std::vector<Case> cases = {
        {"read of a missing register", readRequest(kAddress, 5, 1), 0x83, 2},
        {"read across a gap", readRequest(kAddress, 0, 8), 0x83, 2},
        {"read past the map", readRequest(kAddress, 18, 2), 0x83, 2},
        {"read of no registers", readRequest(kAddress, 0, 0), 0x83, 3},
        {"read of too many", readRequest(kAddress, 0, 126), 0x83, 3},
        {"write to the measured value", writeRegisters(kAddress, 0, {1}), 0x90, 2},
        {"half a float", writeRegisters(kAddress, 12, {0}), 0x90, 2},
        {"write into a gap", writeRegisters(kAddress, 7, {4000, 0}), 0x90, 2},
        {"parity index 3", writeLineRequest(kAddress, 3, 3), 0x90, 3},
        {"baud index 7", writeLineRequest(kAddress, 0, 7), 0x90, 3},
        {"address 0", changeAddressRequest(kAddress, 0), 0x90, 3},
        {"address 248", changeAddressRequest(kAddress, 248), 0x90, 3},
        {"wrong unlock code", unlockRequest(kAddress, 0x1234), 0x90, 3},
        {"adc point other than 0 or 50000", adcPointRequest(kAddress, 25000), 0x90, 3},
        {"current above 24 mA", forceCurrentRequest(kAddress, 30000), 0x90, 3},
        {"input type 11", writeSettingsRequest(11, 0, 100), 0x90, 3},
        {"range low above high", writeSettingsRequest(0, 100, 0), 0x90, 3},
        {"byte count that does not fit the count",
         withCrc({kAddress, 0x10, 0x00, 0x07, 0x00, 0x01, 0x04, 0x0F, 0xA0, 0x00, 0x00}), 0x90, 3},
        {"write single register, not supported", withCrc({kAddress, 0x06, 0x00, 0x07, 0x0F, 0xA0}),
         0x86, 1},
    };
    for (const Case& c : cases) {
        Transmitter device = unlockedDevice();
        // A copy of the state before the request. Comparing against it after the refusal shows
        // that the forced current and the input type were left untouched.
        const Transmitter before = device;
        EXPECT_EQ(ask(device, c.frame), withCrc({kAddress, c.refused, c.code})) << c.name;
        EXPECT_EQ(device.forcedMicroamps(), before.forcedMicroamps()) << c.name;
        EXPECT_EQ(device.inputType(), before.inputType()) << c.name;
        // false here means the refused request staged no line change; the address check below
        // covers a staged address.
        EXPECT_FALSE(device.applyStagedLineSettings()) << c.name;
        EXPECT_EQ(device.address(), kAddress) << c.name;
    }
}

// Requests built by hand (the parser never frames these) get silence, not
// a read past their end.
TEST(Transmitter, RequestsShorterThanTheirLayoutGetNoReply) {
    // answer is called directly, bypassing ask, so frames the parser would never pass can reach
    // the device. The empty braces give answer's second argument its default-constructed value.
    Transmitter device = unlockedDevice();
    const std::vector<Frame> cases = {
        withCrc({kAddress, 0x10, 0x00, 0x00}),                    // no count, no byte count
        withCrc({kAddress, 0x10, 0x00, 0x07, 0x00, 0x01, 0x02}),  // data missing
        withCrc({kAddress, 0x03, 0x00}),                          // read cut short
    };
    for (const Frame& frame : cases) {
        EXPECT_FALSE(device.answer(ModbusRequest{frame}, {}));
    }
    // A service frame made of just its two delimiter bytes carries no command, and it also gets no
    // reply.
    EXPECT_FALSE(device.answer(ServiceRequest{{0xAA, 0xAA}}, {}));
}

// Both changes are staged. The reply to a new address still comes from the old address.
// applyStagedLineSettings then puts the staged values into effect, returning false when only the
// address was staged and true after a line write.
TEST(Transmitter, NewAddressAndLineSettingsWaitUntilTheReplyIsOut) {
    Transmitter device = unlockedDevice();
    const std::optional<Frame> moved = ask(device, changeAddressRequest(kAddress, 17));
    ASSERT_TRUE(moved);
    EXPECT_EQ(parseWriteReply(*moved)->address, kAddress);  // from the old address
    EXPECT_EQ(device.address(), kAddress);
    EXPECT_FALSE(device.applyStagedLineSettings());  // the line itself is unchanged
    EXPECT_EQ(device.address(), 17);

    // The request is sent to 17, the address just applied. Until the staged line settings are
    // applied, baud and parity still read their current values of 3 and 0.
    ASSERT_TRUE(ask(device, writeLineRequest(17, 1, 4)));
    EXPECT_EQ(device.baudIndex(), 3);
    EXPECT_EQ(device.parityIndex(), 0);
    EXPECT_TRUE(device.applyStagedLineSettings());
    EXPECT_EQ(device.baudIndex(), 4);
    EXPECT_EQ(device.parityIndex(), 1);
    EXPECT_EQ(device.address(), 17);
}

// Uses EXPECT because gtest's ASSERT macros only work in functions that return void.
float readFloat(Transmitter& device, const Frame& request, Transmitter::Elapsed now) {
    const std::optional<Frame> reply = ask(device, request, now);
    EXPECT_TRUE(reply);
    return parseReadReply(*reply)->f32(0);
}

// Reads the ADC register pair as one signed 32-bit value at the given elapsed time.
std::int32_t readAdc(Transmitter& device, Transmitter::Elapsed now) {
    return parseReadReply(*ask(device, readAdcRequest(kAddress), now))->i32(0);
}

// Every write is sent at 10 s. The readings are taken at explicit later elapsed times, because the
// simulated readings depend on the time passed in.
TEST(Transmitter, CalibrationWritesDoWhatADeviceWould) {
    Transmitter device = unlockedDevice();
    const Transmitter::Elapsed start = 10s;

    ASSERT_TRUE(ask(device, calibrateExcitationRequest(kAddress), start));
    EXPECT_NEAR(readFloat(device, readExcitationRequest(kAddress), start + 3s), 100.0, 0.05);

    ASSERT_TRUE(ask(device, correctColdJunctionRequest(kAddress, 31.5F), start));
    EXPECT_NEAR(readFloat(device, readColdJunctionRequest(kAddress), start + 3s), 31.5, 0.1);
    const std::optional<ServiceFrame> status =
        parseServiceFrame(*ask(device, coldJunctionStatusRequest(), start + 3s));
    EXPECT_NEAR(status->f32(0), 31.5, 0.1);

    // The ADC is calibrated at two points, with 0 µV and then 50000 µV applied while the matching
    // adcPointRequest is sent. Afterwards 25000 µV applied must read within 10 of 25000, and 50000
    // within 10 of 50000.
    device.setAppliedMicrovolts(0);
    ASSERT_TRUE(ask(device, adcPointRequest(kAddress, 0), start));
    device.setAppliedMicrovolts(50000);
    ASSERT_TRUE(ask(device, adcPointRequest(kAddress, 50000), start));
    EXPECT_TRUE(device.adcZeroRecorded() && device.adcSpanRecorded());
    device.setAppliedMicrovolts(25000);
    EXPECT_NEAR(readAdc(device, start + 3s), 25000, 10);
    device.setAppliedMicrovolts(50000);
    EXPECT_NEAR(readAdc(device, start + 5s), 50000, 10);

    // Forcing 4000 µA shows both in register 7 and in forcedMicroamps. Sending kEndForcedCurrent
    // clears the forcing, leaving forcedMicroamps empty.
    ASSERT_TRUE(ask(device, forceCurrentRequest(kAddress, 4000), start));
    EXPECT_EQ(device.forcedMicroamps(), 4000);
    EXPECT_EQ(parseReadReply(*ask(device, readRequest(kAddress, 7, 1), start))->u16(0), 4000);
    ASSERT_TRUE(ask(device, forceCurrentRequest(kAddress, kEndForcedCurrent), start));
    EXPECT_FALSE(device.forcedMicroamps());

    // Register 17 holds the 4 mA calibration value and register 18 the 20 mA value, each stored
    // exactly as written.
    ASSERT_TRUE(ask(device, outputCalibrationRequest(kAddress, 17, 4012), start));
    ASSERT_TRUE(ask(device, outputCalibrationRequest(kAddress, 18, 19987), start));
    EXPECT_EQ(device.outputCalibration4mA(), 4012);
    EXPECT_EQ(device.outputCalibration20mA(), 19987);
}

TEST(Transmitter, UncalibratedReadingsAreOffALittle) {
    // The calibration above would prove nothing if the device read right
    // before it: check a few seeds are off in resistance and ADC.
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
        Transmitter device(kAddress, seed);
        // For every seed from 1 to 5, resistance must be more than 0.4 ohm from 100 and the ADC
        // zero more than 40 µV from 0. This shows that each uncalibrated device starts with a
        // visible error.
        EXPECT_GT(std::abs(device.excitationOhms(1s) - 100.0F), 0.4F) << seed;
        device.setAppliedMicrovolts(0);
        EXPECT_GT(std::abs(device.adcMicrovolts(1s)), 40) << seed;
    }
}

// Equal seeds must give identical temperatures at every sampled time, and a different seed must
// differ at least once. The range checks at the end run over 600 s sampled every 7 s.
TEST(Transmitter, ProcessTemperatureDriftsDeterministicallyFromTheSeed) {
    Transmitter first(kAddress, 3);
    Transmitter twin(kAddress, 3);
    Transmitter other(kAddress, 4);
    double lowest = 1e9;
    double highest = -1e9;
    bool differsFromOther = false;
    for (auto t = 0s; t < 600s; t += 7s) {
        EXPECT_EQ(first.processTemperature(t), twin.processTemperature(t));
        differsFromOther |= first.processTemperature(t) != other.processTemperature(t);
        lowest = std::min(lowest, first.processTemperature(t));
        highest = std::max(highest, first.processTemperature(t));
        // Slowly: a tenth of a second later it has moved by no more than the noise.
        EXPECT_NEAR(first.processTemperature(t + 100ms), first.processTemperature(t), 0.15);
    }
    EXPECT_TRUE(differsFromOther);
    EXPECT_GT(highest - lowest, 1.0);  // it drifts
    EXPECT_GT(lowest, 15.0);           // around room temperature
    EXPECT_LT(highest, 35.0);
}

}  // namespace
}  // namespace rezuz::sim
