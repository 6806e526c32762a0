// The new image: where it comes from, set once when it is loaded, and its identity.
#pragma once

#include "ui/status_codes.h"

namespace image {

struct NewImageSource {
  bool fromFile;     // the file given with -f=, else the image built into the program
  const char* path;  // the file read when fromFile
  const char* name;  // what the screen calls it: "(from file NAME)"
};

// Records the source, without reading it. Longer texts are cut to 80 characters.
void UseNewImageSource(const NewImageSource& source);
// The source recorded last; after ResetNewImage, the built-in image with empty texts.
const NewImageSource& NewImage();
void ResetNewImage();

// Records the source and reads the new image's identity into newImageInfo: from the built-in
// image, or from the file's first 512 bytes with the checksum test of its initialisation part.
// 0, 0x00210033, 0x00210036 or 0x00110023.
ui::StatusCode LoadNewImageInfo(const NewImageSource& source);
// Whether the new image holds a whole EEPROM (131,072 bytes): always the built-in image; a file
// when LoadNewImageInfo found it that long (what it holds beyond that is never used).
bool NewImageFillsEeprom();

}  // namespace image
