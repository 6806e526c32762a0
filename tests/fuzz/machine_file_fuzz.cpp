// machine.json as a simulated PC is built from it: the input is the file, in a machine folder of
// its own under a scratch folder. A file that reads and describes hardware is built and the
// program runs on it once (information, comparison or programming, chosen by the input's length),
// after which every EEPROM image must have been written back whole. Image names that are not a
// plain file name are not built here: they would reach outside the scratch folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/event_log.h"
#include "platform/sim/flash_chip.h"
#include "platform/sim/machine.h"
#include "platform/sim/machine_description.h"
#include "tests/fuzz/fuzz_folder.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "machine_file_fuzz: %s\n", what);
    std::abort();
  }
}

bool PlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// The image files the description names, when every name stays inside the machine folder.
bool ImagesInsideFolder(const sim::Json& json, std::vector<std::string>& images) {
  const sim::MachineDescription description = sim::ParseMachineDescription(json);
  for (const auto& device : description.devices) {
    if (!device.eeprom || device.eeprom->image.empty())
      continue;
    if (!PlainFileName(device.eeprom->image))
      return false;
    images.push_back(device.eeprom->image);
  }
  return true;
}

const std::vector<std::string> kJobs[] = {{"-i", "-n"}, {"-c", "-n"}, {"-n"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const sim::Json json = sim::Json::parse(text, nullptr, false);
  if (json.is_discarded())
    return 0;
  std::vector<std::string> images;
  try {
    if (!ImagesInsideFolder(json, images))
      return 0;
  } catch (const std::exception&) {
    return 0;  // refused as a description: the machine would refuse it the same way
  }

  fuzzing::EmptyScratchFolder();
  const std::filesystem::path folder = fuzzing::ScratchFolder() / "machine";
  const std::filesystem::path dos = fuzzing::ScratchFolder() / "dos";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(dos);
  std::ofstream(folder / "machine.json", std::ios::binary) << text;

  sim::MachineOptions options;
  options.machineFolder = folder;
  options.currentFolder = dos;
  options.keys.script = "  ";  // the key wait before an upload, and one to spare
  try {
    sim::Machine machine(options);
    machine.Run(kJobs[size % 3]);
  } catch (const std::exception&) {
    // The simulated PC cannot be built from this file, or failed on it: vbflash-sim says so
    // and ends with its own status. What is on disk is checked all the same.
  }
  for (const auto& image : images) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(folder / image, error);
    Check(error || bytes == sim::kFlashSize, "an EEPROM image written back short or long");
  }
  return 0;
}
