// A test fixture that runs the program on a simulated PC in a fresh temporary folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/machine.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadHostFile(const std::filesystem::path& path);
void WriteHostFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

class SimTest : public ::testing::Test {
 protected:
  // The options of the next machine: its DOS current folder is folder().
  sim::MachineOptions& options() { return options_; }
  const std::filesystem::path& folder() const { return folder_.path(); }

  // Builds the machine from options() (once) and returns it.
  sim::Machine& machine();
  // Runs the program on machine() with these arguments after argument 0.
  int Run(const std::vector<std::string>& arguments);

  // Everything the console showed, as plain text.
  std::string ScreenText();
  // The console writes with their colours, in order, as "colour:text" lines are hard to read;
  // each entry is one write.
  std::vector<std::pair<int, std::string>> ColouredWrites();

 private:
  TempFolder folder_;
  sim::MachineOptions options_ = DefaultOptions(folder_.path());
  std::unique_ptr<sim::Machine> machine_;

  static sim::MachineOptions DefaultOptions(const std::filesystem::path& folder);
};

}  // namespace testsupport
