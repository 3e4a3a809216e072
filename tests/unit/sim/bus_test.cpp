/*
 * Tests a simulated bus of transmitters. A Bus is built from device addresses and a seed; it
 * answers a request at given line settings with a list of timed pieces. afterAnswer then applies
 * changes held back until after the reply and returns any new line settings. Devices are reached
 * through withDevice, device and devices. When several devices reply, their bytes are merged by
 * collide into a garbled mix. Faults added with addFault reshape one device's reply, or those of
 * all devices when no device is named.
 */
#include "bus.h"

#include <gtest/gtest.h>

#include <string>

#include "collision.h"
#include "line_timing.h"
#include "sim_test_support.h"

namespace rezuz::sim {
namespace {

using namespace std::chrono_literals;
using testing::toRequest;

// Three devices at addresses 1, 5 and 9.
const std::vector<std::uint8_t> kAddresses = {1, 5, 9};
// 9600 baud with parity unknown; the comment in the line-settings test below explains that only
// the baud rate then decides.
const LineSettings kLine9600{9600, std::nullopt};

// Joins the pieces' bytes in order and drops the gaps, giving the bytes a reader would end up
// with.
Frame onTheLine(const std::vector<LinePiece>& pieces) {
    Frame bytes;
    for (const LinePiece& piece : pieces) {
        bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
    }
    return bytes;
}

// Calls afterAnswer after each answer so that any held-back change, such as a baud switch, is in
// force before the next request.
Frame ask(Bus& bus, const Frame& request, const LineSettings& line = kLine9600) {
    const Frame reply = onTheLine(bus.answer(toRequest(request), line));
    bus.afterAnswer();
    return reply;
}

// Clears the lock on each of the three devices. Tests that expect writes to take effect call it
// first.
void unlockAll(Bus& bus) {
    for (std::uint8_t address : kAddresses) {
        bus.withDevice(address, [](Transmitter& device) { device.setLocked(false); });
    }
}

TEST(Bus, EachDeviceAnswersItsOwnAddressAndNoOtherDoes) {
    Bus bus(kAddresses, 1);
    for (std::uint8_t address : kAddresses) {
        const std::optional<ReadReply> reply =
            parseReadReply(ask(bus, readTemperatureRequest(address)));
        ASSERT_TRUE(reply) << int{address};
        EXPECT_EQ(reply->address, address);
    }
    // No device has address 2 or 247, so the bus stays silent.
    EXPECT_TRUE(ask(bus, readTemperatureRequest(2)).empty());
    EXPECT_TRUE(ask(bus, readTemperatureRequest(247)).empty());
}

// A broadcast write is carried out by every device, but nobody replies, and a broadcast read gets
// no reply either.
TEST(Bus, BroadcastWriteIsCarriedOutByEveryDeviceWithoutReply) {
    Bus bus(kAddresses, 1);
    unlockAll(bus);
    EXPECT_TRUE(ask(bus, forceCurrentRequest(kBroadcastAddress, 12000)).empty());
    EXPECT_TRUE(ask(bus, readTemperatureRequest(kBroadcastAddress)).empty());
    for (const Transmitter& device : bus.devices()) {
        EXPECT_EQ(device.forcedMicroamps(), 12000) << int{device.address()};
    }
}

TEST(Bus, DevicesHearOnlyTheirOwnLineSettings) {
    Bus bus(kAddresses, 1);
    // Device 5 now ignores 9600, and device 1 ignores 19200.
    bus.withDevice(5, [](Transmitter& device) { device.setLineSettings(2, 4); });  // even, 19200
    EXPECT_TRUE(ask(bus, readTemperatureRequest(5)).empty());
    EXPECT_FALSE(ask(bus, readTemperatureRequest(1)).empty());
    EXPECT_TRUE(ask(bus, readTemperatureRequest(1), {19200, std::nullopt}).empty());
    // A pseudo-terminal cannot show parity: the baud rate alone decides.
    EXPECT_FALSE(ask(bus, readTemperatureRequest(5), {19200, std::nullopt}).empty());
    // A serial port shows it.
    EXPECT_TRUE(ask(bus, readTemperatureRequest(5), {19200, Parity::Odd}).empty());
    EXPECT_FALSE(ask(bus, readTemperatureRequest(5), {19200, Parity::Even}).empty());
}

TEST(Bus, BaudChangeTakesEffectAfterTheReplyAndIsReported) {
    Bus bus(kAddresses, 1);
    unlockAll(bus);
    // The reply still goes out at the old settings. baudIndex has already changed when answer
    // returns, but the line switch waits for afterAnswer, which reports 115200 with odd parity.
    EXPECT_FALSE(onTheLine(bus.answer(toRequest(writeLineRequest(9, 1, 6)), kLine9600)).empty());
    EXPECT_EQ(bus.device(9)->baudIndex(), 3);
    const std::optional<LineSettings> changed = bus.afterAnswer();
    ASSERT_TRUE(changed);
    EXPECT_EQ(*changed, (LineSettings{115200, Parity::Odd}));
    EXPECT_TRUE(ask(bus, readTemperatureRequest(9)).empty());
    EXPECT_FALSE(ask(bus, readTemperatureRequest(9), {115200, std::nullopt}).empty());
}

// Service frames are answered by every device. A single device replies cleanly. With three, the
// collided mix differs from that reply and passes neither the service parse at full length nor the
// CRC check.
TEST(Bus, ServiceFrameWithSeveralDevicesGivesAGarbledMix) {
    const std::vector<std::uint8_t> one = {1};
    Bus single(one, 1);
    Bus several(kAddresses, 1);
    unlockAll(several);
    single.withDevice(1, [](Transmitter& device) { device.setLocked(false); });
    for (const Frame& request : {processValueRequest(), readSettingsRequest(),
                                 writeOffsetRequest(4), coldJunctionStatusRequest()}) {
        const Frame alone = ask(single, request);
        ASSERT_FALSE(alone.empty());
        const Frame mixed = ask(several, request);
        EXPECT_FALSE(mixed.empty());
        EXPECT_NE(mixed, alone);
        // Neither a service frame nor a Modbus reply survives the collision.
        EXPECT_FALSE(parseServiceFrame(mixed) && mixed.size() == alone.size());
        EXPECT_FALSE(mixed.size() >= 4 && crcMatches(mixed));
    }
    // Every device still acted on the write.
    for (const Transmitter& device : several.devices()) {
        EXPECT_EQ(device.offsetTenths(), 4);
    }
}

TEST(Bus, ServiceRepliesKeptApartByAnswerDelaysComeOneAfterAnother) {
    Bus bus(kAddresses, 1);
    unlockAll(bus);
    // 17 bytes of a settings reply take 19.5 ms at 9600 baud: device 5
    // starts 40 ms after device 1, when the line is quiet again; device 9
    // starts 5 ms after device 1, while device 1 is still sending.
    bus.withDevice(5, [](Transmitter& device) { device.setAnswerDelay(40ms); });
    bus.withDevice(9, [](Transmitter& device) { device.setAnswerDelay(5ms); });
    const std::vector<LinePiece> pieces = bus.answer(toRequest(readSettingsRequest()), kLine9600);
    // Devices 1 and 9 overlap into one garbled first piece; device 5 arrives as a separate second
    // piece.
    ASSERT_EQ(pieces.size(), 2U);
    EXPECT_EQ(pieces[0].gapBefore, 0us);
    EXPECT_FALSE(parseServiceFrame(pieces[0].bytes)) << "devices 1 and 9 overlap";
    const auto wholeReply = characterTime(9600) * static_cast<long>(pieces[1].bytes.size());
    // Device 9's reply ends the overlap at 5 ms + its line time.
    EXPECT_EQ(pieces[1].gapBefore,
              std::chrono::duration_cast<std::chrono::microseconds>(40ms - 5ms - wholeReply))
        << "device 5's reply starts 40 ms after the request";
    EXPECT_TRUE(parseServiceFrame(pieces[1].bytes)) << "device 5's reply comes through whole";
}

// A lone reply passes through collide unchanged, while two identical replies still garble.
TEST(Collision, OneReplyPassesAndTwoEqualOnesStillGarble) {
    const Frame reply = {0xAA, 0x09, 0x08, 0x00, 0x00, 0x00, 0x14, 0x05, 0xAA};
    const std::vector<Frame> alone = {reply};
    EXPECT_EQ(collide(alone), reply);
    // Two devices with the same settings send the same bytes, but not in the
    // same bit time.
    const std::vector<Frame> twins = {reply, reply};
    EXPECT_NE(collide(twins), reply);
}

// --- faults -----------------------------------------------------------------

class BusFaults : public ::testing::Test {
  protected:
    // Unlocks the fixture's shared bus before each test.
    BusFaults() { unlockAll(bus); }

    // Builds a fault-free bus with seed 1, with device 5 unlocked and held at 21.5. This gives the
    // reference bytes a faulted reply is compared to. Tests that compare against it also hold 21.5
    // on their own bus so the readings match.
    Frame cleanReply(const Frame& request) {
        Bus clean(kAddresses, 1);
        clean.withDevice(5, [](Transmitter& device) {
            device.setLocked(false);
            device.holdProcessTemperature(21.5);
        });
        return ask(clean, request);
    }

    Bus bus{kAddresses, 1};
};

TEST_F(BusFaults, AimedAtOneDeviceLeaveTheOthersAlone) {
    bus.withDevice(5, [](Transmitter& device) { device.holdProcessTemperature(21.5); });
    // CorruptCrc aimed at device 5 leaves devices 1 and 9 valid.
    bus.addFault({.kind = FaultKind::CorruptCrc, .device = 5});
    EXPECT_TRUE(crcMatches(ask(bus, readTemperatureRequest(1))));
    EXPECT_TRUE(crcMatches(ask(bus, readTemperatureRequest(9))));
    const Frame corrupted = ask(bus, readTemperatureRequest(5));
    const Frame clean = cleanReply(readTemperatureRequest(5));
    ASSERT_EQ(corrupted.size(), clean.size());
    EXPECT_FALSE(crcMatches(corrupted));
    // Exactly the last byte differs.
    EXPECT_TRUE(std::equal(clean.begin(), clean.end() - 1, corrupted.begin()));
    EXPECT_NE(clean.back(), corrupted.back());
}

TEST_F(BusFaults, SplitCutsTheReplyIntoPiecesWithTheGap) {
    bus.withDevice(5, [](Transmitter& device) { device.holdProcessTemperature(21.5); });
    // The reply is cut into two pieces 150 ms apart. The first piece has no wait, and joined
    // together the pieces equal the clean reply.
    bus.addFault({.kind = FaultKind::Split, .device = 5, .pieces = 2, .gap = 150ms});
    const std::vector<LinePiece> pieces =
        bus.answer(toRequest(readTemperatureRequest(5)), kLine9600);
    ASSERT_EQ(pieces.size(), 2U);
    EXPECT_EQ(pieces[0].gapBefore, 0us);
    EXPECT_EQ(pieces[1].gapBefore, 150ms);
    EXPECT_FALSE(pieces[0].bytes.empty());
    EXPECT_EQ(onTheLine(pieces), cleanReply(readTemperatureRequest(5)));
}

TEST_F(BusFaults, LateReplyWaitsBeforeItsFirstPieceOnly) {
    bus.addFault({.kind = FaultKind::Late, .device = 5, .delay = 700ms});
    // With Late and Split together, the delay goes only before the first piece and the split gap
    // stays as set. Device 1 is unaffected.
    bus.addFault({.kind = FaultKind::Split, .device = 5, .pieces = 2, .gap = 150ms});
    const std::vector<LinePiece> late = bus.answer(toRequest(readTemperatureRequest(5)), kLine9600);
    ASSERT_EQ(late.size(), 2U);
    EXPECT_EQ(late[0].gapBefore, 700ms);
    EXPECT_EQ(late[1].gapBefore, 150ms);
    const std::vector<LinePiece> other =
        bus.answer(toRequest(readTemperatureRequest(1)), kLine9600);
    ASSERT_EQ(other.size(), 1U);
    EXPECT_EQ(other[0].gapBefore, 0us);
}

TEST_F(BusFaults, DropLosesTheReplyButTheDeviceActs) {
    // Drop loses the reply, but the forced current is still applied.
    bus.addFault({.kind = FaultKind::Drop, .device = 5});
    EXPECT_TRUE(ask(bus, forceCurrentRequest(5, 8000)).empty());
    EXPECT_EQ(bus.device(5)->forcedMicroamps(), 8000);
}

TEST_F(BusFaults, ReplaceSendsTheGivenBytesButTheDeviceActs) {
    const Frame wrong{0x05, 0x10, 0x00, 0x0D, 0x00, 0x02, 0xD1, 0x8C};
    // Replace sends these bytes whatever the reply would have been. The device still acts, and
    // other devices are unaffected.
    bus.addFault({.kind = FaultKind::Replace, .device = 5, .replacement = wrong});
    EXPECT_EQ(ask(bus, forceCurrentRequest(5, 8000)), wrong);
    EXPECT_EQ(bus.device(5)->forcedMicroamps(), 8000);
    EXPECT_TRUE(crcMatches(ask(bus, readTemperatureRequest(9))));
}

TEST_F(BusFaults, MutedDeviceNeitherActsNorAnswers) {
    // Mute stops both the action and the reply. removeFault takes the id from addFault, returns
    // true, and restores the answers.
    const FaultId mute = bus.addFault({.kind = FaultKind::Mute, .device = 5});
    EXPECT_TRUE(ask(bus, forceCurrentRequest(5, 8000)).empty());
    EXPECT_FALSE(bus.device(5)->forcedMicroamps());
    ASSERT_TRUE(bus.removeFault(mute));
    EXPECT_FALSE(ask(bus, readTemperatureRequest(5)).empty());
}

TEST_F(BusFaults, ExceptionAndNoiseShapeTheReply) {
    // The exception frame carries the device address, the request's function code and the given
    // exception code. A refused write is not carried out.
    bus.addFault({.kind = FaultKind::Exception, .device = 5, .exceptionCode = 4});
    EXPECT_EQ(ask(bus, readTemperatureRequest(5)), exceptionFrame(5, 0x03, 4));
    EXPECT_EQ(ask(bus, forceCurrentRequest(5, 8000)), exceptionFrame(5, 0x10, 4));
    EXPECT_FALSE(bus.device(5)->forcedMicroamps());  // refused, so not done
    bus.clearFaults();

    // Service frames are refused in Modbus form, as the write or read they
    // stand for.
    const std::vector<std::uint8_t> alone = {5};
    Bus single(alone, 1);
    // A fault with no device named applies to the lone device.
    single.addFault({.kind = FaultKind::Exception, .exceptionCode = 4});
    EXPECT_EQ(ask(single, writeOffsetRequest(1)), exceptionFrame(5, 0x10, 4));
    EXPECT_EQ(ask(single, processValueRequest()), exceptionFrame(5, 0x03, 4));

    // Noise puts 16 bytes before the reply; the clean reply follows intact at the end.
    bus.addFault({.kind = FaultKind::Noise, .device = 5, .noiseBytes = 16});
    const Frame noisy = ask(bus, lockRequest(5));
    const Frame clean = cleanReply(lockRequest(5));
    ASSERT_EQ(noisy.size(), clean.size() + 16);
    EXPECT_TRUE(std::equal(clean.begin(), clean.end(), noisy.end() - clean.size()));
}

TEST_F(BusFaults, ShareHitsASeededPartOfTheReplies) {
    // Builds a fresh bus for each seed, so the drop pattern depends only on the seed.
    auto pattern = [](std::uint64_t seed) {
        Bus bus(kAddresses, seed);
        // With a share of 0.25 and no device named, 400 requests should drop about 100 replies.
        // The same seed must repeat the pattern exactly, and another seed must change it.
        bus.addFault({.kind = FaultKind::Drop, .share = 0.25});
        std::string hits;
        for (int i = 0; i < 400; ++i) {
            hits += ask(bus, readTemperatureRequest(1)).empty() ? 'x' : '.';
        }
        return hits;
    };
    const std::string first = pattern(11);
    const auto dropped = std::count(first.begin(), first.end(), 'x');
    EXPECT_GT(dropped, 60);  // 100 expected
    EXPECT_LT(dropped, 140);
    EXPECT_EQ(pattern(11), first);
    EXPECT_NE(pattern(12), first);
}

}  // namespace
}  // namespace rezuz::sim
