/*
 * Sorts a whole EEPROM image into blank, BIOS or corrupt, and puts the result into words.
 * IdentityOfImage starts from corrupt and moves away from it only when a test succeeds, and its
 * size check comes first because the later steps index the bytes unchecked.
 */
#include "commands/vbflash/image_identity.h"

#include <algorithm>

#include "image/image_layout.h"
#include "image/read_version_info.h"
#include "image/version_info.h"

namespace linuxpc {
namespace {

constexpr std::uint8_t kErasedByte = 0xFF;
constexpr std::uint32_t kSizeUnit = 512;

// The size byte counts units of 512 bytes, and the bytes it covers must add up to 0 modulo 256: a
// size byte of 0x40 sums 64 * 512 = 32768 bytes.
bool HoldsTogether(const std::vector<std::uint8_t>& bytes) {
  if (bytes[0] != 0x55 || bytes[1] != 0xAA)
    return false;
  const std::uint32_t size = bytes[image::kSizeByteOffset];
  std::uint8_t sum = 0;
  for (std::uint32_t i = 0; i < size * kSizeUnit; ++i)
    sum = static_cast<std::uint8_t>(sum + bytes[i]);
  // With size 0 nothing is summed and the sum is 0, so the size needs its own test.
  return size != 0 && sum == 0;
}

}  // namespace

ImageIdentity IdentityOfImage(const std::vector<std::uint8_t>& bytes) {
  ImageIdentity identity;
  if (bytes.size() != image::kImageSize)
    return identity;
  // An erased image has no signature and would come out as corrupt if this were not tested first.
  if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == kErasedByte; })) {
    identity.state = ImageIdentity::State::kBlank;
    return identity;
  }
  char name[image::kTextCapacity + 1] = {};
  char revision[image::kTextCapacity + 1] = {};
  image::VersionInfo info{name, image::kTextCapacity, revision, image::kTextCapacity, 0, 0, 0};
  image::ReadVersionInfo(bytes.data(), bytes.size(), info);
  // Both are needed: a readable revision in an image with a bad checksum is still corrupt, and
  // name and revision then stay empty.
  if (info.revisionLength == 0 || !HoldsTogether(bytes))
    return identity;
  identity.state = ImageIdentity::State::kBios;
  identity.name.assign(name, info.nameLength);
  identity.revision.assign(revision, info.revisionLength);
  return identity;
}

std::string RevisionText(const ImageIdentity& identity) {
  switch (identity.state) {
    case ImageIdentity::State::kBios:
      return identity.revision;
    case ImageIdentity::State::kBlank:
      return "blank";
    case ImageIdentity::State::kCorrupt:
      return "corrupt";
  }
  // Reached only by a value outside the enumeration.
  return "corrupt";
}

std::string HeldText(const ImageIdentity& identity) {
  switch (identity.state) {
    case ImageIdentity::State::kBios:
      return "BIOS " + identity.revision;
    case ImageIdentity::State::kBlank:
      return "a blank EEPROM";
    case ImageIdentity::State::kCorrupt:
      return "a corrupt BIOS";
  }
  return "a corrupt BIOS";
}

}  // namespace linuxpc
