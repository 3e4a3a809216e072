// The synchronous master: where a reply ends and whether it fits its
// request (a table of byte strings), then whole transactions against the
// simulator on a pseudo-terminal, with its faults.
#include "master.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "frame_parser.h"
#include "hex.h"
#include "simulator.h"

namespace rezuz::ctl {
namespace {

using test::hex;

// received is hex text turned into bytes by hex(); offset, length and exception are checked only
// when found is true, so not-found rows leave them at their defaults.
struct MatchCase {
    const char* name;
    Frame request;
    const char* received;
    bool found;
    std::size_t offset = 0;
    std::size_t length = 0;
    bool exception = false;
};

class FindReply : public ::testing::TestWithParam<MatchCase> {};

// findReply scans the received bytes for a whole frame that fits the request and reports where it
// starts, how long it is and whether it is a refusal.
TEST_P(FindReply, FindsTheFrameThatFitsTheRequest) {
    const MatchCase& c = GetParam();
    const Frame received = hex(c.received);
    const auto match = findReply(c.request, received);
    ASSERT_EQ(match.has_value(), c.found);
    if (c.found) {
        EXPECT_EQ(match->offset, c.offset);
        EXPECT_EQ(match->length, c.length);
        EXPECT_EQ(match->exception, c.exception);
    }
}

// A read reply is 7 bytes here (address, function, byte count 2, two data bytes, two CRC bytes), a
// refusal 5 (address, function with 0x80 set, code, CRC) and a write reply 8. In
// noise_before_reply the three bytes FF 03 01 come first, so the reply is found at offset 3 with
// length 7. A single CRC byte changed, another address, or a byte count that readLineRequest does
// not expect each leave no match.
INSTANTIATE_TEST_SUITE_P(
    Replies, FindReply,
    ::testing::Values(
        MatchCase{"read_reply", readTemperatureRequest(1), "01 03 02 00 E9 79 CA", true, 0, 7},
        MatchCase{"read_reply_cut", readTemperatureRequest(1), "01 03 02 00 E9 79", false},
        MatchCase{"noise_before_reply", readTemperatureRequest(1), "FF 03 01 01 03 02 00 E9 79 CA",
                  true, 3, 7},
        MatchCase{"other_address", readTemperatureRequest(2), "01 03 02 00 E9 79 CA", false},
        MatchCase{"wrong_byte_count", readLineRequest(1), "01 03 02 00 E9 79 CA", false},
        MatchCase{"checksum_wrong", readTemperatureRequest(1), "01 03 02 00 E9 79 CB", false},
        MatchCase{"refused_write", lockRequest(1), "01 90 02 CD C1", true, 0, 5, true},
        MatchCase{"refused_read", readTemperatureRequest(1), "01 83 02 C0 F1", true, 0, 5, true},
        // A refused write is no answer to a read.
        MatchCase{"exception_of_other_function", readTemperatureRequest(1), "01 90 02 CD C1",
                  false},
        MatchCase{"write_reply", writeLineRequest(1, 0, 3), "01 10 00 01 00 03 D1 C8", true, 0, 8},
        MatchCase{"write_reply_other_count", writeLineRequest(1, 0, 3), "01 10 00 01 00 02 10 08",
                  false},
        MatchCase{"settings_reply", readSettingsRequest(), "AA 09 01 00 00 00 C8 00 AA", true, 0,
                  9},
        MatchCase{"settings_reply_bad_command", readSettingsRequest(), "AA 09 09 00 00 00 C8 00 AA",
                  false},
        MatchCase{"other_status_reply", processValueRequest(), "AA 08 0B 00 00 C8 41 AA", false},
        MatchCase{"status_reply", processValueRequest(), "AA 08 0D 00 00 C8 41 AA", true, 0, 8},
        MatchCase{"service_ack_from_any_address", writeOffsetRequest(2), "07 10 00 04 00 01 40 6E",
                  true, 0, 8},
        MatchCase{"service_refused", writeSettingsRequest(8, 0, 100), "01 90 01 8D C0", true, 0, 5,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// isWholeServiceFrame classifies the request sent, not the reply, so a reply opening with 0xAA is
// read as Modbus when the request went to device 170.
TEST(FindReply, TheRequestSentTellsAModbusReplyFromDevice170FromAServiceFrame) {
    // 0xAA opens both a service frame and everything device 170 sends.
    for (const Frame& request : {readTemperatureRequest(170), readLineRequest(170),
                                 writeLineRequest(170, 0, 3), unlockRequest(170, 0xC4D9)}) {
        EXPECT_FALSE(isWholeServiceFrame(request)) << test::toHex(request);
    }
    for (const Frame& request :
         {readSettingsRequest(), writeSettingsRequest(8, 0, 100), processValueRequest(),
          writeOffsetRequest(5), coldJunctionStatusRequest()}) {
        EXPECT_TRUE(isWholeServiceFrame(request)) << test::toHex(request);
    }
    // Byte count 2 with two data bytes plus the appended CRC makes the expected 7-byte read reply.
    Frame reply = {0xAA, function::kReadHolding, 2, 0x00, 0xD7};
    appendCrc(reply);
    const auto match = findReply(readTemperatureRequest(170), reply);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->length, 7U);
    EXPECT_FALSE(match->exception);
}

// The refusal carries address 1 and function 0x83 with code 1, yet both service requests take it
// as an exception reply rather than as noise.
TEST(FindReply, ARefusedServiceReadIsAnExceptionNotGarbage) {
    Frame refusal = {0x01, function::kReadHolding | 0x80, 0x01};
    appendCrc(refusal);
    for (const Frame& request : {readSettingsRequest(), processValueRequest()}) {
        const auto match = findReply(request, refusal);
        ASSERT_TRUE(match) << test::toHex(request);
        EXPECT_TRUE(match->exception);
    }
}

// NullLine never answers, so only the computed waits are tested, not a transaction.
TEST(ReplyTimeout, FollowsTheBaudRateUnlessGiven) {
    struct NullLine : SerialLine {
        bool configure(const LineSetting&, std::string&) override { return true; }
        void flushInput() override {}
        bool write(Bytes) override { return true; }
        ReadResult read(Frame&, Clock::time_point) override { return ReadResult::TimedOut; }
    } line;
    Master slow(line, {.setting = {1200, Parity::None}});
    Master fast(line, {.setting = {115200, Parity::None}});
    const Frame probe = readTemperatureRequest(1);
    // 15 characters of 9.17 ms at 1200 baud, plus the gap and the allowance.
    EXPECT_GT(slow.timeoutFor(probe), std::chrono::milliseconds(137 + 32 + 50));
    // At 115200 baud a character of 11 bits takes about 0.095 ms, so 15 of them add only about 1.4
    // ms and the bound is set mostly by the fixed parts.
    EXPECT_LT(fast.timeoutFor(probe), std::chrono::milliseconds(60));
    Master given(line, {.setting = {1200, Parity::None}, .timeout = std::chrono::milliseconds(7)});
    // A timeout given in the options replaces both the whole wait and the wait for a first byte,
    // whatever the baud rate.
    EXPECT_EQ(given.timeoutFor(probe), std::chrono::milliseconds(7));
    EXPECT_EQ(given.responseTimeoutFor(probe), std::chrono::milliseconds(7));
    // Silence is known once the request, one character and the allowance
    // have passed without a first byte: 9 characters of 1.146 ms plus 15 ms
    // at 9600 baud, where the whole wait is 15 characters, the gap and 15 ms.
    Master scan(line, {.setting = {9600, Parity::None}, .allowance = kProbeAllowance});
    // 9 × 1145 µs = 10305 µs plus 15000 µs gives 25305 µs; the exact equality requires the master
    // to count a character at 9600 baud as 1145 µs.
    EXPECT_EQ(scan.responseTimeoutFor(probe), std::chrono::microseconds(9 * 1145 + 15000));
    // 15 × 1145 + 4000 + 15000 = 36175 µs, where 4000 µs stands for the gap.
    EXPECT_GT(scan.timeoutFor(probe), std::chrono::microseconds(15 * 1145 + 4000 + 15000));
}

class MasterOnSimulator : public ::testing::Test {
  protected:
    // Order matters: the simulator must exist before its pseudo-terminal can be opened, and the
    // master is built only once line_ is open, then configured before any transaction.
    void start(sim::SimulatorOptions options = {}) {
        std::string error;
        sim_ = sim::Simulator::start(std::move(options), &error);
        ASSERT_TRUE(sim_) << error;
        ASSERT_TRUE(line_.open(sim_->devicePath(), error)) << error;
        master_.emplace(line_, MasterOptions{});
        ASSERT_TRUE(master_->configure(error)) << error;
        // Each frame the master sends or receives is copied with its direction, so tests can
        // compare exactly what crossed the line.
        master_->setTrace([this](FrameDirection d, Bytes b) {
            trace_.push_back({d, Frame(b.begin(), b.end())});
        });
    }

    std::unique_ptr<sim::Simulator> sim_;
    PortSerialLine line_;
    // Optional so the Master can be built in start(), after line_ has been opened.
    std::optional<Master> master_;
    std::vector<std::pair<FrameDirection, Frame>> trace_;
};

TEST_F(MasterOnSimulator, ReadsAReplyAndTracesBothFrames) {
    start({.addresses = {1, 5}});
    // Devices 1 and 5 share the line; only 5 should answer.
    const Transaction t = master_->transact(readLineRequest(5));
    ASSERT_EQ(t.outcome, Outcome::Reply) << t.problem();
    EXPECT_EQ(t.attempts, 1);
    const auto reply = parseReadReply(t.reply);
    ASSERT_TRUE(reply);
    // Register index 1 of this read holds the device address, so it reads back 5.
    EXPECT_EQ(reply->u16(1), 5);  // the address register
    // One request and one reply: a single attempt traces exactly two frames.
    ASSERT_EQ(trace_.size(), 2U);
    EXPECT_EQ(trace_[0].first, FrameDirection::Request);
    EXPECT_EQ(trace_[0].second, readLineRequest(5));
    EXPECT_EQ(trace_[1].second, t.reply);
}

TEST_F(MasterOnSimulator, ExplainsARefusalInTheDevicesTerms) {
    start();  // a device starts locked
    // The write is refused with exception code 1 while the device is locked.
    const Transaction t = master_->transact(writeSettingsRequest(8, 0, 100));
    ASSERT_EQ(t.outcome, Outcome::Exception);
    EXPECT_EQ(t.exceptionCode, 1);
    EXPECT_EQ(t.problem(), "the device refused: configuration locked: unlock first");
    EXPECT_EQ(t.attempts, 1) << "a refusal is an answer, not a reason to repeat";
}

// attempts is the count expected with retries set to 2, that is, at most 3.
struct FaultCase {
    const char* name;
    sim::FaultRule fault;
    Outcome outcome;
    int attempts;
};

class MasterUnderFaults : public MasterOnSimulator,
                          public ::testing::WithParamInterface<FaultCase> {};

// Silence and garbage use all three attempts; noise, a split reply and a refusal are settled on
// the first.
TEST_P(MasterUnderFaults, ClassifiesAndRetries) {
    start({.addresses = {1, 2}});
    sim_->addFault(GetParam().fault);
    // Two retries give up to three attempts in all.
    master_->options().retries = 2;
    const Transaction t = master_->transact(readTemperatureRequest(1));
    EXPECT_EQ(t.outcome, GetParam().outcome) << t.problem();
    EXPECT_EQ(t.attempts, GetParam().attempts);
    // The other device is unharmed and the line is ready for the next request.
    EXPECT_EQ(master_->transact(readTemperatureRequest(2)).outcome, Outcome::Reply);
}

// Twelve noise bytes are skipped as in noise_before_reply; three pieces 10 ms apart are joined
// into one reply inside the wait; exception code 4 is an answer, so no retry.
INSTANTIATE_TEST_SUITE_P(
    Faults, MasterUnderFaults,
    ::testing::Values(
        FaultCase{"mute", {.kind = sim::FaultKind::Mute, .device = 1}, Outcome::Silence, 3},
        FaultCase{"corrupt_checksum",
                  {.kind = sim::FaultKind::CorruptCrc, .device = 1},
                  Outcome::Garbage,
                  3},
        FaultCase{"noise_before_reply",
                  {.kind = sim::FaultKind::Noise, .device = 1, .noiseBytes = 12},
                  Outcome::Reply,
                  1},
        FaultCase{"split_reply",
                  {.kind = sim::FaultKind::Split,
                   .device = 1,
                   .pieces = 3,
                   .gap = std::chrono::milliseconds(10)},
                  Outcome::Reply,
                  1},
        FaultCase{"exception",
                  {.kind = sim::FaultKind::Exception, .device = 1, .exceptionCode = 4},
                  Outcome::Exception,
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MasterOnSimulator, ALostReplyIsAskedForAgain) {
    start();
    // Every other reply is lost: with one retry the request still gets through.
    sim_->addFault({.kind = sim::FaultKind::Drop, .device = 1, .share = 0.5});
    int answered = 0;
    int repeated = 0;
    for (int i = 0; i < 12; ++i) {
        const Transaction t = master_->transact(readTemperatureRequest(1), 3);
        // ok() as a bool adds 0 or 1.
        answered += t.ok();
        repeated += t.attempts > 1;
    }
    EXPECT_EQ(answered, 12);
    EXPECT_GT(repeated, 0);
}

TEST_F(MasterOnSimulator, AReplyAfterItsTimeOutIsThePreviousRequestsLateReply) {
    start({.addresses = {1, 2}});
    // Device 1 answers 45 ms after its request, 35 ms after its time-out,
    // while the master waits for device 2.
    sim_->addFault(
        {.kind = sim::FaultKind::Late, .device = 1, .delay = std::chrono::milliseconds(40)});
    // No retries and a 10 ms wait: the single attempt ends in silence before device 1's reply,
    // delayed by 40 ms, arrives.
    master_->options().retries = 0;
    master_->options().timeout = std::chrono::milliseconds(10);
    EXPECT_EQ(master_->transact(readTemperatureRequest(1)).outcome, Outcome::Silence);
    master_->options().timeout = std::chrono::milliseconds(500);
    // During this longer wait device 1's reply arrives first; it fits the previous request, so it
    // is kept as lateReply instead of making the received bytes garbage.
    const Transaction t = master_->transact(readTemperatureRequest(2));
    EXPECT_EQ(t.outcome, Outcome::Reply) << test::toHex(t.received);
    EXPECT_EQ(t.reply.at(0), 2);
    ASSERT_FALSE(t.lateReply.empty()) << "device 1's reply is not garbage at 2";
    EXPECT_EQ(t.lateReply[0], 1);
    EXPECT_TRUE(parseReadReply(t.lateReply));
}

TEST_F(MasterOnSimulator, AStopEndsTheWaitAndSendsNothingMore) {
    start();
    // With no device named, every device is silent, so only the stop can end the wait.
    sim_->addFault({.kind = sim::FaultKind::Mute});
    std::atomic<bool> stop{false};
    master_->setStop(&stop);
    master_->options().timeout = std::chrono::milliseconds(60000);
    std::thread signal([&] {
        // Sets stop only after the first request has reached the simulator, so the stop lands
        // during the wait, not before the send.
        while (sim_->requestsHandled() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop = true;
    });
    // Without the stop this would wait four minutes: one request, three retries.
    const Transaction t = master_->transact(readTemperatureRequest(1), 3);
    signal.join();
    EXPECT_EQ(t.outcome, Outcome::Interrupted);
    // The wait under way ends and no retry follows.
    EXPECT_EQ(t.attempts, 1);
    // stop stays set, so a later call is interrupted at once; the count below shows nothing more
    // was sent.
    EXPECT_EQ(master_->transact(readTemperatureRequest(1)).outcome, Outcome::Interrupted);
    EXPECT_EQ(sim_->requestsHandled(), 1U);
}

TEST_F(MasterOnSimulator, AVanishedLineIsReportedNotWaitedOn) {
    start();
    sim_->vanishLine();
    const Transaction t = master_->transact(readTemperatureRequest(1));
    // The vanished port is reported as LineGone after one attempt, with no retries and no timeout
    // wait.
    EXPECT_EQ(t.outcome, Outcome::LineGone);
    EXPECT_EQ(t.attempts, 1);
}

}  // namespace
}  // namespace rezuz::ctl
