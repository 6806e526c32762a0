// SHA-256 of an EEPROM image: the archive's names, the history's hashes. sha256sum gives the
// same digits, so a user can check an archive file by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linuxpc {

// The digest in 64 lower-case hexadecimal digits.
std::string Sha256Hex(const std::vector<std::uint8_t>& bytes);

}  // namespace linuxpc
