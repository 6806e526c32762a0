// The archive: a copy of each card's EEPROM, taken before a programming run writes anything to
// the card, in a folder that is root's alone (/var/lib/vbflash/archive/ unless --archive=DIR).
// Each file is named for what it holds, for example
//   01-00.0_104a-0010_351F_rev01.50_20261224T1930Z_3f2a9c1e.rom
// (card address, identity, EEPROM identifier, BIOS revision, UTC time, the first eight digits
// of its SHA-256), is written whole or not at all with mode 0600, and is never written twice for
// the same card and content. --restore takes its images from here.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/sysfs_pci.h"

namespace linuxpc {

constexpr const char* kArchiveFolderName = "archive";

// What an archive file's name tells.
struct ArchiveName {
  std::string card;      // "01-00.0": the card address, BB-DD.F
  std::string identity;  // "104a-0010": vendor and device
  std::string eeprom;    // "351F": the EEPROM's identifier
  std::string bios;      // "rev01.50", "blank" or "corrupt"
  std::string time;      // "20261224T1930Z"
  std::string hash;      // "3f2a9c1e"
};

// The name's parts of a card: its address and identity (vendor in the low half).
ArchiveName CardPartOfName(PciFunctionAddress address, std::uint32_t pciId);
// The whole name of bytes taken from that card at time.
ArchiveName NameOf(PciFunctionAddress address, std::uint32_t pciId, std::uint16_t eepromId,
                   const std::vector<std::uint8_t>& bytes, std::time_t time);
std::string FileNameOf(const ArchiveName& name);
// The parts of an archive file's name, or nothing when it is not one.
std::optional<ArchiveName> ParseArchiveFileName(const std::string& fileName);
// The name's time as a person reads it, "2026-12-24 19:30 UTC", and as the history writes times,
// "2026-12-24T19:30:00Z".
std::string ShownTime(const std::string& nameTime);
std::string RecordTime(const std::string& nameTime);

// Reads an archive file of the open folder (shown as shownFolder), as Archive::Read does; also
// for one named to --restore outside the archive.
std::string ReadArchiveFile(int folder, const std::filesystem::path& shownFolder,
                            const std::string& fileName, std::vector<std::uint8_t>& bytes,
                            int* kept = nullptr);

class Archive {
 public:
  Archive() = default;
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Opens the folder by the rules for root's own files (see host::OpenOwnFolder), made when
  // missing: with its parent too when makeParent (the default place, whose parent the state
  // folder is, and whose own parents are made when missing). Empty, or why not.
  std::string Open(const std::filesystem::path& folder, bool makeParent);
  const std::filesystem::path& folder() const { return folder_; }

  // Keeps bytes, named by name: when a file of the same card holds the same bytes already, that
  // one is named in fileName and nothing is written. Empty, or why it could not be kept.
  std::string Keep(const ArchiveName& name, const std::vector<std::uint8_t>& bytes,
                   std::string& fileName) const;

  // The files of a card (by the address and identity parts of cardName), with their names' parts.
  struct Entry {
    std::string fileName;
    ArchiveName name;
  };
  std::vector<Entry> EntriesOf(const ArchiveName& cardName) const;
  // Reads an archive file whole: 131,072 bytes whose SHA-256 begins with the name's hash, else
  // why not. With kept, the file stays open there for the program to read it in turn.
  std::string Read(const std::string& fileName, std::vector<std::uint8_t>& bytes,
                   int* kept = nullptr) const;

 private:
  std::filesystem::path folder_;
  int descriptor_ = -1;
};

}  // namespace linuxpc
