#include "platform/sim/machine_description.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace sim {
namespace {

constexpr std::array<std::string_view, 27> kDeviceKeys = {
    "bus",        "dev",       "fn",           "id",
    "class",      "revision",  "command",      "status",
    "headerType", "bar0",      "bar1",         "bar0Size",
    "bar1Size",   "ioBar",     "ioBarSize",    "latency",
    "romBar",     "subsystem", "interruptPin", "secondaryBus",
    "agp",        "agpOffset", "capabilities", "capabilitiesPointer",
    "eeprom",     "name",      "comment"};

constexpr std::array<std::string_view, 7> kTopLevelKeys = {
    "windows", "pciBios", "lastBus", "devices", "refuseMappings", "vga", "comment"};
constexpr std::array<std::string_view, 2> kVgaKeys = {"refreshHz", "retrace"};

[[noreturn]] void Refuse(const std::string& what, const std::string& why) {
  throw std::invalid_argument("machine.json: " + what + ": " + why);
}

template <std::size_t N>
void CheckKeys(const Json& object, const std::array<std::string_view, N>& known,
               const std::string& prefix) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end())
      Refuse(prefix + key, "unknown key");
  }
}

std::uint64_t Bounded(const Json& value, const std::string& what, std::uint64_t limit) {
  const std::uint64_t number = ParseNumber(value, what);
  if (number > limit)
    Refuse(what, "must not exceed " + std::to_string(limit));
  return number;
}

template <typename T>
T Field(const Json& object, const char* key, const std::string& where, T fallback) {
  if (!object.contains(key))
    return fallback;
  return static_cast<T>(Bounded(object[key], where + "." + key, T(~T{0})));
}

bool Flag(const Json& object, const char* key, const std::string& where, bool fallback) {
  if (!object.contains(key))
    return fallback;
  if (!object[key].is_boolean())
    Refuse(where.empty() ? key : where + "." + key, "must be true or false");
  return object[key].get<bool>();
}

std::uint32_t ApertureSize(const Json& device, const char* key, const std::string& where,
                           std::uint32_t fallback) {
  const auto size = Field<std::uint32_t>(device, key, where, fallback);
  if (size != 0 && (size < 16 || (size & (size - 1)) != 0)) {
    Refuse(where + "." + key, "must be a power of two of at least 16");
  }
  return size;
}

// The images lie in the machine folder itself: a name that reaches elsewhere is refused.
bool PlainFileName(const std::string& name) {
  return name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

EepromDescription ParseEeprom(const Json& eeprom, const std::string& where) {
  if (!eeprom.is_object() || !eeprom.contains("chip") || !eeprom["chip"].is_string()) {
    Refuse(where,
           "must be an object with \"chip\": an identifier word such as \"0x351F\", or "
           "\"none\"");
  }
  for (const auto& [key, value] : eeprom.items()) {
    if (key != "chip" && key != "image")
      Refuse(where + "." + key, "unknown key");
  }
  const auto name = eeprom["chip"].get<std::string>();
  const FlashVariant* variant = FindFlashVariant(name);
  if (variant == nullptr) {
    std::string known;
    for (const auto& candidate : kFlashVariants) {
      known += (known.empty() ? "" : ", ") + std::string(candidate.name);
    }
    Refuse(where + ".chip", "unknown part " + name + " (known: " + known + ")");
  }
  std::string image;
  if (eeprom.contains("image")) {
    if (!eeprom["image"].is_string())
      Refuse(where + ".image", "must be a file name");
    image = eeprom["image"].get<std::string>();
    if (!PlainFileName(image)) {
      Refuse(where + ".image",
             "\"" + image + "\" must be a plain file name inside the machine folder (no /, no ..)");
    }
  }
  return {variant, image};
}

void ParseCapabilities(const Json& list, const std::string& where, PciFunctionSetup& setup) {
  if (!list.is_array())
    Refuse(where, "must be a list of [offset, id, next] or [offset, id, next, word]");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    if (!list[i].is_array() || (list[i].size() != 3 && list[i].size() != 4))
      Refuse(at, "must be [offset, id, next] or [offset, id, next, word]");
    const bool withWord = list[i].size() == 4;
    const auto offset = static_cast<std::uint8_t>(Bounded(list[i][0], at, withWord ? 0xFC : 0xFE));
    if (offset < 0x40)
      Refuse(at, "a capability lies at 0x40 or above, after the header");
    PciFunctionSetup::Capability capability{
        offset, static_cast<std::uint8_t>(Bounded(list[i][1], at, 0xFF)),
        static_cast<std::uint8_t>(Bounded(list[i][2], at, 0xFF)), std::nullopt};
    if (withWord)
      capability.word = static_cast<std::uint16_t>(Bounded(list[i][3], at, 0xFFFF));
    setup.capabilities.push_back(capability);
  }
}

// An I/O BAR decodes 4 to 256 ports, a power of two.
std::uint32_t IoBarSize(const Json& device, const std::string& where) {
  const auto size = Field<std::uint32_t>(device, "ioBarSize", where, 0);
  if (size != 0 && (size < 4 || size > 256 || (size & (size - 1)) != 0))
    Refuse(where + ".ioBarSize", "must be a power of two from 4 to 256");
  return size;
}

DeviceDescription ParseDevice(const Json& device, const std::string& where) {
  if (!device.is_object())
    Refuse(where, "must be an object");
  for (const auto& [key, value] : device.items()) {
    if (std::find(kDeviceKeys.begin(), kDeviceKeys.end(), key) == kDeviceKeys.end()) {
      Refuse(where + "." + key, "unknown key");
    }
  }
  if (!device.contains("id"))
    Refuse(where, "needs an \"id\"");
  DeviceDescription result;
  PciFunctionSetup& setup = result.setup;
  if (device.contains("eeprom"))
    result.eeprom = ParseEeprom(device["eeprom"], where + ".eeprom");
  const bool adapter = result.eeprom.has_value();

  setup.bus = Field<std::uint8_t>(device, "bus", where, 0);
  setup.device =
      static_cast<std::uint8_t>(Bounded(device.value("dev", Json(0)), where + ".dev", 31));
  setup.function =
      static_cast<std::uint8_t>(Bounded(device.value("fn", Json(0)), where + ".fn", 7));
  setup.id = Field<std::uint32_t>(device, "id", where, 0);
  if ((setup.id & 0xFFFF) == 0xFFFF)
    Refuse(where + ".id", "vendor 0xFFFF means no device");
  setup.classCode = static_cast<std::uint32_t>(
      Bounded(device.value("class", Json(0)), where + ".class", 0xFFFFFF));
  setup.revision = Field<std::uint8_t>(device, "revision", where, 0);
  const bool bridge = (setup.classCode >> 8) == 0x0604;
  setup.headerType = static_cast<std::uint8_t>(
      Bounded(device.value("headerType", Json(bridge ? 1 : 0)), where + ".headerType", 1));
  setup.command = Field<std::uint16_t>(device, "command", where, 0x0007);

  for (int i = 0; i < 2; ++i) {
    const std::string bar = "bar" + std::to_string(i);
    const bool present = adapter || device.contains(bar);
    setup.bars[i] = Field<std::uint32_t>(device, bar.c_str(), where, 0);
    setup.barSizes[i] = ApertureSize(device, (bar + "Size").c_str(), where,
                                     present ? (i == 0 ? kDefaultBar0Size : kDefaultBar1Size) : 0);
  }
  setup.ioBarSize = IoBarSize(device, where);
  setup.ioBar = Field<std::uint32_t>(device, "ioBar", where, 0);
  if (device.contains("ioBar") && setup.ioBarSize == 0)
    Refuse(where + ".ioBar", "needs an \"ioBarSize\"");
  if (setup.ioBarSize != 0 && setup.headerType == 1)
    Refuse(where + ".ioBarSize", "a bridge holds its bus numbers at 0x18");
  setup.latencyTimer = Field<std::uint8_t>(device, "latency", where, 0);
  if (adapter) {
    setup.romSize = kAdapterRomSize;
    setup.romBar = Field<std::uint32_t>(device, "romBar", where, 0);
  }
  setup.subsystem = Field<std::uint32_t>(device, "subsystem", where, 0);
  setup.interruptPin = Field<std::uint8_t>(device, "interruptPin", where, adapter ? 1 : 0);
  setup.secondaryBus = Field<std::uint8_t>(device, "secondaryBus", where, 0);
  setup.agp = Flag(device, "agp", where, false);
  setup.agpOffset = Field<std::uint8_t>(device, "agpOffset", where, kAgpCapabilityOffset);
  if (setup.agpOffset < 0x40 || setup.agpOffset > 0xF4 || setup.agpOffset % 4 != 0)
    Refuse(where + ".agpOffset", "must be a multiple of 4 from 0x40 to 0xF4");
  if (device.contains("capabilities")) {
    ParseCapabilities(device["capabilities"], where + ".capabilities", setup);
  }
  std::uint8_t pointer = 0;
  if (!setup.capabilities.empty()) {
    pointer = setup.capabilities.front().offset;
  } else if (setup.agp) {
    pointer = setup.agpOffset;
  }
  setup.capabilityPointer = Field<std::uint8_t>(device, "capabilitiesPointer", where, pointer);
  const bool hasList = setup.agp || !setup.capabilities.empty();
  // Medium DEVSEL timing; the capability list bit when there is a list.
  const std::uint16_t status = 0x0200 | (hasList ? kStatusCapabilityList : 0);
  setup.status = Field<std::uint16_t>(device, "status", where, status);
  return result;
}

RetraceSignal ParseRetrace(const Json& value) {
  const std::string name = value.is_string() ? value.get<std::string>() : "";
  if (name == "normal")
    return RetraceSignal::kNormal;
  if (name == "none")
    return RetraceSignal::kNone;
  if (name == "stuck")
    return RetraceSignal::kStuck;
  Refuse("vga.retrace", "must be \"normal\", \"none\" or \"stuck\"");
}

constexpr const char* kDescriptionFileName = "machine.json";

// The protection state file of the part, or empty when the part keeps none.
std::string ProtectionStateName(const EepromDescription& eeprom) {
  if (eeprom.image.empty() || !ProtectionCanChange(*eeprom.variant))
    return {};
  return eeprom.image + kProtectionStateSuffix;
}

// Two adapters on one file would each write their EEPROM back over the other's.
void CheckImagesApart(const MachineDescription& machine) {
  for (std::size_t i = 0; i < machine.devices.size(); ++i) {
    const auto& eeprom = machine.devices[i].eeprom;
    if (!eeprom || eeprom->image.empty())
      continue;
    const std::string state = ProtectionStateName(*eeprom);
    // The description is read before the run and the images written after it: one name for
    // both would put the EEPROM in place of the description.
    if (eeprom->image == kDescriptionFileName || state == kDescriptionFileName) {
      Refuse("devices[" + std::to_string(i) + "].eeprom.image",
             eeprom->image + (state == kDescriptionFileName ? "'s protection state file" : "") +
                 " is the machine's description, machine.json: give the image another name");
    }
    for (std::size_t j = 0; j < i; ++j) {
      const auto& earlier = machine.devices[j].eeprom;
      if (!earlier || earlier->image.empty())
        continue;
      const std::string earlierState = ProtectionStateName(*earlier);
      const char* clash = nullptr;
      if (earlier->image == eeprom->image)
        clash = " is already the image of devices[";
      else if (!earlierState.empty() && earlierState == eeprom->image)
        clash = " is already the protection state file of devices[";
      else if (!state.empty() && state == earlier->image)
        clash = "'s protection state file is already the image of devices[";
      if (clash != nullptr) {
        Refuse("devices[" + std::to_string(i) + "].eeprom.image",
               eeprom->image + clash + std::to_string(j) + "]");
      }
    }
  }
}

struct Aperture {
  const char* name;
  std::uint64_t base;
  std::uint64_t size;
};

// The memory apertures a device decodes at power-on: a memory BAR (bit 0 clear) or the ROM
// BAR with a base assigned. One that is not placed yet (base 0) overlaps nothing.
std::vector<Aperture> AperturesOf(const PciFunctionSetup& setup) {
  std::vector<Aperture> apertures;
  for (int i = 0; i < 2; ++i) {
    const std::uint32_t size = setup.barSizes[i];
    if (size == 0 || (setup.bars[i] & 1) != 0)
      continue;
    const std::uint32_t base = setup.bars[i] & ~(size - 1) & ~0xFu;
    if (base != 0)
      apertures.push_back({i == 0 ? "bar0" : "bar1", base, size});
  }
  if (setup.romSize != 0) {
    const std::uint32_t base = setup.romBar & ~(setup.romSize - 1) & ~0x7FFu;
    if (base != 0)
      apertures.push_back({"romBar", base, setup.romSize});
  }
  return apertures;
}

std::string DeviceName(const MachineDescription& machine, std::size_t index) {
  const PciFunctionSetup& setup = machine.devices[index].setup;
  char location[16];
  std::snprintf(location, sizeof location, "%02x:%02x.%x", setup.bus, setup.device, setup.function);
  return "devices[" + std::to_string(index) + "] (" + location + ")";
}

std::string Range(const Aperture& aperture) {
  char text[48];
  std::snprintf(text, sizeof text, "0x%08llX-0x%08llX",
                static_cast<unsigned long long>(aperture.base),
                static_cast<unsigned long long>(aperture.base + aperture.size - 1));
  return text;
}

bool SameLocation(const PciFunctionSetup& one, const PciFunctionSetup& other) {
  return one.bus == other.bus && one.device == other.device && one.function == other.function;
}

// Two devices answering one address would make every access to it ambiguous.
void CheckAperturesApart(const MachineDescription& machine) {
  for (std::size_t i = 0; i < machine.devices.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (SameLocation(machine.devices[i].setup, machine.devices[j].setup))
        Refuse(DeviceName(machine, i), "has the address of devices[" + std::to_string(j) + "]");
    }
    for (const Aperture& mine : AperturesOf(machine.devices[i].setup)) {
      for (std::size_t j = 0; j < i; ++j) {
        for (const Aperture& theirs : AperturesOf(machine.devices[j].setup)) {
          if (mine.base < theirs.base + theirs.size && theirs.base < mine.base + mine.size) {
            Refuse(DeviceName(machine, i) + "." + mine.name, Range(mine) + " overlaps " +
                                                                 DeviceName(machine, j) + "." +
                                                                 theirs.name + " " + Range(theirs));
          }
        }
      }
    }
  }
}

}  // namespace

std::uint64_t ParseNumber(const Json& value, const std::string& what) {
  if (value.is_number_unsigned())
    return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    if (value.get<std::int64_t>() < 0)
      Refuse(what, "must not be negative");
    return value.get<std::uint64_t>();
  }
  if (value.is_string()) {
    const auto text = value.get<std::string>();
    const bool hex = text.size() > 2 && text.size() <= 18 && text[0] == '0' &&
                     (text[1] == 'x' || text[1] == 'X') &&
                     std::all_of(text.begin() + 2, text.end(), [](char c) {
                       return std::isxdigit(static_cast<unsigned char>(c));
                     });
    if (hex)
      return std::stoull(text.substr(2), nullptr, 16);
  }
  Refuse(what, "must be a number or a string \"0x\" and hexadecimal digits");
}

MachineDescription ParseMachineDescription(const Json& json) {
  if (!json.is_object())
    Refuse("top level", "must be an object");
  CheckKeys(json, kTopLevelKeys, "");
  MachineDescription machine;
  machine.windows = Flag(json, "windows", "", false);
  machine.pciBios = Flag(json, "pciBios", "", true);
  if (json.contains("lastBus")) {
    machine.lastBus = static_cast<std::uint8_t>(Bounded(json["lastBus"], "lastBus", 0xFF));
  }
  if (json.contains("devices")) {
    const Json& devices = json["devices"];
    if (!devices.is_array())
      Refuse("devices", "must be a list");
    for (std::size_t i = 0; i < devices.size(); ++i) {
      machine.devices.push_back(ParseDevice(devices[i], "devices[" + std::to_string(i) + "]"));
    }
  }
  if (json.contains("refuseMappings")) {
    const Json& ranges = json["refuseMappings"];
    if (!ranges.is_array())
      Refuse("refuseMappings", "must be a list of [physical, size]");
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const std::string at = "refuseMappings[" + std::to_string(i) + "]";
      if (!ranges[i].is_array() || ranges[i].size() != 2)
        Refuse(at, "must be [physical, size]");
      machine.refusedMappings.push_back(
          {static_cast<std::uint32_t>(Bounded(ranges[i][0], at, 0xFFFFFFFF)),
           static_cast<std::uint32_t>(Bounded(ranges[i][1], at, 0xFFFFFFFF))});
    }
  }
  if (json.contains("vga")) {
    const Json& vga = json["vga"];
    if (!vga.is_object())
      Refuse("vga", "must be an object");
    CheckKeys(vga, kVgaKeys, "vga.");
    if (vga.contains("refreshHz")) {
      if (!vga["refreshHz"].is_number())
        Refuse("vga.refreshHz", "must be a number");
      machine.refreshHz = vga["refreshHz"].get<double>();
    }
    if (vga.contains("retrace"))
      machine.retrace = ParseRetrace(vga["retrace"]);
  }
  CheckImagesApart(machine);
  CheckAperturesApart(machine);
  return machine;
}

}  // namespace sim
