// What the pages make of the text an engineer types.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "typed_values.h"

namespace rezuz {
namespace {

TEST(TypedValues, WholeNumbersStopAtTheFirstNonDigit) {
    struct Case {
        const char* text;
        std::uint16_t low16;
    };
    for (const Case& c :
         {Case{"150", 150}, Case{"12.7", 12}, Case{"  -50", 0xFFCE}, Case{"+7x", 7}, Case{"abc", 0},
          Case{"", 0}, Case{"- 5", 0}, Case{"40000", 0x9C40}, Case{"99999999999", 0xE7FF}}) {
        EXPECT_EQ(wholeNumberLow16(c.text), c.low16) << '"' << c.text << '"';
    }
    EXPECT_EQ(wholeNumberLow8("17"), 17);
    EXPECT_EQ(wholeNumberLow8("300"), 44);  // low 8 bits of 300
}

TEST(TypedValues, OffsetIsTenthsTruncatedTowardZero) {
    struct Case {
        const char* text;
        std::uint16_t sent;
    };
    for (const Case& c : {Case{"0.25", 2}, Case{"-0.25", 0xFFFE}, Case{"-0.2", 0xFFFE},
                          Case{"-0,2", 0}, Case{"1.5e1", 150}, Case{" 3.99", 39}, Case{"text", 0},
                          Case{"", 0}, Case{"1e300", 0}, Case{"nan", 0}}) {
        EXPECT_EQ(offsetTenths(c.text), c.sent) << '"' << c.text << '"';
    }
}

// The output calibration multiplies in single precision, the custom test
// current in double precision; the results differ for some inputs.
TEST(TypedValues, MicroampsInSingleAndDoublePrecision) {
    struct Case {
        const char* text;
        std::uint16_t single, dbl;
    };
    for (const Case& c :
         {Case{"4.012", 4012, 4011}, Case{"16.001", 16000, 16001}, Case{"8.001", 8001, 8000},
          Case{"20", 20000, 20000}, Case{"70", 0x1170, 0x1170}, Case{"-1", 0xFC18, 0xFC18},
          Case{"", 0, 0}, Case{"1e39", 0, 0}}) {
        EXPECT_EQ(microampsSingle(c.text), c.single) << '"' << c.text << '"';
        EXPECT_EQ(microampsDouble(c.text), c.dbl) << '"' << c.text << '"';
    }
}

// Numbers beyond the double range give what the C conversion gives, and
// doubles beyond the float range narrow to infinity, never to undefined.
TEST(TypedValues, ValuesBeyondTheirRangeGiveDefinedResults) {
    constexpr double kHuge = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double value;
    };
    for (const Case& c : {Case{"1e-400", 0.0}, Case{"-1e-400", -0.0}, Case{"0.000001e-318", 0.0},
                          Case{"123456e-330", 0.0}, Case{"1e400", kHuge}, Case{"-1e400", -kHuge},
                          Case{"100000e-1000000000000", 0.0}, Case{"0.01e311", kHuge}}) {
        const double parsed = parseDecimal(c.text);
        EXPECT_EQ(parsed, c.value) << '"' << c.text << '"';
        EXPECT_EQ(std::signbit(parsed), std::signbit(c.value)) << '"' << c.text << '"';
    }

    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    constexpr float kMax = std::numeric_limits<float>::max();
    EXPECT_EQ(toSingle(1e39), kInfinity);
    EXPECT_EQ(toSingle(-1e39), -kInfinity);
    EXPECT_EQ(toSingle(0x1.ffffffp+127), kInfinity);    // halfway rounds up
    EXPECT_EQ(toSingle(0x1.fffffefffffffp+127), kMax);  // just below halfway
    EXPECT_EQ(toSingle(-0x1.fffffefffffffp+127), -kMax);
    EXPECT_EQ(toSingle(25.5), 25.5F);
}

}  // namespace
}  // namespace rezuz
