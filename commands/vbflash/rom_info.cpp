/*
 * Turns a ROM file's bytes into a labelled text report and a yes or no on whether a supported
 * adapter takes it. DescribeRomFile reads the file and hands its bytes to DescribeRomImage, which
 * has them examined once into facts and builds the lines from those. The report ends early where
 * later lines would rest on a structure that was not found, so programmable can become true only
 * in the closing loop over the adapters. The version texts come from a second reading, limited to
 * the header bytes.
 */
#include "commands/vbflash/rom_info.h"

#include <cstdio>

#include "hw/card_discovery.h"
#include "image/image_facts.h"
#include "image/image_layout.h"
#include "image/read_version_info.h"
#include "image/version_info.h"
#include "platform/host/host_file_system.h"
#include "update/compatibility.h"

namespace linuxpc {
namespace {

// A file much larger than an EEPROM is no image of one; its size is all there is to say.
constexpr std::uint64_t kLargestRead = std::uint64_t{16} << 20;  // 16 MiB
constexpr std::uint32_t kRomBlock = 512;

// Commas go in from the right, so an insertion never shifts a place still to come. 1048576 has 7
// digits: a comma at 4 gives 1048,576, then one at 1 gives 1,048,576. At 0 the loop stops, so
// 131072 gets no leading comma.
std::string WithThousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

// The format must take unsigned values only, four at most; values it does not use are ignored.
// Text past 127 characters would be cut.
std::string Formatted(const char* format, unsigned a, unsigned b = 0, unsigned c = 0,
                      unsigned d = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

// The low half of a PCI identity is the vendor and the high half the device, so 0x56781234 is
// shown as 1234:5678.
std::string Identity(std::uint32_t pciId) {
  return Formatted("%04x:%04x", pciId & 0xFFFF, pciId >> 16);
}

// The text starts at column 17, two of which are the indent. A label longer than 15 characters
// would be cut by the resize, not push the text along.
std::string Line(const std::string& label, const std::string& text) {
  std::string line = "  " + label;
  line.resize(17, ' ');
  return line + text + "\n";
}

const char* ClassName(std::uint32_t classCode) {
  switch (classCode) {
    case 0x030000:
      return "VGA-compatible display controller";
    case 0x030100:
      return "XGA display controller";
    case 0x038000:
      return "other display controller";
    default:
      // The top byte of the 24-bit code is the base class: 0x030200 still counts as a display
      // controller, 0x020000 does not.
      return classCode >> 16 == 0x03 ? "display controller" : "not a display controller";
  }
}

std::string CodeTypeName(std::uint8_t codeType) {
  switch (codeType) {
    case 0:
      return "0 (x86, PC-compatible)";
    case 1:
      return "1 (Open Firmware)";
    case 3:
      return "3 (EFI)";
    default:
      return std::to_string(codeType);
  }
}

// The identity as the program reads it from a file: from its first 512 bytes.
image::VersionInfo ProgramsView(const std::vector<std::uint8_t>& bytes, char (&name)[81],
                                char (&revision)[81]) {
  // info points into the caller's two arrays, so they must live as long as the returned value is
  // used. Both are emptied first, so they are valid texts even if nothing is found.
  image::VersionInfo info{name, image::kTextCapacity, revision, image::kTextCapacity, 0, 0, 0};
  name[0] = revision[0] = '\0';
  const std::size_t header = bytes.size() < image::kHeaderSize ? bytes.size() : image::kHeaderSize;
  image::ReadVersionInfo(bytes.data(), header, info);
  return info;
}

}  // namespace

RomFileInfo DescribeRomImage(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  image::ImageFacts facts{};
  image::ExamineImage(bytes.data(), static_cast<std::uint32_t>(bytes.size()), facts);
  const char* notBios = image::NotABiosImage(facts);
  RomFileInfo info;
  std::string& text = info.text;

  // The checksum is left out here on purpose: it only decides between the two wordings for a file
  // that is no BIOS image.
  const bool optionRom = facts.romSignature && facts.pciDataStructure;
  if (notBios == nullptr) {
    text = name + ": a BIOS image for " + Identity(facts.pciId) + "\n";
  } else if (optionRom && facts.checksumGood) {
    text = name + ": an expansion ROM, but no BIOS image that vbflash programs: " + notBios + "\n";
  } else {
    text = name + ": no BIOS image: " + notBios + "\n";
  }
  // The size comes before the first early return, so it is shown for every file that could be
  // read, an empty one included.
  text += Line("size", WithThousands(facts.size) + " bytes" +
                           (facts.size == image::kImageSize ? " (a whole EEPROM)"
                                                            : " (an EEPROM holds 131,072)"));
  if (!facts.romSignature) {
    // A file of 0 or 1 bytes has no two signature bytes to show.
    if (facts.size >= 2)
      text += Line("signature", Formatted("%02X %02X, not 55 AA", bytes[0], bytes[1]));
    return info;
  }
  text += Line("signature", "55 AA (a PC expansion ROM)");
  // The checksum can be judged only when the blocks the size byte names lie wholly inside the
  // file; otherwise the line gives the block count alone.
  if (facts.initInside) {
    text += Line("checksum", std::string(facts.checksumGood ? "right" : "WRONG") + ": " +
                                 Formatted("%u blocks of 512 bytes, checksum byte %02Xh",
                                           facts.initBlocks, facts.checksumByte));
  } else {
    text += Line("checksum", Formatted("cannot be tested: the size byte names %u blocks of 512 "
                                       "bytes",
                                       facts.initBlocks));
  }
  if (!facts.pciDataStructure) {
    text += Line("PCI data", Formatted("none (no PCIR at %04Xh)", facts.pciDataOffset));
    return info;
  }
  // The block count is widened to 64 bits before the multiplication, so a large count cannot
  // overflow: 128 blocks give 65,536 bytes.
  text +=
      Line("PCI data", Formatted("at %04Xh: ", facts.pciDataOffset) + Identity(facts.pciId) +
                           ", revision " + Formatted("%04Xh", facts.codeRevision) + ", " +
                           WithThousands(std::uint64_t{facts.imageBlocks} * kRomBlock) + " bytes");
  text += Line("class", Formatted("%06Xh, ", facts.classCode) + ClassName(facts.classCode));
  text += Line("code type", CodeTypeName(facts.codeType));

  // Never empty here (it holds a PCI data structure): a null image would read the EEPROM.
  char nameText[81], revisionText[81];
  const image::VersionInfo view = ProgramsView(bytes, nameText, revisionText);
  // The headline was written before the revision was read, so the revision is put in before its
  // line end, the first one in text.
  if (notBios == nullptr && view.revisionLength > 0)
    text.insert(text.find('\n'), std::string(", revision ") + revisionText);
  text += Line("BIOS", std::string("revision ") +
                           (view.revisionLength > 0 ? revisionText : "(none)") + ", name " +
                           (view.nameLength > 0 ? "\"" + std::string(nameText) + "\"" : "(none)"));
  if (notBios == nullptr) {
    text += Line("chip type", Formatted("%04Xh", view.chipType));
    text += Line("memory", Formatted("%04Xh (bits 4-6: %02Xh)", view.memoryConfig,
                                     view.memoryConfig & update::kMemoryConfigBits));
  }
  // One line for each supported adapter; a single match is enough for programmable. The test uses
  // the identity from view, the header reading, not the one in facts.
  for (int i = 0; i < hw::SupportedCardCount(); ++i) {
    const std::uint32_t id = hw::SupportedCardId(i);
    std::string verdict;
    if (notBios != nullptr) {
      verdict = "no: no BIOS image";
    } else if (view.pciId != id) {
      verdict = "no: the image is for " + Identity(view.pciId);
    } else {
      verdict = "yes, if chip type and memory bits match the card's BIOS (or -o)";
      info.programmable = true;
    }
    text += Line(Identity(id), verdict);
  }
  return info;
}

RomFileInfo DescribeRomFile(const std::string& name, const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  const std::string failure = host::ReadRegularFile(path, kLargestRead, true, bytes);
  if (!failure.empty()) {
    RomFileInfo info;
    info.readable = false;
    const std::string shown = path.string() + ": ";
    // A failure that starts with the full path gets the user's own name in its place: for a.rom,
    // "/tmp/a.rom: reason" becomes "a.rom: reason". Any other failure is kept whole. The line end
    // must stay a single character, since callers cut exactly one off to reuse the line as an
    // error.
    info.text =
        (failure.rfind(shown, 0) == 0 ? name + ": " + failure.substr(shown.size()) : failure) +
        "\n";
    return info;
  }
  return DescribeRomImage(name, bytes);
}

}  // namespace linuxpc
