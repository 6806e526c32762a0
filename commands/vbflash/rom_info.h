// vbflash --info=FILE: what a ROM file is, without any card. The size, the expansion-ROM
// signature, the checksum of the initialisation part, the identity and class in its PCI data
// structure, the code type, the BIOS revision and name as the program reads them, and for each
// supported adapter whether the program would program the file on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace linuxpc {

struct RomFileInfo {
  std::string text;           // the lines to show, each with its line end
  bool programmable = false;  // a BIOS image that one of the supported adapters takes
  bool readable = true;       // false: text is the one line that says why not
};

// name: the file as the user gave it, for the lines.
RomFileInfo DescribeRomImage(const std::string& name, const std::vector<std::uint8_t>& bytes);

// Reads the file (a regular file, as the program's files are read) and describes it; a file
// that cannot be read is said so in the one line of text.
RomFileInfo DescribeRomFile(const std::string& name, const std::filesystem::path& path);

}  // namespace linuxpc
