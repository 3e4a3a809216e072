// Typed numbers that go to a device, and the unlock code setting.
#include <gtest/gtest.h>

#include <limits>

#include "typed_number.h"
#include "unlock_code.h"

namespace rezuz {
namespace {

constexpr std::int32_t kMin16 = std::numeric_limits<std::int16_t>::min();
constexpr std::int32_t kMax16 = std::numeric_limits<std::int16_t>::max();

struct NumberCase {
    const char* text;
    int decimals;
    TypedNumber::Status status;
    std::int32_t value;
};

class TypedNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TypedNumberTest, ReadsScalesAndChecks) {
    const NumberCase& c = GetParam();
    const TypedNumber number = parseTypedNumber(c.text, c.decimals, kMin16, kMax16);
    EXPECT_EQ(number.status, c.status) << '"' << c.text << '"';
    if (c.status == TypedNumber::Status::Ok) {
        EXPECT_EQ(number.value, c.value) << '"' << c.text << '"';
    }
}

using S = TypedNumber::Status;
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

}  // namespace
}  // namespace rezuz
