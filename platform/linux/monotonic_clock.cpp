#include "platform/linux/monotonic_clock.h"

#include <time.h>

#include <cerrno>

namespace linuxpc {
namespace {
constexpr long kNsPerSecond = 1000000000L;
}

std::uint64_t MonotonicMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

void DelayMs(std::uint32_t ms) {
  if (ms == 0)
    return;
  timespec until{};
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += static_cast<time_t>(ms / 1000);
  until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (until.tv_nsec >= kNsPerSecond) {
    until.tv_sec += 1;
    until.tv_nsec -= kNsPerSecond;
  }
  // An absolute deadline: a wake-up by a signal sleeps again only for what is left.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace linuxpc
