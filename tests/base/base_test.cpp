// The small helpers every core folder uses: byte order, ASCII case and the name part of a path.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/ascii.h"
#include "base/little_endian.h"
#include "base/path_name.h"

namespace {

TEST(LittleEndian, TheFirstByteIsTheLowOne) {
  const std::uint8_t bytes[] = {0x55, 0xAA, 0x4A, 0x10, 0xFF};
  EXPECT_EQ(base::LoadLittleEndian16(bytes), 0xAA55);
  EXPECT_EQ(base::LoadLittleEndian32(bytes), 0x104AAA55u);
  // Bytes 1 to 4 are AA 4A 10 FF, so 0xFF becomes the top byte. This load and the one above start
  // one byte apart, so at least one of them is unaligned.
  EXPECT_EQ(base::LoadLittleEndian32(bytes + 1), 0xFF104AAAu)
      << "the top byte is not sign-extended";
}

TEST(Ascii, OnlyTheLettersChangeCase) {
  EXPECT_EQ(base::AsciiUpperCase('a'), 'A');
  EXPECT_EQ(base::AsciiUpperCase('z'), 'Z');
  EXPECT_EQ(base::AsciiLowerCase('Q'), 'q');
  // The characters ` { @ [ sit directly outside the letter ranges, where a bound off by one would
  // show; 0x80 and 0xE9 are negative where char is signed.
  for (const char c : std::string("AZ09.-_~`{@[\x80\xE9")) {
    EXPECT_EQ(base::AsciiUpperCase(c), c) << static_cast<int>(c);
    // A and Z are in the list for the upper-case check only.
    if (!(c >= 'A' && c <= 'Z')) {
      EXPECT_EQ(base::AsciiLowerCase(c), c) << static_cast<int>(c);
    }
  }
  EXPECT_EQ(base::AsciiUpperCase(int{'y'}), 'Y');
  // Cut down to a char, 0x4800 would become 0.
  EXPECT_EQ(base::AsciiUpperCase(0x4800), 0x4800) << "an extended key is no letter";
}

TEST(PathName, TheNameFollowsTheLastSeparator) {
  using base::PathSeparators;
  // A:NEW.BIN stands twice: its colon is part of the name under kSlashes and ends the drive under
  // kSlashesAndDrive.
  const struct {
    const char* path;
    PathSeparators separators;
    const char* name;
  } cases[] = {
      {"VBFLASH.EXE", PathSeparators::kSlashes, "VBFLASH.EXE"},
      {"./build/vbflash-sim", PathSeparators::kSlashes, "vbflash-sim"},
      {"C:\\FLASH\\NEW.BIN", PathSeparators::kSlashes, "NEW.BIN"},
      {"A:NEW.BIN", PathSeparators::kSlashes, "A:NEW.BIN"},
      {"A:NEW.BIN", PathSeparators::kSlashesAndDrive, "NEW.BIN"},
      {"C:..\\FLASH\\VBXXXXXX", PathSeparators::kSlashesAndDrive, "VBXXXXXX"},
      {"folder/", PathSeparators::kSlashes, ""},
      {"", PathSeparators::kSlashesAndDrive, ""},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(base::NamePart(c.path, c.separators), c.name) << c.path;
}

}  // namespace
