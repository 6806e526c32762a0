// What the Linux platform tells of its work on the machine to those who watch it, such as a
// log of the run or a progress line. Each call has an empty default, so that a watcher
// overrides only what it cares for.
#pragma once

#include <cstdint>
#include <string>

namespace linuxpc {

class HardwareWatch {
 public:
  virtual ~HardwareWatch() = default;

  virtual void PortIn(std::uint16_t /*port*/, int /*width*/, std::uint32_t /*value*/) {}
  virtual void PortOut(std::uint16_t /*port*/, int /*width*/, std::uint32_t /*value*/) {}
  // card: the adapter the mapping is for (BB:DD.F), or empty.
  virtual void Mapped(std::uint32_t /*physical*/, std::uint32_t /*size*/, std::uintptr_t /*linear*/,
                      const std::string& /*card*/) {}
  virtual void Unmapped(std::uintptr_t /*linear*/, bool /*ok*/) {}
  // A card's EEPROM window was mapped: its EEPROM work begins.
  virtual void EepromWindowMapped(const std::string& /*card*/) {}
  // An access to the EEPROM window at offset, or to the register window.
  virtual void RomRead(std::uint32_t /*offset*/, int /*width*/, std::uint32_t /*value*/) {}
  virtual void RomStore(std::uint32_t /*offset*/, std::uint8_t /*value*/) {}
  virtual void RegisterRead(std::uint32_t /*offset*/, std::uint32_t /*value*/) {}
  virtual void RegisterWrite(std::uint32_t /*offset*/, std::uint32_t /*value*/) {}
  // The first byte stored after a program command, at its offset in the EEPROM window: the
  // page being written.
  virtual void Programming(std::uint32_t /*offset*/) {}
  // An erase command was given.
  virtual void Erasing() {}
  // The card's EEPROM answered its identifier word (device high, manufacturer low).
  virtual void EepromIdentified(const std::string& /*card*/, std::uint16_t /*id*/) {}
  // The adapter's screen went off (a pass over its EEPROM may follow) or came back on.
  virtual void Screen(bool /*on*/) {}
  virtual void Key(int /*code*/) {}
  virtual void Delay(std::uint32_t /*ms*/) {}
  virtual void Text(int /*colour*/, const char* /*text*/) {}
};

}  // namespace linuxpc
