// Whether the BIOS on the card holds together as a BIOS image.
#pragma once

namespace image {

// Checks the EEPROM of the open adapter as an image file is checked at start-up: the
// expansion-ROM signature, a size byte whose blocks lie inside the 128 KB window, and the
// checksum of those blocks. A card whose upload was cut short fails it when the cut fell inside
// the initialisation part. Quiesces and resumes the card itself.
bool OnCardBiosIntact();

}  // namespace image
