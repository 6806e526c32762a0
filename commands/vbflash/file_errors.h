// What went wrong with the program's files, as a Linux user wants to read it: one line
// "NAME: REASON" for each file that could not be opened or written, collected while the program
// runs and said right under the program's error line that it explains (which names no file and
// no reason), or at the end for a failure that the program reported no line for.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "commands/vbflash/hardware_log.h"
#include "platform/host/dos_files.h"

namespace linuxpc {

class FileErrors : public host::DosFileHooks {
 public:
  explicit FileErrors(std::filesystem::path currentFolder)
      : currentFolder_(std::move(currentFolder)) {}

  void Served(const char* op, const std::string& name, bool ok) override;
  std::uint32_t WriteRoom(const std::string& name, std::uint32_t count) override;
  void Wrote(std::uint32_t bytes) override;

  // The lines not taken yet, each once, in the order the failures came; they count as said.
  // The program looks for a backup left by an earlier run by opening it: that it is missing is
  // news only when the run needed it.
  std::vector<std::string> TakeLines(bool backupNeeded);
  void Add(const std::string& line, bool lookedFor = false);
  // Every open, close, attribute change and delete also goes to the log (null: none).
  void SetLog(HardwareLog* log) { log_ = log; }

 private:
  std::filesystem::path currentFolder_;
  struct Line {
    std::string text;
    bool lookedFor;  // a backup file that was not there
    bool said = false;
  };
  std::vector<Line> lines_;
  std::string writing_;  // the file of the write under way, and what it asked for
  std::uint32_t asked_ = 0;
  HardwareLog* log_ = nullptr;
};

// Why an open of path failed, from the error of the open and what the name is now.
std::string WhyNotOpened(const std::filesystem::path& path, bool forWriting, int openError);

// The line for an image file that is not 131,072 bytes long; empty when it is, or when it is
// not there to be measured.
std::string ImageSizeLine(const std::filesystem::path& path, const std::string& name);

}  // namespace linuxpc
