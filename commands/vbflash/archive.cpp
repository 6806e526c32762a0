/*
 * Keeps EEPROM images as files whose names say which card they came from, what they held, when
 * they were saved and how their SHA-256 begins. NameOf and FileNameOf build such a name and
 * ParseArchiveFileName takes it apart, so a change to the format must be made on both sides. An
 * Archive works through the folder descriptor that Open obtains, so Open comes before Keep,
 * EntriesOf and Read. Failures are returned as text, and an empty text means success.
 */
#include "commands/vbflash/archive.h"

#include <unistd.h>

#include <cstdio>

#include "commands/vbflash/image_identity.h"
#include "commands/vbflash/sha256.h"
#include "image/image_layout.h"
#include "platform/host/host_file_system.h"

namespace linuxpc {
namespace {

// Shared by the writer, the name parser and the damage check; with another length, files already
// archived would no longer parse.
constexpr std::size_t kShortHashDigits = 8;
constexpr std::size_t kRevisionLimit = 32;
constexpr unsigned kArchiveFileMode = 0600;
constexpr const char* kSuffix = ".rom";

// digits is a minimum width, filled with zeros: 5 with two digits gives 05. A wider value is not
// cut.
std::string Hex(unsigned value, int digits, bool upper) {
  char text[16];
  std::snprintf(text, sizeof text, upper ? "%0*X" : "%0*x", digits, value);
  return text;
}

// A revision as a file name may hold it: letters, digits, '.', '+' and '-'; '_' parts the name.
std::string NamePart(const std::string& text) {
  // Each other character becomes a dash, so "1.0 b_2" is stored as "1.0-b-2". An underscore left
  // in would give the name a seventh part, and the parser would refuse it.
  std::string part;
  for (const char c : text.substr(0, kRevisionLimit)) {
    const bool kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '.' || c == '+' || c == '-';
    part += kept ? c : '-';
  }
  return part;
}

// An empty text fails, so a missing part of a name never counts as valid.
bool AllOf(const std::string& text, const char* allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

constexpr const char* kLowerHex = "0123456789abcdef";
constexpr const char* kUpperHex = "0123456789ABCDEF";
constexpr const char* kDigits = "0123456789";

// The shape is eight digits, T, four digits and Z, as in 20240131T0905Z. Only the shape is
// checked, not whether the date exists.
bool TimePart(const std::string& text) {
  return text.size() == 14 && AllOf(text.substr(0, 8), kDigits) && text[8] == 'T' &&
         AllOf(text.substr(9, 4), kDigits) && text[13] == 'Z';
}

}  // namespace

// Fills in just the two parts that EntriesOf compares, which is enough to look up a card's files.
// The low half of pciId comes first: 0xABCD1234 becomes 1234-abcd.
ArchiveName CardPartOfName(PciFunctionAddress address, std::uint32_t pciId) {
  ArchiveName name;
  name.card = Hex(address.bus, 2, false) + "-" + Hex(address.device, 2, false) + "." +
              Hex(address.function, 1, false);
  name.identity = Hex(pciId & 0xFFFF, 4, false) + "-" + Hex(pciId >> 16, 4, false);
  return name;
}

ArchiveName NameOf(PciFunctionAddress address, std::uint32_t pciId, std::uint16_t eepromId,
                   const std::vector<std::uint8_t>& bytes, std::time_t time) {
  ArchiveName name = CardPartOfName(address, pciId);
  name.eeprom = Hex(eepromId, 4, true);
  const ImageIdentity identity = IdentityOfImage(bytes);
  // The rev prefix marks a readable revision; the parser accepts only that prefix with something
  // after it, or the words blank and corrupt.
  name.bios = identity.state == ImageIdentity::State::kBios ? "rev" + NamePart(identity.revision)
                                                            : RevisionText(identity);
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  // The stamp stops at the minute, so two saves within one minute get the same time part.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%MZ", &utc);
  name.time = stamp;
  name.hash = Sha256Hex(bytes).substr(0, kShortHashDigits);
  return name;
}

std::string FileNameOf(const ArchiveName& name) {
  return name.card + "_" + name.identity + "_" + name.eeprom + "_" + name.bios + "_" + name.time +
         "_" + name.hash + kSuffix;
}

// Gives nothing for a name that does not fit the format, which is how foreign files in the folder
// are passed over.
std::optional<ArchiveName> ParseArchiveFileName(const std::string& fileName) {
  const std::string suffix = kSuffix;
  if (fileName.size() <= suffix.size() ||
      fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  const std::string stem = fileName.substr(0, fileName.size() - suffix.size());
  for (std::size_t start = 0;;) {
    const std::size_t end = stem.find('_', start);
    // For the last part end is npos, and substr cuts the oversized count down to what is left.
    parts.push_back(stem.substr(start, end - start));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  if (parts.size() != 6)
    return std::nullopt;
  // The parts fill the fields in declaration order, the order in which FileNameOf joins them.
  // Below, each length is tested before the text is indexed, so a short part fails instead of
  // being read past its end.
  ArchiveName name{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]};
  const bool valid = name.card.size() == 7 && AllOf(name.card.substr(0, 2), kLowerHex) &&
                     name.card[2] == '-' && AllOf(name.card.substr(3, 2), kLowerHex) &&
                     name.card[5] == '.' && AllOf(name.card.substr(6), kLowerHex) &&
                     name.identity.size() == 9 && AllOf(name.identity.substr(0, 4), kLowerHex) &&
                     name.identity[4] == '-' && AllOf(name.identity.substr(5), kLowerHex) &&
                     name.eeprom.size() == 4 && AllOf(name.eeprom, kUpperHex) &&
                     (name.bios == "blank" || name.bios == "corrupt" ||
                      (name.bios.size() > 3 && name.bios.compare(0, 3, "rev") == 0)) &&
                     TimePart(name.time) && name.hash.size() == kShortHashDigits &&
                     AllOf(name.hash, kLowerHex);
  if (!valid)
    return std::nullopt;
  return name;
}

// 20240131T0905Z becomes 2024-01-31 09:05 UTC; a text of another shape is returned unchanged.
std::string ShownTime(const std::string& nameTime) {
  if (!TimePart(nameTime))
    return nameTime;
  return nameTime.substr(0, 4) + "-" + nameTime.substr(4, 2) + "-" + nameTime.substr(6, 2) + " " +
         nameTime.substr(9, 2) + ":" + nameTime.substr(11, 2) + " UTC";
}

// 20240131T0905Z becomes 2024-01-31T09:05:00Z. The seconds are always 00 because the name holds
// none, and a text of another shape gives an empty result.
std::string RecordTime(const std::string& nameTime) {
  if (!TimePart(nameTime))
    return {};
  return nameTime.substr(0, 4) + "-" + nameTime.substr(4, 2) + "-" + nameTime.substr(6, 2) + "T" +
         nameTime.substr(9, 2) + ":" + nameTime.substr(11, 2) + ":00Z";
}

Archive::~Archive() {
  if (descriptor_ >= 0)
    ::close(descriptor_);
}

std::string Archive::Open(const std::filesystem::path& folder, bool makeParent) {
  folder_ = folder;
  if (makeParent) {
    // The state folder's own parents (/var/lib) are the system's, missing only on a bare
    // rescue system: made as mkdir -p makes them.
    std::error_code ignored;
    // Two levels up from the folder. An error is not reported here; the caller gets the outcome of
    // the OpenOwnFolder calls that follow.
    std::filesystem::create_directories(folder.parent_path().parent_path(), ignored);
    int parent = -1;
    std::string failure = host::OpenOwnFolder(folder.parent_path(), true, parent);
    if (!failure.empty())
      return failure;
    ::close(parent);
  }
  return host::OpenOwnFolder(folder, true, descriptor_);
}

// Avoids a second copy of an image already held for this card: fileName then names the older file,
// with its own time. Otherwise fileName is set before the write, so it is filled in even when the
// write fails.
std::string Archive::Keep(const ArchiveName& name, const std::vector<std::uint8_t>& bytes,
                          std::string& fileName) const {
  for (const Entry& entry : EntriesOf(name)) {
    std::vector<std::uint8_t> kept;
    // The short hash spares reading files that cannot match. Eight digits can coincide for
    // different images, so the bytes decide, and a file that fails its checks does not count as a
    // copy.
    if (entry.name.hash == name.hash && Read(entry.fileName, kept).empty() && kept == bytes) {
      fileName = entry.fileName;
      return {};
    }
  }
  fileName = FileNameOf(name);
  return host::PutNewFileAt(descriptor_, folder_, fileName, bytes, kArchiveFileMode);
}

std::vector<Archive::Entry> Archive::EntriesOf(const ArchiveName& cardName) const {
  std::vector<Entry> entries;
  for (const std::string& fileName : host::FolderEntries(descriptor_)) {
    const auto name = ParseArchiveFileName(fileName);
    if (name && name->card == cardName.card && name->identity == cardName.identity)
      entries.push_back({fileName, *name});
  }
  return entries;
}

std::string Archive::Read(const std::string& fileName, std::vector<std::uint8_t>& bytes,
                          int* kept) const {
  return ReadArchiveFile(descriptor_, folder_, fileName, bytes, kept);
}

// Checks the name first, since the expected hash comes from it, then the size, then the hash. On
// success with a non-null kept, the caller receives the open descriptor and must close it; on
// failure *kept is left untouched.
std::string ReadArchiveFile(int folder, const std::filesystem::path& shownFolder,
                            const std::string& fileName, std::vector<std::uint8_t>& bytes,
                            int* kept) {
  const auto name = ParseArchiveFileName(fileName);
  if (!name)
    return (shownFolder / fileName).string() + ": not the name of an archive file";
  int descriptor = -1;
  std::string failure =
      host::ReadOwnFileAt(folder, shownFolder, fileName, image::kImageSize, bytes, &descriptor);
  if (failure.empty() && bytes.size() != image::kImageSize) {
    failure = (shownFolder / fileName).string() + ": holds " + std::to_string(bytes.size()) +
              " bytes, not the 131,072 of an EEPROM";
  } else if (failure.empty() && Sha256Hex(bytes).compare(0, kShortHashDigits, name->hash) != 0) {
    failure = (shownFolder / fileName).string() + ": its SHA-256 does not begin with the name's " +
              name->hash + ": damaged";
  }
  // The descriptor is closed here unless it is being handed over, and bytes is emptied on failure
  // so that no caller goes on with a damaged image.
  if (!failure.empty() || kept == nullptr) {
    if (descriptor >= 0)
      ::close(descriptor);
    if (!failure.empty())
      bytes.clear();
    return failure;
  }
  *kept = descriptor;
  return {};
}

}  // namespace linuxpc
