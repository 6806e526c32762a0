/*
 * Decides, before an unattended upload, which cards are left for the program, and words the
 * difference between a card and an image. GuardScriptedUpload tests each card first for equal
 * content and then for a newer revision, and gives its caller the outcome without touching a card.
 * The revisions are read from the bytes by RevisionOf and compared as lists of numbers.
 */
#include "commands/vbflash/script_guards.h"

#include <algorithm>
#include <cstdio>

#include "image/image_layout.h"
#include "image/read_version_info.h"
#include "image/version_info.h"

namespace linuxpc {
namespace {

std::string WithThousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

// The revision as the program reads it ("01.69"); empty when there is none.
std::string RevisionOf(const std::vector<std::uint8_t>& bytes) {
  // An empty vector may hand out a null pointer, which must not reach ReadVersionInfo.
  if (bytes.empty())
    return {};
  char name[81] = {}, revision[81] = {};
  image::VersionInfo info{name, image::kTextCapacity, revision, image::kTextCapacity, 0, 0, 0};
  const std::size_t size = bytes.size() < image::kImageSize ? bytes.size() : image::kImageSize;
  image::ReadVersionInfo(bytes.data(), size, info);
  return info.revisionLength > 0 ? std::string(revision) : std::string();
}

// Each run of digits becomes one number and anything else only separates: "01.69" gives 1 and 69,
// "2.10b3" gives 2, 10 and 3.
std::vector<unsigned long> Numbers(const std::string& text) {
  std::vector<unsigned long> numbers;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    unsigned long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    numbers.push_back(value);
  }
  return numbers;
}

// The EEPROM copy must be exactly one image long, while the image file may be longer; its extra
// bytes are not compared.
bool Holds(const std::vector<std::uint8_t>& eeprom, const std::vector<std::uint8_t>& image) {
  return eeprom.size() == image::kImageSize && image.size() >= image::kImageSize &&
         std::equal(eeprom.begin(), eeprom.end(), image.begin());
}

}  // namespace

int CompareRevisions(const std::string& a, const std::string& b) {
  const auto first = Numbers(a);
  const auto second = Numbers(b);
  // Without a number on either side there is no order, and the 0 keeps the guard from refusing on
  // a guess.
  if (first.empty() || second.empty())
    return 0;
  // Parts compare as numbers, not text: "01.9" is older than "01.10", as 9 is below 10.
  for (std::size_t i = 0; i < first.size() && i < second.size(); ++i) {
    if (first[i] != second[i])
      return first[i] < second[i] ? -1 : 1;
  }
  // With all shared parts equal, the shorter list is the older: "1.2" comes before "1.2.1".
  return first.size() == second.size() ? 0 : first.size() < second.size() ? -1 : 1;
}

GuardOutcome GuardScriptedUpload(const std::vector<ScriptedCard>& cards,
                                 const std::vector<std::uint8_t>& image,
                                 const std::string& imageName, bool force, bool allowOlder) {
  GuardOutcome outcome;
  const std::string newRevision = RevisionOf(image);
  for (const auto& scripted : cards) {
    const std::string address = CardAddressText(scripted.card.address);
    // This comes before the revision test, so a card that already holds the image cannot cause a
    // refusal. force lifts only this test, not the one on age.
    if (!force && Holds(scripted.eeprom, image)) {
      outcome.leftAlone.push_back("vbflash: " + address + " already holds " + imageName +
                                  " byte for byte: left alone (--force programs it again)");
      continue;
    }
    const std::string cardRevision = RevisionOf(scripted.eeprom);
    if (!allowOlder && CompareRevisions(newRevision, cardRevision) < 0) {
      // One newer card stops the whole run. toProgram and leftAlone may already hold earlier
      // cards, so the caller must look at refused first.
      outcome.refused = address + ": " + imageName + " holds revision " + newRevision +
                        ", older than the " + cardRevision +
                        " on the card: nothing is programmed (--allow-older programs it)";
      return outcome;
    }
    outcome.toProgram.push_back(scripted.card.address);
  }
  return outcome;
}

std::string DifferenceLine(const std::vector<std::uint8_t>& eeprom,
                           const std::vector<std::uint8_t>& image, const std::string& imageName) {
  std::uint64_t differing = 0;
  std::uint32_t first = 0;
  for (std::uint32_t i = 0; i < image::kImageSize; ++i) {
    // Offsets past the end of either side count as differing: an empty EEPROM copy gives 131,072
    // differing bytes, the first at 0x00000.
    const bool beyond = i >= eeprom.size() || i >= image.size();
    if (beyond || eeprom[i] != image[i]) {
      // The count is tested before it is raised, so first is set once, at the lowest differing
      // offset.
      if (differing++ == 0)
        first = i;
    }
  }
  if (differing == 0)
    return {};
  char offset[16];
  std::snprintf(offset, sizeof offset, "0x%05X", first);
  return WithThousands(differing) + " of 131,072 bytes differ from " + imageName +
         ", the first at offset " + offset;
}

}  // namespace linuxpc
