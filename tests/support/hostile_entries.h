// Names that a careless or hostile user leaves where the program or the simulator reads or
// writes a file: links, a folder, a FIFO, a device, a read-only file, a second name of a file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

enum class Hostile {
  kLinkToFile,    // a symbolic link to a file outside the folder
  kDanglingLink,  // a symbolic link to a name outside the folder that does not exist
  kFolder,
  kFifo,
  kDevice,    // a character device that reads as endless zeros and swallows writes
  kReadOnly,  // a regular file without the owner's write bit
  kHardLink,  // a second name of the file outside the folder
};

struct HostileCase {
  Hostile kind;
  const char* label;
};
extern const std::vector<HostileCase> kHostileCases;

// A file outside the folder that a link points to, and its content, to see it untouched.
struct HostileTarget {
  std::filesystem::path path;
  std::vector<std::uint8_t> bytes;
};

// Makes path one of the kinds; target lies in a folder of its own. False when this host
// cannot make the kind (a device needs the right to create device nodes).
bool MakeHostile(Hostile kind, const std::filesystem::path& path, const HostileTarget& target);

// What is at path, for comparing before and after: its kind, link text and bytes.
std::string Describe(const std::filesystem::path& path);

}  // namespace testsupport
