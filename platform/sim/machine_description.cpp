#include "platform/sim/machine_description.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

namespace sim {
namespace {

constexpr std::array<std::string_view, 23> kDeviceKeys = {
    "bus",          "dev",          "fn",       "id",           "class",
    "revision",     "command",      "status",   "headerType",   "bar0",
    "bar1",         "bar0Size",     "bar1Size", "romBar",       "subsystem",
    "interruptPin", "secondaryBus", "agp",      "capabilities", "capabilitiesPointer",
    "eeprom",       "name",         "comment"};

[[noreturn]] void Refuse(const std::string& what, const std::string& why) {
  throw std::invalid_argument("machine.json: " + what + ": " + why);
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
    Refuse(where + "." + key, "must be true or false");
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

EepromDescription ParseEeprom(const Json& eeprom, const std::string& where) {
  if (!eeprom.is_object() || !eeprom.contains("chip") || !eeprom["chip"].is_string()) {
    Refuse(where,
           "must be an object with \"chip\": an identifier word such as \"0x351F\", or "
           "\"none\"");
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
  }
  return {variant, image};
}

void ParseCapabilities(const Json& list, const std::string& where, PciFunctionSetup& setup) {
  if (!list.is_array())
    Refuse(where, "must be a list of [offset, id, next]");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    if (!list[i].is_array() || list[i].size() != 3)
      Refuse(at, "must be [offset, id, next]");
    const auto offset = static_cast<std::uint8_t>(Bounded(list[i][0], at, 0xFE));
    if (offset < 0x40)
      Refuse(at, "a capability lies at 0x40 or above, after the header");
    setup.capabilities.push_back({offset, static_cast<std::uint8_t>(Bounded(list[i][1], at, 0xFF)),
                                  static_cast<std::uint8_t>(Bounded(list[i][2], at, 0xFF))});
  }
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
  if (adapter) {
    setup.romSize = kAdapterRomSize;
    setup.romBar = Field<std::uint32_t>(device, "romBar", where, 0);
  }
  setup.subsystem = Field<std::uint32_t>(device, "subsystem", where, 0);
  setup.interruptPin = Field<std::uint8_t>(device, "interruptPin", where, adapter ? 1 : 0);
  setup.secondaryBus = Field<std::uint8_t>(device, "secondaryBus", where, 0);
  setup.agp = Flag(device, "agp", where, false);
  if (device.contains("capabilities")) {
    ParseCapabilities(device["capabilities"], where + ".capabilities", setup);
  }
  std::uint8_t pointer = 0;
  if (!setup.capabilities.empty()) {
    pointer = setup.capabilities.front().offset;
  } else if (setup.agp) {
    pointer = kAgpCapabilityOffset;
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
  MachineDescription machine;
  machine.pciBios = Flag(json, "pciBios", "machine", true);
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
    if (vga.contains("refreshHz")) {
      if (!vga["refreshHz"].is_number())
        Refuse("vga.refreshHz", "must be a number");
      machine.refreshHz = vga["refreshHz"].get<double>();
    }
    if (vga.contains("retrace"))
      machine.retrace = ParseRetrace(vga["retrace"]);
  }
  return machine;
}

}  // namespace sim
