/*
 * Gives each simulated quantity a slow sine drift plus stepped noise, both drawn only from a seed
 * and the elapsed time; mixBits hashes 64-bit values and unitNoise maps a hash to a value in [-1,
 * 1).
 */
#include "drifting_signal.h"

#include <cmath>
#include <numbers>

namespace rezuz::sim {

std::uint64_t mixBits(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

double unitNoise(std::uint64_t value) {
    // 53 random bits give a double in [0, 1).
    const double unit = static_cast<double>(mixBits(value) >> 11) * 0x1.0p-53;
    // [0, 1) is stretched to [-1, 1): 0 maps to -1 and 0.5 to 0.
    return unit * 2.0 - 1.0;
}

// unitNoise + 1 lies in [0, 2), so the phase falls in [0, 2π) radians.
DriftingSignal::DriftingSignal(Shape shape, std::uint64_t seed)
    : shape_(shape), seed_(seed), phase_((unitNoise(seed) + 1.0) * std::numbers::pi) {}

double DriftingSignal::at(std::chrono::steady_clock::duration sinceStart) const {
    using Seconds = std::chrono::duration<double>;
    const double cycles = Seconds(sinceStart).count() / Seconds(shape_.period).count();
    const double drift = shape_.swing * std::sin(2.0 * std::numbers::pi * cycles + phase_);
    // Integer division of the elapsed time by 100 ms: at 250 ms the step is 2, so the noise term
    // holds one value for each 100 ms.
    const auto noiseStep = static_cast<std::uint64_t>(sinceStart / kNoiseStep);
    // The step is hashed before the XOR with the seed, so neighbouring steps give unrelated noise.
    return shape_.centre + drift + shape_.noise * unitNoise(seed_ ^ mixBits(noiseStep));
}

}  // namespace rezuz::sim
