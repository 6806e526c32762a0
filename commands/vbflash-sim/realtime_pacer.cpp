#include "commands/vbflash-sim/realtime_pacer.h"

#include <thread>

namespace sim {
namespace {

// Lagging more than this behind real time moves the origin instead of catching up.
constexpr std::chrono::milliseconds kLagForgiven{20};

}  // namespace

void RealtimePacer::Keep(std::uint64_t virtualNs) {
  const auto now = Steady::now();
  const auto virtualTime = std::chrono::nanoseconds(virtualNs);
  if (!started_) {
    started_ = true;
    origin_ = now - std::chrono::duration_cast<Steady::duration>(virtualTime);
    return;
  }
  const auto due = origin_ + std::chrono::duration_cast<Steady::duration>(virtualTime);
  if (due > now) {
    std::this_thread::sleep_until(due);
  } else if (now - due > kLagForgiven) {
    origin_ = now - std::chrono::duration_cast<Steady::duration>(virtualTime);
  }
}

}  // namespace sim
