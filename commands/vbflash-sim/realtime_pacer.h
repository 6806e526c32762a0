// Holds the virtual clock to the pace of the real one, for a run that a person watches: the
// simulated PC never runs ahead of real time, and time it lost (a wait for a key, a slow host)
// is not made up afterwards in a burst.
#pragma once

#include <chrono>
#include <cstdint>

namespace sim {

class RealtimePacer {
 public:
  // Called with the virtual time after each step; sleeps while that is ahead of real time.
  void Keep(std::uint64_t virtualNs);

 private:
  using Steady = std::chrono::steady_clock;
  bool started_ = false;
  Steady::time_point origin_;  // the real time at which the virtual clock read 0
};

}  // namespace sim
