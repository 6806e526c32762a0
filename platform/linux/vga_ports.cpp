#include "platform/linux/vga_ports.h"

#include <sys/io.h>

#include "platform/host/floating_bus.h"

namespace linuxpc {
namespace {

constexpr std::uint16_t kSequencerIndex = 0x3C4;
constexpr std::uint16_t kSequencerData = 0x3C5;
constexpr std::uint16_t kInputStatus1 = 0x3DA;
constexpr std::uint8_t kRetraceBit = 0x08;
constexpr std::uint8_t kSequencerIndexMask = 0x07;

bool AskForPorts() {
  return ::ioperm(kSequencerIndex, 2, 1) == 0 && ::ioperm(kInputStatus1, 1, 1) == 0;
}

}  // namespace

VgaPorts::VgaPorts(bool tryHardware, Clock clock)
    : realPorts_(tryHardware && AskForPorts()), clock_(std::move(clock)) {}

void VgaPorts::MapPorts(host::PortMap& ports) {
  ports.Map(kSequencerIndex, kSequencerData, *this);
  ports.Map(kInputStatus1, *this);
}

std::uint32_t VgaPorts::In(std::uint16_t port, int width) {
  if (width != 1)
    return host::AllOnes(width);
  if (realPorts_)
    return ::inb(port);
  if (port == kSequencerIndex)
    return sequencerIndex_;
  if (port == kSequencerData)
    return sequencer_[sequencerIndex_ & kSequencerIndexMask];
  return clock_() % kFrameUs < kRetraceUs ? kRetraceBit : 0;
}

void VgaPorts::Out(std::uint16_t port, std::uint32_t value, int width) {
  if (width != 1)
    return;
  const auto byte = static_cast<std::uint8_t>(value);
  if (port == kSequencerIndex)
    sequencerIndex_ = byte;
  else if (port == kSequencerData)
    sequencer_[sequencerIndex_ & kSequencerIndexMask] = byte;
  if (realPorts_)
    ::outb(byte, port);
}

}  // namespace linuxpc
