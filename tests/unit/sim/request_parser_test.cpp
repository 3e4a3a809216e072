/*
 * Tests RequestParser, which takes timestamped line bytes through feed and returns the complete
 * requests it finds. endIfSilent settles whatever is still held once the silence interval has
 * passed. A parameterised suite crosses every request the tool sends with several deliveries, some
 * of them behind leading junk, and demands exactly one matching request and nothing held. Further
 * tests cover several frames in one chunk, a frame whose length only silence ends, a frame broken
 * by silence, inputs that must give nothing, and the cap on held bytes.
 */
#include "request_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace rezuz::sim {
namespace {

using Clock = RequestParser::Clock;
using namespace std::chrono_literals;

// 3.5 characters at 9600 baud, rounded up.
constexpr Clock::duration kSilence = 4100us;

// Each request alternative exposes its bytes as frame, so one generic lambda reads it whichever
// alternative the variant holds.
Frame framed(const Request& request) {
    return std::visit([](const auto& r) { return r.frame; }, request);
}

bool isService(const Request& request) {
    return std::holds_alternative<ServiceRequest>(request);
}

// One row of the request table; service marks frames that must come back as a ServiceRequest
// rather than a Modbus request.
struct ToolFrame {
    std::string name;
    Frame frame;
    bool service;
};

// readSettingsRequest, writeSettingsRequest, processValueRequest, writeOffsetRequest and
// coldJunctionStatusRequest take no address and are expected as service requests. Every other
// builder here yields a Modbus request.
std::vector<ToolFrame> toolFrames() {
    return {
        {"ReadLine", readLineRequest(1), false},
        {"WriteLine", writeLineRequest(1, 2, 6), false},
        {"ChangeAddress", changeAddressRequest(1, 17), false},
        {"Probe", readTemperatureRequest(247), false},
        {"ReadSettings", readSettingsRequest(), true},
        {"WriteSettings", writeSettingsRequest(8, static_cast<std::uint16_t>(-50), 150), true},
        {"ProcessValue", processValueRequest(), true},
        {"WriteOffset", writeOffsetRequest(0xFFFE), true},
        {"AdcSpan", adcPointRequest(1, 50000), false},
        {"CorrectColdJunction", correctColdJunctionRequest(170, 21.5F), false},
        {"Unlock", unlockRequest(1, kDefaultUnlockCode), false},
        {"ColdJunctionStatus", coldJunctionStatusRequest(), true},
    };
}

// Ways the same request can reach the device.
struct Delivery {
    // Used as the second half of each parameterised test name.
    std::string name;
    Frame before;  // bytes on the line in front of the request
    // When set, the line is fed one byte per call, one millisecond apart, instead of as a single
    // chunk.
    bool byteByByte;
};

// The parser must drop each prefix without losing the request behind it. Some prefixes are fed
// byte by byte and some as one chunk, so both ways of resynchronising are exercised.
std::vector<Delivery> deliveries() {
    return {
        {"Whole", {}, false},
        {"ByteByByte", {}, true},
        {"AfterNoise", {0xFF, 0x00, 0x13, 0xF8}, true},
        {"AfterLoneDelimiter", {0xAA}, false},
        {"AfterTruncatedRead", {0x01, 0x03, 0x00, 0x00, 0x00}, true},
        {"AfterBadChecksum", {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0B}, false},
        {"AfterAbsurdServiceLength", {0xAA, 0xFF, 0x08, 0xAA}, false},
    };
}

// Returns every request the parser gives while the prefix and then the frame go in. In byte-wise
// mode byte i is stamped at start plus i ms. A 1 ms step stays under the 4.1 ms silence, so no gap
// between bytes ends a frame early.
std::vector<Request> deliver(RequestParser& parser, const Delivery& delivery, const Frame& frame) {
    Frame line = delivery.before;
    line.insert(line.end(), frame.begin(), frame.end());
    const Clock::time_point start{};
    if (!delivery.byteByByte) {
        return parser.feed(line, start);
    }
    std::vector<Request> requests;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Bytes(line) views the whole line, and subspan(i, 1) hands the parser one byte at a time.
        for (Request& request : parser.feed(Bytes(line).subspan(i, 1), start + i * 1ms)) {
            requests.push_back(std::move(request));
        }
    }
    return requests;
}

class EveryDelivery : public ::testing::TestWithParam<std::tuple<ToolFrame, Delivery>> {};

TEST_P(EveryDelivery, YieldsExactlyTheRequest) {
    const auto& [tool, delivery] = GetParam();
    RequestParser parser(kSilence);
    std::vector<Request> requests = deliver(parser, delivery, tool.frame);
    // Whatever was still held ends at the next silence; it must not be a
    // request of its own.
    const Clock::time_point later = Clock::time_point{} + 10s;
    // Ten seconds is far past any silence deadline, so the parser has to settle every byte of the
    // prefix that it still holds.
    for (Request& request : parser.endIfSilent(later)) {
        requests.push_back(std::move(request));
    }
    // Exactly one request: a prefix may neither produce a request of its own nor eat into the real
    // one. The returned bytes and kind must also match the tool's frame.
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(framed(requests[0]), tool.frame);
    EXPECT_EQ(isService(requests[0]), tool.service);
    EXPECT_EQ(parser.heldBytes(), 0U);
}

// The name generator joins the two row names, giving test names such as ReadLine_AfterNoise.
INSTANTIATE_TEST_SUITE_P(ToolRequests, EveryDelivery,
                         ::testing::Combine(::testing::ValuesIn(toolFrames()),
                                            ::testing::ValuesIn(deliveries())),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" +
                                    std::get<1>(info.param).name;
                         });

// Three frames of different kinds sit back to back in one feed with no silence between them. Each
// must be recognised where it ends and come out in order.
TEST(RequestParser, BackToBackRequestsInOneChunkAllCome) {
    RequestParser parser(kSilence);
    Frame line = readTemperatureRequest(1);
    const Frame service = processValueRequest();
    const Frame write = lockRequest(9);
    line.insert(line.end(), service.begin(), service.end());
    line.insert(line.end(), write.begin(), write.end());
    const std::vector<Request> requests = parser.feed(line, Clock::time_point{});
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(framed(requests[0]), readTemperatureRequest(1));
    EXPECT_EQ(framed(requests[1]), service);
    EXPECT_EQ(framed(requests[2]), write);
}

// The parser cannot work out this frame's length from its bytes, so feed keeps it held. At half
// the silence it is still held. silenceDeadline reports start plus kSilence, and endIfSilent at
// exactly that instant releases it, so a deadline counts as reached once it is equal.
TEST(RequestParser, FunctionOfUnknownLengthEndsOnlyAtSilence) {
    RequestParser parser(kSilence);
    Frame frame{0x05, 0x2B, 0x0E, 0x01, 0x00};  // read device identification
    appendCrc(frame);
    const Clock::time_point start{};
    EXPECT_TRUE(parser.feed(frame, start).empty());
    EXPECT_TRUE(parser.endIfSilent(start + kSilence / 2).empty());
    ASSERT_EQ(parser.silenceDeadline(), start + kSilence);
    const std::vector<Request> requests = parser.endIfSilent(start + kSilence);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(framed(requests[0]), frame);
}

// The first four bytes arrive at start. The tail arrives 50 ms later, far past the 4.1 ms silence,
// so the partial frame is abandoned and the tail alone must not form a request. The full frame fed
// at 200 ms then parses normally, which shows the parser recovered.
TEST(RequestParser, RequestBrokenBySilenceIsDroppedAndTheNextOneComes) {
    RequestParser parser(kSilence);
    const Frame frame = readLineRequest(5);
    const Clock::time_point start{};
    EXPECT_TRUE(parser.feed(Bytes(frame).first(4), start).empty());
    // The tail arrives after the request has been ended by silence.
    EXPECT_TRUE(parser.feed(Bytes(frame).subspan(4), start + 50ms).empty());
    EXPECT_TRUE(parser.endIfSilent(start + 100ms).empty());
    EXPECT_EQ(parser.heldBytes(), 0U);
    const std::vector<Request> requests = parser.feed(frame, start + 200ms);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(framed(requests[0]), frame);
}

// Frames that must give nothing at all, even once the line falls silent.
TEST(RequestParser, BadInputGivesNothing) {
    // Each case goes to a fresh parser and is then given one silent second. Neither the immediate
    // result nor the one ended by silence may hold a request, and no bytes may stay held.
    const std::vector<std::pair<std::string, Frame>> cases = {
        {"wrong checksum", {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x0A, 0x84}},
        {"address above 247", {0xF8, 0x03, 0x00, 0x00, 0x00, 0x01, 0x90, 0x6F}},
        {"service length below 4", {0xAA, 0x03, 0xAA}},
        {"service length beyond any command", {0xAA, 0x40, 0x08, 0xAA}},
        {"service frame without closing byte", {0xAA, 0x04, 0x08, 0x00}},
        {"write announcing more bytes than come", {0x01, 0x10, 0x00, 0x01, 0x00, 0x03, 0xF0, 0x00}},
        {"lone bytes", {0x00}},
        {"write cut off before its byte count", {0x01, 0x10, 0x00, 0x00, 0x00, 0x1D}},
    };
    for (const auto& [name, bytes] : cases) {
        RequestParser parser(kSilence);
        std::vector<Request> requests = parser.feed(bytes, Clock::time_point{});
        const std::vector<Request> ended = parser.endIfSilent(Clock::time_point{} + 1s);
        EXPECT_TRUE(requests.empty() && ended.empty()) << name;
        EXPECT_EQ(parser.heldBytes(), 0U) << name;
    }
}

// The same byte is fed one at a time, all at the same instant, so silence never ends it. The held
// count must still stay at or below kMaxModbusLength after every byte, which bounds the memory
// used on a line that never pauses.
TEST(RequestParser, EndlessGarbageIsNotHeldBeyondOneFrame) {
    RequestParser parser(kSilence);
    // An unknown function keeps waiting for silence, but never beyond the
    // largest Modbus frame.
    const Frame garbage(1000, 0x41);
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        parser.feed(Bytes(garbage).subspan(i, 1), Clock::time_point{});
        ASSERT_LE(parser.heldBytes(), RequestParser::kMaxModbusLength);
    }
}

}  // namespace
}  // namespace rezuz::sim
