#include "single_precision.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rezuz {

float toSingle(double value) {
    // Halfway between the largest float and the next power of two: from
    // here on, rounding to nearest gives infinity.
    constexpr double kRoundsToInfinity = 0x1.ffffffp+127;
    if (std::fabs(value) >= kRoundsToInfinity) {
        constexpr float kInfinity = std::numeric_limits<float>::infinity();
        return value > 0 ? kInfinity : -kInfinity;
    }
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -kMax, kMax));
}

}  // namespace rezuz
