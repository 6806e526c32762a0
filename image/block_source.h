// Sequential readers of 128-byte blocks over the three image sources.
#pragma once

#include <cstdint>

#include "interface/platform.h"

namespace image {

// The new-image source is the file or the built-in image that NewImage() names; the backup source
// is the file "VBXXXXXX".
enum class ImageSource { kNewImage, kBackupFile };

struct BlockSource {
  bool fromFile;
  platform::FileHandle file;
  std::uint32_t nextBlock;
};

// False when a file source cannot be opened; the EmbeddedImage always opens.
bool OpenBlockSource(BlockSource& source, ImageSource kind);
// Copies the next full block into block; false at the end (a file read short of 128 bytes).
bool NextBlock(BlockSource& source, std::uint8_t* block);
void CloseBlockSource(BlockSource& source);

}  // namespace image
