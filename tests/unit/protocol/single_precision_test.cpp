// Narrowing to single precision: defined beyond the float range.
#include <gtest/gtest.h>

#include <limits>

#include "single_precision.h"

namespace rezuz {
namespace {

TEST(SinglePrecision, BeyondTheFloatRangeGivesInfinityOfItsSign) {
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
