// The VGA ports the program uses: the sequencer (3C4h index, 3C5h data) and input status
// register 1 (3DAh). With the kernel's leave (ioperm) they are the real ports. Without it the
// screen is left on, and the retrace bit follows a 70 Hz frame on the monotonic clock, so that a
// wait for five retraces still lasts the five frames it would on a VGA.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/host/port_map.h"

namespace linuxpc {

class VgaPorts final : public host::PortHandler {
 public:
  using Clock = std::function<std::uint64_t()>;  // monotonic microseconds

  // tryHardware: ask the kernel for the real ports; otherwise the timed stand-in is used.
  VgaPorts(bool tryHardware, Clock clock);

  void MapPorts(host::PortMap& ports);
  bool realPorts() const { return realPorts_; }

  // Byte accesses only; a wider one reads all ones and writes nothing.
  std::uint32_t In(std::uint16_t port, int width) override;
  void Out(std::uint16_t port, std::uint32_t value, int width) override;

  // Whether the program has switched the screen off through the sequencer's clocking mode
  // register (it does so while the adapter is quiesced).
  bool screenOff() const { return (sequencer_[kClockingMode] & kScreenOff) != 0; }

 private:
  bool realPorts_ = false;
  Clock clock_;
  std::uint8_t sequencerIndex_ = 0;
  std::uint8_t sequencer_[8] = {};  // what the program last wrote to each register

  static constexpr int kClockingMode = 1;
  static constexpr std::uint8_t kScreenOff = 0x20;
};

// One 70 Hz frame and the part of it the stand-in shows as vertical retrace: long enough that
// a poll interrupted by the scheduler still sees it most of the time.
constexpr std::uint64_t kFrameUs = 14286;
constexpr std::uint64_t kRetraceUs = 1000;

}  // namespace linuxpc
