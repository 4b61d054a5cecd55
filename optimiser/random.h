#pragma once

#include <cmath>
#include <cstdint>

#include "model/matrix.h"

// The search's random draws: splitmix64, a small generator whose sequence is fixed by its seed
// on every platform. (The classic single search keeps its own generator, MutInf::generator.)
class SplitMix {
  public:
    explicit SplitMix(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double uniform() { return ((next() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }  // (0, 1)
    // A standard complex Gaussian (Box-Muller): real and imaginary parts of variance 1/2.
    Complex gaussian() {
        const double radius = std::sqrt(-std::log(uniform()));
        const double angle = 6.283185307179586 * uniform();  // 2 pi
        return {radius * std::cos(angle), radius * std::sin(angle)};
    }

  private:
    std::uint64_t state_;
};

// An independent seed for member `index` of a family seeded with `seed`, mixed so that nearby
// seeds and indices give unrelated sequences.
inline std::uint64_t mixed_seed(std::uint64_t seed, std::uint64_t index) {
    std::uint64_t x = seed + 0x9E3779B97F4A7C15ull * (index + 1u);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}
