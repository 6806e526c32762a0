#include "platform/host/dos_names.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include "platform/host/host_file_system.h"

namespace host {
namespace {

// The entry of folder that is named part, when only the case differs.
std::filesystem::path MatchWithoutCase(const std::filesystem::path& folder,
                                       const std::string& part) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (SameDosName(entry, part))
      return it->path();
  }
  return folder / part;
}

}  // namespace

bool SameDosName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

std::string_view DosFileNamePart(std::string_view name) {
  const auto cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

std::filesystem::path HostPathOf(const std::filesystem::path& currentFolder, const char* name) {
  std::string text = name;
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
    text.erase(0, 2);
  }
  std::filesystem::path path = !text.empty() && text[0] == '/' ? "/" : currentFolder;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      path = path.parent_path();
    } else if (EntryExists(path / part)) {
      path /= part;
    } else {
      path = MatchWithoutCase(path, part);
    }
  }
  return path;
}

}  // namespace host
