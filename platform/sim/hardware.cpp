#include "platform/sim/hardware.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/sim/default_card_image.h"
#include "platform/sim/machine_description.h"

namespace sim {

std::vector<std::uint8_t> ReadEepromImage(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  if (!in.eof() && in.fail())
    throw std::runtime_error("cannot read " + path.string());
  if (bytes.size() != kFlashSize) {
    throw std::invalid_argument(path.string() + ": an EEPROM image holds 131072 bytes, this " +
                                std::to_string(bytes.size()));
  }
  return bytes;
}

void WriteEepromImage(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path temporary = path;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out)
      throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, path);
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
  const MachineDescription machine = ParseMachineDescription(description);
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
    AdapterSlot slot{adapter.get(), {}};
    const std::string& image = device.eeprom->image;
    if (!machineFolder.empty() && !image.empty()) {
      slot.image = machineFolder / image;
      if (std::filesystem::exists(slot.image))
        adapter->chip().SetContents(ReadEepromImage(slot.image));
    } else if (image == kDefaultCardImageFile && DefaultCardImage() != nullptr) {
      adapter->chip().SetContents({DefaultCardImage(), kFlashSize});
    }
    bus_.Add(std::move(adapter));
    adapters_.push_back(slot);
  }
}

void Hardware::Save() {
  for (auto& slot : adapters_) {
    slot.adapter->chip().Settle();
    slot.adapter->FlushEvents();
    if (!slot.image.empty())
      WriteEepromImage(slot.image, slot.adapter->chip().Contents());
  }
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
