// Feeds arbitrary bytes to everything that reads an untrusted image: the identity read from
// memory, from an EEPROM that holds them, and LoadNewImageInfo with them as the -f file. Any
// read outside the bytes, a text without its terminator or an unexpected status aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/little_endian.h"
#include "control/options.h"
#include "hw/flash_access.h"
#include "hw/rom_window.h"
#include "image/backup_and_verify.h"
#include "image/backup_name.h"
#include "image/image_layout.h"
#include "image/read_version_info.h"
#include "image/version_info.h"
#include "interface/platform.h"

namespace {

constexpr platform::LinearAddress kWindowBase = 0x40000000;
constexpr platform::FileHandle kImageFile = 5;

// A machine with one file, NEW.BIN, and one EEPROM window; everything else answers nothing.
class FuzzPlatform final : public platform::Platform {
 public:
  const std::uint8_t* fileData = nullptr;
  std::size_t fileSize = 0;
  std::size_t filePosition = 0;
  int openFiles = 0;
  std::uint8_t eeprom[image::kImageSize] = {};

  platform::FileHandle OpenRead(const char* name) override {
    if (std::strcmp(name, "NEW.BIN") != 0)
      return platform::kNoFile;
    ++openFiles;
    filePosition = 0;
    return kImageFile;
  }
  platform::FileHandle OpenWrite(const char*) override { return platform::kNoFile; }
  platform::FileHandle CreateFile(const char*) override { return platform::kNoFile; }
  std::int32_t ReadFile(platform::FileHandle file, void* buffer, std::uint32_t count) override {
    if (file != kImageFile || openFiles != 1)
      std::abort();
    const std::size_t left = fileSize - filePosition;
    const std::size_t n = count < left ? count : left;
    if (n > 0)
      std::memcpy(buffer, fileData + filePosition, n);
    filePosition += n;
    return static_cast<std::int32_t>(n);
  }
  std::int32_t WriteFile(platform::FileHandle, const void*, std::uint32_t) override { return -1; }
  bool CloseFile(platform::FileHandle file) override {
    if (file != kImageFile || openFiles != 1)
      std::abort();
    --openFiles;
    return true;
  }
  bool ClearReadOnly(const char*) override { return false; }
  bool DeleteFile(const char*) override { return false; }
  void DiskReset() override {}
  bool SameFile(const char*, const char*) override { return false; }
  bool KeyAvailable() override { return true; }
  int ReadKey() override { return platform::kEndOfInput; }
  std::uint8_t ReadBiosByte(std::uint32_t) override { return 0; }
  void WriteBiosByte(std::uint32_t, std::uint8_t) override {}
  void ClearScreen() override {}
  int SelectVideoMode(int) override { return 25; }
  void SetTextColour(int) override {}
  void WriteText(const char*) override {}
  void WriteStandardOutput(const char*) override {}
  std::uint8_t In8(std::uint16_t) override { return 0; }
  std::uint16_t In16(std::uint16_t) override { return 0; }
  std::uint32_t In32(std::uint16_t) override { return 0; }
  void Out8(std::uint16_t, std::uint8_t) override {}
  void Out16(std::uint16_t, std::uint16_t) override {}
  void Out32(std::uint16_t, std::uint32_t) override {}
  platform::PciBiosAnswer PciBiosPresent() override { return {true, 0x86, 0, 0, 0, 0}; }
  platform::LinearAddress MapPhysical(std::uint32_t, std::uint32_t) override {
    return platform::kNoMapping;
  }
  std::uint16_t UnmapPhysical(platform::LinearAddress) override { return 0; }
  std::uint8_t Load8(platform::LinearAddress address) override { return *Window(address, 1); }
  std::uint16_t Load16(platform::LinearAddress address) override {
    return base::LoadLittleEndian16(Window(address, 2));
  }
  std::uint32_t Load32(platform::LinearAddress address) override {
    return base::LoadLittleEndian32(Window(address, 4));
  }
  void Store8(platform::LinearAddress, std::uint8_t) override { std::abort(); }
  void Store32(platform::LinearAddress, std::uint32_t) override { std::abort(); }
  void EnableInterrupts() override {}
  void DelayMs(std::uint32_t) override {}
  std::uint64_t MonotonicMicroseconds() override { return now += 10; }
  std::uint8_t WindowsInstallCheck() override { return 0; }

 private:
  std::uint64_t now = 0;

  // Every EEPROM access must lie wholly inside the 128 KB window.
  const std::uint8_t* Window(platform::LinearAddress address, std::uint32_t width) {
    if (address < kWindowBase || address - kWindowBase > image::kImageSize - width)
      std::abort();
    return eeprom + (address - kWindowBase);
  }
};

FuzzPlatform fuzzPlatform;

void CheckText(const char* text, std::uint32_t length, bool fromFirstDigit) {
  if (length >= image::kTextCapacity)
    std::abort();
  if (length > 0 && text[length] != '\0')
    std::abort();
  if (length > 0 && fromFirstDigit && (text[0] < '0' || text[0] > '9'))
    std::abort();
}

void CheckRecord(const image::VersionInfo& info) {
  CheckText(info.nameText, info.nameLength, false);
  CheckText(info.revisionText, info.revisionLength, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::Install(&fuzzPlatform);
  control::ResetOptions();
  image::ResetVersionInfo();
  hw::ResetRomWindow();

  // From memory, over exactly the given bytes.
  image::VersionInfo& card = image::cardImageInfo;
  image::ReadVersionInfo(data, size, card);
  CheckRecord(card);

  // From an EEPROM that holds the bytes (cut or zero-filled to 128 KB).
  std::memset(fuzzPlatform.eeprom, 0, sizeof fuzzPlatform.eeprom);
  std::memcpy(fuzzPlatform.eeprom, data, size < image::kImageSize ? size : image::kImageSize);
  hw::romWindow.rom = kWindowBase;
  card.nameLength = card.revisionLength = image::kTextCapacity;
  image::ReadVersionInfo(nullptr, image::kImageSize, card);
  CheckRecord(card);

  // As the -f file.
  fuzzPlatform.fileData = data;
  fuzzPlatform.fileSize = size;
  const ui::StatusCode status = image::LoadNewImageInfo({true, "NEW.BIN", "NEW.BIN"});
  if (status != ui::kSuccess && status != ui::kCannotReadNewImage &&
      status != ui::kNewBiosChecksumError)
    std::abort();
  if (size < image::kHeaderSize && status != ui::kCannotReadNewImage)
    std::abort();
  if (fuzzPlatform.openFiles != 0)
    std::abort();
  if (size >= image::kHeaderSize)
    CheckRecord(image::newImageInfo);  // a shorter file leaves the capacities, nothing read

  // The first bytes as a file name given with -f.
  char name[control::kNameCapacity + 1] = {};
  std::memcpy(name, data, size < control::kNameCapacity ? size : control::kNameCapacity);
  image::NamesBackupFile(name);

  platform::Install(nullptr);
  return 0;
}
