// Writing an image source into the EEPROM page by page, with one retry per page.
#pragma once

#include <cstdint>

#include "hw/flash_commands.h"
#include "image/block_source.h"

namespace update {

// The card is quiesced by the caller. Writes the blocks of the open source from EEPROM offset 0
// until the source ends, 1,024 pages are written or a page fails twice, then closes the source.
// uploadFlag takes the result of every page written (1 programmed, 0 failed) and keeps its
// value when no page is written. Returns the number of pages written.
std::uint32_t ProgramFromSource(image::BlockSource& source, hw::EepromId id, int& uploadFlag);

}  // namespace update
