#include "platform/host/port_map.h"

#include <stdexcept>

#include "platform/host/floating_bus.h"

namespace host {

void PortMap::Map(std::uint16_t first, std::uint16_t last, PortHandler& handler) {
  for (const Range& range : ranges_) {
    if (first <= range.last && range.first <= last)
      throw std::logic_error("two handlers for one I/O port");
  }
  ranges_.push_back({first, last, &handler});
}

PortHandler* PortMap::Decoder(std::uint16_t port) const {
  for (const Range& range : ranges_) {
    if (range.first <= port && port <= range.last)
      return range.handler;
  }
  return nullptr;
}

std::uint32_t PortMap::In(std::uint16_t port, int width) const {
  PortHandler* handler = Decoder(port);
  return handler != nullptr ? handler->In(port, width) : AllOnes(width);
}

void PortMap::Out(std::uint16_t port, std::uint32_t value, int width) const {
  if (PortHandler* handler = Decoder(port))
    handler->Out(port, value, width);
}

}  // namespace host
