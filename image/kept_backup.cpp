// Telling a backup kept by an earlier run from a leftover that may be written over.
#include "image/kept_backup.h"

#include <cstdint>

#include "image/backup_and_verify.h"
#include "image/block_source.h"
#include "image/image_layout.h"
#include "image/new_image.h"

namespace image {
namespace {
bool backupStillOnCard = false;
}  // namespace

void NoteBackupStillOnCard() {
  backupStillOnCard = true;
}

void ForgetBackupOnCard() {
  backupStillOnCard = false;
}

bool KeptBackupAtRisk() {
  if (backupStillOnCard)
    return false;
  BlockSource kept{};
  if (!OpenBlockSource(kept, ImageSource::kBackupFile))
    return false;
  // When the user programs a copy of the kept file with -f=, the old BIOS is safe in that copy
  // and the card's current content may take the backup's place.
  BlockSource copy{};
  copy.file = platform::kNoFile;
  // A link or a second name of VBXXXXXX is no copy: it is the kept file itself.
  bool sameAsNewImage = NewImage().fromFile && !NewImageIsBackupFile() &&
                        OpenBlockSource(copy, ImageSource::kNewImage);
  std::uint8_t keptBlock[kBlockSize];
  std::uint8_t copyBlock[kBlockSize];
  std::uint32_t blocks = 0;
  while (NextBlock(kept, keptBlock)) {
    ++blocks;
    if (sameAsNewImage &&
        (!NextBlock(copy, copyBlock) || CompareBytes(keptBlock, copyBlock, kBlockSize) != 0)) {
      sameAsNewImage = false;
    }
  }
  CloseBlockSource(copy);
  CloseBlockSource(kept);
  // A shorter file is the part written before an earlier backup failed: it holds no whole BIOS.
  return blocks == kBlockCount && !sameAsNewImage;
}

}  // namespace image
