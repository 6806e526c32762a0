// Placing and mapping the adapter's EEPROM window and register window, and opening and closing
// the adapter around them.
#include "hw/rom_window.h"

#include "hw/card_discovery.h"
#include "hw/pci_config.h"

namespace hw {

RomWindow romWindow;

namespace {

struct RegisterProfile {
  std::uint32_t pciId;
  bool registerSteps;  // false: quiescing only blanks the screen
  std::uint32_t runRegA;
  std::uint32_t runRegB;
  std::uint32_t gateReg;
  std::uint32_t gateMask;
};

constexpr RegisterProfile kRegisterProfiles[] = {
    {0x0010104A, true, 0x0000, 0x0004, 0x1480, 0x00000001},
    {0x00BD1033, true, 0x0000, 0x0004, 0x1480, 0x00000001},
    {0x00671033, false, 0, 0, 0, 0},
};

constexpr std::uint32_t kRegCommandStatus = 0x04;
constexpr std::uint32_t kRegBar0 = 0x10;
constexpr std::uint32_t kRegBar1 = 0x14;
constexpr std::uint32_t kRegRomBar = 0x30;

// The adapter decodes its EEPROM at a fixed distance above the 64 KB-aligned base of its first
// memory aperture.
constexpr std::uint32_t kBar0BaseMask = 0xFFFF0000;
constexpr std::uint32_t kEepromOffsetInAperture = 0x03FC0000;
constexpr std::uint32_t kEepromWindowSize = 0x20000;
constexpr std::uint32_t kRomDecodeEnable = 0x00000001;
constexpr std::uint32_t kBar1BaseMask = 0xFFFFC000;
constexpr std::uint32_t kRegisterWindowSize = 0x2000;

// The register window as OpenCard mapped it; kept apart from regs, which the profile may clear
// while the mapping still has to be released.
platform::LinearAddress registerMapping = platform::kNoMapping;

ConfigAddress CardConfigAddress(int index) {
  return PciConfigAddress(GetCardRecord(index).pciAddress);
}

}  // namespace

void ResetRomWindow() {
  romWindow = RomWindow{};
  registerMapping = platform::kNoMapping;
}

int MapRomWindow(int index) {
  const ConfigAddress cfg = CardConfigAddress(index);
  const std::uint32_t base =
      (ConfigRead32(cfg + kRegBar0) & kBar0BaseMask) + kEepromOffsetInAperture;
  ConfigWrite32(cfg + kRegRomBar, base | kRomDecodeEnable);
  romWindow.rom = platform::Host().MapPhysical(base, kEepromWindowSize);
  return romWindow.rom == platform::kNoMapping ? 1 : 0;
}

int OpenCard(int index, std::uint32_t enableBits, RomWindow& window) {
  const ConfigAddress cfg = CardConfigAddress(index);
  registerMapping = platform::Host().MapPhysical(ConfigRead32(cfg + kRegBar1) & kBar1BaseMask,
                                                 kRegisterWindowSize);
  window.regs = registerMapping;
  window.runRegA = 0;
  window.runRegB = 0;
  window.gateReg = 0;
  window.gateMask = 0;
  ConfigWrite32(cfg + kRegCommandStatus, GetCardRecord(index).commandStatus | (enableBits & 0xFF));
  return 0;
}

void SetRegisterProfile(std::uint32_t pciId, RomWindow& window) {
  for (const auto& profile : kRegisterProfiles) {
    if (profile.pciId != pciId)
      continue;
    if (!profile.registerSteps)
      break;
    window.runRegA = profile.runRegA;
    window.runRegB = profile.runRegB;
    window.gateReg = profile.gateReg;
    window.gateMask = profile.gateMask;
    return;
  }
  // No register steps known for this adapter: leave its registers alone.
  window.regs = platform::kNoMapping;
}

int CloseCard(int index, RomWindow& window) {
  const ConfigAddress cfg = CardConfigAddress(index);
  // Back to the command word found at discovery: an adapter that did not decode memory then
  // does not decode it now.
  ConfigWrite32(cfg + kRegCommandStatus, GetCardRecord(index).commandStatus);
  std::uint16_t result = 0;
  if (registerMapping != platform::kNoMapping) {
    result = platform::Host().UnmapPhysical(registerMapping);
    registerMapping = platform::kNoMapping;
  }
  window.regs = platform::kNoMapping;
  platform::Host().EnableInterrupts();
  return result;
}

}  // namespace hw
