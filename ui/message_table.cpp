#include "ui/message_table.h"

namespace ui {
namespace {

// Every code that has a text. Some of them are not raised by any operation of this program;
// they keep their texts all the same.
constexpr MessageEntry kMessageTable[] = {
    {0x01, "Can't determine base IO address for device.\n"},
    {0x02, "Can't find AGP bridge for this AGP device.\n"},
    {0x03, "Can't map on-chip BIOS to addressable range.\n"},
    {0x04, "Utility may not run reliably under Windows - please re-run in MSDOS mode.\n"},
    {0x11, "EEPROM is not of expected type and cannot be accessed by this utility.\n"},
    {0x12, "Data validation failure writing new BIOS.\n"},
    {0x13, "Data compare failure.\n"},
    {0x21, "New BIOS is incompatible with chip-type of device.\n"},
    {0x22, "New BIOS is incompatible with memory configuration of device.\n"},
    {0x23, "New BIOS is corrupt - checksum error.\n"},
    {0x31, "Can't create backup BIOS file image.\n"},
    {0x32, "Can't open backup BIOS file image.\n"},
    {0x33, "Can't open new BIOS file image.\n"},
    {0x34, "Can't write backup BIOS file image.\n"},
    {0x35, "Can't read backup BIOS file image.\n"},
    {0x36, "Can't read new BIOS file image.\n"},
    {0x37, "Can't read pointer to version string from new BIOS file image.\n"},
    {0x38, "Can't read version string from new BIOS file image.\n"},
    {0x39, "Can't close backup BIOS file image.\n"},
    {0x3A, "Can't close new BIOS file image.\n"},
    {0x3B,
     "Backup BIOS file image VBXXXXXX kept: it holds a BIOS from an earlier run that\nthe card "
     "no longer holds. To restore it, copy VBXXXXXX to another name and\nprogram the copy with "
     "-f= (add -o if the card was left erased).\n"},
    {0x3D, "Can't read pointer to device id from new BIOS file image.\n"},
    {0x3E, "Can't read device id from new BIOS file image.\n"},
    {0x3F, "Can't read vendor id from new BIOS file image.\n"},
    {0x43, "No devices with VTQ multimedia accelerator technology found in system.\n"},
    {0x51, "Internal error - max window limit exceeded.\n"},
    {0x52, "Internal error - specified window not found.\n"},
    {0x53, "No memory for graphics operation.\n"},
    {0x54, "Can't initialise fonts.\n"},
    {0x55, "Can't establish graphics screen mode.\n"},
    {0x61, "You have chosen not to upload a new BIOS.\n"},
};

}  // namespace

const char* MessageText(StatusCode status) {
  const auto code = static_cast<std::uint16_t>(status & kCodeMask);
  for (const auto& entry : kMessageTable) {
    if (entry.code == code)
      return entry.text;
  }
  return nullptr;
}

}  // namespace ui
