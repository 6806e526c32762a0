// Test machinery for the hardware access layer: a platform that forwards every call to the
// simulated PC and records what the program did, and a fixture that builds the PC from a list
// of devices and installs the recorder in front of it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "interface/platform.h"
#include "tests/support/forwarding_platform.h"
#include "tests/support/sim_test.h"

namespace hwtest {

struct Access {
  enum Kind { kIn, kOut, kLoad, kStore, kMap, kUnmap, kDelay, kEnableInterrupts };
  Kind kind;
  int width;              // bytes, for port and memory accesses
  std::uint64_t address;  // port, linear address, or physical base of a mapping
  std::uint32_t value;    // value transferred, mapping size, or delay
};

// Forwards to the machine; records ports, device memory, mappings, delays and the interrupt
// enable. A few answers can be replaced to reach states the machine does not offer.
class Recorder final : public testsupport::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  std::vector<Access> accesses;
  // Replaces the PCI BIOS answer.
  std::optional<platform::PciBiosAnswer> biosAnswer;
  // Answers loads instead of the machine when it returns a value (address, width).
  std::function<std::optional<std::uint32_t>(platform::LinearAddress, int)> loadOverride;

  // The accesses from index `from` on, of one kind.
  std::vector<Access> Of(Access::Kind kind, std::size_t from = 0) const;

  std::uint8_t In8(std::uint16_t port) override;
  std::uint16_t In16(std::uint16_t port) override;
  std::uint32_t In32(std::uint16_t port) override;
  void Out8(std::uint16_t port, std::uint8_t value) override;
  void Out16(std::uint16_t port, std::uint16_t value) override;
  void Out32(std::uint16_t port, std::uint32_t value) override;
  platform::PciBiosAnswer PciBiosPresent() override;
  platform::LinearAddress MapPhysical(std::uint32_t physical, std::uint32_t size) override;
  std::uint16_t UnmapPhysical(platform::LinearAddress linear) override;
  std::uint8_t Load8(platform::LinearAddress address) override;
  std::uint16_t Load16(platform::LinearAddress address) override;
  std::uint32_t Load32(platform::LinearAddress address) override;
  void Store8(platform::LinearAddress address, std::uint8_t value) override;
  void Store32(platform::LinearAddress address, std::uint32_t value) override;
  void EnableInterrupts() override;
  void DelayMs(std::uint32_t ms) override;

 private:
  std::uint32_t In(std::uint16_t port, int width, std::uint32_t fromMachine);
  std::uint32_t Load(platform::LinearAddress address, int width, std::uint32_t fromMachine);
};

// One 0CFCh transfer with the address written to 0CF8h just before it.
struct ConfigTransfer {
  std::uint32_t address;  // what 0CF8h received
  bool write;
  int width;
};

// The configuration transfers among the accesses; fails the test when a data transfer at 0CFCh
// is not immediately preceded by its own 32-bit address write.
std::vector<ConfigTransfer> ConfigTransfers(const std::vector<Access>& accesses);

// A display adapter at bus:dev.0 as machine.json describes one.
sim::Json Adapter(int bus, int dev, std::uint32_t id = 0x0010104A, const char* chip = "0x351F");

class HwMachineTest : public testsupport::SimTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes machine.json with these devices (and any further top-level keys) into the machine
  // folder, builds the machine and installs the recorder in front of it.
  void Build(const sim::Json& devices, const sim::Json& extra = sim::Json::object());
  const std::filesystem::path& machineFolder() const { return machineFolder_; }
  Recorder& recorder() { return *recorder_; }
  std::vector<sim::Json> Events(const std::string& kind) { return machine().events().OfKind(kind); }
  std::uint64_t NowUs() { return machine().clock().Now() / sim::kNsPerUs; }

  // FindCards, then MapRomWindow, OpenCard(.., 2, ..) and SetRegisterProfile for card index;
  // expects the mapping to succeed.
  void OpenAdapter(int index = 0);

 private:
  std::filesystem::path machineFolder_;
  std::unique_ptr<Recorder> recorder_;
};

}  // namespace hwtest
