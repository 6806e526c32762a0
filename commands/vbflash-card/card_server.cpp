#include "commands/vbflash-card/card_server.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include "platform/host/host_file_system.h"
#include "platform/host/stop_signals.h"
#include "platform/sim/default_card_image.h"
#include "platform/sim/fault_injection.h"
#include "platform/sim/hardware.h"
#include "platform/sim/machine_description.h"

namespace card {
namespace {

constexpr std::uint64_t kConfigSize = 256;
constexpr std::uint64_t kPhysicalSpace = 0x100000000ull;
constexpr std::uint32_t kProxyRomProbe = 0x28;

// Every field of an access is checked before use, in 64 bits: an address near the top of its
// type must not wrap round to a small one.
bool ConfigAccessFits(const ConfigAccess& access) {
  const int length = access.length;
  return (length == 1 || length == 2 || length == 4) &&
         std::uint64_t{access.address} + static_cast<std::uint64_t>(length) <= kConfigSize;
}

bool BarAccessFits(const BarAccess& access) {
  const std::uint32_t size = access.size;
  return access.memory && (size == 1 || size == 2 || size == 4 || size == 8) &&
         access.address <= kPhysicalSpace - size;
}

std::uint32_t Place(const sim::PciFunctionSetup& setup) {
  return (setup.bus << 16) | (setup.device << 8) | setup.function;
}

sim::Json LoadMachine(const std::filesystem::path& folder) {
  return sim::LoadMachineFolder(folder);
}

// The adapter at the location, or the one the program treats first.
const sim::DeviceDescription& ChooseAdapter(const sim::MachineDescription& machine,
                                            const std::optional<sim::PciLocation>& wanted) {
  const sim::DeviceDescription* chosen = nullptr;
  for (const auto& device : machine.devices) {
    if (!device.eeprom)
      continue;
    const auto& s = device.setup;
    if (wanted) {
      if (s.bus == wanted->bus && s.device == wanted->device && s.function == wanted->function)
        return device;
    } else if (chosen == nullptr || Place(s) < Place(chosen->setup)) {
      chosen = &device;
    }
  }
  if (chosen == nullptr)
    throw std::invalid_argument(wanted ? "the machine has no adapter at that address"
                                       : "the machine has no adapter");
  return *chosen;
}

sim::FlashFaults ParseFaults(const std::vector<std::string>& texts, sim::PciLocation served) {
  sim::FlashFaults faults;
  for (const auto& text : texts) {
    const sim::Fault fault = sim::ParseFault(text);
    if (!sim::IsEepromFault(fault.kind) || fault.kind == sim::FaultKind::kPowerOff) {
      throw std::invalid_argument(
          "fault \"" + text +
          "\": a served card takes page-fail, stuck, write-protect and erase-fail");
    }
    if (fault.adapter && !(*fault.adapter == served))
      throw std::invalid_argument("fault \"" + text + "\": names an adapter not served");
    sim::InjectEepromFault(fault, faults);
  }
  return faults;
}

}  // namespace

std::uint64_t HostMonotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull +
         static_cast<std::uint64_t>(now.tv_nsec);
}

CardServer::CardServer(const CardOptions& options, TimeSource time)
    : time_(std::move(time)), start_(time_()), events_(clock_) {
  const sim::MachineDescription machine =
      sim::ParseMachineDescription(LoadMachine(options.machineFolder));
  const sim::DeviceDescription& device = ChooseAdapter(machine, options.card);
  setup_ = device.setup;
  variant_ = *device.eeprom->variant;
  if (variant_.method == sim::ProgramMethod::kPageWrite)
    variant_.loadWindowNs *= kLoadWindowFactor;
  adapter_ = std::make_unique<sim::Adapter>(setup_, variant_, clock_, events_);
  const std::string& image = device.eeprom->image;
  if (!image.empty()) {
    image_ = options.machineFolder / image;
    if (host::EntryExists(image_)) {
      adapter_->chip().SetContents(sim::ReadEepromImage(image_));
    } else if (image == sim::kDefaultCardImageFile && sim::DefaultCardImage() != nullptr) {
      adapter_->chip().SetContents({sim::DefaultCardImage(), sim::kFlashSize});
    }
    if (sim::ProtectionCanChange(variant_)) {
      protectionState_ = sim::ProtectionStateFile(image_);
      if (host::EntryExists(protectionState_))
        adapter_->chip().SetDataProtected(sim::ReadProtectionState(protectionState_));
    }
  }
  adapter_->chip().faults() = ParseFaults(options.faults, location());
  // Opened only now that the files it must never be are known, and before the image is
  // written back; the events so far are kept and written to it.
  if (!options.logPath.empty()) {
    std::vector<std::filesystem::path> guarded = {options.machineFolder / "machine.json"};
    for (const auto& other : machine.devices) {
      if (!other.eeprom || other.eeprom->image.empty())
        continue;
      guarded.push_back(options.machineFolder / other.eeprom->image);
      if (sim::ProtectionCanChange(*other.eeprom->variant))
        guarded.push_back(sim::ProtectionStateFile(options.machineFolder / other.eeprom->image));
    }
    const std::string refusal = events_.OpenFile(options.logPath, guarded);
    if (!refusal.empty())
      throw std::invalid_argument(refusal);
  }
  if (!options.keepEvents)
    events_.KeepEvents(false);
}

CardServer::~CardServer() = default;

sim::PciLocation CardServer::location() const {
  return {setup_.bus, setup_.device, setup_.function};
}

void CardServer::FollowTime() {
  const std::uint64_t now = time_() - start_;
  if (now > clock_.Now())
    clock_.Advance(now - clock_.Now());
}

std::optional<std::uint64_t> CardServer::Answer(const RemoteMessage& message) {
  FollowTime();
  ConfigAccess config{};
  BarAccess bar{};
  switch (static_cast<RemoteCommand>(message.command)) {
    case RemoteCommand::kConfigRead:
      if (!DecodeConfigAccess(message, config))
        return ~std::uint64_t{0};
      ++counts_.configReads;
      return ConfigRead(config);
    case RemoteCommand::kConfigWrite:
      if (DecodeConfigAccess(message, config)) {
        ++counts_.configWrites;
        ConfigWrite(config);
      }
      return 0;
    case RemoteCommand::kBarRead:
      if (!DecodeBarAccess(message, bar))
        return ~std::uint64_t{0};
      ++counts_.barReads;
      return BarRead(bar);
    case RemoteCommand::kBarWrite:
      if (DecodeBarAccess(message, bar)) {
        ++counts_.barWrites;
        BarWrite(bar);
      }
      return 0;
    case RemoteCommand::kDeviceReset:
      ++counts_.resets;
      Reset();
      return 0;
    case RemoteCommand::kSyncSystemMemory:
    case RemoteCommand::kSetInterruptFds:
    case RemoteCommand::kReturn:
      break;
  }
  ++counts_.other;
  return std::nullopt;
}

std::uint64_t CardServer::ConfigRead(const ConfigAccess& access) {
  if (!ConfigAccessFits(access))
    return ~std::uint64_t{0};
  const int length = access.length;
  if (romSizeProbe_ && access.address == kProxyRomProbe && length == 4) {
    romSizeProbe_ = false;
    return ~(adapter_->RomSize() - 1);
  }
  const auto& space = adapter_->ConfigSpace();
  std::uint32_t value = 0;
  for (int i = 0; i < length; ++i)
    value |= std::uint32_t{space[access.address + i]} << (8 * i);
  return value;
}

void CardServer::ConfigWrite(const ConfigAccess& access) {
  if (!ConfigAccessFits(access))
    return;
  const int length = access.length;
  // The same record the simulated bus writes for each configuration write.
  sim::Json event = {{"ev", "cfg-write"},     {"bus", setup_.bus},     {"dev", setup_.device},
                     {"fn", setup_.function}, {"reg", access.address}, {"value", access.value}};
  if (length != 4)
    event["width"] = length;
  events_.Emit(event);
  // QEMU 7.2's proxy device sizes its regions once, as it starts, by writing all ones to
  // 0x10 + 4 * i for i = 0 to 6 and reading each back; for i = 6, its expansion-ROM slot, that
  // is 0x28 (the CardBus CIS pointer), not 0x30. Unless that probe reads back the ROM BAR's
  // size mask, QEMU registers no ROM region and no access to the ROM BAR's range reaches the
  // card. Only the read right after such a write answers so: 0x28 itself stays read-only 0,
  // and neither a kernel nor the program writes it.
  romSizeProbe_ = access.address == kProxyRomProbe && length == 4 && access.value == 0xFFFFFFFF &&
                  adapter_->RomSize() != 0;
  adapter_->WriteConfig(static_cast<std::uint8_t>(access.address), access.value, length);
}

std::uint64_t CardServer::BarRead(const BarAccess& access) {
  if (!BarAccessFits(access))
    return ~std::uint64_t{0};
  const std::uint32_t size = access.size;
  const auto physical = static_cast<std::uint32_t>(access.address);
  if (size == 8) {
    const std::uint64_t low = adapter_->MemoryLoad(physical, 4);
    return low | (std::uint64_t{adapter_->MemoryLoad(physical + 4, 4)} << 32);
  }
  return adapter_->MemoryLoad(physical, static_cast<int>(size));
}

void CardServer::BarWrite(const BarAccess& access) {
  if (!BarAccessFits(access))
    return;
  const std::uint32_t size = access.size;
  const auto physical = static_cast<std::uint32_t>(access.address);
  if (size == 8) {
    adapter_->MemoryStore(physical, static_cast<std::uint32_t>(access.value), 4);
    adapter_->MemoryStore(physical + 4, static_cast<std::uint32_t>(access.value >> 32), 4);
    return;
  }
  adapter_->MemoryStore(physical, static_cast<std::uint32_t>(access.value), static_cast<int>(size));
}

// The bus reset: the adapter comes up as at power-on (configuration space, registers, running);
// the flash part keeps its array, its data protection and its faults, and an operation in
// progress runs to its end.
void CardServer::Reset() {
  sim::FlashChip& old = adapter_->chip();
  old.Settle();
  adapter_->FlushEvents();
  const std::vector<std::uint8_t> contents = old.Contents();
  sim::FlashFaults faults = old.faults();
  const bool dataProtected = old.DataProtected();
  adapter_ = std::make_unique<sim::Adapter>(setup_, variant_, clock_, events_);
  romSizeProbe_ = false;
  adapter_->chip().SetContents(contents);
  adapter_->chip().SetDataProtected(dataProtected);
  adapter_->chip().faults() = std::move(faults);
}

void CardServer::Save() {
  FollowTime();
  adapter_->chip().Settle();
  adapter_->FlushEvents();
  if (!image_.empty())
    sim::WriteEepromImage(image_, adapter_->chip().Contents());
  if (!protectionState_.empty())
    sim::WriteProtectionState(protectionState_, adapter_->chip().DataProtected());
}

bool CardServer::Serve(int socket) {
  bool intact = true;
  for (;;) {
    // Between two messages a stop signal ends the serving as QEMU's close would.
    const int stop = host::StopSignalDescriptor();
    pollfd waits[2] = {{socket, POLLIN, 0}, {stop, POLLIN, 0}};
    const int ready = ::poll(waits, stop >= 0 ? 2 : 1, -1);
    if (stop >= 0 && host::PendingStopSignal() != 0)
      break;
    if (ready < 0 && errno == EINTR)
      continue;
    RemoteMessage message;
    const ReceiveResult result = ReceiveMessage(socket, message);
    if (result != ReceiveResult::kMessage) {
      intact = result == ReceiveResult::kClosed;
      break;
    }
    const std::optional<std::uint64_t> answer = Answer(message);
    if (answer && !SendReturn(socket, *answer)) {
      intact = false;
      break;
    }
  }
  Save();
  return intact;
}

}  // namespace card
