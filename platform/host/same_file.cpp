#include "platform/host/same_file.h"

#include <system_error>

#include "platform/host/dos_names.h"
#include "platform/host/host_file_system.h"

namespace host {
namespace {

// The folder of path with every link and "." or ".." resolved, as far as it exists.
std::filesystem::path ResolvedFolder(const std::filesystem::path& path) {
  std::error_code error;
  const auto folder = std::filesystem::absolute(path, error).parent_path();
  const auto resolved = std::filesystem::weakly_canonical(folder, error);
  return error ? folder.lexically_normal() : resolved;
}

}  // namespace

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto first = IdentityOf(a);
  if (first && first == IdentityOf(b))
    return true;
  std::error_code error;
  const std::string nameA = std::filesystem::absolute(a, error).filename().string();
  const std::string nameB = std::filesystem::absolute(b, error).filename().string();
  return !nameA.empty() && SameDosName(nameA, nameB) && ResolvedFolder(a) == ResolvedFolder(b);
}

const std::filesystem::path* FirstSameFile(const std::filesystem::path& path,
                                           const std::vector<std::filesystem::path>& others) {
  for (const auto& other : others) {
    if (SameFile(path, other))
      return &other;
  }
  return nullptr;
}

}  // namespace host
