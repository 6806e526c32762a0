// The raster font file the program carries and writes out for the length of a run.
#pragma once

#include <cstdint>

namespace control {

constexpr char kFontFileName[] = "VFXXXXXX";

// The font file's bytes, generated at build time.
extern const std::uint8_t kFontFileBytes[];
extern const std::uint32_t kFontFileSize;

// Neither reports a failure: nothing in the program reads the file.
void WriteFontFile();
void RemoveFontFile();

}  // namespace control
