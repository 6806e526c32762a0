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

}  // namespace host
