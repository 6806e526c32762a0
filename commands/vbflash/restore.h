// The way back (--restore): which archived BIOS a card gets. Without a file named, the newest
// archive file of the card whose content differs from what the card holds now and that holds a
// working BIOS; "newest" is the file a run's record names last in the history (a run that found
// the card's content archived already names the older file), else the time in its name. The
// image is then programmed by an ordinary programming run of the program, with -o.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "commands/vbflash/archive.h"
#include "platform/host/event_log.h"

namespace linuxpc {

struct RestoreChoice {
  std::string fileName;  // the archive file's name
  ArchiveName name;
  std::vector<std::uint8_t> bytes;
  int descriptor = -1;  // the file, open, for the program to read what was checked
  std::string failure;  // why there is none
};

// From the archive, for the card named by cardName (its address and identity parts).
RestoreChoice NewestOtherImage(const Archive& archive, const std::vector<host::Json>& history,
                               const ArchiveName& cardName,
                               const std::vector<std::uint8_t>& onCard);
// The archive file path (relative to currentFolder) names, for a card of identity: the file
// must be an archive file of that identity, root's, and hold a working BIOS.
RestoreChoice NamedImage(const std::filesystem::path& currentFolder, const std::string& path,
                         const ArchiveName& cardName);

}  // namespace linuxpc
