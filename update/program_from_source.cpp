#include "update/program_from_source.h"

#include "image/image_layout.h"
#include "ui/progress_tick.h"

namespace update {

std::uint32_t ProgramFromSource(image::BlockSource& source, hw::EepromId id, int& uploadFlag) {
  std::uint8_t block[image::kBlockSize];
  std::uint32_t offset = 0;
  std::uint32_t page = 0;
  while (offset < image::kImageSize && image::NextBlock(source, block)) {
    const hw::RomOffset pageOffset(offset);
    uploadFlag = hw::ProgramPage(block, pageOffset, id);
    if (uploadFlag == 0)
      uploadFlag = hw::ProgramPage(block, pageOffset, id);
    ui::ProgressTick(static_cast<int>(page));
    offset += image::kBlockSize;
    ++page;
    if (uploadFlag == 0)
      break;
  }
  image::CloseBlockSource(source);
  return page;
}

}  // namespace update
