// The name part of a path: the text after its last separator.
#pragma once

namespace base {

enum class PathSeparators {
  kSlashes,          // both slashes separate: programs on our hosts are started as ./build/...
  kSlashesAndDrive,  // a drive prefix such as A: ends before the name as well
};

constexpr const char* NamePart(const char* path, PathSeparators separators) {
  const char* part = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || (separators == PathSeparators::kSlashesAndDrive && *p == ':'))
      part = p + 1;
  }
  return part;
}

}  // namespace base
