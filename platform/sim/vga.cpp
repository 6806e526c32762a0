#include "platform/sim/vga.h"

#include <stdexcept>

namespace sim {
namespace {

constexpr std::uint64_t kFrameLines = 449;
constexpr std::uint64_t kRetraceFirstLine = 412;
constexpr std::uint64_t kRetraceLines = 2;
constexpr std::uint8_t kDisplayDisabledBit = 0x01;

}  // namespace

void Vga::Configure(double refreshHz, RetraceSignal signal) {
  if (!(refreshHz >= 1.0 && refreshHz <= 1000.0)) {
    throw std::invalid_argument("vga refreshHz must lie between 1 and 1000");
  }
  frameNs_ = static_cast<std::uint64_t>(1e9 / refreshHz);
  signal_ = signal;
}

bool Vga::InRetrace() const {
  switch (signal_) {
    case RetraceSignal::kNone:
      return false;
    case RetraceSignal::kStuck:
      return true;
    case RetraceSignal::kNormal:
      break;
  }
  const std::uint64_t line = (clock_.Now() % frameNs_) * kFrameLines / frameNs_;
  return line >= kRetraceFirstLine && line < kRetraceFirstLine + kRetraceLines;
}

std::uint8_t Vga::ReadSequencer() const {
  return index_ < sequencer_.size() ? sequencer_[index_] : 0xFF;
}

void Vga::WriteSequencer(std::uint8_t value) {
  if (index_ >= sequencer_.size())
    return;
  const bool wasOn = ScreenOn();
  sequencer_[index_] = value;
  if (ScreenOn() != wasOn)
    events_.Emit({{"ev", "screen"}, {"on", ScreenOn()}});
}

std::uint32_t Vga::In(std::uint16_t port, int width) {
  std::uint32_t value = 0;
  switch (port) {
    case kSequencerIndexPort:
      value = index_;
      if (width > 1)
        value |= ReadSequencer() << 8;
      break;
    case kSequencerDataPort:
      value = ReadSequencer();
      break;
    case kInputStatus1Port:
      value = InRetrace() ? (kVerticalRetraceBit | kDisplayDisabledBit) : 0;
      break;
    default:
      return 0xFFFFFFFF;
  }
  // Bytes of a wider access beyond the register float high.
  const std::uint32_t decodedBytes = port == kSequencerIndexPort ? 2 : 1;
  for (int lane = static_cast<int>(decodedBytes); lane < width && lane < 4; ++lane)
    value |= 0xFFu << (8 * lane);
  return width == 4 ? value : value & ((1u << (8 * width)) - 1);
}

void Vga::Out(std::uint16_t port, std::uint32_t value, int width) {
  if (port == kSequencerIndexPort) {
    index_ = static_cast<std::uint8_t>(value);
    // A word output sets the index and then the register, as OUT DX,AX does.
    if (width > 1)
      WriteSequencer(static_cast<std::uint8_t>(value >> 8));
  } else if (port == kSequencerDataPort) {
    WriteSequencer(static_cast<std::uint8_t>(value));
  }
}

}  // namespace sim
