#pragma once

#include <cstdint>

// The run's random draws: uniform integers 0 to 32767, determined by the seed
// (the classic linear congruential generator of that range, the same on every platform).
class DrawGenerator {
  public:
    void seed(unsigned int s) { state_ = s; }
    int draw() {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ / 65536u) % 32768u);
    }

  private:
    std::uint32_t state_ = 1;
};
