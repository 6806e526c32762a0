// The default simulated PC: a host bridge and an AGP bridge on bus 0, and behind the bridge,
// on bus 1, one AGP display adapter of a supported identity with a 0x351F EEPROM that holds
// the older BIOS image. BAR0 is placed so that the EEPROM window the program places 0x03FC0000
// above BAR0's base lies inside BAR0's 128 MB aperture.
#include <stdexcept>

#include "platform/host/host_file_system.h"
#include "platform/sim/default_card_image.h"
#include "platform/sim/flash_chip.h"
#include "platform/sim/hardware.h"

namespace sim {
namespace {

// A file of the new folder, unless something already has its name.
void Put(const std::filesystem::path& folder, const char* name,
         const std::vector<std::uint8_t>& bytes) {
  const std::string error = host::PutFileWhole(folder, name, bytes, false);
  if (!error.empty())
    throw std::runtime_error(error);
}

}  // namespace

Json DefaultMachineDescription() {
  Json hostBridge = {{"bus", 0},
                     {"dev", 0},
                     {"fn", 0},
                     {"id", "0x00016A6A"},
                     {"class", "0x060000"},
                     {"command", "0x0006"},
                     {"agp", true}};
  Json agpBridge = {{"bus", 0},
                    {"dev", 1},
                    {"fn", 0},
                    {"id", "0x00026A6A"},
                    {"class", "0x060400"},
                    {"command", "0x0107"},
                    {"secondaryBus", 1}};
  Json adapter = {{"bus", 1},
                  {"dev", 0},
                  {"fn", 0},
                  {"id", "0x0010104A"},
                  {"class", "0x030000"},
                  {"command", "0x0007"},
                  {"status", "0x02B0"},
                  {"bar0", "0xE0000008"},
                  {"bar1", "0xDFFFC000"},
                  {"agp", true},
                  {"eeprom", {{"chip", "0x351F"}, {"image", kDefaultCardImageFile}}}};
  return Json{{"windows", false},
              {"pciBios", true},
              {"devices", Json::array({hostBridge, agpBridge, adapter})}};
}

void WriteDefaultMachine(const std::filesystem::path& folder) {
  // A link that leads nowhere would otherwise be reported as a folder that exists.
  std::error_code error;
  if (std::filesystem::is_symlink(folder, error) && !std::filesystem::exists(folder, error)) {
    throw std::runtime_error(folder.string() + ": a symbolic link to " +
                             std::filesystem::read_symlink(folder, error).string() +
                             ", which does not exist");
  }
  std::filesystem::create_directories(folder);
  // The image first: machine.json is what makes a folder a machine, so a disk that fills up
  // leaves no machine without its image (and the next run makes it again).
  // Without an image the file stays absent, and the part starts blank.
  if (DefaultCardImage() != nullptr)
    Put(folder, kDefaultCardImageFile, {DefaultCardImage(), DefaultCardImage() + kFlashSize});
  const std::string text = DefaultMachineDescription().dump(2) + '\n';
  Put(folder, "machine.json", {text.begin(), text.end()});
}

}  // namespace sim
