// Virtual time of the simulated PC. Every device reads it; only the machine advances it.
#pragma once

#include <cstdint>

namespace sim {

constexpr std::uint64_t kNsPerUs = 1000;
constexpr std::uint64_t kNsPerMs = 1000 * kNsPerUs;

class Clock {
 public:
  std::uint64_t Now() const { return now_; }
  void Advance(std::uint64_t ns) { now_ += ns; }

 private:
  std::uint64_t now_ = 0;
};

}  // namespace sim
