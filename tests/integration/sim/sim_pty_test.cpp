// The simulator served on a real pseudo-terminal, driven from the slave
// side as the tool drives a serial port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "byte_codec.h"
#include "collision.h"
#include "pty_client.h"
#include "simulator.h"

namespace rezuz::sim {
namespace {

using namespace std::chrono_literals;
using testing::kReplyDeadline;
using testing::PtyClient;

// Polls the condition every millisecond and gives up once kReplyDeadline has passed, so a
// condition that never holds fails the test in about five seconds rather than hanging it.
template <typename Condition>
bool waitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + kReplyDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Device k holds its process at 20 + k degrees, so replies are known.
double heldTemperature(std::uint8_t address) {
    // For example, device 5 holds 25.0 degrees and device 9 holds 29.0.
    return 20.0 + address;
}

// Builds the reply a device should give to readTemperatureRequest: its address, 0x03, a byte count
// of 2, then the held temperature in tenths as big-endian 16 bits, and the CRC. For address 5 that
// is 25.0 × 10 = 250. The tests expect the finished frame to be 7 bytes.
Frame probeReply(std::uint8_t address) {
    Frame reply = {address, 0x03, 0x02, 0, 0};
    putU16BE(&reply[3], static_cast<std::uint16_t>(heldTemperature(address) * 10));
    appendCrc(reply);
    return reply;
}

Frame processValueReply(std::uint8_t address) {
    // Bytes 3 to 6 carry the held temperature as a little-endian float; the other bytes are fixed.
    // The tests read this reply as 8 bytes.
    Frame reply = {0xAA, 0x08, 0x0D, 0, 0, 0, 0, 0xAA};
    putFloatLE(&reply[3], static_cast<float>(heldTemperature(address)));
    return reply;
}

class SimulatorOverPty : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // Devices 1, 5 and 9 get their temperatures pinned and are unlocked before the client
        // opens. No request can therefore reach a device that still has its defaults.
        sim_ = Simulator::start({.addresses = {1, 5, 9}}, &error);
        ASSERT_NE(sim_, nullptr) << error;
        for (const Transmitter& device : sim_->devices()) {
            sim_->withDevice(device.address(), [](Transmitter& t) {
                t.holdProcessTemperature(heldTemperature(t.address()));
                t.setLocked(false);
            });
        }
        client_ = std::make_unique<PtyClient>(sim_->devicePath());
        ASSERT_TRUE(client_->isOpen()) << sim_->devicePath();
    }

    // Sends and waits until the simulator has dealt with the request, its
    // reply (if any) written and new settings in effect.
    void sendAndWaitHandled(const Frame& request) {
        // The counter is read before sending, so a rise can only come from this request or a later
        // one.
        const std::uint64_t before = sim_->requestsHandled();
        ASSERT_TRUE(client_->send(request));
        ASSERT_TRUE(waitFor([&] { return sim_->requestsHandled() > before; }));
    }

    Frame exchange(const Frame& request, std::size_t replyLength) {
        EXPECT_TRUE(client_->send(request));
        // Returns whatever arrived within kReplyDeadline, up to replyLength bytes. A silent device
        // gives a shorter frame, not an error.
        return client_->receive(replyLength);
    }

    // Nothing answers `request`: a probe of `witness` sent after it is
    // answered, and its reply is the first thing on the line.
    void expectSilence(const Frame& request, std::uint8_t witness = 1) {
        // The line is serial. Any byte sent in answer to the silent request would come before the
        // witness's reply and break the equality.
        sendAndWaitHandled(request);
        EXPECT_EQ(exchange(readTemperatureRequest(witness), 7), probeReply(witness));
    }

    std::unique_ptr<Simulator> sim_;
    std::unique_ptr<PtyClient> client_;
};

TEST_F(SimulatorOverPty, BusSearchProbeFindsDevices1And5And9) {
    for (std::uint8_t address = 1; address <= 10; ++address) {
        if (address == 1 || address == 5 || address == 9) {
            EXPECT_EQ(exchange(readTemperatureRequest(address), 7), probeReply(address));
        } else {
            // Device 5 is the witness here, because address 1 is the one being probed at the start
            // of the loop.
            expectSilence(readTemperatureRequest(address), 5);
        }
    }
}

TEST_F(SimulatorOverPty, SplitReplyArrivesInTwoPiecesWithTheGap) {
    sim_->addFault({.kind = FaultKind::Split, .device = 5, .pieces = 2, .gap = 150ms});
    // A test thread held off the processor for the whole gap would see both
    // pieces at once; such a try proves nothing and is repeated.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(client_->send(readTemperatureRequest(5)));
        // Waits for the first byte, then gathers whatever follows within 20 ms. That is far less
        // than the 150 ms gap, so only the first piece should be in.
        const Frame first = client_->receive(1);
        ASSERT_EQ(first.size(), 1U);
        Frame reply = first;
        const Frame rest = client_->receive(7, 20ms);
        reply.insert(reply.end(), rest.begin(), rest.end());
        if (reply.size() == 7) {
            // All 7 bytes came together, so the gap was not observed. This try proves nothing and
            // is repeated.
            continue;
        }
        // The first piece is in; the second follows no sooner than the gap.
        EXPECT_EQ(reply.size(), 3U);
        // Quiet for 100 ms, which is still inside the 150 ms gap.
        EXPECT_TRUE(client_->staysQuiet(100ms));
        const Frame second = client_->receive(7 - reply.size());
        reply.insert(reply.end(), second.begin(), second.end());
        EXPECT_EQ(reply, probeReply(5));
        return;
    }
    FAIL() << "never saw the reply in pieces";
}

TEST_F(SimulatorOverPty, FaultsAreVisibleOnTheLine) {
    struct Case {
        std::string name;
        FaultRule rule;
        std::size_t bytesOnLine;  // 0: silence
        std::function<void(const Frame&)> check;
    };
    const Frame clean = probeReply(5);
    const std::vector<Case> cases = {
        {"noise before the reply",
         {.kind = FaultKind::Noise, .device = 5, .noiseBytes = 12},
         12 + clean.size(),
         [&](const Frame& line) {
             // With noise the reply is 12 + 7 = 19 bytes, and only its last 7 must equal the clean
             // reply.
             EXPECT_TRUE(std::equal(clean.begin(), clean.end(), line.end() - clean.size()));
         }},
        {"corrupted checksum",
         {.kind = FaultKind::CorruptCrc, .device = 5},
         clean.size(),
         [&](const Frame& line) {
             EXPECT_FALSE(crcMatches(line));
             // The checksum fails although every byte but the last matches the clean reply, so the
             // corruption is confined to the final byte.
             EXPECT_TRUE(std::equal(clean.begin(), clean.end() - 1, line.begin()));
         }},
        {"exception reply",
         {.kind = FaultKind::Exception, .device = 5, .exceptionCode = 4},
         5,
         [&](const Frame& line) { EXPECT_EQ(line, exceptionFrame(5, 0x03, 4)); }},
        {"dropped reply", {.kind = FaultKind::Drop, .device = 5}, 0, nullptr},
        {"device stopped answering", {.kind = FaultKind::Mute, .device = 5}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FaultId fault = sim_->addFault(c.rule);
        // A case with no bytes on the line is checked with the default witness, device 1.
        if (c.bytesOnLine == 0) {
            expectSilence(readTemperatureRequest(5));
        } else {
            c.check(exchange(readTemperatureRequest(5), c.bytesOnLine));
            // Aimed at device 5 only.
            EXPECT_EQ(exchange(readTemperatureRequest(1), 7), probeReply(1));
        }
        // Removed before the next case so that faults never stack.
        sim_->removeFault(fault);
    }
}

TEST_F(SimulatorOverPty, BaudRateDecidesWhoHears) {
    ASSERT_TRUE(client_->setSpeed(B19200));
    // Waiting until the request is handled keeps it from being heard after the client is back at
    // 9600.
    sendAndWaitHandled(readTemperatureRequest(1));  // no device runs at 19200
    ASSERT_TRUE(client_->setSpeed(B9600));
    EXPECT_EQ(exchange(readTemperatureRequest(1), 7), probeReply(1));

    // Device 1 moves to 19200; its reply still comes at 9600.
    const Frame confirm = exchange(writeLineRequest(1, 0, 4), 8);
    ASSERT_TRUE(parseWriteReply(confirm));
    EXPECT_EQ(parseWriteReply(confirm)->address, 1);
    ASSERT_TRUE(waitFor([&] { return sim_->device(1)->baudRate() == 19200; }));
    // Device 1 now runs at 19200, so a 9600 probe of it goes unanswered, and device 5 serves as
    // the witness.
    expectSilence(readTemperatureRequest(1), 5);

    ASSERT_TRUE(client_->setSpeed(B19200));
    EXPECT_EQ(exchange(readTemperatureRequest(1), 7), probeReply(1));
    // Device 5 runs at 9600 and must not hear a request sent at 19200. The probe of device 1 that
    // follows shows no stray bytes.
    sendAndWaitHandled(readTemperatureRequest(5));  // device 5 stayed at 9600
    EXPECT_EQ(exchange(readTemperatureRequest(1), 7), probeReply(1));
}

TEST_F(SimulatorOverPty, NewAddressTakesEffectAfterTheReply) {
    const Frame confirm = exchange(changeAddressRequest(5, 17), 8);
    ASSERT_TRUE(parseWriteReply(confirm));
    // The confirmation comes from address 5, and address 17 appears only after it has been sent.
    EXPECT_EQ(parseWriteReply(confirm)->address, 5);  // from the old address
    ASSERT_TRUE(waitFor([&] { return sim_->device(17).has_value(); }));
    EXPECT_FALSE(sim_->device(5));
    expectSilence(readTemperatureRequest(5));
    const Frame moved = exchange(readTemperatureRequest(17), 7);
    ASSERT_TRUE(parseReadReply(moved));
    EXPECT_EQ(parseReadReply(moved)->address, 17);
}

TEST_F(SimulatorOverPty, ServiceFrameRepliesCollideOnTheLine) {
    const std::vector<Frame> replies = {processValueReply(1), processValueReply(5),
                                        processValueReply(9)};
    const Frame garbled = collide(replies);
    for (const Frame& reply : replies) {
        // The garbled frame must differ from each single reply, so one device answering alone
        // cannot pass this check.
        ASSERT_NE(garbled, reply);
    }
    EXPECT_EQ(exchange(processValueRequest(), garbled.size()), garbled);

    // With the others gone quiet, the one device left answers cleanly.
    sim_->addFault({.kind = FaultKind::Mute, .device = 1});
    sim_->addFault({.kind = FaultKind::Mute, .device = 9});
    EXPECT_EQ(exchange(processValueRequest(), 8), processValueReply(5));
}

TEST_F(SimulatorOverPty, ClientCanCloseAndReopenTheLine) {
    for (int round = 0; round < 3; ++round) {
        // Each round replaces the client and must still get a full reply from device 9 on the new
        // descriptor.
        client_ = std::make_unique<PtyClient>(sim_->devicePath());
        ASSERT_TRUE(client_->isOpen());
        EXPECT_EQ(exchange(readTemperatureRequest(9), 7), probeReply(9));
    }
}

TEST_F(SimulatorOverPty, VanishedLineHangsUpTheClient) {
    const std::string path = sim_->devicePath();
    // After the line vanishes, the client sees a hang-up within five seconds and the device path
    // no longer exists.
    sim_->vanishLine();
    EXPECT_FALSE(sim_->serving());
    pollfd ready{client_->fd(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    EXPECT_NE(ready.revents & POLLHUP, 0);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(SimulatorOverPty, StopEndsDuringAVeryLongGap) {
    // Were stop() to wait for the gap, the test would hit its time-out.
    sim_->addFault({.kind = FaultKind::Split, .device = 1, .gap = std::chrono::minutes(30)});
    ASSERT_TRUE(client_->send(readTemperatureRequest(1)));
    // The first byte has arrived, so the simulator is known to be inside the 30-minute gap when
    // stop() is called.
    ASSERT_EQ(client_->receive(1).size(), 1U);
    sim_->stop();
    EXPECT_FALSE(sim_->serving());
}

TEST(SimulatorPacing, ReplyTakesAtLeastItsLineTime) {
    std::string error;
    auto sim =
        Simulator::start({.addresses = {1}, .line = {1200, Parity::None}, .pacing = true}, &error);
    ASSERT_NE(sim, nullptr) << error;
    PtyClient client(sim->devicePath(), B1200);
    ASSERT_TRUE(client.isOpen());
    // Registers 11..18: a 21-byte reply. Its last byte leaves no sooner than
    // 20 characters after its first: 20 x 11 bits / 1200 baud = 183.3 ms.
    const auto sent = std::chrono::steady_clock::now();
    // Reading 8 registers gives 16 data bytes. With the 3-byte header and 2-byte CRC the reply is
    // 21 bytes. The clock starts before the send, so the measured time can only exceed the reply's
    // own line time.
    ASSERT_TRUE(client.send(readRequest(1, 11, 8)));
    const Frame reply = client.receive(21);
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_EQ(reply.size(), 21U);
    EXPECT_TRUE(parseReadReply(reply));
    EXPECT_GE(took, characterTime(1200) * 20);
}

TEST(SimulatorStart, RefusesWhatItCannotServe) {
    // Each pair holds options that start must refuse and a text its error must contain: no
    // addresses, address 0 outside 1..247, baud 1234, and a serial path that does not exist.
    const std::vector<std::pair<SimulatorOptions, std::string>> cases = {
        {{.addresses = {}}, "no devices"},
        {{.addresses = {0}}, "1..247"},
        {{.addresses = {1}, .line = {1234, Parity::None}}, "1234"},
        {{.addresses = {1}, .serialDevice = "/nonexistent/ttyUSB9"}, "/nonexistent/ttyUSB9"},
    };
    for (const auto& [options, mention] : cases) {
        std::string error;
        EXPECT_EQ(Simulator::start(options, &error), nullptr) << mention;
        EXPECT_NE(error.find(mention), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace rezuz::sim
