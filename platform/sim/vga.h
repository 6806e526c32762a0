// The primary VGA, as far as the program touches it: the sequencer (index at 3C4h, data at
// 3C5h) whose clocking mode register 1 blanks the screen with bit 5, and input status
// register 1 at 3DAh, whose bit 3 shows the vertical retrace of the running frame on the
// virtual clock. The frame is colour text mode 3: 449 lines at 70 Hz, the vertical retrace
// pulse on lines 412 and 413.
#pragma once

#include <array>
#include <cstdint>

#include "platform/host/port_map.h"
#include "platform/sim/clock.h"
#include "platform/sim/event_log.h"

namespace sim {

constexpr std::uint16_t kSequencerIndexPort = 0x3C4;
constexpr std::uint16_t kSequencerDataPort = 0x3C5;
constexpr std::uint16_t kInputStatus1Port = 0x3DA;
constexpr std::uint8_t kClockingModeRegister = 0x01;
constexpr std::uint8_t kScreenOffBit = 0x20;
constexpr std::uint8_t kVerticalRetraceBit = 0x08;

enum class RetraceSignal : std::uint8_t {
  kNormal,  // follows the frame
  kNone,    // never shows (no retrace reaches the register)
  kStuck,   // always shows (a frozen sync)
};

class Vga final : public host::PortHandler {
 public:
  Vga(const Clock& clock, EventLog& events) : clock_(clock), events_(events) {}

  void Configure(double refreshHz, RetraceSignal signal);
  std::uint64_t FrameNs() const { return frameNs_; }

  void MapPorts(host::PortMap& ports) {
    ports.Map(kSequencerIndexPort, kSequencerDataPort, *this);
    ports.Map(kInputStatus1Port, *this);
  }
  std::uint32_t In(std::uint16_t port, int width) override;
  void Out(std::uint16_t port, std::uint32_t value, int width) override;

  bool ScreenOn() const { return (sequencer_[kClockingModeRegister] & kScreenOffBit) == 0; }
  bool InRetrace() const;
  std::uint8_t SequencerIndex() const { return index_; }

 private:
  std::uint8_t ReadSequencer() const;
  void WriteSequencer(std::uint8_t value);

  const Clock& clock_;
  EventLog& events_;
  std::uint8_t index_ = 0;
  // Reset, clocking mode, map mask, character map select, memory mode: mode 3's values.
  std::array<std::uint8_t, 5> sequencer_ = {0x03, 0x00, 0x03, 0x00, 0x02};
  std::uint64_t frameNs_ = 1'000'000'000 / 70;
  RetraceSignal signal_ = RetraceSignal::kNormal;
};

}  // namespace sim
