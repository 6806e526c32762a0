// What a whole EEPROM image holds, read from its bytes as the program reads a card: the name
// and revision of its BIOS, and whether the BIOS holds together (the expansion-ROM signature,
// a size byte, the checksum of the initialisation part). The archive names its files by it and
// --restore never writes back an image that holds no working BIOS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linuxpc {

struct ImageIdentity {
  enum class State { kBios, kBlank, kCorrupt };
  State state = State::kCorrupt;
  std::string name;      // empty unless kBios
  std::string revision;  // empty unless kBios
};

ImageIdentity IdentityOfImage(const std::vector<std::uint8_t>& bytes);

// The revision, or "blank" or "corrupt", as --list shows it.
std::string RevisionText(const ImageIdentity& identity);
// What an EEPROM holds, in words: "BIOS 01.50", "a blank EEPROM", "a corrupt BIOS".
std::string HeldText(const ImageIdentity& identity);

}  // namespace linuxpc
