// A slowly drifting physical quantity (process temperature, terminal
// temperature) with a little noise. Deterministic: the value depends only on
// the seed and on the time since the bus started, so two runs with the same
// seed read the same values at the same moments.
#pragma once

#include <chrono>
#include <cstdint>

namespace rezuz::sim {

class DriftingSignal {
  public:
    struct Shape {
        double centre;                // mean value
        double swing;                 // amplitude of the slow drift
        std::chrono::seconds period;  // of the slow drift
        double noise;                 // largest noise excursion either way
    };

    // The noise changes every 100 ms, as a filtered ADC reading would.
    static constexpr std::chrono::milliseconds kNoiseStep{100};

    DriftingSignal(Shape shape, std::uint64_t seed);

    double at(std::chrono::steady_clock::duration sinceStart) const;

  private:
    Shape shape_;
    std::uint64_t seed_;
    double phase_;  // radians, drawn from the seed
};

// A well-mixed 64-bit hash (splitmix64); also used to derive per-device
// parameters from the bus seed.
std::uint64_t mixBits(std::uint64_t value);

// mixBits mapped to [-1, 1].
double unitNoise(std::uint64_t value);

}  // namespace rezuz::sim
