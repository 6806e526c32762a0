/*
 * Places a recording layer between the program and the simulated machine, and sets that machine up
 * for a test. Build() writes the description, creates a Recorder around the machine and installs
 * it as the platform; from then on hw calls pass through the Recorder, which logs the accesses and
 * forwards them. OpenAdapter() then takes one card through discovery, mapping and opening, so
 * Build() must come first. Tests read the log directly, through Of(), or through
 * ConfigTransfers().
 */
#include "tests/hw/hw_machine.h"

#include <fstream>

#include "hw/card_discovery.h"
#include "hw/flash_access.h"
#include "hw/flash_commands.h"
#include "hw/rom_window.h"

namespace hwtest {
namespace {

// The standard PCI configuration port pair: the register address is written to the first, then the
// data moves through the second.
constexpr std::uint16_t kConfigAddressPort = 0x0CF8;
constexpr std::uint16_t kConfigDataPort = 0x0CFC;

}  // namespace

// Returns copies in recorded order. The from index is normally an earlier accesses.size(), which
// limits the result to what happened since; an index at or past the end gives an empty list.
std::vector<Access> Recorder::Of(Access::Kind kind, std::size_t from) const {
  std::vector<Access> result;
  for (std::size_t i = from; i < accesses.size(); ++i) {
    if (accesses[i].kind == kind)
      result.push_back(accesses[i]);
  }
  return result;
}

// The callers read the machine while evaluating the argument, so a read is logged after it has
// happened. Writes are logged before they are forwarded.
std::uint32_t Recorder::In(std::uint16_t port, int width, std::uint32_t fromMachine) {
  accesses.push_back({Access::kIn, width, port, fromMachine});
  return fromMachine;
}

std::uint8_t Recorder::In8(std::uint16_t port) {
  return static_cast<std::uint8_t>(In(port, 1, inner_.In8(port)));
}
std::uint16_t Recorder::In16(std::uint16_t port) {
  return static_cast<std::uint16_t>(In(port, 2, inner_.In16(port)));
}
std::uint32_t Recorder::In32(std::uint16_t port) {
  return In(port, 4, inner_.In32(port));
}

void Recorder::Out8(std::uint16_t port, std::uint8_t value) {
  accesses.push_back({Access::kOut, 1, port, value});
  inner_.Out8(port, value);
}
void Recorder::Out16(std::uint16_t port, std::uint16_t value) {
  accesses.push_back({Access::kOut, 2, port, value});
  inner_.Out16(port, value);
}
void Recorder::Out32(std::uint16_t port, std::uint32_t value) {
  accesses.push_back({Access::kOut, 4, port, value});
  inner_.Out32(port, value);
}

// The machine is asked even when a test supplies its own answer, and the call leaves no entry in
// accesses.
platform::PciBiosAnswer Recorder::PciBiosPresent() {
  const platform::PciBiosAnswer fromMachine = inner_.PciBiosPresent();
  return biosAnswer ? *biosAnswer : fromMachine;
}

platform::LinearAddress Recorder::MapPhysical(std::uint32_t physical, std::uint32_t size) {
  // The fields change meaning with the kind: here address is the physical address and value the
  // size, while an unmap entry holds the linear address.
  accesses.push_back({Access::kMap, 0, physical, size});
  return inner_.MapPhysical(physical, size);
}

std::uint16_t Recorder::UnmapPhysical(platform::LinearAddress linear) {
  accesses.push_back({Access::kUnmap, 0, linear, 0});
  return inner_.UnmapPhysical(linear);
}

std::uint32_t Recorder::Load(platform::LinearAddress address, int width,
                             std::uint32_t fromMachine) {
  std::uint32_t value = fromMachine;
  // An override replaces only what the program sees. The machine has already performed the load,
  // with any effect it has on the part, and the log keeps the replaced value.
  if (loadOverride) {
    if (auto replaced = loadOverride(address, width))
      value = *replaced;
  }
  accesses.push_back({Access::kLoad, width, address, value});
  return value;
}

std::uint8_t Recorder::Load8(platform::LinearAddress address) {
  return static_cast<std::uint8_t>(Load(address, 1, inner_.Load8(address)));
}
std::uint16_t Recorder::Load16(platform::LinearAddress address) {
  return static_cast<std::uint16_t>(Load(address, 2, inner_.Load16(address)));
}
std::uint32_t Recorder::Load32(platform::LinearAddress address) {
  return Load(address, 4, inner_.Load32(address));
}

void Recorder::Store8(platform::LinearAddress address, std::uint8_t value) {
  accesses.push_back({Access::kStore, 1, address, value});
  inner_.Store8(address, value);
}
void Recorder::Store32(platform::LinearAddress address, std::uint32_t value) {
  accesses.push_back({Access::kStore, 4, address, value});
  inner_.Store32(address, value);
}

void Recorder::EnableInterrupts() {
  accesses.push_back({Access::kEnableInterrupts, 0, 0, 0});
  inner_.EnableInterrupts();
}

void Recorder::DelayMs(std::uint32_t ms) {
  accesses.push_back({Access::kDelay, 0, 0, ms});
  inner_.DelayMs(ms);
}

std::vector<ConfigTransfer> ConfigTransfers(const std::vector<Access>& accesses) {
  std::vector<ConfigTransfer> transfers;
  for (std::size_t i = 0; i < accesses.size(); ++i) {
    const Access& access = accesses[i];
    const bool port = access.kind == Access::kIn || access.kind == Access::kOut;
    // Only accesses to exactly 0CFCh count as data transfers; other accesses are passed over.
    if (!port || access.address != kConfigDataPort)
      continue;
    // The address write must be the entry directly before, and 32 bits wide. Checking i > 0 first
    // keeps i - 1 from wrapping around at the start of the list.
    const bool addressed = i > 0 && accesses[i - 1].kind == Access::kOut &&
                           accesses[i - 1].address == kConfigAddressPort &&
                           accesses[i - 1].width == 4;
    EXPECT_TRUE(addressed) << "data transfer " << i << " at 0CFCh without its own address write";
    if (!addressed)
      continue;
    EXPECT_EQ(accesses[i - 1].value & 3u, 0u) << "0CF8h received an unaligned address";
    // An Out32 of 0x80010000 to 0CF8h followed by an In32 from 0CFCh becomes {0x80010000, false,
    // 4}.
    transfers.push_back({accesses[i - 1].value, access.kind == Access::kOut, access.width});
  }
  return transfers;
}

sim::Json Adapter(int bus, int dev, std::uint32_t id, const char* chip) {
  return sim::Json{{"bus", bus},
                   {"dev", dev},
                   {"fn", 0},
                   {"id", id},
                   {"class", 0x030000},
                   {"command", 0x0007},
                   {"status", 0x0230},
                   {"bar0", 0xE0000008u},
                   {"bar1", 0xDFFFC000u},
                   {"agp", true},
                   {"eeprom", {{"chip", chip}, {"image", "card.rom"}}}};
}

// The hw layer keeps its state in globals that outlive a test in the same process, so each test
// starts by resetting them.
void HwMachineTest::SetUp() {
  hw::ResetCardTable();
  hw::ResetRomWindow();
  hw::ResetFlashProfile();
}

void HwMachineTest::TearDown() {
  // The platform holds a plain pointer to recorder_, which is destroyed with the fixture, so it is
  // cleared first.
  platform::Install(nullptr);
}

void HwMachineTest::Build(const sim::Json& devices, const sim::Json& extra) {
  machineFolder_ = folder() / "machine";
  std::filesystem::create_directories(machineFolder_);
  sim::Json description = {{"windows", false}, {"pciBios", true}, {"devices", devices}};
  // Entries in extra are applied last and replace defaults of the same name, so a test can turn
  // pciBios off.
  for (const auto& [key, value] : extra.items())
    description[key] = value;
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // machine() is called below.
  std::ofstream(machineFolder_ / "machine.json") << description.dump(2) << '\n';
  options().machineFolder = machineFolder_;
  recorder_ = std::make_unique<Recorder>(machine());
  platform::Install(recorder_.get());
}

void HwMachineTest::OpenAdapter(int index) {
  // FindCards() returns a count, so it must be greater than the zero-based index. The later calls
  // depend on this order: the mapping fills hw::romWindow, which opening the card and choosing its
  // register profile both use.
  ASSERT_GT(hw::FindCards(), index);
  ASSERT_EQ(hw::MapRomWindow(index), 0);
  hw::OpenCard(index, 2, hw::romWindow);
  hw::SetRegisterProfile(hw::GetCardRecord(index).pciId, hw::romWindow);
}

}  // namespace hwtest
