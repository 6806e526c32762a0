// Sequential 128-byte readers over the built-in image, the new-image file and the backup file.
#include "image/block_source.h"

#include <cstring>

#include "image/backup_name.h"
#include "image/embedded_image.h"
#include "image/image_layout.h"
#include "image/new_image.h"

namespace image {

bool OpenBlockSource(BlockSource& source, ImageSource kind) {
  source.nextBlock = 0;
  source.file = platform::kNoFile;
  source.fromFile = kind == ImageSource::kBackupFile || NewImage().fromFile;
  if (!source.fromFile)
    return true;  // the built-in image is read in place, whatever its presence word says
  const char* name = kind == ImageSource::kBackupFile ? kBackupFileName : NewImage().path;
  source.file = platform::Host().OpenRead(name);
  return source.file != platform::kNoFile;
}

bool NextBlock(BlockSource& source, std::uint8_t* block) {
  // Never past the 1,024 blocks of an image: a longer file's tail is not part of it.
  if (source.nextBlock >= kBlockCount)
    return false;
  if (!source.fromFile) {
    std::memcpy(block, EmbeddedImage.bytes + std::size_t{source.nextBlock} * kBlockSize,
                kBlockSize);
  } else if (source.file == platform::kNoFile ||
             platform::Host().ReadFile(source.file, block, kBlockSize) !=
                 static_cast<std::int32_t>(kBlockSize)) {
    return false;  // a partial block at the end of a file is never used
  }
  ++source.nextBlock;
  return true;
}

void CloseBlockSource(BlockSource& source) {
  if (source.fromFile && source.file != platform::kNoFile)
    platform::Host().CloseFile(source.file);
  source.file = platform::kNoFile;
}

}  // namespace image
