// Stopping the adapter and blanking the screen while its EEPROM is read or written, so that
// neither the adapter's engine nor the display fetches from the part during a command.
#include "hw/quiesce.h"

#include "hw/rom_window.h"

namespace hw {
namespace {

constexpr std::uint16_t kSequencerIndexPort = 0x3C4;
constexpr std::uint16_t kSequencerDataPort = 0x3C5;
constexpr std::uint8_t kClockingModeIndex = 0x01;
constexpr std::uint8_t kScreenOffBit = 0x20;
constexpr std::uint16_t kInputStatus1Port = 0x3DA;
constexpr std::uint8_t kVerticalRetraceBit = 0x08;

constexpr std::uint32_t kStop = 0;
constexpr std::uint32_t kRun = 1;
constexpr int kSettleRetraces = 4;  // WaitRetraces(4): five frame ends

// Five frames take under 120 ms even at 43 Hz; a VGA whose retrace bit is missing or frozen must
// not hold the program, so the whole wait gives up after one second.
constexpr std::uint64_t kRetraceWaitLimitUs = 1000000;

void SetScreenOff(bool off) {
  platform::Platform& host = platform::Host();
  host.Out8(kSequencerIndexPort, kClockingModeIndex);
  const std::uint8_t mode = host.In8(kSequencerDataPort);
  host.Out8(kSequencerDataPort, off ? static_cast<std::uint8_t>(mode | kScreenOffBit)
                                    : static_cast<std::uint8_t>(mode & ~kScreenOffBit));
}

std::uint32_t LoadRegister(const RomWindow& window, std::uint32_t offset) {
  return platform::Host().Load32(window.regs + offset);
}

void StoreRegister(const RomWindow& window, std::uint32_t offset, std::uint32_t value) {
  platform::Host().Store32(window.regs + offset, value);
}

// Waits while the retrace bit differs from wanted; false when the time limit ran out.
bool WaitForRetraceBit(bool wanted, std::uint64_t deadline) {
  platform::Platform& host = platform::Host();
  while (((host.In8(kInputStatus1Port) & kVerticalRetraceBit) != 0) != wanted) {
    if (host.MonotonicMicroseconds() >= deadline)
      return false;
  }
  return true;
}

}  // namespace

void QuiesceCard(RomWindow& window) {
  SetScreenOff(true);
  if (window.regs == platform::kNoMapping)
    return;
  if (window.gateReg != 0) {
    StoreRegister(window, window.gateReg, LoadRegister(window, window.gateReg) & ~window.gateMask);
  }
  WaitRetraces(kSettleRetraces);
  StoreRegister(window, window.runRegA, kStop);
  StoreRegister(window, window.runRegB, kStop);
  WaitRetraces(kSettleRetraces);
}

void ResumeCard(RomWindow& window) {
  if (window.regs != platform::kNoMapping) {
    StoreRegister(window, window.runRegB, kRun);
    StoreRegister(window, window.runRegA, kRun);
    WaitRetraces(kSettleRetraces);
    if (window.gateReg != 0) {
      StoreRegister(window, window.gateReg, LoadRegister(window, window.gateReg) | window.gateMask);
    }
  }
  SetScreenOff(false);
}

void WaitRetraces(int n) {
  const std::uint64_t deadline = platform::Host().MonotonicMicroseconds() + kRetraceWaitLimitUs;
  for (int i = 0; i <= n; ++i) {
    if (!WaitForRetraceBit(true, deadline))
      return;
    if (!WaitForRetraceBit(false, deadline))
      return;
  }
}

}  // namespace hw
