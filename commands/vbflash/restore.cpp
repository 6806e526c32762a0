/*
 * Chooses the archived BIOS that is to be programmed back onto a card, either the newest one that
 * differs from the card's or a file the user names. Both ways accept only an image that
 * IdentityOfImage recognises as a BIOS, and return the bytes together with the open descriptor
 * they were read through. A choice that failed carries its reason in failure, which callers must
 * test before using the rest.
 */
#include "commands/vbflash/restore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "commands/vbflash/history.h"
#include "commands/vbflash/image_identity.h"

namespace linuxpc {
namespace {

bool WorkingBios(const std::vector<std::uint8_t>& bytes) {
  return IdentityOfImage(bytes).state == ImageIdentity::State::kBios;
}

}  // namespace

RestoreChoice NewestOtherImage(const Archive& archive, const std::vector<host::Json>& history,
                               const ArchiveName& cardName,
                               const std::vector<std::uint8_t>& onCard) {
  // Each file's place in time: the last record that names it (its time, then its line), else
  // the time in its name before every record of that time.
  struct Order {
    // Times are compared as text, so the records and RecordTime must write them in one form that
    // sorts by age.
    std::string time;
    std::size_t line;
  };
  std::map<std::string, Order> named;
  for (std::size_t line = 0; line < history.size(); ++line) {
    const std::string file = RecordText(history[line], "archive");
    // Later records overwrite earlier ones for the same file. Counting from 1 leaves 0 for files
    // without a record, so at equal times a recorded file ranks as newer.
    if (!file.empty())
      named[file] = {RecordText(history[line], "time"), line + 1};
  }
  auto entries = archive.EntriesOf(cardName);
  const auto orderOf = [&named](const Archive::Entry& entry) {
    const auto found = named.find(entry.fileName);
    Order byName{RecordTime(entry.name.time), 0};
    // A record older than the time in the file's own name is passed over, so a file cannot sink
    // below that time.
    if (found == named.end() || found->second.time < byName.time)
      return byName;
    return found->second;
  };
  // Newest first; the file name settles what is left, so the order is the same on every run.
  std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    const Order first = orderOf(a), second = orderOf(b);
    if (first.time != second.time)
      return first.time > second.time;
    if (first.line != second.line)
      return first.line > second.line;
    return a.fileName > b.fileName;
  });
  RestoreChoice choice;
  std::string damaged;
  for (const Archive::Entry& entry : entries) {
    std::vector<std::uint8_t> bytes;
    int descriptor = -1;
    const std::string failure = archive.Read(entry.fileName, bytes, &descriptor);
    if (!failure.empty()) {
      // An unreadable file does not stop the search. Its reason, the last one if there are
      // several, is told only when no other image is found.
      damaged = failure;
      continue;
    }
    // A rejected file's descriptor must be closed here, or the search would leak one for each file
    // passed over.
    if (bytes == onCard || !WorkingBios(bytes)) {
      ::close(descriptor);
      continue;
    }
    choice.fileName = entry.fileName;
    choice.name = entry.name;
    choice.bytes = std::move(bytes);
    // The descriptor stays open and passes to the caller with the choice.
    choice.descriptor = descriptor;
    return choice;
  }
  choice.failure = "the archive " + archive.folder().string() + " holds no other working BIOS " +
                   "of this card than the one it holds now" +
                   (entries.empty() ? std::string(" (it holds none of this card)") : "") +
                   (damaged.empty() ? std::string() : "; " + damaged);
  return choice;
}

RestoreChoice NamedImage(const std::filesystem::path& currentFolder, const std::string& path,
                         const ArchiveName& cardName) {
  RestoreChoice choice;
  // An absolute path replaces currentFolder, a relative one is taken from it.
  const std::filesystem::path file = currentFolder / path;
  const std::filesystem::path folder = file.parent_path();
  choice.fileName = file.filename().string();
  const auto name = ParseArchiveFileName(choice.fileName);
  if (!name) {
    choice.failure = path + ": not an archive file (as vbflash names them, e.g. " +
                     "01-00.0_104a-0010_351F_rev01.50_20261224T1930Z_3f2a9c1e.rom)";
    return choice;
  }
  // Decided by the name alone, before anything is opened.
  if (name->identity != cardName.identity) {
    choice.failure = path + ": a BIOS of a " + name->identity + " adapter, not of this " +
                     cardName.identity + " one";
    return choice;
  }
  const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) {
    choice.failure = path + ": its folder cannot be opened";
    return choice;
  }
  choice.failure =
      ReadArchiveFile(opened, folder, choice.fileName, choice.bytes, &choice.descriptor);
  ::close(opened);
  // Unlike NewestOtherImage, this does not compare the image with the one on the card.
  if (choice.failure.empty() && !WorkingBios(choice.bytes)) {
    ::close(choice.descriptor);
    choice.descriptor = -1;
    choice.failure =
        path + ": holds no working BIOS (" + RevisionText(IdentityOfImage(choice.bytes)) + ")";
  }
  if (choice.failure.empty())
    choice.name = *name;
  return choice;
}

}  // namespace linuxpc
