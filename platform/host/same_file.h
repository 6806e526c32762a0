// One answer, for every executable, to whether two names must be kept apart because they reach
// one file: a log that would empty an EEPROM image, a backup that would be written over the
// image being programmed.
#pragma once

#include <filesystem>
#include <vector>

namespace host {

// True when a and b reach one file: the same device and inode when both exist (links
// followed); or, whether they exist or not, when their folders are one folder (links
// resolved) and their last parts differ at most in the case of ASCII letters, because the DOS
// layer finds a name that is missing as spelt under any case (see HostPathOf).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The first of others that path is the same file as (see SameFile), or null.
const std::filesystem::path* FirstSameFile(const std::filesystem::path& path,
                                           const std::vector<std::filesystem::path>& others);

}  // namespace host
