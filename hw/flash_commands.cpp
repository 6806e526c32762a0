// The EEPROM's software command sequences: identification, chip erase and page programming.
#include "hw/flash_commands.h"

#include "hw/flash_access.h"
#include "hw/flash_poll.h"
#include "hw/quiesce.h"
#include "hw/rom_window.h"

namespace hw {

FlashProfile flashProfile;
std::uint32_t eraseBoundMs = 0;

namespace {

constexpr std::uint8_t kUnlock1 = 0xAA;
constexpr std::uint8_t kUnlock2 = 0x55;
constexpr std::uint8_t kIdentifierMode = 0x90;
constexpr std::uint8_t kReset = 0xF0;
constexpr std::uint8_t kEraseSetUp = 0x80;
constexpr std::uint8_t kChipErase = 0x10;
constexpr std::uint8_t kProgram = 0xA0;

// Identification always unlocks at these, whatever part may answer.
constexpr RomOffset kIdentifyUnlock1(0x5555);
constexpr RomOffset kIdentifyUnlock2(0x2AAA);
constexpr std::uint32_t kIdentifierModeWaitMs = 20;
constexpr std::uint32_t kPageSize = 128;
constexpr RomOffset kStart(0);

// The unlock pair, then one command byte at the first unlock address.
void Command(RomOffset unlock1, RomOffset unlock2, std::uint8_t command) {
  WriteRomByte(kUnlock1, unlock1);
  WriteRomByte(kUnlock2, unlock2);
  WriteRomByte(command, unlock1);
}

int ProgramByteByByte(const std::uint8_t* data, RomOffset offset) {
  const RomOffset a1 = flashProfile.firstUnlockAddress;
  const RomOffset a2 = flashProfile.secondUnlockAddress;
  int ok = 1;
  for (std::uint32_t i = 0; i < kPageSize && ok; ++i) {
    Command(a1, a2, kProgram);
    WriteRomByte(data[i], offset + i);
    ok = PollData(data[i], offset + i);
  }
  // A failed byte leaves the part showing status: the reset brings it back to its array.
  WriteRomByte(kReset, kStart);
  return ok;
}

int ProgramPageWrite(const std::uint8_t* data, RomOffset offset) {
  // The part closes the page load when no store follows within its byte-load window, so the
  // command and the 128 loads go out back to back with nothing in between.
  Command(flashProfile.firstUnlockAddress, flashProfile.secondUnlockAddress, kProgram);
  for (std::uint32_t i = 0; i < kPageSize; ++i)
    WriteRomByte(data[i], offset + i);
  DelayMs(flashProfile.pageDelayMs);
  return PollData(data[kPageSize - 1], offset + (kPageSize - 1));
}

}  // namespace

void ResetFlashProfile() {
  flashProfile = EepromPartOf(kStartPart).profile;
  eraseBoundMs = EepromPartOf(kStartPart).eraseBoundMs;
}

EepromId IdentifyEeprom() {
  QuiesceCard(romWindow);
  Command(kIdentifyUnlock1, kIdentifyUnlock2, kReset);
  Command(kIdentifyUnlock1, kIdentifyUnlock2, kIdentifierMode);
  DelayMs(kIdentifierModeWaitMs);
  const std::uint8_t manufacturer = ReadRomByte(kStart);
  const std::uint8_t device = ReadRomByte(kStart + 1);
  const EepromId id = static_cast<EepromId>((device << 8) | manufacturer);
  const EepromPart& part = EepromPartOf(id);
  flashProfile = part.profile;
  eraseBoundMs = part.eraseBoundMs;
  Command(kIdentifyUnlock1, kIdentifyUnlock2, kReset);
  DelayMs(part.identifyExitWaitMs);
  ResumeCard(romWindow);
  return id;
}

int EraseEeprom() {
  QuiesceCard(romWindow);
  const RomOffset a1 = flashProfile.firstUnlockAddress;
  const RomOffset a2 = flashProfile.secondUnlockAddress;
  Command(a1, a2, kEraseSetUp);
  Command(a1, a2, kChipErase);
  // Erased bytes read 0xFF, so the poll waits for bit 7 at offset 0 to rise.
  const int ok = PollDataFor(PollKind::kErase, 0xFF, kStart);
  // Reset whatever the poll gave: a part that timed out keeps showing status until then.
  WriteRomByte(kUnlock1, a1);
  WriteRomByte(kUnlock2, a2);
  WriteRomByte(kReset, kStart);
  ResumeCard(romWindow);
  return ok;
}

int ProgramPage(const std::uint8_t* data, RomOffset offset, EepromId id) {
  if (ProgramsByteByByte(id))
    return ProgramByteByByte(data, offset);
  return ProgramPageWrite(data, offset);
}

}  // namespace hw
