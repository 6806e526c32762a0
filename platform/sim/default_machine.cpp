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
  // The adapter's configuration as real cards of identity 0x0010104A show it. Sources:
  //  [A] Ubuntu Forums, "Installation & Upgrades", post of 2009-05-13: lspci -v of a
  //      104a:0010 AGP card, rev 0f.
  //  [B] Ubuntu Forums, "General Help", post of 2006-11-21: the Xorg.0.log PCI scan of a
  //      104a:0010 card, rev 07 ("Mem @ 0xd8000000/27, 0xe0000000/19, I/O @ 0x9000/8").
  //  [C] linux-kernel list, "Re: Simplification in pbus_size_mem", 2003-11-20: a 104a:0010
  //      card, rev 1, with two prefetchable memory regions and 256 I/O ports.
  // Where no source gives a value, today's stays, as noted.
  Json adapter = {
      {"bus", 1},
      {"dev", 0},
      {"fn", 0},
      {"id", "0x0010104A"},
      {"class", "0x030000"},
      // Bus master, memory and I/O decoding: [A] "Flags: bus master", the BIOS's I/O and
      // memory assignments in [A] and [B].
      {"command", "0x0007"},
      // 66 MHz capable, medium DEVSEL, capability list: [A] "66MHz, medium devsel" and its
      // capabilities. Bit 7 (fast back-to-back capable): no source (lspci -v does not show
      // it), today's value kept.
      {"status", "0x02B0"},
      // 128 MB, 32-bit, prefetchable: [A] "Memory at f0000000 (32-bit, prefetchable)
      // [size=128M]", [B] "/27".
      {"bar0", "0xE0000008"},
      // 512 KB, 32-bit, prefetchable: [A] "Memory at f8000000 (32-bit, prefetchable)
      // [size=512K]", [B] "/19", [C]. The program maps its 16 KB register window at
      // BAR1 & 0xFFFFC000, the aperture's base.
      {"bar1", "0xDFF80008"},
      {"bar1Size", 512 << 10},
      // 256 I/O ports: [A] "I/O ports at dc00 [size=256]", [B] "/8", [C]; at [A]'s place.
      {"ioBar", "0xDC01"},
      {"ioBarSize", 256},
      // [A] "latency 64"; [C] shows 32 on another board. The BIOS sets it.
      {"latency", 64},
      // [A] "Subsystem: ... Device 4990" of vendor 104a; [B]'s board is 1681:0050.
      {"subsystem", "0x4990104A"},
      // The 128 KB ROM BAR, disabled: [A] "Expansion ROM at f8080000 [disabled] [size=128K]"
      // (every adapter has it, see machine_description.cpp).
      // [A] "Capabilities: [40] AGP version 2.0", "[60] Power Management version 2": the AGP
      // capability at 0x40 linked to power management at 0x60, whose capabilities word holds
      // version 2. Neither source shows the AGP status word nor the other power-management
      // bits: today's AGP status stays, and no power state other than D0 is offered.
      {"agp", true},
      {"agpOffset", "0x40"},
      {"capabilities", Json::array({Json::array({"0x40", "0x02", "0x60"}),
                                    Json::array({"0x60", "0x01", "0x00", "0x0002"})})},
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
