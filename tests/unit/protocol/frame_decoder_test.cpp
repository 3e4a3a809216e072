// A frame in words: every request and reply layout, both directions, and
// the damaged frames a trace must still show for what they are.
#include "frame_decoder.h"

#include <gtest/gtest.h>

#include "hex.h"

namespace rezuz {
namespace {

using test::hex;

struct DecodeCase {
    const char* name;
    const char* bytes;
    FrameDirection direction;
    const char* words;
};

class DescribeFrame : public ::testing::TestWithParam<DecodeCase> {};

// describeFrame turns bytes plus their direction into one line of text, and the expected string is
// compared whole.
TEST_P(DescribeFrame, SaysWhatTheFrameCarries) {
    EXPECT_EQ(describeFrame(hex(GetParam().bytes), GetParam().direction), GetParam().words);
}

constexpr auto kOut = FrameDirection::Request;
constexpr auto kIn = FrameDirection::Reply;

// 0x90 and 0x83 are functions 0x10 and 0x03 with the high bit set, the Modbus exception replies. A
// wrong checksum still decodes in full and only gains a suffix. Service frames start and end with
// AA and carry their total length in the second byte, so the 11 collided bytes, whose length byte
// is 01, are no frame. Empty input reads "nothing".
INSTANTIATE_TEST_SUITE_P(
    Frames, DescribeFrame,
    ::testing::Values(
        DecodeCase{"probe", "01 03 00 00 00 01 84 0A", kOut,
                   "device 1: read 1 register from 0 (measured value)"},
        DecodeCase{"line_read", "05 03 00 01 00 03 55 8F", kOut,
                   "device 5: read 3 registers from 1 (parity, address, baud rate)"},
        DecodeCase{"lock", "01 10 00 04 00 01 02 00 00 A7 D4", kOut,
                   "device 1: write 1 register from 4 (configuration lock) = 0 (lock)"},
        DecodeCase{"excitation_calibration", "01 10 00 0D 00 02 04 42 C8 00 00 A7 B0", kOut,
                   "device 1: write 2 registers from 13 (excitation) = 100.0000"},
        DecodeCase{"probe_reply", "01 03 02 00 E9 79 CA", kIn,
                   "device 1: 2 data bytes: 233 (0x00E9), as tenths 23.3"},
        DecodeCase{"write_reply", "01 10 00 01 00 03 D1 C8", kIn,
                   "device 1: wrote 3 registers from 1 (parity, address, baud rate)"},
        DecodeCase{"refused_write", "01 90 01 8D C0", kIn,
                   "device 1: write refused, code 1: configuration locked: unlock first"},
        DecodeCase{"refused_read", "01 83 02 C0 F1", kIn,
                   "device 1: read refused, code 2: no such register"},
        DecodeCase{"checksum_wrong", "01 03 02 00 E9 79 CB", kIn,
                   "device 1: 2 data bytes: 233 (0x00E9), as tenths 23.3 [checksum wrong]"},
        DecodeCase{"settings_read", "AA 04 08 AA", kOut, "service: read measurement settings"},
        DecodeCase{"settings_write", "AA 09 01 08 CE FF 96 00 AA", kOut,
                   "service: write measurement settings Pt100 -50..150"},
        DecodeCase{"offset_write", "AA 06 0C FE FF AA", kOut, "service: write input offset -0.2"},
        DecodeCase{"settings_reply", "AA 09 01 00 00 00 14 05 AA", kIn,
                   "service reply: measurement settings TC_K 0..1300"},
        DecodeCase{"process_value", "AA 08 0D 00 00 C8 41 AA", kIn,
                   "service reply: process value 25.0000"},
        DecodeCase{"collided_replies", "AA 01 08 00 00 00 00 00 00 50 90", kIn,
                   "11 bytes that are no frame (a damaged service frame or noise)"},
        DecodeCase{"too_short", "01 03", kIn, "2 bytes, too short for a frame"},
        DecodeCase{"nothing", "", kIn, "nothing"}),
    [](const auto& info) { return std::string(info.param.name); });

struct AnsweredCase {
    const char* name;
    const char* request;
    const char* reply;
    const char* words;
};

class DescribeAnsweredReply : public ::testing::TestWithParam<AnsweredCase> {};

// With the request given, a reply is read as that request asked. A Modbus write reply answering a
// service write becomes an acknowledgment of that write, while one answering a Modbus lock write
// stays a register write.
TEST_P(DescribeAnsweredReply, ReadsTheReplyAsTheRequestAsked) {
    const AnsweredCase& c = GetParam();
    EXPECT_EQ(describeFrame(hex(c.reply), kIn, hex(c.request)), c.words);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, DescribeAnsweredReply,
    ::testing::Values(
        AnsweredCase{"offset_write_acknowledged", "AA 06 0C FE FF AA", "01 10 00 04 00 01 40 08",
                     "device 1: acknowledged the input offset write"},
        AnsweredCase{"settings_write_acknowledged", "AA 09 01 08 CE FF 96 00 AA",
                     "01 10 00 03 00 04 31 CA",
                     "device 1: acknowledged the measurement settings write"},
        AnsweredCase{"lock_write_stays_a_register_write", "01 10 00 04 00 01 02 00 00 A7 D4",
                     "01 10 00 04 00 01 40 08",
                     "device 1: wrote 1 register from 4 (configuration lock)"},
        // Device 170 is 0xAA: its reply to a read looks like the start of a
        // service frame but answers a Modbus request.
        AnsweredCase{"device_170_reply", "AA 03 00 00 00 01 9D D1", "AA 03 02 00 E9 5C 12",
                     "device 170: 2 data bytes: 233 (0x00E9), as tenths 23.3"}),
    [](const auto& info) { return std::string(info.param.name); });

// describeReceived splits a received stream at the frame lengths read from the headers: 7 bytes
// for the read reply, then 8 for the write reply.
TEST(DescribeReceived, TwoFramesBackToBackAreTwoFrames) {
    const auto lines =
        describeReceived(hex("01 03 02 00 E9 79 CA 05 10 00 02 00 01 A1 8D"));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "device 1: 2 data bytes: 233 (0x00E9), as tenths 23.3",
                         "device 5: wrote 1 register from 2 (address)"}));
}

// The two bytes before the first frame found become a line of their own, and decoding resumes at
// the frame at offset 2.
TEST(DescribeReceived, NoiseInFrontIsAScrapOfItsOwn) {
    const auto lines = describeReceived(hex("FF 00 01 03 02 00 E9 79 CA"));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "2 bytes, too short for a frame",
                         "device 1: 2 data bytes: 233 (0x00E9), as tenths 23.3"}));
}

}  // namespace
}  // namespace rezuz
