#include "platform/sim/hardware.h"

#include <algorithm>
#include <stdexcept>

#include "platform/host/host_file_system.h"
#include "platform/sim/default_card_image.h"
#include "platform/sim/machine_description.h"

namespace sim {
namespace {

// machine.json's refusals name the file they are about.
MachineDescription ParseDescriptionOf(const Json& description,
                                      const std::filesystem::path& machineFolder) {
  try {
    return ParseMachineDescription(description);
  } catch (const std::invalid_argument& refusal) {
    if (machineFolder.empty())
      throw;
    throw std::invalid_argument((machineFolder / refusal.what()).string());
  }
}

// The parser quotes what it stopped at; a number of thousands of digits is cut to its start.
std::string ShortJsonError(std::string text) {
  constexpr std::size_t kShownQuote = 24;
  const auto open = text.find('\'');
  const auto close = open == std::string::npos ? open : text.find('\'', open + 1);
  if (close != std::string::npos && close - open - 1 > kShownQuote)
    text.replace(open + 1 + kShownQuote, close - open - 1 - kShownQuote, "...");
  return text;
}

}  // namespace

std::vector<std::uint8_t> ReadEepromImage(const std::filesystem::path& path) {
  // Not through a link: the image is written back in the folder, under its own name.
  std::vector<std::uint8_t> bytes;
  const std::string error = host::ReadRegularFile(path, kFlashSize, false, bytes);
  if (!error.empty())
    throw std::runtime_error(error);
  if (bytes.size() != kFlashSize) {
    throw std::invalid_argument(path.string() + ": an EEPROM image holds 131072 bytes, this " +
                                std::to_string(bytes.size()));
  }
  return bytes;
}

void WriteEepromImage(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  const std::string error =
      host::PutFileWhole(path.parent_path(), path.filename().string(), bytes, true);
  if (!error.empty())
    throw std::runtime_error(error);
}

std::filesystem::path ProtectionStateFile(const std::filesystem::path& image) {
  return image.parent_path() / (image.filename().string() + kProtectionStateSuffix);
}

bool ReadProtectionState(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  const std::string error = host::ReadRegularFile(path, kMaxProtectionStateBytes, false, bytes);
  if (!error.empty())
    throw std::runtime_error(error);
  const std::string text(bytes.begin(), bytes.end());
  if (text == kProtectionOnText)
    return true;
  if (text == kProtectionOffText)
    return false;
  throw std::invalid_argument(path.string() + ": holds neither \"on\" nor \"off\" and a line end");
}

void WriteProtectionState(const std::filesystem::path& path, bool on) {
  const std::string_view text = on ? kProtectionOnText : kProtectionOffText;
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  const std::string error =
      host::PutFileWhole(path.parent_path(), path.filename().string(), bytes, true);
  if (!error.empty())
    throw std::runtime_error(error);
}

Json LoadMachineFolder(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / "machine.json";
  if (!host::EntryExists(path))
    WriteDefaultMachine(folder);
  std::vector<std::uint8_t> bytes;
  const std::string error = host::ReadRegularFile(path, kMaxDescriptionBytes, true, bytes);
  if (!error.empty())
    throw std::runtime_error(error);
  try {
    return Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::parse_error& parse) {
    throw std::invalid_argument(path.string() + ": not JSON: " + ShortJsonError(parse.what()));
  } catch (const Json::exception& other) {
    // A number too large for any type: named by its file, and not shown whole.
    throw std::invalid_argument(path.string() + ": " + ShortJsonError(other.what()));
  }
}

Hardware::Hardware(Clock& clock, EventLog& events)
    : clock_(clock), events_(events), bus_(events), vga_(clock, events), physical_(events, bus_) {
  bus_.MapPorts(ports_);
  vga_.MapPorts(ports_);
}

Hardware::~Hardware() = default;

void Hardware::Load(const Json& description, const std::filesystem::path& machineFolder) {
  if (loaded_)
    throw std::logic_error("Hardware::Load called twice");
  loaded_ = true;
  const MachineDescription machine = ParseDescriptionOf(description, machineFolder);
  bus_.SetBiosPresent(machine.pciBios);
  bus_.SetLastBus(machine.lastBus);
  vga_.Configure(machine.refreshHz, machine.retrace);
  for (const auto& range : machine.refusedMappings) {
    physical_.RefuseMapping(range.physical, range.size);
  }
  for (const auto& device : machine.devices) {
    if (!device.eeprom) {
      bus_.Add(std::make_unique<PciFunction>(device.setup));
      continue;
    }
    auto adapter =
        std::make_unique<Adapter>(device.setup, *device.eeprom->variant, clock_, events_);
    AdapterSlot slot{adapter.get(), {}, {}};
    const std::string& image = device.eeprom->image;
    if (!machineFolder.empty() && !image.empty()) {
      slot.image = machineFolder / image;
      if (host::EntryExists(slot.image))
        adapter->chip().SetContents(ReadEepromImage(slot.image));
      if (ProtectionCanChange(*device.eeprom->variant)) {
        slot.protectionState = ProtectionStateFile(slot.image);
        // Without the file the part is as it left the factory.
        if (host::EntryExists(slot.protectionState))
          adapter->chip().SetDataProtected(ReadProtectionState(slot.protectionState));
      }
    } else if (image == kDefaultCardImageFile && DefaultCardImage() != nullptr) {
      adapter->chip().SetContents({DefaultCardImage(), kFlashSize});
    }
    bus_.Add(std::move(adapter));
    adapters_.push_back(slot);
  }
  // The images are written back at the end: a folder that takes no file fails now, before the
  // run, not after it.
  const bool writesBack = std::any_of(adapters_.begin(), adapters_.end(),
                                      [](const AdapterSlot& slot) { return !slot.image.empty(); });
  if (writesBack) {
    const std::string error = host::CheckFolderWritable(machineFolder);
    if (!error.empty())
      throw std::runtime_error(error);
  }
}

void Hardware::Save() {
  for (auto& slot : adapters_) {
    slot.adapter->chip().Settle();
    slot.adapter->FlushEvents();
    if (!slot.image.empty())
      WriteEepromImage(slot.image, slot.adapter->chip().Contents());
    if (!slot.protectionState.empty())
      WriteProtectionState(slot.protectionState, slot.adapter->chip().DataProtected());
  }
}

std::vector<std::filesystem::path> Hardware::ImageFiles() const {
  std::vector<std::filesystem::path> files;
  for (const auto& slot : adapters_) {
    if (!slot.image.empty())
      files.push_back(slot.image);
    if (!slot.protectionState.empty())
      files.push_back(slot.protectionState);
  }
  return files;
}

void Hardware::PowerLoss() {
  for (auto& slot : adapters_) {
    slot.adapter->chip().PowerLoss();
    slot.adapter->FlushEvents();
  }
}

Adapter* Hardware::FindAdapter(std::uint8_t bus, std::uint8_t device, std::uint8_t function) {
  for (auto& slot : adapters_) {
    Adapter* adapter = slot.adapter;
    if (adapter->bus() == bus && adapter->device() == device && adapter->function() == function) {
      return adapter;
    }
  }
  return nullptr;
}

platform::PciBiosAnswer Hardware::PciBiosPresent() {
  return bus_.BiosPresent();
}

platform::LinearAddress Hardware::MapPhysical(std::uint32_t physical, std::uint32_t size) {
  return physical_.Map(physical, size);
}

std::uint16_t Hardware::UnmapPhysical(platform::LinearAddress linear) {
  return physical_.Unmap(linear);
}

std::uint32_t Hardware::Load(platform::LinearAddress address, int width) {
  return physical_.Load(address, width);
}

void Hardware::Store(platform::LinearAddress address, std::uint32_t value, int width) {
  physical_.Store(address, value, width);
}

}  // namespace sim
