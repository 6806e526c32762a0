// make_bios_image: writes the BIOS images that the build carries.
//
//   make_bios_image <image> <form> <output>
//
// <image> is "synthetic" (our own 128 KB image, revision 01.69), "older" (the same image at
// revision 01.50, for the simulated card), "empty" (no image: presence word 0, zero-filled) or
// the path of a 131,072-byte BIOS image file (checked as vbflash --info checks it). <form> is
// "embedded" (a C++ source that defines image::EmbeddedImage), "card" (a C++ source that defines
// the simulated card's image) or "raw" (the 131,072 bytes themselves).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "image/image_facts.h"
#include "image/image_layout.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kInitBlocks = 0x51;  // 81 blocks of 512 bytes: 41,472 bytes
constexpr std::uint32_t kInitSize = kInitBlocks * 512;
constexpr std::uint8_t kChecksumByte = 0x53;
constexpr std::uint32_t kPciDataOffset = 0x0100;
constexpr std::uint32_t kVersionTableOffset = 0x00E6;
constexpr std::uint32_t kNameOffset = 0x0066;
constexpr std::uint32_t kRevisionOffset = 0x0073;
constexpr std::uint32_t kInitCodeOffset = 0x0120;
constexpr std::uint16_t kDebugConsolePort = 0x0402;
constexpr std::uint32_t kBodyOffset = 0x0200;
constexpr std::uint32_t kDataBlockSize = 268;
// The byte that makes the 81 blocks sum to 0 while the checksum byte keeps its value.
constexpr std::uint32_t kBalanceOffset = kInitSize - 1;

constexpr char kProductName[] = "Quendril VTQ";  // 12 bytes
static_assert(sizeof kProductName - 1 == 12);

void PutWord(Bytes& image, std::uint32_t offset, std::uint16_t value) {
  image[offset] = static_cast<std::uint8_t>(value);
  image[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutText(Bytes& image, std::uint32_t offset, const char* text) {
  std::memcpy(image.data() + offset, text, std::strlen(text));
}

// The initialisation code the system BIOS calls far, in real mode, with CS at the ROM's copy:
// it writes "VBIOS <revision>\n" byte by byte to the debug console port, so that a test can
// see which image the firmware ran, and returns with every register and flag as it found
// them. The text is the revision text from its first digit on, as the program shows it.
void PutInitCode(Bytes& image, const char* revisionText) {
  const char* revision = revisionText;
  while (*revision != '\0' && (*revision < '0' || *revision > '9'))
    ++revision;
  const std::string message = std::string("VBIOS ") + revision + "\n";
  const std::uint16_t messageOffset = kInitCodeOffset + 0x20;
  const std::uint8_t lo = messageOffset & 0xFF;
  const std::uint8_t hi = messageOffset >> 8;
  const std::uint8_t code[] = {
      0x9C,  // pushf
      0x50,  // push ax
      0x52,  // push dx
      0x56,  // push si
      0x1E,  // push ds
      0x0E,
      0x1F,  // push cs; pop ds: the text lies in the ROM's own segment
      0xBE,
      lo,
      hi,  // mov si, message
      0xBA,
      kDebugConsolePort & 0xFF,
      kDebugConsolePort >> 8,  // mov dx, port
      0xFC,                    // cld
      0xAC,                    // next: lodsb
      0x84,
      0xC0,  // test al, al
      0x74,
      0x03,  // jz done
      0xEE,  // out dx, al
      0xEB,
      0xF8,  // jmp next
      0x1F,  // done: pop ds
      0x5E,  // pop si
      0x5A,  // pop dx
      0x58,  // pop ax
      0x9D,  // popf
      0xCB,  // retf
  };
  static_assert(sizeof code <= 0x20);
  std::memcpy(image.data() + kInitCodeOffset, code, sizeof code);
  // The text and its terminating zero, inside the zeroed header area.
  std::memcpy(image.data() + messageOffset, message.c_str(), message.size() + 1);
}

// A fixed pseudo-random stream, so that every block of the image differs from its neighbours
// and a misplaced or reordered block shows in a comparison.
void FillPattern(Bytes& image, std::uint32_t from, std::uint32_t to, std::uint32_t seed) {
  std::uint32_t state = seed;
  for (std::uint32_t i = from; i < to; ++i) {
    state = state * 1103515245u + 12345u;
    image[i] = static_cast<std::uint8_t>(state >> 16);
  }
}

Bytes SyntheticImage(const char* revisionText, std::uint32_t seed) {
  Bytes image(image::kImageSize, 0);

  // Code and data of the initialisation part, then the header fields over it.
  FillPattern(image, kBodyOffset, kInitSize, seed);
  for (std::uint32_t i = 0x03; i < kBodyOffset; ++i)
    image[i] = 0;

  image[0x00] = 0x55;
  image[0x01] = 0xAA;
  image[image::kSizeByteOffset] = kInitBlocks;
  // Initialisation entry: a near jump to the code that announces the image.
  image[0x03] = 0xE9;
  PutWord(image, 0x04, static_cast<std::uint16_t>(kInitCodeOffset - 0x06));
  PutInitCode(image, revisionText);

  PutWord(image, image::kPciDataOffsetField, kPciDataOffset);
  PutWord(image, image::kMemoryConfigOffset, 0x4210);
  PutWord(image, image::kChipTypeOffset, 0x104A);
  PutWord(image, image::kVersionTableOffsetField, kVersionTableOffset);

  PutText(image, kNameOffset, kProductName);
  PutText(image, kRevisionOffset, revisionText);

  // Version table: its own length and layout version, then the two texts.
  PutWord(image, kVersionTableOffset + 0, 12);
  PutWord(image, kVersionTableOffset + 2, 1);
  PutWord(image, kVersionTableOffset + 4, kNameOffset);
  PutWord(image, kVersionTableOffset + 6, static_cast<std::uint16_t>(std::strlen(kProductName)));
  PutWord(image, kVersionTableOffset + 8, kRevisionOffset);
  PutWord(image, kVersionTableOffset + 10, static_cast<std::uint16_t>(std::strlen(revisionText)));

  // PCI data structure: a VGA-compatible display controller, one 128 KB image, the last one.
  PutText(image, kPciDataOffset, "PCIR");
  PutWord(image, kPciDataOffset + 0x04, 0x104A);  // vendor
  PutWord(image, kPciDataOffset + 0x06, 0x0010);  // device
  PutWord(image, kPciDataOffset + 0x08, 0x0000);  // no vital product data
  PutWord(image, kPciDataOffset + 0x0A, 0x0018);  // structure length
  image[kPciDataOffset + 0x0C] = 0x00;            // structure revision
  image[kPciDataOffset + 0x0D] = 0x00;            // programming interface
  image[kPciDataOffset + 0x0E] = 0x00;            // subclass: VGA-compatible
  image[kPciDataOffset + 0x0F] = 0x03;            // base class: display controller
  PutWord(image, kPciDataOffset + 0x10, 0x0100);  // image length in 512-byte blocks
  PutWord(image, kPciDataOffset + 0x12, 0x0245);  // code revision
  image[kPciDataOffset + 0x14] = 0x00;            // code type: x86
  image[kPciDataOffset + 0x15] = 0x80;            // last image

  image[image::kChecksumByteOffset] = kChecksumByte;
  image[kBalanceOffset] = 0;
  std::uint8_t sum = 0;
  for (std::uint32_t i = 0; i < kInitSize; ++i)
    sum = static_cast<std::uint8_t>(sum + image[i]);
  image[kBalanceOffset] = static_cast<std::uint8_t>(0 - sum);

  // The BIOS's own data block at the very end of the part: a tag, then its contents.
  const std::uint32_t dataStart = image::kImageSize - kDataBlockSize;
  FillPattern(image, dataStart, image::kImageSize, seed ^ 0x5A5A5A5Au);
  PutText(image, dataStart, "QDAT");
  PutWord(image, dataStart + 4, kDataBlockSize);
  image[image::kImageSize - 1] = 0xA5;
  return image;
}

bool ReadImageFile(const std::string& path, Bytes& image) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "make_bios_image: cannot open " << path << '\n';
    return false;
  }
  image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (image.size() != image::kImageSize) {
    std::cerr << "make_bios_image: " << path << " holds " << image.size()
              << " bytes; a BIOS image is exactly " << image::kImageSize << " bytes\n";
    return false;
  }
  // The check of vbflash --info: only a BIOS image that the program would program is built in.
  image::ImageFacts facts{};
  image::ExamineImage(image.data(), static_cast<std::uint32_t>(image.size()), facts);
  if (const char* why = image::NotABiosImage(facts)) {
    std::cerr << "make_bios_image: " << path << " is no BIOS image: " << why
              << " (vbflash --info=" << path << " tells what it is)\n";
    return false;
  }
  return true;
}

void WriteByteList(std::ostream& out, const Bytes& image) {
  for (std::uint32_t i = 0; i < image.size(); ++i) {
    out << static_cast<unsigned>(image[i]) << (i % 32 == 31 ? ",\n" : ",");
  }
}

void WriteEmbeddedSource(std::ostream& out, const Bytes& image, bool present) {
  out << "// Made by tools/make_bios_image; do not edit.\n"
         "#include \"image/embedded_image.h\"\n\n"
         "namespace image {\n\n"
         "EmbeddedImageBlock EmbeddedImage = {\n"
         "{'%', 'S', 'I', '%'},\n"
      << (present ? 1 : 0) << ",\n{\n";
  WriteByteList(out, image);
  out << "}};\n\n}  // namespace image\n";
}

void WriteCardSource(std::ostream& out, const Bytes& image) {
  out << "// Made by tools/make_bios_image; do not edit.\n"
         "#include <cstdint>\n\n"
         "namespace sim {\n\n"
         "extern const std::uint8_t kOlderBiosImage[131072];\n"
         "const std::uint8_t kOlderBiosImage[131072] = {\n";
  WriteByteList(out, image);
  out << "};\n\n}  // namespace sim\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_bios_image synthetic|older|empty|<file> embedded|card|raw <output>\n";
    return 2;
  }
  const std::string what = argv[1];
  const std::string form = argv[2];
  const std::string outputPath = argv[3];

  Bytes image;
  bool present = true;
  if (what == "synthetic") {
    image = SyntheticImage("Bios Rev 01.69", 0x0169u);
  } else if (what == "older") {
    image = SyntheticImage("Bios Rev 01.50", 0x0150u);
  } else if (what == "empty") {
    image.assign(image::kImageSize, 0);
    present = false;
  } else if (!ReadImageFile(what, image)) {
    return 1;
  }

  if (form != "embedded" && form != "card" && form != "raw") {
    std::cerr << "make_bios_image: unknown form " << form << '\n';
    return 2;
  }
  std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
  if (form == "embedded") {
    WriteEmbeddedSource(out, image, present);
  } else if (form == "card") {
    WriteCardSource(out, image);
  } else {
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
  }
  out.close();
  if (!out) {
    std::cerr << "make_bios_image: cannot write " << outputPath << '\n';
    std::remove(outputPath.c_str());
    return 1;
  }
  return 0;
}
