// machine.json's hardware, read into plain records: the PCI devices with their registers at
// power-on, each adapter's EEPROM, the VGA's frame, refused mappings. Every number may be a
// JSON number or a string "0x" followed by hexadecimal digits. A description that cannot
// describe real hardware (a device number above 31, a BAR size that is no power of two, an
// unknown key or EEPROM) is refused with std::invalid_argument naming the field.
//
// A device object: "bus", "dev", "fn", "id", "class", "revision", "command", "status",
// "headerType", "bar0", "bar1", "bar0Size", "bar1Size", "ioBar" and "ioBarSize" (BAR2, an
// I/O BAR of 4 to 256 ports), "latency" (the latency timer), "romBar", "subsystem",
// "interruptPin", "secondaryBus", "agp" and "agpOffset" (0x60 unless given), "capabilities"
// ([offset, id, next] entries, or [offset, id, next, word] with the word at offset + 2,
// written as they stand after the AGP capability, so an entry at its offset can link it),
// "capabilitiesPointer", and for an adapter "eeprom": {"chip", "image"}.
// Without "status", the status word has bit 4 set when there is a capability list; with it,
// the word is taken as given. The capabilities pointer defaults to the first raw entry, else
// to the AGP capability. BAR sizes default to 128 MB and 16 KB for an adapter or a BAR that
// is given, and an adapter's ROM BAR decodes 128 KB. A BAR's value at power-on keeps only the
// bits its size allows, as on real hardware.
//
// Top level: "windows" and "pciBios" (bool), "lastBus" (the BIOS's answer; default the highest
// bus of any device), "devices", "refuseMappings" ([physical, size] ranges the host will not
// map), "vga": {"refreshHz": 70, "retrace": "normal" | "none" | "stuck"}, and "comment".
//
// The machine folder holds its own files: an "image" is a plain file name in it (no /, no ..),
// and no two adapters share one. A part whose data protection its commands turn on and off
// keeps that state in a file beside its image, the image's name with kProtectionStateSuffix
// (hardware.h); no other adapter's image may take that name. The memory apertures that two devices
// decode at power-on (BAR0, BAR1, the ROM BAR, each once placed) must not overlap; the refusal
// names both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/event_log.h"
#include "platform/sim/flash_variants.h"
#include "platform/sim/pci_function.h"
#include "platform/sim/vga.h"

namespace sim {

constexpr std::uint32_t kDefaultBar0Size = 128u << 20;
constexpr std::uint32_t kDefaultBar1Size = 16u << 10;
constexpr std::uint32_t kAdapterRomSize = 128u << 10;

struct EepromDescription {
  const FlashVariant* variant;
  std::string image;  // relative to the machine folder; empty: content lives in memory only
};

struct DeviceDescription {
  PciFunctionSetup setup;
  std::optional<EepromDescription> eeprom;  // present for an adapter
};

struct MappingRange {
  std::uint32_t physical;
  std::uint32_t size;
};

struct MachineDescription {
  bool windows = false;
  bool pciBios = true;
  std::optional<std::uint8_t> lastBus;
  std::vector<DeviceDescription> devices;
  std::vector<MappingRange> refusedMappings;
  double refreshHz = 70.0;
  RetraceSignal retrace = RetraceSignal::kNormal;
};

inline constexpr const char* kProtectionStateSuffix = ".protection";

MachineDescription ParseMachineDescription(const Json& json);

// A number as machine.json writes it; what names the field in the error.
std::uint64_t ParseNumber(const Json& value, const std::string& what);

}  // namespace sim
