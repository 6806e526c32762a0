#include "image/image_facts.h"

#include "base/little_endian.h"
#include "image/image_layout.h"

namespace image {
namespace {

constexpr std::uint32_t kRomBlock = 512;
constexpr std::uint8_t kSignature0 = 0x55;
constexpr std::uint8_t kSignature1 = 0xAA;
// The PCI data structure: "PCIR", the identity at +4, the class code at +0Dh, the image length
// at +10h, the code revision at +12h, the code type at +14h.
constexpr std::uint32_t kPciDataSize = 0x18;
constexpr std::uint8_t kDisplayClass = 0x03;
constexpr std::uint8_t kX86Code = 0;

bool Inside(std::uint32_t size, std::uint32_t offset, std::uint32_t width) {
  return offset <= size && width <= size - offset;
}

std::uint16_t WordAt(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t offset) {
  return Inside(size, offset, 2) ? base::LoadLittleEndian16(bytes + offset) : 0;
}

}  // namespace

void ExamineImage(const std::uint8_t* bytes, std::uint32_t size, ImageFacts& facts) {
  facts = ImageFacts{};
  facts.size = size;
  facts.romSignature = size >= 2 && bytes[0] == kSignature0 && bytes[1] == kSignature1;
  facts.initBlocks = size > kSizeByteOffset ? bytes[kSizeByteOffset] : 0;
  facts.initInside = facts.initBlocks > 0 && facts.initBlocks * kRomBlock <= size;
  facts.checksumByte = size > kChecksumByteOffset ? bytes[kChecksumByteOffset] : 0;
  if (facts.initInside) {
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < facts.initBlocks * kRomBlock; ++i)
      sum = static_cast<std::uint8_t>(sum + bytes[i]);
    facts.checksumGood = sum == 0;
  }
  facts.memoryConfig = WordAt(bytes, size, kMemoryConfigOffset);
  facts.chipType = WordAt(bytes, size, kChipTypeOffset);
  facts.pciDataOffset = WordAt(bytes, size, kPciDataOffsetField);
  const std::uint32_t pci = facts.pciDataOffset;
  if (!Inside(size, pci, kPciDataSize) || bytes[pci] != 'P' || bytes[pci + 1] != 'C' ||
      bytes[pci + 2] != 'I' || bytes[pci + 3] != 'R') {
    return;
  }
  facts.pciDataStructure = true;
  facts.pciId = base::LoadLittleEndian32(bytes + pci + 4);
  facts.classCode = static_cast<std::uint32_t>(bytes[pci + 0x0F]) << 16 |
                    static_cast<std::uint32_t>(bytes[pci + 0x0E]) << 8 | bytes[pci + 0x0D];
  facts.imageBlocks = base::LoadLittleEndian16(bytes + pci + 0x10);
  facts.codeRevision = base::LoadLittleEndian16(bytes + pci + 0x12);
  facts.codeType = bytes[pci + 0x14];
}

const char* NotABiosImage(const ImageFacts& facts) {
  if (!facts.romSignature)
    return "it does not begin with the expansion-ROM signature 55 AA";
  if (!facts.initInside)
    return "its size byte names no initialisation part inside the file";
  if (!facts.checksumGood)
    return "the checksum of its initialisation part is wrong";
  if (!facts.pciDataStructure)
    return "it has no PCI data structure (PCIR)";
  if (facts.classCode >> 16 != kDisplayClass)
    return "its PCI data structure names no display adapter (class 03h)";
  if (facts.codeType != kX86Code)
    return "its code is not for a PC (code type 0)";
  if (facts.size != kImageSize)
    return "it is not a whole EEPROM of 131,072 bytes";
  return nullptr;
}

}  // namespace image
