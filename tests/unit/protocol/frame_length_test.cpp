// The length rules: what the first bytes of a frame tell, in each framing
// and direction, under the receive check's rule, the default (any valid
// frame) and the device's (any request a master sends).
#include "frame_length.h"

#include <gtest/gtest.h>

#include "frame_rules.h"
#include "hex.h"

namespace rezuz {
namespace {

using test::hex;
using State = FrameLength::State;

// The service-length check for kDevice passes a frame of up to 32 bytes, so AA 21, which is 33
// bytes, is refused.
bool serviceUpTo32(std::size_t length) {
    return length <= 32;
}
// kAny is the default rule, which admits any valid frame. kDevice admits the requests a master may
// send to a device, including function 4, which kAny refuses.
constexpr LengthRule kAny{};
constexpr LengthRule kDevice{nullptr, serviceUpTo32, true};

struct LengthCase {
    const char* name;
    const char* head;
    Framing framing;
    FrameDirection direction;
    const LengthRule* rule;
    // In every expected value below, the length is 0 unless the state is Known.
    FrameLength expected;
};

class FrameLengthRules : public ::testing::TestWithParam<LengthCase> {};

TEST_P(FrameLengthRules, TellTheLengthFromTheHeader) {
    const LengthCase& c = GetParam();
    // The head holds only the first bytes of a frame. From them frameLength decides whether the
    // length is known, more bytes are needed, the frame ends at silence, or no frame starts there.
    EXPECT_EQ(frameLength(hex(c.head), c.framing, c.direction, *c.rule), c.expected);
}

constexpr auto kModbus = Framing::Modbus;
// A service frame must start with AA, and its second byte is the whole length: AA 08 is 8 bytes
// and AA 04 is 4. AA 03 is shorter than any frame, and a first byte of 05 starts no service frame.
constexpr auto kService = Framing::Service;
// Among the requests, F8 is address 248, past the last one; 83 is a reply function and no request;
// function 43 (2B) carries no length in its head, so it ends at a pause.
constexpr auto kOut = FrameDirection::Request;
constexpr auto kIn = FrameDirection::Reply;
// kReceive is the rule the receive check uses. It admits only the lengths the tool reads, so 05 03
// 08 and AA 06 are no frames under it, while 8 data bytes do make a frame under kAny.
constexpr const LengthRule* kReceive = &framing::kReceiveRule;

// A read reply is 3 header bytes, plus its byte count, plus 2 checksum bytes: 02 gives 7 and 08
// gives 13. FC would give 257, past the 256-byte Modbus frame. A write request has 7 header bytes
// before its data, so 06 gives 15, and function 15 with 02 gives 11. Exception replies are 5
// bytes; write replies and read requests are 8. Device 170, that is 0xAA, read as Modbus gives 7.
INSTANTIATE_TEST_SUITE_P(
    Headers, FrameLengthRules,
    ::testing::Values(
        LengthCase{"read_reply_from_its_byte_count",
                   "05 03 02",
                   kModbus,
                   kIn,
                   kReceive,
                   {State::Known, 7}},
        LengthCase{"read_reply_needs_its_byte_count",
                   "05 03",
                   kModbus,
                   kIn,
                   kReceive,
                   {State::NeedMore, 0}},
        LengthCase{"eight_data_bytes_are_no_frame_the_tool_reads",
                   "05 03 08",
                   kModbus,
                   kIn,
                   kReceive,
                   {State::NoFrame, 0}},
        LengthCase{"eight_data_bytes_are_a_valid_frame",
                   "05 03 08",
                   kModbus,
                   kIn,
                   &kAny,
                   {State::Known, 13}},
        LengthCase{"byte_count_beyond_a_modbus_frame",
                   "05 03 FC",
                   kModbus,
                   kIn,
                   &kAny,
                   {State::NoFrame, 0}},
        LengthCase{"write_reply", "05 10", kModbus, kIn, kReceive, {State::Known, 8}},
        LengthCase{"refused_write", "05 90", kModbus, kIn, kReceive, {State::Known, 5}},
        LengthCase{"refused_read", "05 83", kModbus, kIn, kReceive, {State::Known, 5}},
        LengthCase{"foreign_function_reply", "05 04 02", kModbus, kIn, &kAny, {State::NoFrame, 0}},
        LengthCase{"device_170_reply_read_as_modbus",
                   "AA 03 02",
                   kModbus,
                   kIn,
                   kReceive,
                   {State::Known, 7}},
        LengthCase{"device_170_reply_is_no_service_frame",
                   "AA 03 02",
                   kService,
                   kIn,
                   kReceive,
                   {State::NoFrame, 0}},
        LengthCase{"float_service_reply", "AA 08", kService, kIn, kReceive, {State::Known, 8}},
        LengthCase{"service_needs_its_length", "AA", kService, kIn, kReceive, {State::NeedMore, 0}},
        LengthCase{"service_length_the_tool_never_reads",
                   "AA 06",
                   kService,
                   kIn,
                   kReceive,
                   {State::NoFrame, 0}},
        LengthCase{
            "service_shorter_than_any_frame", "AA 03", kService, kIn, &kAny, {State::NoFrame, 0}},
        LengthCase{"service_frame_needs_its_delimiter",
                   "05 08",
                   kService,
                   kIn,
                   &kAny,
                   {State::NoFrame, 0}},
        LengthCase{"read_request", "05 03", kModbus, kOut, &kAny, {State::Known, 8}},
        LengthCase{"write_request_waits_for_its_byte_count",
                   "05 10 00 01 00 03",
                   kModbus,
                   kOut,
                   &kAny,
                   {State::NeedMore, 0}},
        LengthCase{"write_request_from_its_byte_count",
                   "05 10 00 01 00 03 06",
                   kModbus,
                   kOut,
                   &kAny,
                   {State::Known, 15}},
        LengthCase{
            "request_beyond_the_last_address", "F8 03", kModbus, kOut, &kAny, {State::NoFrame, 0}},
        LengthCase{
            "reply_function_is_no_request", "05 83", kModbus, kOut, &kDevice, {State::NoFrame, 0}},
        LengthCase{
            "function_4_only_for_a_device", "05 04", kModbus, kOut, &kAny, {State::NoFrame, 0}},
        LengthCase{
            "function_4_heard_by_a_device", "05 04", kModbus, kOut, &kDevice, {State::Known, 8}},
        LengthCase{"function_15_counts_its_bytes",
                   "05 0F 00 00 00 10 02",
                   kModbus,
                   kOut,
                   &kDevice,
                   {State::Known, 11}},
        LengthCase{"function_43_ends_at_a_pause",
                   "05 2B 0E",
                   kModbus,
                   kOut,
                   &kDevice,
                   {State::UntilSilence, 0}},
        LengthCase{"service_request_the_device_hears",
                   "AA 04",
                   kService,
                   kOut,
                   &kDevice,
                   {State::Known, 4}},
        LengthCase{"service_request_too_long_for_a_device",
                   "AA 21",
                   kService,
                   kOut,
                   &kDevice,
                   {State::NoFrame, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExpectedReplyCase {
    const char* name;
    const char* request;
    std::size_t replyLength;
};

class ExpectedReply : public ::testing::TestWithParam<ExpectedReplyCase> {};

// expectedReplyLength gives the size a reply to the request should have. Three registers read give
// 3+6+2=11, a write gives 8, and address 0 gets 0 because no device answers a broadcast. Service
// reads get their service reply, 9 for settings and 8 for the value. The offset write gets an
// 8-byte Modbus write reply, and device 170's read gets 7.
TEST_P(ExpectedReply, FollowsFromTheRequest) {
    EXPECT_EQ(expectedReplyLength(hex(GetParam().request)), GetParam().replyLength);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ExpectedReply,
    ::testing::Values(ExpectedReplyCase{"line_read_of_three_registers", "05 03 00 01 00 03 55 8F",
                                        11},
                      ExpectedReplyCase{"lock_write", "01 10 00 04 00 01 02 00 00 A7 D4", 8},
                      ExpectedReplyCase{"broadcast_write", "00 10 00 02 00 01 02 00 05 6A 21", 0},
                      ExpectedReplyCase{"settings_read", "AA 04 08 AA", 9},
                      ExpectedReplyCase{"process_value_read", "AA 04 0D AA", 8},
                      ExpectedReplyCase{"offset_write_acknowledged", "AA 06 0C FE FF AA", 8},
                      ExpectedReplyCase{"device_170_read", "AA 03 00 00 00 01 9D D1", 7}),
    [](const auto& info) { return std::string(info.param.name); });

// Modbus frames are checked by their checksum, service frames by their closing AA and by the
// length byte matching the size; the last case claims 09 for 8 bytes.
TEST(FrameIntact, ChecksTheChecksumOrTheClosingDelimiter) {
    EXPECT_TRUE(frameIntact(hex("01 03 02 00 E9 79 CA"), Framing::Modbus));
    EXPECT_FALSE(frameIntact(hex("01 03 02 00 E9 79 CB"), Framing::Modbus));
    EXPECT_TRUE(frameIntact(hex("AA 08 0D 33 33 BB 41 AA"), Framing::Service));
    EXPECT_FALSE(frameIntact(hex("AA 08 0D 33 33 BB 41 AB"), Framing::Service));
    EXPECT_FALSE(frameIntact(hex("AA 09 0D 33 33 BB 41 AA"), Framing::Service));
}

}  // namespace
}  // namespace rezuz
