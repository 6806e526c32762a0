// Helpers shared by the image tests: the images the build made, and small edits of an image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/embedded_image.h"
#include "image/image_layout.h"
#include "image/version_info.h"
#include "tests/support/sim_test.h"

namespace imagetest {

using Bytes = std::vector<std::uint8_t>;

// Raw copies of the images that tools/make_bios_image made for this build.
inline Bytes SyntheticImage() {
  return testsupport::ReadHostFile(VBFLASH_BINARY_DIR "/tools/synthetic_bios.bin");
}
inline Bytes OlderImage() {
  return testsupport::ReadHostFile(VBFLASH_BINARY_DIR "/tools/older_bios.bin");
}

// Whether this build embeds the synthetic image (VBFLASH_EMBEDDED_IMAGE=synthetic).
inline bool BuiltInIsSynthetic() {
  const Bytes synthetic = SyntheticImage();
  return image::EmbeddedImage.builtInImagePresent == 1 && synthetic.size() == image::kImageSize &&
         Bytes(image::EmbeddedImage.bytes, image::EmbeddedImage.bytes + image::kImageSize) ==
             synthetic;
}

inline std::uint16_t Word(const Bytes& bytes, std::uint32_t offset) {
  return static_cast<std::uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

inline std::uint32_t Dword(const Bytes& bytes, std::uint32_t offset) {
  return Word(bytes, offset) | static_cast<std::uint32_t>(Word(bytes, offset + 2)) << 16;
}

inline void PutWord(Bytes& bytes, std::uint32_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

inline void PutText(Bytes& bytes, std::uint32_t offset, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    bytes.at(offset + i) = static_cast<std::uint8_t>(text[i]);
}

// The version table's field pair of the name (+4) or the revision (+8).
constexpr std::uint32_t kNameFields = 4;
constexpr std::uint32_t kRevisionFields = 8;

// Points the text fields at start with the given length and writes the text there.
inline void PlaceText(Bytes& bytes, std::uint32_t fields, std::uint32_t start,
                      const std::string& text, std::uint16_t length) {
  const std::uint32_t table = Word(bytes, image::kVersionTableOffsetField);
  PutWord(bytes, table + fields, static_cast<std::uint16_t>(start));
  PutWord(bytes, table + fields + 2, length);
  if (start + text.size() <= bytes.size())
    PutText(bytes, start, text);
}

// Sets the checksum byte so that the blocks the size byte covers add up to 0.
inline void FixChecksum(Bytes& bytes) {
  const std::uint32_t covered = bytes.at(image::kSizeByteOffset) * 512u;
  std::uint8_t sum = 0;
  for (std::uint32_t i = 0; i < covered && i < bytes.size(); ++i) {
    if (i != image::kChecksumByteOffset)
      sum = static_cast<std::uint8_t>(sum + bytes[i]);
  }
  bytes.at(image::kChecksumByteOffset) = static_cast<std::uint8_t>(0 - sum);
}

// A record with its own buffers, set up as the callers set it before a read: capacities 80,
// and buffers that hold an earlier text so that a text that does not fit shows.
struct Record {
  char name[image::kTextCapacity + 1] = "old name";
  char revision[image::kTextCapacity + 1] = "old revision";
  image::VersionInfo info{name, image::kTextCapacity, revision, image::kTextCapacity, 0, 0, 0};
};

}  // namespace imagetest
