// A "VBXXXXXX" left by an earlier run that could not bring the old BIOS back.
#pragma once

namespace image {

// Whether the existing backup file must not be written over with anything but what it holds:
// it holds a complete image (1,024 full blocks) and the new-image file given with -f= does not
// start with the same 131,072 bytes. No such file, or a shorter one, puts nothing at risk.
bool KeptBackupAtRisk();

}  // namespace image
