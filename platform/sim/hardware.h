// The simulated PC's hardware behind ports and physical memory: the PCI bus with its devices
// and adapters, their flash chips, the VGA, and the physical address space.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

#include "interface/platform.h"
#include "platform/host/port_map.h"
#include "platform/sim/adapter.h"
#include "platform/sim/clock.h"
#include "platform/sim/event_log.h"
#include "platform/sim/machine_description.h"
#include "platform/sim/pci_bus.h"
#include "platform/sim/physical_space.h"
#include "platform/sim/vga.h"

namespace sim {

// The image file of the default machine's adapter. A machine in memory that names this file
// starts with the default card's image in it.
inline constexpr const char* kDefaultCardImageFile = "card0.rom";

class Hardware {
 public:
  Hardware(Clock& clock, EventLog& events);
  ~Hardware();
  Hardware(const Hardware&) = delete;
  Hardware& operator=(const Hardware&) = delete;

  // description is machine.json's object; machineFolder holds the EEPROM image files, or is
  // empty for a machine that lives in memory. Called once; throws std::invalid_argument for a
  // description that cannot be built (see machine_description.h).
  void Load(const Json& description, const std::filesystem::path& machineFolder);
  // Lets every flash operation in progress end, then writes every EEPROM's content back to
  // its image file (each file replaced whole, never left half-written).
  void Save();
  // The power went: flash operations in progress are lost (call before throwing PowerLoss).
  void PowerLoss();

  // The configuration space of every function on the bus, in the hex form of `lspci -x`.
  void DumpPci(std::ostream& out) const;

  platform::PciBiosAnswer PciBiosPresent();

  // The machine's I/O ports: the bus and the VGA map theirs here, and so may other devices.
  host::PortMap& ports() { return ports_; }
  std::uint32_t In(std::uint16_t port, int width) { return ports_.In(port, width); }
  void Out(std::uint16_t port, std::uint32_t value, int width) { ports_.Out(port, value, width); }

  platform::LinearAddress MapPhysical(std::uint32_t physical, std::uint32_t size);
  std::uint16_t UnmapPhysical(platform::LinearAddress linear);
  std::uint32_t Load(platform::LinearAddress address, int width);
  void Store(platform::LinearAddress address, std::uint32_t value, int width);

  // The parts, for tests and fault injection.
  PciBus& bus() { return bus_; }
  Vga& vga() { return vga_; }
  PhysicalSpace& physical() { return physical_; }
  // The files the adapters' parts are written back to: each EEPROM image and, for a part
  // whose data protection its commands can change, the protection state beside it.
  std::vector<std::filesystem::path> ImageFiles() const;
  // The adapters in machine.json's order.
  std::size_t AdapterCount() const { return adapters_.size(); }
  Adapter& adapter(std::size_t index) { return *adapters_.at(index).adapter; }
  // The adapter at that address, or null.
  Adapter* FindAdapter(std::uint8_t bus, std::uint8_t device, std::uint8_t function);

 private:
  struct AdapterSlot {
    Adapter* adapter;
    std::filesystem::path image;            // empty: in memory only
    std::filesystem::path protectionState;  // empty: none kept, or in memory only
  };

  Clock& clock_;
  EventLog& events_;
  PciBus bus_;
  Vga vga_;
  PhysicalSpace physical_;
  host::PortMap ports_;
  std::vector<AdapterSlot> adapters_;
  bool loaded_ = false;
};

// An EEPROM image file: a regular file, not a link, of kFlashSize bytes (std::invalid_argument
// for another size), and its writing, beside the file and renamed over it, so that a crash
// never leaves half an image. What cannot be read or written throws, naming the file.
std::vector<std::uint8_t> ReadEepromImage(const std::filesystem::path& path);
void WriteEepromImage(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The software data protection of a part that can turn it on and off lasts across power
// cycles: the machine folder keeps it beside the image, in IMAGE.protection, holding "on" or
// "off" and a line end, written back with the image. Without the file the part starts as it
// left the factory (off). What cannot be read, or holds anything else, throws, naming the file.
inline constexpr std::string_view kProtectionOnText = "on\n";
inline constexpr std::string_view kProtectionOffText = "off\n";
constexpr std::uint64_t kMaxProtectionStateBytes = 16;
std::filesystem::path ProtectionStateFile(const std::filesystem::path& image);
bool ReadProtectionState(const std::filesystem::path& path);
void WriteProtectionState(const std::filesystem::path& path, bool on);

// The machine that runs when no machine folder is given, and that a new folder starts with.
Json DefaultMachineDescription();
// Creates folder with machine.json and the EEPROM image files of the default machine. A file
// that already exists (or anything else of that name) is left as it is.
void WriteDefaultMachine(const std::filesystem::path& folder);
// machine.json of folder, read as a regular file of at most kMaxDescriptionBytes; a folder
// without one first gets the default machine. Throws, naming the file, when it cannot be read.
Json LoadMachineFolder(const std::filesystem::path& folder);
constexpr std::uint64_t kMaxDescriptionBytes = 1u << 20;

}  // namespace sim
