// A frame in words, in English for traces and in Russian for the traffic
// window: every request and reply layout, both directions, the damaged
// frames a reader must still see for what they are, and replies read as
// the answer to the request they follow.
#include <gtest/gtest.h>

#include "frame_decoder.h"
#include "frame_words.h"
#include "hex.h"

namespace rezuz {
namespace {

using test::hex;

// One table row; name becomes the gtest name suffix through the lambda at the end of each
// instantiation, so it must be unique within its suite and hold only letters, digits and
// underscores.
struct WordsCase {
    const char* name;
    const char* bytes;
    FrameDirection direction;
    const char* words;
};

// Both suites take rows of the same type but check different wordings: describeFrame in English,
// describeFrameRu in Russian.
class DescribeFrame : public ::testing::TestWithParam<WordsCase> {};
class DescribeFrameRu : public ::testing::TestWithParam<WordsCase> {};

TEST_P(DescribeFrame, SaysWhatTheFrameCarries) {
    // The direction is passed through because the wording depends on it: requests are read for
    // what they ask, replies for what they carry.
    EXPECT_EQ(describeFrame(hex(GetParam().bytes), GetParam().direction), GetParam().words);
}

TEST_P(DescribeFrameRu, SaysWhatTheFrameCarries) {
    EXPECT_EQ(describeFrameRu(hex(GetParam().bytes), GetParam().direction), GetParam().words);
}

// Short names keep each table row on one line.
constexpr auto kOut = FrameDirection::Request;
constexpr auto kIn = FrameDirection::Reply;

// Expected words trace the bytes: in probe_reply the data 00 E9 is 233, shown again as tenths
// 23.3; in settings_write the limits CE FF and 96 00 are read least significant byte first as -50
// and 150; in excitation_calibration the four bytes 42 C8 00 00 give 100.0000. checksum_wrong
// keeps the reading and only appends a note, while collided_replies, though it starts with AA, is
// counted as no frame.
INSTANTIATE_TEST_SUITE_P(
    Frames, DescribeFrame,
    ::testing::Values(
        WordsCase{"probe", "01 03 00 00 00 01 84 0A", kOut,
                  "device 1: read 1 register from 0 (measured value)"},
        WordsCase{"line_read", "05 03 00 01 00 03 55 8F", kOut,
                  "device 5: read 3 registers from 1 (parity, address, baud rate)"},
        WordsCase{"lock", "01 10 00 04 00 01 02 00 00 A7 D4", kOut,
                  "device 1: write 1 register from 4 (configuration lock) = 0 (lock)"},
        WordsCase{"excitation_calibration", "01 10 00 0D 00 02 04 42 C8 00 00 A7 B0", kOut,
                  "device 1: write 2 registers from 13 (excitation) = 100.0000"},
        WordsCase{"probe_reply", "01 03 02 00 E9 79 CA", kIn,
                  "device 1: 2 data bytes: 233 (0x00E9), as tenths 23.3"},
        WordsCase{"write_reply", "01 10 00 01 00 03 D1 C8", kIn,
                  "device 1: wrote 3 registers from 1 (parity, address, baud rate)"},
        WordsCase{"refused_write", "01 90 01 8D C0", kIn,
                  "device 1: write refused, code 1: configuration locked: unlock first"},
        WordsCase{"refused_read", "01 83 02 C0 F1", kIn,
                  "device 1: read refused, code 2: no such register"},
        WordsCase{"checksum_wrong", "01 03 02 00 E9 79 CB", kIn,
                  "device 1: 2 data bytes: 233 (0x00E9), as tenths 23.3 [checksum wrong]"},
        WordsCase{"settings_read", "AA 04 08 AA", kOut, "service: read measurement settings"},
        WordsCase{"settings_write", "AA 09 01 08 CE FF 96 00 AA", kOut,
                  "service: write measurement settings Pt100 -50..150"},
        WordsCase{"offset_write", "AA 06 0C FE FF AA", kOut, "service: write input offset -0.2"},
        WordsCase{"settings_reply", "AA 09 01 00 00 00 14 05 AA", kIn,
                  "service reply: measurement settings TC_K 0..1300"},
        WordsCase{"process_value", "AA 08 0D 00 00 C8 41 AA", kIn,
                  "service reply: process value 25.0000"},
        WordsCase{"collided_replies", "AA 01 08 00 00 00 00 00 00 50 90", kIn,
                  "11 bytes that are no frame (a damaged service frame or noise)"},
        WordsCase{"too_short", "01 03", kIn, "2 bytes, too short for a frame"},
        WordsCase{"nothing", "", kIn, "nothing"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Frames, DescribeFrameRu,
    ::testing::Values(
        WordsCase{"line_read", "05 03 00 01 00 03 55 8F", kOut, "адрес 5, чтение 0x0001..0x0003"},
        WordsCase{"probe", "01 03 00 00 00 01 84 0A", kOut, "адрес 1, чтение 0x0000"},
        WordsCase{"lock", "01 10 00 04 00 01 02 00 00 A7 D4", kOut,
                  "адрес 1, запись 0x0004 = 0 (блокировка)"},
        WordsCase{"excitation_calibration", "01 10 00 0D 00 02 04 42 C8 00 00 A7 B0", kOut,
                  "адрес 1, запись 0x000D..0x000E = 100.0000"},
        WordsCase{"status_value", "AA 04 0D AA", kOut, "AA 04 0D: чтение PV"},
        WordsCase{"status_cold_junction", "AA 04 0B AA", kOut, "AA 04 0B: чтение ХС"},
        WordsCase{"settings_write", "AA 09 01 08 CE FF 96 00 AA", kOut,
                  "AA 09 01: запись настроек Pt100 -50..150"},
        WordsCase{"offset_write", "AA 06 0C FE FF AA", kOut, "AA 06 0C: смещение -0.2 °C"},
        WordsCase{"line_reply", "05 03 06 00 00 00 05 00 03 43 B5", kIn,
                  "ответ: чётность Нет, адрес 5, 9600"},
        WordsCase{"temperature_reply", "01 03 02 00 E9 79 CA", kIn, "ответ: адрес 1, 23.3 °C"},
        WordsCase{"negative_temperature", "07 03 02 FF 9C 71 DD", kIn, "ответ: адрес 7, -10.0 °C"},
        WordsCase{"float_reply", "01 03 04 42 C8 00 00 6F B5", kIn,
                  "ответ: адрес 1, 0x42C80000 (100.0000 / 1120403456)"},
        WordsCase{"write_reply", "01 10 00 01 00 03 D1 C8", kIn,
                  "ответ: адрес 1, записано 0x0001..0x0003"},
        WordsCase{"address_change_reply", "05 10 00 02 00 01 A1 8D", kIn,
                  "ответ: адрес 5, записано 0x0002"},
        WordsCase{"refused_write", "05 90 01 CC 01", kIn,
                  "исключение 0x90 код 1 (конфигурация заблокирована)"},
        WordsCase{"refused_read", "01 83 02 C0 F1", kIn,
                  "исключение 0x83 код 2 (нет такого регистра)"},
        WordsCase{"process_value", "AA 08 0D 33 33 BB 41 AA", kIn, "AA 08 0D: PV 23.4 °C"},
        WordsCase{"cold_junction", "AA 08 0B 00 00 C8 41 AA", kIn, "AA 08 0B: ХС 25.0 °C"},
        WordsCase{"settings_reply", "AA 09 01 00 00 00 14 05 AA", kIn,
                  "AA 09 01: настройки TC_K 0..1300"},
        WordsCase{"checksum_wrong", "01 03 02 00 E9 79 CB", kIn, "повреждённый кадр (CRC)"},
        WordsCase{"request_checksum_wrong", "05 03 00 01 00 03 55 8E", kOut,
                  "повреждённый кадр (CRC)"},
        WordsCase{"cut_reply", "01 03 02 00 E9", kIn, "обрывок / шум"},
        WordsCase{"foreign_function", "01 04 02 00 E9 79 CA", kIn, "обрывок / шум"},
        WordsCase{"collided_replies", "AA 01 08 00 00 00 00 00 00 50 90", kIn, "обрывок / шум"},
        WordsCase{"single_byte", "FF", kIn, "обрывок / шум"},
        WordsCase{"nothing", "", kIn, "обрывок / шум"}),
    [](const auto& info) { return std::string(info.param.name); });

// request is the frame sent just before reply; words are what the reply must read as in its light.
struct AnsweredCase {
    const char* name;
    const char* request;
    const char* reply;
    const char* words;
};

class DescribeAnsweredReply : public ::testing::TestWithParam<AnsweredCase> {};

TEST_P(DescribeAnsweredReply, ReadsTheReplyAsTheRequestAsked) {
    const AnsweredCase& c = GetParam();
    // The request as third argument is what lets the same reply bytes be worded differently.
    EXPECT_EQ(describeFrame(hex(c.reply), kIn, hex(c.request)), c.words);
}

// Offset and settings writes go out as service frames yet are acknowledged with a Modbus write
// reply, so only the request shows what was acknowledged; the lock case gets back the very reply
// bytes of the offset case and must still read as a register write.
INSTANTIATE_TEST_SUITE_P(
    Replies, DescribeAnsweredReply,
    ::testing::Values(AnsweredCase{"offset_write_acknowledged", "AA 06 0C FE FF AA",
                                   "01 10 00 04 00 01 40 08",
                                   "device 1: acknowledged the input offset write"},
                      AnsweredCase{"settings_write_acknowledged", "AA 09 01 08 CE FF 96 00 AA",
                                   "01 10 00 03 00 04 31 CA",
                                   "device 1: acknowledged the measurement settings write"},
                      AnsweredCase{"lock_write_stays_a_register_write",
                                   "01 10 00 04 00 01 02 00 00 A7 D4", "01 10 00 04 00 01 40 08",
                                   "device 1: wrote 1 register from 4 (configuration lock)"},
                      // Device 170 is 0xAA: its reply to a read looks like the start of a
                      // service frame but answers a Modbus request.
                      AnsweredCase{"device_170_reply", "AA 03 00 00 00 01 9D D1",
                                   "AA 03 02 00 E9 5C 12",
                                   "device 170: 2 data bytes: 233 (0x00E9), as tenths 23.3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each received frame as "HEX: words", so a test sees how the bytes were cut.
std::vector<std::string> received(const char* bytes) {
    std::vector<std::string> lines;
    // describeReceived both cuts the bytes and words each piece, so these tests check the cut and
    // the wording together.
    for (const WordedFrame& frame : describeReceived(hex(bytes))) {
        lines.push_back(test::toHex(frame.bytes) + ": " + frame.words);
    }
    return lines;
}

TEST(DescribeReceived, TwoFramesBackToBackAreTwoFrames) {
    // A 7-byte read reply and an 8-byte write reply meet with no gap and are cut at their own
    // lengths.
    EXPECT_EQ(received("01 03 02 00 E9 79 CA 05 10 00 02 00 01 A1 8D"),
              (std::vector<std::string>{
                  "01 03 02 00 E9 79 CA: device 1: 2 data bytes: 233 (0x00E9), as tenths 23.3",
                  "05 10 00 02 00 01 A1 8D: device 5: wrote 1 register from 2 (address)"}));
}

TEST(DescribeReceived, NoiseInFrontIsAScrapOfItsOwn) {
    // The two noise bytes form their own entry with the too-short wording rather than being
    // dropped or joined to the reply.
    EXPECT_EQ(received("FF 00 01 03 02 00 E9 79 CA"),
              (std::vector<std::string>{
                  "FF 00: 2 bytes, too short for a frame",
                  "01 03 02 00 E9 79 CA: device 1: 2 data bytes: 233 (0x00E9), as tenths 23.3"}));
}

TEST(DescribeFrameRu, AcknowledgementsOfServiceWritesAreSaidAsSuch) {
    // The first and third checks pass identical reply bytes; only the request changes the wording
    // from an offset acknowledgement to a write of 0x0004.
    EXPECT_EQ(describeFrameRu(hex("01 10 00 04 00 01 40 08"), kIn, hex("AA 06 0C FE FF AA")),
              "ответ: адрес 1, смещение записано");
    EXPECT_EQ(
        describeFrameRu(hex("01 10 00 03 00 04 31 CA"), kIn, hex("AA 09 01 08 CE FF 96 00 AA")),
        "ответ: адрес 1, настройки записаны");
    EXPECT_EQ(describeFrameRu(hex("01 10 00 04 00 01 40 08"), kIn,
                              hex("01 10 00 04 00 01 02 00 00 A7 D4")),
              "ответ: адрес 1, записано 0x0004");
}

TEST(FrameAddress, NamesTheSlaveOfModbusFramesOnly) {
    // The address is the first byte of a Modbus frame, refusals included; a service frame and a
    // read reply cut after four bytes both give std::nullopt.
    EXPECT_EQ(frameAddress(hex("05 03 00 01 00 03 55 8F")), 5);
    EXPECT_EQ(frameAddress(hex("05 90 01 CC 01")), 5);
    EXPECT_EQ(frameAddress(hex("AA 08 0D 33 33 BB 41 AA")), std::nullopt);
    EXPECT_EQ(frameAddress(hex("01 03 02 00")), std::nullopt);
}

}  // namespace
}  // namespace rezuz
