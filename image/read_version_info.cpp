// Reading the fields that identify a BIOS image, from memory or from the adapter's EEPROM.
#include "image/read_version_info.h"

#include "base/little_endian.h"
#include "hw/flash_access.h"
#include "hw/quiesce.h"
#include "hw/rom_window.h"
#include "image/image_layout.h"

namespace image {
namespace {

// Where the identity is read from: bytes in memory, or the EEPROM through the window accessors
// when bytes is null. size bounds every read: a field that does not lie wholly below it is not
// read at all.
struct IdentitySource {
  const std::uint8_t* bytes;
  std::uint32_t size;
};

bool Inside(const IdentitySource& source, std::uint32_t offset, std::uint32_t width) {
  return offset <= source.size && width <= source.size - offset;
}

// The byte readers below are only called for offsets that Inside has accepted.
std::uint8_t ByteAt(const IdentitySource& source, std::uint32_t offset) {
  if (source.bytes == nullptr)
    return hw::ReadRomByte(hw::RomOffset(offset));
  return source.bytes[offset];
}

// A word or dword that does not lie inside the source reads as 0: of an image file only the
// first 512 bytes are read, and its pointers may lead anywhere beyond them.
std::uint16_t WordAt(const IdentitySource& source, std::uint32_t offset) {
  if (!Inside(source, offset, 2))
    return 0;
  if (source.bytes == nullptr)
    return hw::ReadRomWord(hw::RomOffset(offset));
  return base::LoadLittleEndian16(source.bytes + offset);
}

std::uint32_t DwordAt(const IdentitySource& source, std::uint32_t offset) {
  if (!Inside(source, offset, 4))
    return 0;
  if (source.bytes == nullptr)
    return hw::ReadRomDword(hw::RomOffset(offset));
  return base::LoadLittleEndian32(source.bytes + offset);
}

// The capacity the caller set, never more than the 81-byte buffers can take.
std::uint32_t Capacity(std::uint32_t lengthField) {
  return lengthField < kTextCapacity ? lengthField : kTextCapacity;
}

// A text fits when it is shorter than the capacity and lies wholly inside the source, and so
// do the two table words that locate it. A text we cannot locate or read in full (an image
// file's text beyond its first 512 bytes) is treated as one that does not fit: length 0, the
// buffer as it was.
bool TextFits(const IdentitySource& source, std::uint32_t fields, std::uint32_t start,
              std::uint32_t length, std::uint32_t lengthField) {
  return Inside(source, fields, 4) && length < Capacity(lengthField) &&
         Inside(source, start, length);
}

// From the first decimal digit on; leading non-digits are dropped. A text that is too long or
// that does not lie wholly inside the source leaves the buffer as it was, with length 0.
void ReadRevisionText(const IdentitySource& source, std::uint32_t table, VersionInfo& info) {
  const std::uint32_t start = WordAt(source, table + 8);
  const std::uint32_t length = WordAt(source, table + 10);
  if (!TextFits(source, table + 8, start, length, info.revisionLength)) {
    info.revisionLength = 0;
    return;
  }
  std::uint32_t stored = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(ByteAt(source, start + i));
    if (stored > 0 || (c >= '0' && c <= '9'))
      info.revisionText[stored++] = c;
  }
  info.revisionText[stored] = '\0';
  info.revisionLength = stored;
}

void ReadNameText(const IdentitySource& source, std::uint32_t table, VersionInfo& info) {
  const std::uint32_t start = WordAt(source, table + 4);
  const std::uint32_t length = WordAt(source, table + 6);
  if (!TextFits(source, table + 4, start, length, info.nameLength)) {
    info.nameLength = 0;
    return;
  }
  for (std::uint32_t i = 0; i < length; ++i) {
    info.nameText[i] = static_cast<char>(ByteAt(source, start + i));
  }
  info.nameText[length] = '\0';
  info.nameLength = length;
}

void ReadIdentity(const IdentitySource& source, VersionInfo& info) {
  const std::uint32_t table = WordAt(source, kVersionTableOffsetField);
  ReadRevisionText(source, table, info);
  ReadNameText(source, table, info);
  info.memoryConfig = WordAt(source, kMemoryConfigOffset);
  info.chipType = WordAt(source, kChipTypeOffset);
  const std::uint32_t pciData = WordAt(source, kPciDataOffsetField);
  info.pciId = DwordAt(source, pciData + 4);
}

}  // namespace

void ReadVersionInfo(const std::uint8_t* image, std::size_t imageSize, VersionInfo& info) {
  if (image != nullptr) {
    // An image file's identity comes from its first 512 bytes, which is all the caller holds:
    // no read leaves the given bytes.
    const std::uint32_t size =
        imageSize < kImageSize ? static_cast<std::uint32_t>(imageSize) : kImageSize;
    ReadIdentity(IdentitySource{image, size}, info);
    return;
  }
  // The EEPROM: every offset stays inside the 128 KB window (a 16-bit pointer plus at most 10,
  // then a word or dword, ends well below 0x20000, and the bound is checked all the same).
  hw::QuiesceCard(hw::romWindow);
  ReadIdentity(IdentitySource{nullptr, kImageSize}, info);
  hw::ResumeCard(hw::romWindow);
}

}  // namespace image
