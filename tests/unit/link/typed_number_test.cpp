// The checks a typed number passes before it is written to a device, and
// the unlock code setting.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "typed_number.h"
#include "unlock_code.h"

namespace rezuz {
namespace {

// The signed 16-bit register range, the bounds every row is checked against.
constexpr std::int32_t kMin16 = std::numeric_limits<std::int16_t>::min();
constexpr std::int32_t kMax16 = std::numeric_limits<std::int16_t>::max();

// One row: the text, how many decimal places to shift it by, the expected check, and the value,
// compared only when the check is Ok.
struct NumberCase {
    const char* text;
    int decimals;
    TypedCheck check;
    std::int32_t value;
};

class TypedNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TypedNumberTest, ReadsScalesAndChecks) {
    const NumberCase& c = GetParam();
    // Shifts the text by decimals places and cuts toward zero before the range test: "-0.29" with
    // 1 gives -2.9, then -2; "3276.8" with 1 gives 32768, one above kMax16, so OutOfRange.
    const Typed<std::int32_t> number = typedScaled(c.text, c.decimals, kMin16, kMax16);
    EXPECT_EQ(number.check, c.check) << '"' << c.text << '"';
    if (c.check == TypedCheck::Ok) {
        EXPECT_EQ(number.value, c.value) << '"' << c.text << '"';
    }
}

struct S {
    static constexpr TypedCheck Ok = TypedCheck::Ok;
    static constexpr TypedCheck NotNumber = TypedCheck::NotANumber;
    static constexpr TypedCheck OutOfRange = TypedCheck::OutOfRange;
};
// The whole text must be one number: spaces around it, a leading plus sign and an exponent are
// taken, but "12x", "- 5", "1.2.3", "nan" and "inf" are no numbers, while "1e300" and twenty
// digits are numbers out of range.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedNumberTest,
    ::testing::Values(
        // Offsets in tenths: exact decimal scaling, cut toward zero; "," and
        // the minus sign as the help text writes them.
        NumberCase{"-0.2", 1, S::Ok, -2}, NumberCase{"0.25", 1, S::Ok, 2},
        NumberCase{"-0,2", 1, S::Ok, -2},
        NumberCase{"\xE2\x88\x92"
                   "0,2",
                   1, S::Ok, -2},
        NumberCase{"0.3", 1, S::Ok, 3}, NumberCase{"-0.29", 1, S::Ok, -2},
        NumberCase{" 1.5e1 ", 1, S::Ok, 150}, NumberCase{"25e-3", 1, S::Ok, 0},
        // Range ends, whole numbers.
        NumberCase{"-50", 0, S::Ok, -50}, NumberCase{"12.7", 0, S::Ok, 12},
        NumberCase{"+150", 0, S::Ok, 150}, NumberCase{"-32768", 0, S::Ok, kMin16},
        NumberCase{"32767.9", 0, S::Ok, kMax16}, NumberCase{"000", 0, S::Ok, 0},
        // Outside the register.
        NumberCase{"40000", 0, S::OutOfRange, 0}, NumberCase{"-32769", 0, S::OutOfRange, 0},
        NumberCase{"3276.8", 1, S::OutOfRange, 0}, NumberCase{"1e300", 0, S::OutOfRange, 0},
        NumberCase{"99999999999999999999", 0, S::OutOfRange, 0},
        // No number in the whole text.
        NumberCase{"", 0, S::NotNumber, 0}, NumberCase{"  ", 0, S::NotNumber, 0},
        NumberCase{"abc", 0, S::NotNumber, 0}, NumberCase{"12x", 0, S::NotNumber, 0},
        NumberCase{"-", 0, S::NotNumber, 0}, NumberCase{".", 1, S::NotNumber, 0},
        NumberCase{"1e", 0, S::NotNumber, 0}, NumberCase{"1.2.3", 1, S::NotNumber, 0},
        NumberCase{"- 5", 0, S::NotNumber, 0}, NumberCase{"nan", 0, S::NotNumber, 0},
        NumberCase{"inf", 0, S::NotNumber, 0}));

// An absent, empty or blank setting yields the default code; otherwise one to four hex digits,
// with or without a 0x or 0X prefix and with spaces around them, give the code, and everything in
// the loop, the zero code included, gives a result that tests false.
TEST(UnlockCode, FromTheSettingWithTheFactoryCodeByDefault) {
    EXPECT_EQ(unlockCodeFromSetting(nullptr), 0xC4D9);
    EXPECT_EQ(unlockCodeFromSetting(""), 0xC4D9);
    EXPECT_EQ(unlockCodeFromSetting("  "), 0xC4D9);
    EXPECT_EQ(unlockCodeFromSetting("0x1234"), 0x1234);
    EXPECT_EQ(unlockCodeFromSetting("beef"), 0xBEEF);
    EXPECT_EQ(unlockCodeFromSetting(" 0XC4D9 "), 0xC4D9);
    EXPECT_EQ(unlockCodeFromSetting("1"), 0x0001);
    for (const char* wrong :
         {"0x", "0", "0000", "12345", "0x1FFFF", "xyz", "12 34", "-1", "+1", "0x-1", "c4d9h"}) {
        EXPECT_FALSE(unlockCodeFromSetting(wrong)) << '"' << wrong << '"';
    }
}

// One row: text in milliamps, the expected check, and the microamps value sent to the 16-bit
// register, compared only on Ok.
struct MicroampsCase {
    const char* text;
    TypedCheck check;
    std::uint16_t sent;
};

class TypedMicroamps : public ::testing::TestWithParam<MicroampsCase> {};

TEST_P(TypedMicroamps, ScaledAsDecimalDigitsAndCutTowardZero) {
    const MicroampsCase c = GetParam();
    // Shifts the decimal digits three places instead of multiplying in binary, then cuts toward
    // zero: "8.0019" gives 8001.9, sent as 8001, and "0065.5349" gives 65534.
    const Typed<std::uint16_t> typed = typedMicroamps(c.text);
    EXPECT_EQ(typed.check, c.check) << '"' << c.text << '"';
    if (c.check == TypedCheck::Ok) {
        EXPECT_EQ(typed.value, c.sent) << '"' << c.text << '"';
    }
}

constexpr TypedCheck kOk = TypedCheck::Ok;
constexpr TypedCheck kNaN = TypedCheck::NotANumber;
constexpr TypedCheck kRange = TypedCheck::OutOfRange;

// The top is 65534: "65.535" is refused, as are negatives, yet "-0.0004" cuts to 0 and passes;
// exponents far beyond any double are handled, "1e-999999999999" giving 0, and only one decimal
// separator, point or comma, is taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedMicroamps,
    ::testing::Values(
        // Where a binary product is cut one short, or rounds one high.
        MicroampsCase{"4.012", kOk, 4012}, MicroampsCase{"16.001", kOk, 16001},
        MicroampsCase{"8.001", kOk, 8001}, MicroampsCase{"8.0019", kOk, 8001},
        MicroampsCase{"20", kOk, 20000}, MicroampsCase{" 3.9 ", kOk, 3900},
        MicroampsCase{"4,012", kOk, 4012}, MicroampsCase{".5", kOk, 500},
        MicroampsCase{"4.", kOk, 4000}, MicroampsCase{"2e1", kOk, 20000},
        MicroampsCase{"4012e-3", kOk, 4012}, MicroampsCase{"0.0004", kOk, 0},
        MicroampsCase{"-0.0004", kOk, 0}, MicroampsCase{"65.534", kOk, 65534},
        MicroampsCase{"0065.5349", kOk, 65534},
        // 65535 ends a forced current; nothing above fits the register.
        MicroampsCase{"65.535", kRange, 0}, MicroampsCase{"70", kRange, 0},
        MicroampsCase{"-1", kRange, 0},
        MicroampsCase{"\xE2\x88\x92"
                      "1",
                      kRange, 0},
        MicroampsCase{"1e999999999999", kRange, 0}, MicroampsCase{"1e-999999999999", kOk, 0},
        // Not one number.
        MicroampsCase{"", kNaN, 0}, MicroampsCase{"   ", kNaN, 0}, MicroampsCase{"abc", kNaN, 0},
        MicroampsCase{"4.0.1", kNaN, 0}, MicroampsCase{"4,0.1", kNaN, 0},
        MicroampsCase{"4mA", kNaN, 0}, MicroampsCase{"4 5", kNaN, 0}, MicroampsCase{".", kNaN, 0},
        MicroampsCase{"-", kNaN, 0}, MicroampsCase{"1e", kNaN, 0}, MicroampsCase{"--1", kNaN, 0},
        MicroampsCase{"nan", kNaN, 0}, MicroampsCase{"inf", kNaN, 0}));

// Compares the bit pattern through bit_cast, so -0 must keep its sign bit and "1e-60", below the
// float range, must come out as +0 with an Ok check.
TEST(TypedSingle, NearestFloatOfTheWholeText) {
    struct Case {
        const char* text;
        std::uint32_t bits;  // as sent, most significant byte first
    };
    for (const Case& c : {Case{"25", 0x41C80000}, Case{"23.4", 0x41BB3333},
                          Case{"23,4", 0x41BB3333}, Case{"-5.5", 0xC0B00000},
                          Case{"\xE2\x88\x92"
                               "5,5",
                               0xC0B00000},
                          Case{" 0 ", 0x00000000}, Case{"-0", 0x80000000},
                          Case{"1e-60", 0x00000000}, Case{"3.4028235e38", 0x7F7FFFFF}}) {
        const Typed<float> typed = typedSingle(c.text);
        EXPECT_EQ(typed.check, TypedCheck::Ok) << '"' << c.text << '"';
        EXPECT_EQ(std::bit_cast<std::uint32_t>(typed.value), c.bits) << '"' << c.text << '"';
    }
}

// Text that is no number, or names NaN or infinity, is NotANumber; a finite number beyond the
// float maximum, "3.5e38" or "-1e39", is OutOfRange, unlike the tiny "1e-60" above, which passes
// as zero.
TEST(TypedSingle, RefusesWhatIsNoNumberOrNoFloat) {
    for (const char* text : {"", "23,4,5", "23.4C", "abc", "nan", "infinity"}) {
        EXPECT_EQ(typedSingle(text).check, TypedCheck::NotANumber) << '"' << text << '"';
    }
    for (const char* text : {"3.5e38", "-1e39", "1e400", "1e999999999999"}) {
        EXPECT_EQ(typedSingle(text).check, TypedCheck::OutOfRange) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace rezuz
