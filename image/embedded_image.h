// The BIOS image built into the program: the marker "%SI%", the presence word, then the
// 128 KB image, in one contiguous block of the program's data so that the image can be found
// at its marker in the executable file.
#pragma once

#include <cstdint>

#include "image/image_layout.h"

namespace image {

struct EmbeddedImageBlock {
  char marker[4];
  std::uint16_t builtInImagePresent;
  std::uint8_t bytes[kImageSize];
};

// Writable program data, so that a test can empty the slot for a while.
extern EmbeddedImageBlock EmbeddedImage;

}  // namespace image
