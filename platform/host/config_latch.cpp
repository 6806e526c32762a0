#include "platform/host/config_latch.h"

namespace host {

std::optional<ConfigAccess> ConfigLatch::Decode(std::uint16_t port, int width) const {
  if (!IsDataPort(port) || !enabled())
    return std::nullopt;
  const int lane = port - kConfigDataPort;
  return ConfigAccess{
      static_cast<std::uint8_t>(value_ >> 16), static_cast<std::uint8_t>((value_ >> 11) & 0x1F),
      static_cast<std::uint8_t>((value_ >> 8) & 0x07),
      static_cast<std::uint8_t>((value_ & 0xFC) + lane), width < 4 - lane ? width : 4 - lane};
}

std::optional<ConfigAccess> ConfigLatch::Write(std::uint16_t port, std::uint32_t value, int width) {
  if (IsLatchAccess(port, width)) {
    Set(value);
    return std::nullopt;
  }
  return Decode(port, width);
}

}  // namespace host
