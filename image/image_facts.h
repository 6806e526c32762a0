// What a file's bytes are as a BIOS image, for a person to look at before programming it: the
// expansion-ROM header, the checksum of its initialisation part, its PCI data structure, and
// whether it is an image the program programs. Nothing but the bytes given is read, so that a
// build-time tool can check an image with the same code (tools/make_bios_image).
#pragma once

#include <cstdint>

namespace image {

struct ImageFacts {
  std::uint32_t size;         // the bytes given
  bool romSignature;          // 55h AAh at offset 0
  std::uint32_t initBlocks;   // the size byte: 512-byte blocks of the initialisation part
  bool initInside;            // those blocks lie inside the bytes (and there is at least one)
  std::uint8_t checksumByte;  // offset 17h
  bool checksumGood;          // the blocks, checksum byte included, add up to 0 modulo 256
  std::uint16_t pciDataOffset;
  bool pciDataStructure;    // "PCIR" at that offset, inside the bytes
  std::uint32_t pciId;      // vendor in the low half, device in the high half
  std::uint32_t classCode;  // base class << 16 | sub-class << 8 | programming interface
  std::uint8_t codeType;    // 0: x86 PC-compatible
  std::uint16_t codeRevision;
  std::uint16_t imageBlocks;  // the image length in 512-byte blocks
  std::uint16_t memoryConfig;
  std::uint16_t chipType;
};

void ExamineImage(const std::uint8_t* bytes, std::uint32_t size, ImageFacts& facts);

// Why the bytes are no BIOS image that the program would program on an adapter, or null when
// they are one: a whole EEPROM (131,072 bytes) that begins with a PC expansion ROM of a display
// adapter, x86 code, whose checksum is right.
const char* NotABiosImage(const ImageFacts& facts);

}  // namespace image
