// Every request the tool sends, built by its builder and compared byte for
// byte with the frame the documentation gives.
#include <gtest/gtest.h>

#include "frames.h"
#include "hex.h"
#include "registers.h"

namespace rezuz {
namespace {

using test::hex;
using test::toHex;

// built holds a frame made by a builder when the table is instantiated; expected is that frame as
// hex text.
struct FrameCase {
    const char* name;
    Frame built;
    const char* expected;
};

// Lets gtest print a row by its name instead of dumping its bytes.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class SentFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(SentFrames, MatchByteForByte) {
    const FrameCase& c = GetParam();
    // Both sides go through toHex so a mismatch shows as readable hex strings.
    EXPECT_EQ(toHex(c.built), toHex(hex(c.expected)));
}

INSTANTIATE_TEST_SUITE_P(
    EveryRequest, SentFrames,
    ::testing::Values(
        FrameCase{"SearchProbeAddress1", readTemperatureRequest(1), "01 03 00 00 00 01 84 0A"},
        FrameCase{"SearchProbeAddress2", readTemperatureRequest(2), "02 03 00 00 00 01 84 39"},
        FrameCase{"ReadLineParameters", readLineRequest(1), "01 03 00 01 00 03 54 0B"},
        FrameCase{"WriteLineEven115200At5", writeLineRequest(5, 2, 6),
                  "05 10 00 01 00 03 06 00 02 00 05 00 06 50 02"},
        FrameCase{"ChangeAddress1To17", changeAddressRequest(1, 17),
                  "01 10 00 02 00 01 02 00 11 67 BE"},
        FrameCase{"ReadSettings", readSettingsRequest(), "AA 04 08 AA"},
        FrameCase{"WriteSettingsPt100Minus50To150", writeSettingsRequest(8, 0xFFCE, 150),
                  "AA 09 01 08 CE FF 96 00 AA"},
        FrameCase{"ProcessValue", processValueRequest(), "AA 04 0D AA"},
        FrameCase{"ColdJunctionStatus", coldJunctionStatusRequest(), "AA 04 0B AA"},
        FrameCase{"OffsetMinus2Tenths", writeOffsetRequest(0xFFFE), "AA 06 0C FE FF AA"},
        FrameCase{"Offset2Tenths", writeOffsetRequest(2), "AA 06 0C 02 00 AA"},
        FrameCase{"ReadAdc", readAdcRequest(1), "01 03 00 0F 00 02 F4 08"},
        FrameCase{"AdcZero", adcPointRequest(1, kAdcZeroMicrovolts),
                  "01 10 00 0F 00 02 04 00 00 00 00 B3 EF"},
        FrameCase{"AdcSpan", adcPointRequest(1, kAdcSpanMicrovolts),
                  "01 10 00 0F 00 02 04 00 00 C3 50 E3 23"},
        FrameCase{"ReadExcitation", readExcitationRequest(1), "01 03 00 0D 00 02 55 C8"},
        FrameCase{"ReadColdJunction", readColdJunctionRequest(1), "01 03 00 0B 00 02 B5 C9"},
        FrameCase{"CalibrateExcitation", calibrateExcitationRequest(1),
                  "01 10 00 0D 00 02 04 42 C8 00 00 A7 B0"},
        FrameCase{"CorrectColdJunction25", correctColdJunctionRequest(1, 25.0F),
                  "01 10 00 0B 00 02 04 41 C8 00 00 27 DE"},
        FrameCase{"Lock", lockRequest(1), "01 10 00 04 00 01 02 00 00 A7 D4"},
        FrameCase{"Force4mA", forceCurrentRequest(1, 4000), "01 10 00 07 00 01 02 0F A0 A2 6F"},
        FrameCase{"Force20mA", forceCurrentRequest(1, 20000), "01 10 00 07 00 01 02 4E 20 93 9F"},
        FrameCase{"EndForcedCurrent", forceCurrentRequest(1, kEndForcedCurrent),
                  "01 10 00 07 00 01 02 FF FF A6 57"},
        FrameCase{"TestCurrent3900", forceCurrentRequest(1, 3900),
                  "01 10 00 07 00 01 02 0F 3C A2 06"},
        FrameCase{"Calibrate4mAPoint", outputCalibrationRequest(1, reg::kOutputCal4mA, 4012),
                  "01 10 00 11 00 01 02 0F AC A0 9C"},
        FrameCase{"Calibrate20mAPoint", outputCalibrationRequest(1, reg::kOutputCal20mA, 20000),
                  "01 10 00 12 00 01 02 4E 20 91 5A"}),
    [](const auto& info) { return std::string(info.param.name); });

// The unlock frame has no worked example; its body is fixed by the layout and
// its checksum must close the frame.
TEST(SentFrames, UnlockCarriesTheCodeAndAValidChecksum) {
    const Frame frame = unlockRequest(1, kDefaultUnlockCode);
    // Nine bytes of address, function, register 4, count 1, byte count 2 and the two code bytes,
    // plus two checksum bytes.
    ASSERT_EQ(frame.size(), 11U);
    EXPECT_EQ(toHex(Frame(frame.begin(), frame.begin() + 9)), "01 10 00 04 00 01 02 C4 D9");
    EXPECT_TRUE(crcMatches(frame));
}

TEST(SentFrames, ServiceFrameLengthCountsBothDelimiters) {
    // The length byte counts every byte from opening to closing AA: 4 with no payload, 7 with
    // three payload bytes.
    EXPECT_EQ(toHex(serviceFrame(0x0D)), "AA 04 0D AA");
    const std::uint8_t payload[] = {1, 2, 3};
    EXPECT_EQ(toHex(serviceFrame(0x22, payload)), "AA 07 22 01 02 03 AA");
}

}  // namespace
}  // namespace rezuz
