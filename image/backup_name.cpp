// Whether a DOS file name given on the command line may stand for the backup file.
#include "image/backup_name.h"

#include <cstring>

#include "base/ascii.h"
#include "base/path_name.h"

namespace image {
namespace {

// The length of a name part once DOS has cut it to its width and dropped trailing blanks.
std::size_t DosPartLength(const char* part, std::size_t length, std::size_t width) {
  if (length > width)
    length = width;
  while (length > 0 && part[length - 1] == ' ')
    --length;
  return length;
}

}  // namespace

bool NamesBackupFile(const char* name) {
  // Only the last part counts: the drive and the folders are ignored, because the program
  // cannot see which folder is current on which drive, and "C:..\FLASH\VBXXXXXX" may well be
  // the current folder's file. Refusing costs the user a rename; guessing wrong costs the BIOS.
  const char* last = base::NamePart(name, base::PathSeparators::kSlashesAndDrive);
  // DOS keeps eight characters of the name and three of the extension, without regard to case:
  // "vbxxxxxx", "VBXXXXXX." and "VBXXXXXXLONG" all open VBXXXXXX.
  const char* dot = std::strchr(last, '.');
  const std::size_t baseLength = DosPartLength(
      last, dot != nullptr ? static_cast<std::size_t>(dot - last) : std::strlen(last), 8);
  const std::size_t extensionLength =
      dot != nullptr ? DosPartLength(dot + 1, std::strlen(dot + 1), 3) : 0;
  if (extensionLength != 0 || baseLength != std::strlen(kBackupFileName))
    return false;
  for (std::size_t i = 0; i < baseLength; ++i) {
    if (base::AsciiUpperCase(last[i]) != kBackupFileName[i])
      return false;
  }
  return true;
}

}  // namespace image
