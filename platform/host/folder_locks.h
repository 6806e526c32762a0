// One run at a time on a folder that a run writes: the simulator's DOS folder (the backup and
// the font file) and a machine folder (its EEPROM images, written back at the end). Two runs on
// one folder would each write over the other's files. The lock is the kernel's lock on the
// folder itself, so no file is made for it and there is nothing to plant in its place.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host {

// The folder, or when it does not exist yet the nearest folder above it that does, in which it
// will be made.
std::filesystem::path FolderOrParent(const std::filesystem::path& folder);

class FolderLocks {
 public:
  FolderLocks() = default;
  ~FolderLocks();
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

  // Locks each folder without waiting (a folder named twice, by any name, once). Returns ""
  // or why not, naming the folder and, when the kernel tells, the process that holds it; the
  // locks taken so far are then dropped.
  std::string Take(const std::vector<std::filesystem::path>& folders);
  // Locks a machine folder that a run may make: a missing one is made while the folder above
  // it is held, and then held itself, so that a second run that finds it made finds it held.
  // A name that is there but no folder is refused. Returns "" or why not, as Take does.
  std::string TakeMachineFolder(const std::filesystem::path& folder);

 private:
  void Drop();
  std::vector<int> held_;
};

}  // namespace host
