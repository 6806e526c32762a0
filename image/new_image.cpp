// Where the new image comes from, and its identity at start-up: from the built-in image, or from
// the -f file with the checksum test of that file.
#include "image/new_image.h"

#include <cstddef>
#include <cstdint>

#include "image/embedded_image.h"
#include "image/image_layout.h"
#include "image/read_version_info.h"
#include "image/version_info.h"
#include "interface/platform.h"

namespace image {
namespace {

constexpr std::size_t kSourceTextCapacity = 80;

char sourcePath[kSourceTextCapacity + 1];
char sourceName[kSourceTextCapacity + 1];
NewImageSource recorded = {false, sourcePath, sourceName};
bool fillsEeprom = true;

void CopyText(char* target, const char* text) {
  std::size_t i = 0;
  for (; text != nullptr && i < kSourceTextCapacity && text[i] != '\0'; ++i)
    target[i] = text[i];
  target[i] = '\0';
}

std::uint8_t AddBytes(std::uint8_t sum, const std::uint8_t* bytes, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i)
    sum = static_cast<std::uint8_t>(sum + bytes[i]);
  return sum;
}

// Reads the identity from the file's first 512 bytes and adds up the ROM's initialisation
// part, whose length in 512-byte blocks the size byte gives.
ui::StatusCode ReadAndCheckFile(platform::FileHandle file) {
  platform::Platform& host = platform::Host();
  std::uint8_t block[kHeaderSize];
  if (host.ReadFile(file, block, kHeaderSize) != static_cast<std::int32_t>(kHeaderSize)) {
    return ui::kCannotReadNewImage;
  }
  ReadVersionInfo(block, kHeaderSize, newImageInfo);

  const std::uint8_t expected = block[kChecksumByteOffset];
  block[kChecksumByteOffset] = 0;  // the checksum byte is not part of its own sum
  std::uint8_t sum = AddBytes(0, block, kHeaderSize);

  // Blocks still to add after the first. A size byte of 0 wraps this count to 2^32 - 1, so
  // the test reads on until the file ends and fails as a short file. It never reads past the
  // 131,072 bytes an EEPROM holds: an endless source fails there as a file that ended would.
  const std::uint32_t blocks = block[kSizeByteOffset];
  std::uint32_t remaining = blocks - 1u;
  for (std::uint32_t added = 1; remaining > 0; --remaining, ++added) {
    if (added == kImageSize / kHeaderSize ||
        host.ReadFile(file, block, kHeaderSize) != static_cast<std::int32_t>(kHeaderSize)) {
      return ui::kCannotReadNewImage;
    }
    sum = AddBytes(sum, block, kHeaderSize);
  }
  if (static_cast<std::uint8_t>(0 - sum) != expected)
    return ui::kNewBiosChecksumError;

  // The rest of the file is only counted: does it reach the end of the EEPROM?
  std::uint32_t length = blocks * kHeaderSize;
  while (length < kImageSize &&
         host.ReadFile(file, block, kHeaderSize) == static_cast<std::int32_t>(kHeaderSize)) {
    length += kHeaderSize;
  }
  fillsEeprom = length >= kImageSize;
  return ui::kSuccess;
}

}  // namespace

void UseNewImageSource(const NewImageSource& source) {
  recorded.fromFile = source.fromFile;
  CopyText(sourcePath, source.path);
  CopyText(sourceName, source.name);
}

const NewImageSource& NewImage() {
  return recorded;
}

void ResetNewImage() {
  UseNewImageSource({false, "", ""});
  fillsEeprom = true;
}

bool NewImageFillsEeprom() {
  return fillsEeprom;
}

ui::StatusCode LoadNewImageInfo(const NewImageSource& source) {
  UseNewImageSource(source);
  fillsEeprom = !source.fromFile;
  newImageInfo.nameLength = kTextCapacity;
  newImageInfo.revisionLength = kTextCapacity;
  if (!source.fromFile) {
    // The built-in image is read whether or not the slot holds one: an empty slot reads as
    // empty texts and zero words. It has no checksum test.
    ReadVersionInfo(EmbeddedImage.bytes, kImageSize, newImageInfo);
    return ui::kSuccess;
  }

  platform::Platform& host = platform::Host();
  const platform::FileHandle file = host.OpenRead(recorded.path);
  if (file == platform::kNoFile)
    return ui::kCannotOpenNewImage;
  const ui::StatusCode status = ReadAndCheckFile(file);
  host.CloseFile(file);  // nothing was written: a failing close changes nothing
  return status;
}

}  // namespace image
