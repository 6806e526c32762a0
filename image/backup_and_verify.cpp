// Saving the on-card BIOS to "VBXXXXXX", and comparing the EEPROM with an image source block by
// block. Each pass over the EEPROM runs between one QuiesceCard and one ResumeCard: the adapter
// must not fetch from the part while it is read, and the blanked screen leaves the Scroll Lock
// LED as the only sign of progress.
#include "image/backup_and_verify.h"

#include "hw/flash_access.h"
#include "hw/quiesce.h"
#include "hw/rom_window.h"
#include "image/backup_name.h"
#include "image/image_layout.h"
#include "image/kept_backup.h"
#include "image/new_image.h"
#include "ui/progress_tick.h"

namespace image {

void ReadEepromBlock(std::uint8_t* destination, std::uint32_t offset) {
  for (std::uint32_t i = 0; i < kBlockSize; i += 4) {
    const std::uint32_t word = hw::ReadRomDword(hw::RomOffset(offset + i));
    destination[i] = static_cast<std::uint8_t>(word);
    destination[i + 1] = static_cast<std::uint8_t>(word >> 8);
    destination[i + 2] = static_cast<std::uint8_t>(word >> 16);
    destination[i + 3] = static_cast<std::uint8_t>(word >> 24);
  }
}

std::uint32_t CompareBytes(const std::uint8_t* first, const std::uint8_t* second,
                           std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (first[i] != second[i])
      return i + 1;
  }
  return 0;
}

ui::StatusCode WriteBackup() {
  // Writing the backup over the file we are about to upload would replace the new image with
  // the card's current one, and a restore from a kept backup would then lose the old BIOS.
  if (NewImageIsBackupFile())
    return ui::kCannotCreateBackup;

  // After a run that could not bring the old BIOS back, a complete VBXXXXXX is the only copy
  // of it, and the card holds a half-written or erased image: saving that over the file would
  // lose the old BIOS for good. Such a file is only rewritten block by block with what it
  // already holds, and the run stops at the first block the card no longer matches.
  BlockSource kept{};
  kept.file = platform::kNoFile;
  const bool guarded = KeptBackupAtRisk();
  ForgetBackupOnCard();
  if (guarded && !OpenBlockSource(kept, ImageSource::kBackupFile))
    return ui::kCannotCreateBackup;

  platform::Platform& host = platform::Host();
  const platform::FileHandle file = host.OpenWrite(kBackupFileName);
  if (file == platform::kNoFile) {
    CloseBlockSource(kept);
    return ui::kCannotCreateBackup;
  }

  ui::StatusCode status = ui::kSuccess;
  std::uint8_t block[kBlockSize];
  std::uint8_t keptBlock[kBlockSize];
  hw::QuiesceCard(hw::romWindow);
  for (std::uint32_t offset = 0; status == ui::kSuccess && offset < kImageSize;
       offset += kBlockSize) {
    ReadEepromBlock(block, offset);
    if (guarded &&
        (!NextBlock(kept, keptBlock) || CompareBytes(block, keptBlock, kBlockSize) != 0)) {
      status = ui::kBackupKept;  // the kept file stays as it was
    } else if (host.WriteFile(file, block, kBlockSize) != static_cast<std::int32_t>(kBlockSize)) {
      status = ui::kCannotWriteBackup;  // the part written so far stays on disk
    } else {
      ui::ProgressTick(static_cast<int>(offset / kBlockSize));
    }
  }
  hw::ResumeCard(hw::romWindow);
  host.CloseFile(file);
  CloseBlockSource(kept);
  host.ClearReadOnly(kBackupFileName);
  ui::ProgressTick(-1);
  return status;
}

ui::StatusCode VerifyEeprom(ImageSource source) {
  const bool backup = source == ImageSource::kBackupFile;
  BlockSource reader{};
  if (!OpenBlockSource(reader, source))
    return backup ? ui::kCannotOpenBackup : ui::kCannotOpenNewImage;
  // A file that ends before 131,072 bytes were compared.
  const ui::StatusCode shortFile = backup ? ui::kCannotReadBackup : ui::kCannotReadNewImage;

  ui::StatusCode status = ui::kSuccess;
  std::uint8_t eepromBlock[kBlockSize];
  std::uint8_t sourceBlock[kBlockSize];
  hw::QuiesceCard(hw::romWindow);
  for (std::uint32_t offset = 0; status == ui::kSuccess && offset < kImageSize;
       offset += kBlockSize) {
    ui::ProgressTick(static_cast<int>(offset / kBlockSize));
    ReadEepromBlock(eepromBlock, offset);
    if (!NextBlock(reader, sourceBlock)) {
      status = shortFile;
    } else if (CompareBytes(eepromBlock, sourceBlock, kBlockSize) != 0) {
      status = ui::kDataCompareFailure;
    }
  }
  hw::ResumeCard(hw::romWindow);
  ui::ProgressTick(-1);
  CloseBlockSource(reader);
  return status;
}

bool NewImageIsBackupFile() {
  return NewImage().fromFile && (NamesBackupFile(NewImage().path) ||
                                 platform::Host().SameFile(NewImage().path, kBackupFileName));
}

void DeleteBackupFile() {
  platform::Host().DeleteFile(kBackupFileName);
}

}  // namespace image
