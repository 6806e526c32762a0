#include "tests/support/hostile_entries.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <functional>

#include "tests/support/sim_test.h"

namespace testsupport {

const std::vector<HostileCase> kHostileCases = {
    {Hostile::kLinkToFile, "link to a file"},
    {Hostile::kDanglingLink, "dangling link"},
    {Hostile::kFolder, "folder"},
    {Hostile::kFifo, "FIFO"},
    {Hostile::kDevice, "device"},
    {Hostile::kReadOnly, "read-only file"},
    {Hostile::kHardLink, "hard link"},
};

bool MakeHostile(Hostile kind, const std::filesystem::path& path, const HostileTarget& target) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  WriteHostFile(target.path, target.bytes);
  switch (kind) {
    case Hostile::kLinkToFile:
      std::filesystem::create_symlink(target.path, path);
      return true;
    case Hostile::kDanglingLink:
      std::filesystem::create_symlink(target.path.string() + ".missing", path);
      return true;
    case Hostile::kFolder:
      return std::filesystem::create_directory(path);
    case Hostile::kFifo:
      return ::mkfifo(path.c_str(), 0666) == 0;
    case Hostile::kDevice:
      return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    case Hostile::kReadOnly:
      WriteHostFile(path, target.bytes);
      std::filesystem::permissions(path, std::filesystem::perms::owner_read);
      return true;
    case Hostile::kHardLink:
      std::filesystem::create_hard_link(target.path, path);
      return true;
  }
  return false;
}

std::string Describe(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (error)
    return "missing";
  switch (status.type()) {
    case std::filesystem::file_type::symlink:
      return "link to " + std::filesystem::read_symlink(path).string();
    case std::filesystem::file_type::directory:
      return "folder";
    case std::filesystem::file_type::fifo:
      return "fifo";
    case std::filesystem::file_type::character:
      return "device";
    case std::filesystem::file_type::regular: {
      const auto bytes = ReadHostFile(path);
      const auto perms = static_cast<unsigned>(status.permissions());
      return "file " + std::to_string(perms) + " " + std::to_string(bytes.size()) + " bytes " +
             std::to_string(std::hash<std::string>{}(std::string(bytes.begin(), bytes.end())));
    }
    default:
      return "other";
  }
}

}  // namespace testsupport
