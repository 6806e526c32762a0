// Every call that either platform or the simulator makes on the host's file system. The program
// runs as root on real machines, so the rules live here, in one place:
// - a write never follows a symbolic link and only ever reaches a regular file with one name;
//   a link, folder, FIFO or device in its place is refused as a failed open;
// - a read only reaches a regular file, opened without blocking and checked on the descriptor,
//   so a FIFO or a device can neither stall the run nor feed it bytes without end;
// - a change to a file (truncation, clearing the read-only attribute) is made on the opened
//   descriptor after those checks, never on a path that may since name something else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

enum class OpenMode {
  kRead,
  kWrite,   // created when missing; an existing file is written over from its start
  kCreate,  // created, or truncated when it exists
};

// A host descriptor for path, or -1 (see the rules above). A read follows links to a regular
// file; a write does not. A read-only file (see ClearReadOnlyOf) is never opened for writing.
int OpenHostFile(const std::filesystem::path& path, OpenMode mode);
// Both transfer until count bytes are done or the host stops short; they return the bytes done.
std::uint32_t ReadHostFile(int descriptor, void* buffer, std::uint32_t count);
std::uint32_t WriteHostFile(int descriptor, const void* buffer, std::uint32_t count);
bool TruncateHostFile(int descriptor);
bool CloseHostFile(int descriptor);
bool SyncHostFile(int descriptor);

// Whether anything, even a dangling link, has that name.
bool EntryExists(const std::filesystem::path& path);
// DOS's read-only attribute is the owner's write bit: a file without it is read-only.
// Gives a regular file (not a link) the owner's write bit; false for anything else.
bool ClearReadOnlyOf(const std::filesystem::path& path);
// Deletes a regular file that is not read-only, as DOS does; false for anything else (a link
// is left in place, and so is what it points to).
bool DeleteRegularFile(const std::filesystem::path& path);

// Device and inode: what tells two names of one file apart from two files.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(int descriptor);
// Of what path names, links followed; empty when nothing is there.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// The files of a folder the simulator keeps (a machine's description and EEPROM images). Each
// returns an empty text on success, else why it failed, naming the file.
//
// Reads a whole regular file of at most limit bytes into bytes; a symbolic link is refused
// unless followLinks. The size is taken from the opened file before anything is read.
std::string ReadRegularFile(const std::filesystem::path& path, std::uint64_t limit,
                            bool followLinks, std::vector<std::uint8_t>& bytes);
// Puts bytes in folder/name whole or not at all: a new file in the folder is written and
// synced, then put in place, and the folder synced. The new file has no name until then where
// the file system allows (so a killed run leaves none); elsewhere it is a ".vbflash-new.XXXXXX"
// beside, which is removed on failure. No other file of the folder is ever removed. With
// replace the new file takes the place of whatever entry has the name (a link is replaced,
// never followed; with onlyOverRegular a device, FIFO, socket or folder is refused instead);
// without it an existing entry is left as it is and nothing is written.
std::string PutFileWhole(const std::filesystem::path& folder, const std::string& name,
                         const std::vector<std::uint8_t>& bytes, bool replace,
                         bool onlyOverRegular = false);
// Whether a file can be created in folder, tried by creating and removing one.
std::string CheckFolderWritable(const std::filesystem::path& folder);

// A folder of this user's own, whose content only this user may change (vbflash's archive):
// opened without following a link (O_DIRECTORY), and made with mode 0700 when it is missing and
// make is set. Anything else there is refused: a link, what is no folder, a folder of another
// user, one that group or others may write in. On success descriptor is the open folder (the
// caller closes it) and the text is empty; else why not, naming folder.
std::string OpenOwnFolder(const std::filesystem::path& folder, bool make, int& descriptor);
// The names in the open folder, "." and ".." left out; an unreadable folder gives none.
std::vector<std::string> FolderEntries(int folder);
// A new file name in the open folder (shown as shownFolder in a failure), whole or not at all:
// written to a new file of mode, synced, renamed into place and the folder synced, as
// PutFileWhole does. An existing entry of that name is left as it is and refused, as
// "exists". Nothing else in the folder is touched.
std::string PutNewFileAt(int folder, const std::filesystem::path& shownFolder,
                         const std::string& name, const std::vector<std::uint8_t>& bytes,
                         unsigned mode);
// Reads name of the open folder as ReadRegularFile does without links; it must belong to this
// user, and no one else may write to it. With kept, the file stays open there (its offset at
// the end), so that what was read is what a later reader of the descriptor finds.
std::string ReadOwnFileAt(int folder, const std::filesystem::path& shownFolder,
                          const std::string& name, std::uint64_t limit,
                          std::vector<std::uint8_t>& bytes, int* kept = nullptr);
// Opens name of the open folder to append to it (read and write, O_APPEND), made with mode 0600
// when missing.
// Refused when it is a link or no regular file, has a second name, belongs to another user or
// others may write to it. descriptor receives it.
std::string OpenOwnFileToAppend(int folder, const std::filesystem::path& shownFolder,
                                const std::string& name, int& descriptor);

}  // namespace host
