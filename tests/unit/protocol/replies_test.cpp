// Reply examples read back to the values the pages show.
#include <gtest/gtest.h>

#include "frames.h"
#include "hex.h"

namespace rezuz {
namespace {

using test::hex;

TEST(ModbusReplies, ChecksumsOfTheDocumentedRepliesMatch) {
    for (const char* reply :
         {"01 03 02 00 FA 38 07", "05 10 00 02 00 01 A1 8D", "01 10 00 01 00 03 D1 C8",
          "01 10 00 01 00 02 10 08", "01 83 02 C0 F1", "01 90 02 CD C1",
          "01 03 04 00 00 C3 4F EB 37", "01 03 04 42 C8 06 4C 6D E0", "01 10 00 07 00 01 B0 08"}) {
        // The reply is streamed after a failing assertion so the failing example is named.
        EXPECT_TRUE(crcMatches(hex(reply))) << reply;
    }
    auto damaged = hex("01 03 02 00 FA 38 07");
    // Flipping one bit of a data byte must break the match; a 2-byte input has no room for a
    // checksum and does not match.
    damaged[5] ^= 0x01;
    EXPECT_FALSE(crcMatches(damaged));
    EXPECT_FALSE(crcMatches(hex("01 03")));
}

TEST(ModbusReplies, ReadReplyValues) {
    const auto temperature = parseReadReply(hex("01 03 02 00 FA 38 07"));
    ASSERT_TRUE(temperature);
    EXPECT_EQ(temperature->address, 1);
    EXPECT_EQ(temperature->byteCount, 2);
    // 00 FA is 250, read as a signed 16-bit value.
    EXPECT_EQ(temperature->i16(0), 250);

    struct Case {
        const char* reply;
        std::int32_t asInt;
        float asFloat;
    };
    // asFloat of 0 selects the integer check; values are read most significant byte first, so 00
    // 00 C3 4F is 49999 and FF FF FF FF is -1.
    for (const Case& c :
         {Case{"01 03 04 00 00 C3 4F EB 37", 49999, 0}, Case{"01 03 04 FF FF FF FF FB A7", -1, 0},
          Case{"01 03 04 42 C8 06 4C 6D E0", 0, 100.0123F},
          Case{"01 03 04 41 BB 33 33 CA CF", 0, 23.4F},
          Case{"01 03 04 C0 B0 00 00 C7 D4", 0, -5.5F}}) {
        const auto reply = parseReadReply(hex(c.reply));
        ASSERT_TRUE(reply) << c.reply;
        EXPECT_EQ(reply->byteCount, 4) << c.reply;
        if (c.asFloat != 0) {
            // Decimal values such as 100.0123 have no exact single-precision form, hence the 5e-5
            // tolerance.
            EXPECT_NEAR(reply->f32(0), c.asFloat, 5e-5) << c.reply;
        } else {
            EXPECT_EQ(reply->i32(0), c.asInt) << c.reply;
        }
    }
}

TEST(ModbusReplies, WriteReplyFields) {
    const auto lineWrite = parseWriteReply(hex("01 10 00 01 00 03 D1 C8"));
    ASSERT_TRUE(lineWrite);
    EXPECT_EQ(lineWrite->startLow(), 1);
    EXPECT_EQ(lineWrite->countLow(), 3);

    const auto oldAddress = parseWriteReply(hex("05 10 00 02 00 01 A1 8D"));
    ASSERT_TRUE(oldAddress);
    EXPECT_EQ(oldAddress->address, 5);
    // start and count are the full 16-bit fields, while startLow and countLow keep only their low
    // bytes.
    EXPECT_EQ(oldAddress->start, 2);
    EXPECT_EQ(oldAddress->count, 1);

    // Only the low bytes count: start 0x0111 compares as 0x11 (register 17).
    const auto wide = parseWriteReply(hex("01 10 01 11 01 01 00 00"));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->startLow(), 0x11);
    EXPECT_EQ(wide->countLow(), 0x01);
}

TEST(ModbusReplies, ExceptionReplies) {
    const auto read = parseExceptionReply(hex("01 83 02 C0 F1"));
    ASSERT_TRUE(read);
    // function keeps the high bit: 0x83 for a refused read 03, 0x90 for a refused write 10.
    EXPECT_EQ(read->function, 0x83);
    EXPECT_EQ(read->code, 2);
    const auto write = parseExceptionReply(hex("01 90 02 CD C1"));
    ASSERT_TRUE(write);
    EXPECT_EQ(write->function, 0x90);
}

TEST(ModbusReplies, WrongLayoutsAreRefused) {
    // A write reply, a read reply whose count disagrees with its data, and a 2-byte input are all
    // refused as reads.
    EXPECT_FALSE(parseReadReply(hex("01 10 00 01 00 03 D1 C8")));
    EXPECT_FALSE(parseReadReply(hex("01 03 04 00 FA 38 07")));  // N says 4, 2 data bytes came
    EXPECT_FALSE(parseReadReply(hex("01 03")));
    EXPECT_FALSE(parseWriteReply(hex("01 03 02 00 FA 38 07")));
    EXPECT_FALSE(parseWriteReply(hex("01 10 00 01")));
    EXPECT_FALSE(parseExceptionReply(hex("01 84 02 C0 F1")));
}

// A take may carry bytes that came in behind the reply: each reader reads
// the frame at the front.
TEST(Replies, ReadersTakeTheFrameAtTheFront) {
    // Two trailing bytes follow a complete read reply and are ignored.
    const auto read = parseReadReply(hex("01 03 02 00 FA 38 07 01 03"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->byteCount, 2);
    EXPECT_EQ(read->i16(0), 250);
    const auto write = parseWriteReply(hex("01 10 00 01 00 03 D1 C8 55"));
    ASSERT_TRUE(write);
    EXPECT_EQ(write->startLow(), 1);
    EXPECT_EQ(write->countLow(), 3);
    // Ten bytes are given; length 8 shows only the first frame was taken, and its payload 00 00 BC
    // 41 reads as 23.5.
    const auto value = parseServiceFrame(hex("AA 08 0D 00 00 BC 41 AA AA 08"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->length, 8);
    EXPECT_FLOAT_EQ(value->f32(0), 23.5F);
    const auto refused = parseExceptionReply(hex("01 83 02 C0 F1 00"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 2);
}

TEST(ServiceReplies, SettingsReply) {
    struct Case {
        const char* frame;
        std::uint8_t command, type;
        std::int16_t low, high;
    };
    // The payload after the command is the type, then low and high limits least significant byte
    // first: C8 00 is 200, 14 05 is 1300, CE FF is -50; commands 1 and 8 both parse as settings.
    for (const Case& c : {Case{"AA 09 01 00 00 00 C8 00 AA", 1, 0, 0, 200},
                          Case{"AA 09 08 00 00 00 14 05 AA", 8, 0, 0, 1300},
                          Case{"AA 09 01 08 CE FF 96 00 AA", 1, 8, -50, 150}}) {
        const auto frame = parseServiceFrame(hex(c.frame));
        ASSERT_TRUE(frame) << c.frame;
        const auto settings = parseSettings(*frame);
        ASSERT_TRUE(settings) << c.frame;
        EXPECT_EQ(settings->command, c.command);
        EXPECT_EQ(settings->inputType, c.type);
        EXPECT_EQ(settings->low, c.low);
        EXPECT_EQ(settings->high, c.high);
    }
}

TEST(ServiceReplies, FloatPayloadIsLeastSignificantByteFirst) {
    const auto value = parseServiceFrame(hex("AA 08 0D 00 00 BC 41 AA"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->command, 0x0D);
    // 00 00 BC 41 taken least significant byte first is the float bit pattern 0x41BC0000, that is
    // 23.5.
    EXPECT_FLOAT_EQ(value->f32(0), 23.5F);
    const auto coldJunction = parseServiceFrame(hex("AA 08 0B 00 00 C8 41 AA"));
    ASSERT_TRUE(coldJunction);
    EXPECT_FLOAT_EQ(coldJunction->f32(0), 25.0F);
    // A cold-junction value frame with command 0x0B is not read as settings.
    EXPECT_FALSE(parseSettings(*coldJunction));
}

TEST(ServiceReplies, FramingIsChecked) {
    // The smallest frame is opening AA, length 4, command and closing AA, with an empty payload.
    const auto smallest = parseServiceFrame(hex("AA 04 08 AA"));
    ASSERT_TRUE(smallest);
    EXPECT_TRUE(smallest->payload.empty());
    EXPECT_FALSE(parseServiceFrame(hex("AA 08 0D 00 00 BC 41 00")));  // closing byte
    EXPECT_FALSE(parseServiceFrame(hex("AA 09 0D 00 00 BC 41 AA")));  // L does not match
    EXPECT_FALSE(parseServiceFrame(hex("AB 04 08 AA")));
    // A length of 3 cannot cover both delimiters and a command.
    EXPECT_FALSE(parseServiceFrame(hex("AA 03 AA")));
}

}  // namespace
}  // namespace rezuz
