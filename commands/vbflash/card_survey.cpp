/*
 * Reads whole EEPROMs through the shared ROM window and turns them into list lines, byte vectors
 * or a saved file. FindSurveyedCards fills the global card table, and the other functions take
 * their cards from it by index. Each read happens while an OpenedCard lives: it maps and opens the
 * window, ReadEepromImage quiesces the card, copies it and resumes it, and the destructor closes
 * the card. The callers that keep an image for later read it twice and compare.
 */
#include "commands/vbflash/card_survey.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands/vbflash/long_options.h"
#include "hw/card_discovery.h"
#include "hw/eeprom_parts.h"
#include "hw/flash_commands.h"
#include "hw/quiesce.h"
#include "hw/rom_window.h"
#include "image/backup_and_verify.h"
#include "image/bios_check.h"
#include "image/image_layout.h"
#include "image/read_version_info.h"
#include "image/version_info.h"
#include "platform/host/host_file_system.h"

namespace linuxpc {
namespace {

// Memory decoding on while the EEPROM is reached through the ROM window.
constexpr std::uint32_t kMemorySpaceEnable = 0x2;
constexpr std::uint8_t kErasedByte = 0xFF;

// The card's windows, open between construction and destruction; mapped() says whether the
// kernel gave the EEPROM window.
class OpenedCard {
 public:
  // The card is opened before its register profile is set, and the profile is chosen from the PCI
  // identity in the card's record. When mapping fails nothing else is done, and the destructor
  // then leaves the card alone too.
  explicit OpenedCard(int index) : index_(index) {
    mapped_ = hw::MapRomWindow(index) == 0;
    if (!mapped_)
      return;
    hw::OpenCard(index, kMemorySpaceEnable, hw::romWindow);
    hw::SetRegisterProfile(hw::GetCardRecord(index).pciId, hw::romWindow);
  }
  ~OpenedCard() {
    if (mapped_)
      hw::CloseCard(index_, hw::romWindow);
  }
  OpenedCard(const OpenedCard&) = delete;
  OpenedCard& operator=(const OpenedCard&) = delete;
  bool mapped() const { return mapped_; }

 private:
  int index_;
  bool mapped_ = false;
};

// One pass over the whole EEPROM with the card quiesced, as the backup reads it.
std::vector<std::uint8_t> ReadEepromImage() {
  // Works on whatever card hw::romWindow stands for at the moment, so the caller must hold an
  // OpenedCard whose mapped() is true. The loop goes in whole blocks, which fill the buffer
  // exactly only while the image size is a multiple of the block size.
  std::vector<std::uint8_t> bytes(image::kImageSize);
  hw::QuiesceCard(hw::romWindow);
  for (std::uint32_t offset = 0; offset < image::kImageSize; offset += image::kBlockSize)
    image::ReadEepromBlock(bytes.data() + offset, offset);
  hw::ResumeCard(hw::romWindow);
  return bytes;
}

// True only when each byte is 0xFF, the erased state; the first other byte ends the search. An
// empty vector counts as blank as well, so callers pass a full image.
bool Blank(const std::vector<std::uint8_t>& bytes) {
  for (const std::uint8_t byte : bytes) {
    if (byte != kErasedByte)
      return false;
  }
  return true;
}

std::string BiosText(const std::vector<std::uint8_t>& bytes) {
  if (Blank(bytes))
    return "blank";
  image::VersionInfo& card = image::cardImageInfo;
  // The lengths go in as the room available and are read afterwards as what was found. The
  // structure is shared between cards, so they are set again for each one; otherwise the last
  // card's lengths would limit this one.
  card.nameLength = image::kTextCapacity;
  card.revisionLength = image::kTextCapacity;
  image::ReadVersionInfo(bytes.data(), bytes.size(), card);
  if (card.revisionLength == 0 || !image::OnCardBiosIntact())
    return "corrupt";
  return card.revisionText;
}

}  // namespace

std::string EepromDescription(hw::EepromId id) {
  char text[64];
  const hw::EepromPart& part = hw::EepromPartOf(id);
  // The part handed back may be for another identifier, so its id is compared before its name is
  // believed. An identifier such as 0x1234 without a part of its own gives "1234h (unknown)".
  if (part.id == id && part.name != nullptr) {
    std::snprintf(text, sizeof text, "%04Xh (%s, %u KB)", id, part.name,
                  static_cast<unsigned>(hw::kEepromBytes / 1024));
  } else {
    std::snprintf(text, sizeof text, "%04Xh (unknown)", id);
  }
  return text;
}

PciFunctionAddress FunctionOf(hw::PciAddress address) {
  // The bus is the high byte, the device the next five bits and the function the low three. For
  // example 0x021B gives bus 2, and its low byte 0x1B gives device 3, function 3.
  return {static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>((address >> 3) & 0x1F),
          static_cast<std::uint8_t>(address & 0x7)};
}

std::vector<SurveyedCard> FindSurveyedCards() {
  // Discovery fills global tables, so what an earlier search or run left there is cleared first.
  hw::ResetCardTable();
  hw::ResetRomWindow();
  hw::ResetFlashProfile();
  image::ResetVersionInfo();
  int count = hw::FindCards();
  // The count may be larger than the table, but only the table's slots have records to read, so
  // the list ends there.
  if (count > hw::kCardTableSize)
    count = hw::kCardTableSize;
  std::vector<SurveyedCard> cards;
  cards.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int index = 0; index < count; ++index)
    cards.push_back({index, FunctionOf(hw::GetCardRecord(index).pciAddress)});
  return cards;
}

std::string ListLine(const SurveyedCard& card, const std::string& driver) {
  const std::uint32_t pciId = hw::GetCardRecord(card.index).pciId;
  char identity[16];
  // The vendor is the low half of the word and the device the high half: 0x0010104A is shown as
  // "104a:0010".
  std::snprintf(identity, sizeof identity, "%04x:%04x", pciId & 0xFFFF, pciId >> 16);
  std::string eeprom = "unknown";
  std::string bios = "unknown";
  if (driver.empty()) {
    // The card is opened only in this block and closed again before the line is put together. The
    // content is read before the identifier, in the same order as ReadEepromTwice.
    const OpenedCard opened(card.index);
    if (opened.mapped()) {
      bios = BiosText(ReadEepromImage());
      eeprom = EepromDescription(hw::IdentifyEeprom());
    }
  }
  std::string line =
      CardAddressText(card.address) + "  " + identity + "  EEPROM " + eeprom + "  BIOS " + bios;
  if (!driver.empty())
    line += "  [driver: " + driver + "]";
  return line;
}

EepromRead ReadEepromTwice(const SurveyedCard& card, bool identify) {
  EepromRead read;
  const OpenedCard opened(card.index);
  if (!opened.mapped()) {
    read.failure = CardAddressText(card.address) + ": the EEPROM window cannot be mapped";
    // Tells a card without a window apart from one whose reads disagree: GuardedRun::ReadCard
    // stops the run for the second but not for the first.
    read.mapped = false;
    return read;
  }
  std::vector<std::uint8_t> first = ReadEepromImage();
  const std::vector<std::uint8_t> second = ReadEepromImage();
  const std::uint32_t differ = image::CompareBytes(first.data(), second.data(), image::kImageSize);
  if (differ != 0) {
    char text[96];
    // CompareBytes gives 0 for equal images and otherwise the offset of a difference plus one, so
    // that a difference at offset 0 is not taken for equality. A result of 0x124 is shown as
    // 0x00123.
    std::snprintf(text, sizeof text, ": two reads of the EEPROM differ at offset 0x%05X",
                  differ - 1);
    read.failure = CardAddressText(card.address) + text;
    return read;
  }
  // The bytes are handed over only once both reads agree; after a difference they stay empty and
  // failure is set.
  read.bytes = std::move(first);
  if (identify)
    read.id = hw::IdentifyEeprom();
  return read;
}

EepromRead ReadEepromOnce(const SurveyedCard& card, bool identify) {
  EepromRead read;
  const OpenedCard opened(card.index);
  if (!opened.mapped()) {
    read.failure = CardAddressText(card.address) + ": the EEPROM window cannot be mapped";
    read.mapped = false;
    return read;
  }
  // A single read is taken as it comes, with nothing to compare it to; failure is set only when
  // the window cannot be mapped.
  read.bytes = ReadEepromImage();
  if (identify)
    read.id = hw::IdentifyEeprom();
  return read;
}

std::vector<std::uint8_t> ReadCardEeprom(const SurveyedCard& card) {
  const OpenedCard opened(card.index);
  if (!opened.mapped())
    return {};
  return ReadEepromImage();
}

int CardIndexOf(PciFunctionAddress address) {
  for (int index = 0; index < hw::kCardTableSize; ++index) {
    const auto found = FunctionOf(hw::CardTable[index].pciAddress);
    // A pciId of 0 marks an unused slot. Without this test an empty slot, whose address may be
    // zero, could be taken for a card at 00:00.0.
    if (hw::CardTable[index].pciId != 0 && found.bus == address.bus &&
        found.device == address.device && found.function == address.function) {
      return index;
    }
  }
  return -1;
}

std::string SaveEeprom(const SurveyedCard& card, const std::filesystem::path& folder,
                       const std::string& path, bool replace) {
  // An absolute path replaces folder altogether, as the / operator of std::filesystem::path does;
  // a relative one is put under it.
  const std::filesystem::path target = folder / path;
  // The destination is looked at before the EEPROM is read: a run that cannot keep what it
  // reads does not stop the card for nothing.
  if (!replace && host::EntryExists(target))
    return path + ": exists; --force replaces it";
  std::error_code error;
  // symlink_status looks at the name itself, so a link to a folder is not refused here. With the
  // error code given, a missing target does not throw and simply is no folder.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(target, error)))
    return path + ": is a folder";
  // Told before the card is read: --force puts the EEPROM in place of a file, never of a device,
  // FIFO, socket or folder that has the name.
  struct stat there {};
  if (replace && ::lstat(target.c_str(), &there) == 0 && !S_ISREG(there.st_mode) &&
      !S_ISLNK(there.st_mode)) {
    return path + ": is not a regular file; --force replaces only a regular file";
  }
  const std::string folderProblem = host::CheckFolderWritable(target.parent_path());
  if (!folderProblem.empty())
    return path + ": " + folderProblem;
  std::vector<std::uint8_t> first, second;
  {
    // The inner block ends the card's opening as soon as both reads are done, so comparing and
    // writing the file do not keep the window open.
    const OpenedCard opened(card.index);
    if (!opened.mapped())
      return CardAddressText(card.address) + ": the EEPROM window cannot be mapped";
    first = ReadEepromImage();
    second = ReadEepromImage();
  }
  const std::uint32_t differ = image::CompareBytes(first.data(), second.data(), image::kImageSize);
  if (differ != 0) {
    char text[128];
    std::snprintf(text, sizeof text,
                  ": two reads of the EEPROM differ at offset 0x%05X; nothing saved", differ - 1);
    return CardAddressText(card.address) + text;
  }
  std::string failure =
      host::PutFileWhole(target.parent_path(), target.filename().string(), first, replace, true);
  // With replace, the result of PutFileWhole is final. Without it, an empty failure does not yet
  // prove that the file there holds these bytes, so it is read back below.
  if (!failure.empty() || replace)
    return failure;
  // A file that came into being since the check is left as it is: say so, not "saved".
  std::vector<std::uint8_t> kept;
  // A file that appeared meanwhile with the very same bytes passes as saved, since the target then
  // holds what was asked for. One that cannot be read back, or differs, is reported as existing.
  if (!host::ReadRegularFile(target, image::kImageSize, false, kept).empty() || kept != first)
    return path + ": exists; --force replaces it";
  return {};
}

}  // namespace linuxpc
