// The I/O ports of a machine: each port range goes to the handler that decodes it, and a port
// that nothing decodes reads all ones and drops writes.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

class PortHandler {
 public:
  virtual ~PortHandler() = default;
  // width is 1, 2 or 4 bytes; port is the access's first port.
  virtual std::uint32_t In(std::uint16_t port, int width) = 0;
  virtual void Out(std::uint16_t port, std::uint32_t value, int width) = 0;
};

class PortMap {
 public:
  // Ports first to last go to handler, which must outlive the map. Throws std::logic_error
  // when a port of the range is mapped already.
  void Map(std::uint16_t first, std::uint16_t last, PortHandler& handler);
  void Map(std::uint16_t port, PortHandler& handler) { Map(port, port, handler); }

  // The handler that decodes port, or null.
  PortHandler* Decoder(std::uint16_t port) const;
  std::uint32_t In(std::uint16_t port, int width) const;
  void Out(std::uint16_t port, std::uint32_t value, int width) const;

 private:
  struct Range {
    std::uint16_t first;
    std::uint16_t last;
    PortHandler* handler;
  };
  std::vector<Range> ranges_;
};

}  // namespace host
