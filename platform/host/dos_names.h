// DOS names on a host file system: how a DOS name (drive letter, backslashes, any case) finds
// the host path it stands for.
#pragma once

#include <filesystem>
#include <string_view>

namespace host {

// Two DOS names are the same name when they differ only in the case of ASCII letters.
bool SameDosName(std::string_view a, std::string_view b);

// The file-name part of a DOS name: what follows the last separator or drive colon.
std::string_view DosFileNamePart(std::string_view name);

// The host path a DOS name stands for: backslashes are separators, a drive letter is dropped,
// a relative name starts at currentFolder, and each part that does not exist as spelt is
// matched against its folder without regard to case, as DOS names are.
std::filesystem::path HostPathOf(const std::filesystem::path& currentFolder, const char* name);

}  // namespace host
