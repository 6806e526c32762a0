// Time from the kernel's monotonic clock, which no change of the wall clock moves.
#pragma once

#include <cstdint>

namespace linuxpc {

std::uint64_t MonotonicMicroseconds();
// Sleeps until at least ms milliseconds have passed, also when a signal wakes it early.
void DelayMs(std::uint32_t ms);

}  // namespace linuxpc
