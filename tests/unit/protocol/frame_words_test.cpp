// Frames in Russian words for the traffic window, both directions, and the
// splitting of received bytes into frames and scraps by the receive check's
// rules.
#include "frame_words.h"

#include <gtest/gtest.h>

#include "hex.h"
#include "frame_splitter.h"

namespace rezuz {
namespace {

using test::hex;

// A row of the Russian table: name feeds the gtest name through the lambda below, bytes is the
// frame in hex, and words is the exact text expected for it in the given direction.
struct WordsCase {
    const char* name;
    const char* bytes;
    FrameDirection direction;
    const char* words;
};

class DescribeFrameRu : public ::testing::TestWithParam<WordsCase> {};

TEST_P(DescribeFrameRu, SaysWhatTheFrameCarries) {
    EXPECT_EQ(describeFrameRu(hex(GetParam().bytes), GetParam().direction), GetParam().words);
}

constexpr auto kOut = FrameDirection::Request;
constexpr auto kIn = FrameDirection::Reply;

// Worked readings in this table: offset_write takes FE FF least significant byte first as -2
// tenths, shown as -0.2 °C; process_value reads 33 33 BB 41 the same way as the float 23.4;
// line_reply shows its three registers as parity, address 5 and a baud rate. A failed checksum, in
// either direction, hides the content behind one damaged-frame note.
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

// Reply bytes alone cannot tell an acknowledged service write from a register write: the first and
// last checks share them and differ only in the request passed third.
TEST(DescribeFrameRu, AcknowledgementsOfServiceWritesAreSaidAsSuch) {
    EXPECT_EQ(describeFrameRu(hex("01 10 00 04 00 01 40 08"), kIn, hex("AA 06 0C FE FF AA")),
              "ответ: адрес 1, смещение записано");
    EXPECT_EQ(describeFrameRu(hex("01 10 00 03 00 04 31 CA"), kIn,
                              hex("AA 09 01 08 CE FF 96 00 AA")),
              "ответ: адрес 1, настройки записаны");
    EXPECT_EQ(describeFrameRu(hex("01 10 00 04 00 01 40 08"), kIn,
                              hex("01 10 00 04 00 01 02 00 00 A7 D4")),
              "ответ: адрес 1, записано 0x0004");
}

// Only Modbus frames give an address; a frame opening with AA or one too short to hold a read
// reply gives std::nullopt, while a 5-byte refusal still counts.
TEST(FrameAddress, NamesTheSlaveOfModbusFramesOnly) {
    EXPECT_EQ(frameAddress(hex("05 03 00 01 00 03 55 8F")), 5);
    EXPECT_EQ(frameAddress(hex("05 90 01 CC 01")), 5);
    EXPECT_EQ(frameAddress(hex("AA 08 0D 33 33 BB 41 AA")), std::nullopt);
    EXPECT_EQ(frameAddress(hex("01 03 02 00")), std::nullopt);
}

// Renders each piece the splitter hands back from one chunk as "frame HEX" or "scrap HEX"; the
// splitter, not this helper, keeps bytes between calls.
std::vector<std::string> split(FrameSplitter& splitter, const char* bytes) {
    std::vector<std::string> shown;
    for (const auto& piece : splitter.feed(hex(bytes))) {
        shown.push_back((piece.kind == PieceKind::Scrap ? "scrap " : "frame ") +
                        test::toHex(piece.bytes));
    }
    return shown;
}

TEST(FrameSplitter, CutsBackToBackRepliesIntoFrames) {
    FrameSplitter splitter;
    // A read reply, a service frame and a refusal, of 7, 8 and 5 bytes, share one chunk; each is
    // cut at its own length.
    EXPECT_EQ(split(splitter, "01 03 02 00 E9 79 CA AA 08 0D 33 33 BB 41 AA 05 90 01 CC 01"),
              (std::vector<std::string>{"frame 01 03 02 00 E9 79 CA",
                                        "frame AA 08 0D 33 33 BB 41 AA", "frame 05 90 01 CC 01"}));
    EXPECT_FALSE(splitter.holding());
}

TEST(FrameSplitter, JoinsAReplyThatCameInPieces) {
    FrameSplitter splitter;
    // 5 bytes, then 8 of the 11 that byte count 06 asks for, give nothing yet; the third chunk
    // completes the frame.
    EXPECT_TRUE(split(splitter, "05 03 06 00 00").empty());
    EXPECT_TRUE(split(splitter, "00 05 00").empty());
    EXPECT_EQ(split(splitter, "03 43 B5"),
              (std::vector<std::string>{"frame 05 03 06 00 00 00 05 00 03 43 B5"}));
}

TEST(FrameSplitter, GathersNoiseInFrontOfAReplyIntoOneScrap) {
    FrameSplitter splitter;
    // The noise bytes, AA included, are gathered into a single scrap in front of the reply.
    EXPECT_EQ(split(splitter, "FF 00 AA C8 13 01 03 02 00 E9 79 CA"),
              (std::vector<std::string>{"scrap FF 00 AA C8 13", "frame 01 03 02 00 E9 79 CA"}));
}

TEST(FrameSplitter, HandsOverAHalfFrameOnlyWhenFlushed) {
    FrameSplitter splitter;
    // The checksum fails, so the seven bytes are not a frame; the splitter keeps them rather than
    // emitting anything.
    EXPECT_TRUE(split(splitter, "01 03 02 00 E9 79 CB").empty());
    const auto pieces = splitter.flush();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].kind, PieceKind::Scrap);
    // What flush hands over still reads as a damaged frame rather than as noise.
    EXPECT_EQ(describeFrameRu(pieces[0].bytes, kIn), "повреждённый кадр (CRC)");
    EXPECT_FALSE(splitter.holding());
}

}  // namespace
}  // namespace rezuz
