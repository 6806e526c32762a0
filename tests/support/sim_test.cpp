/*
 * Gives tests a scratch folder on the host, whole-file binary reads and writes, and a simulated
 * machine built on first use. Running the program and reading back its screen or coloured writes
 * all go through machine(), so the options have to be set before the first of these calls, which
 * builds the machine; later calls reuse it.
 */
#include "tests/support/sim_test.h"

#include <fstream>
#include <iterator>
#include <random>

namespace testsupport {

TempFolder::TempFolder() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("vbflash-test-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  // remove_all without an error code could throw, and an exception leaving a destructor ends the
  // program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty, the same as a file of no bytes.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteHostFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

sim::MachineOptions SimTest::DefaultOptions(const std::filesystem::path& folder) {
  sim::MachineOptions options;
  options.currentFolder = folder;
  options.keys.script = "";
  return options;
}

sim::Machine& SimTest::machine() {
  if (!machine_)
    machine_ = std::make_unique<sim::Machine>(options_);
  return *machine_;
}

int SimTest::Run(const std::vector<std::string>& arguments) {
  return machine().Run(arguments);
}

std::string SimTest::ScreenText() {
  return machine().screen().Transcript();
}

std::vector<std::pair<int, std::string>> SimTest::ColouredWrites() {
  std::vector<std::pair<int, std::string>> writes;
  for (const auto& event : machine().events().OfKind("text")) {
    writes.emplace_back(event["colour"].get<int>(), event["text"].get<std::string>());
  }
  return writes;
}

}  // namespace testsupport
