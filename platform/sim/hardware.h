// The simulated PC's hardware behind ports and physical memory: the PCI bus with its devices
// and adapters, their flash chips, the VGA, and the physical address space.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>

#include "platform/platform.h"
#include "platform/sim/clock.h"
#include "platform/sim/event_log.h"

namespace sim {

class Hardware {
 public:
  Hardware(Clock& clock, EventLog& events);
  ~Hardware();

  // description is machine.json's object; machineFolder holds the EEPROM image files, or is
  // empty for a machine that lives in memory.
  void Load(const Json& description, const std::filesystem::path& machineFolder);
  // Writes every EEPROM's content back to its image file.
  void Save();

  // The configuration space of every function on the bus, in the hex form of `lspci -x`.
  void DumpPci(std::ostream& out) const;

  platform::PciBiosAnswer PciBiosPresent();

  bool DecodesPort(std::uint16_t port) const;
  std::uint32_t In(std::uint16_t port, int width);
  void Out(std::uint16_t port, std::uint32_t value, int width);

  platform::LinearAddress MapPhysical(std::uint32_t physical, std::uint32_t size);
  std::uint16_t UnmapPhysical(platform::LinearAddress linear);
  std::uint32_t Load(platform::LinearAddress address, int width);
  void Store(platform::LinearAddress address, std::uint32_t value, int width);

 private:
  Clock& clock_;
  EventLog& events_;
  bool pciBios_ = false;
};

// The machine that runs when no machine folder is given, and that a new folder starts with.
Json DefaultMachineDescription();
// Creates folder with machine.json and the EEPROM image files of the default machine.
void WriteDefaultMachine(const std::filesystem::path& folder);

}  // namespace sim
