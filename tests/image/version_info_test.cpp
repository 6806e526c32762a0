// Reading an image's identity from memory: the texts, the words, and the bounds of an image
// file's first 512 bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "image/read_version_info.h"
#include "tests/image/card_fixture.h"

namespace {

using imagetest::Bytes;
using imagetest::Record;

std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

// One row is read from a header in memory and, unless beyondHeader is set, from the card's EEPROM
// too. A row expecting "old name" or "old revision" with length 0 holds a text that did not fit:
// the buffer keeps its earlier content and only the length drops to 0. A row expecting an empty
// text was accepted, so there the buffer is emptied.
struct TextCase {
  const char* what;
  std::uint32_t fields;  // kNameFields or kRevisionFields
  // Offset of the text in the image. Together with the length it decides whether the text ends
  // within 512 bytes: 0x1F8 + 8 = 0x200 just fits, 0x1F8 + 9 does not.
  std::uint32_t start;
  std::string text;
  int length;  // the length field; -1: the text's own length
  std::string expectedText;
  std::uint32_t expectedLength;
  bool beyondHeader = false;  // the text reaches past an image file's first 512 bytes
};

// The capacity of 80 includes the terminating zero, so 79 bytes are taken and 80 are refused. A
// revision starts at its first digit: "Bios Rev 01.69" loses nine of its 14 bytes and keeps five.
// A name keeps even its outer spaces.
const TextCase kTextCases[] = {
    {"revision from its first digit", imagetest::kRevisionFields, 0x73, "Bios Rev 01.69", -1,
     "01.69", 5},
    {"spaces and dots after the first digit are kept", imagetest::kRevisionFields, 0x73,
     "Rev. 2.10 (beta) x", -1, "2.10 (beta) x", 13},
    {"revision without a digit", imagetest::kRevisionFields, 0x73, "Bios Rev", -1, "", 0},
    {"revision of length 0", imagetest::kRevisionFields, 0x73, "", 0, "", 0},
    {"revision of 79 bytes", imagetest::kRevisionFields, 0x180, "V" + Repeat('7', 78), -1,
     Repeat('7', 78), 78},
    {"revision of 79 bytes from a digit", imagetest::kRevisionFields, 0x180, Repeat('9', 79), -1,
     Repeat('9', 79), 79},
    {"revision of 80 bytes", imagetest::kRevisionFields, 0x180, Repeat('8', 80), -1, "old revision",
     0},
    {"revision length 0xFFFF", imagetest::kRevisionFields, 0x180, "1.0", 0xFFFF, "old revision", 0},
    {"revision running past 512 bytes", imagetest::kRevisionFields, 0x1F8, "Rev 1.23", 9,
     "old revision", 0, true},
    {"revision ending on the last byte", imagetest::kRevisionFields, 0x1F8, "Rev 1.23", 8, "1.23",
     4},
    {"revision far beyond 512 bytes", imagetest::kRevisionFields, 0xFFF0, "", 8, "old revision", 0,
     true},
    {"name copied as it is", imagetest::kNameFields, 0x66, " VTQ 3D Pro ", -1, " VTQ 3D Pro ", 12},
    {"name of length 0", imagetest::kNameFields, 0x66, "", 0, "", 0},
    {"name of 79 bytes", imagetest::kNameFields, 0x180, Repeat('n', 79), -1, Repeat('n', 79), 79},
    {"name of 80 bytes", imagetest::kNameFields, 0x180, Repeat('n', 80), -1, "old name", 0},
    {"name running past 512 bytes", imagetest::kNameFields, 0x1FC, "NAME", 5, "old name", 0, true},
    {"name ending on the last byte", imagetest::kNameFields, 0x1FC, "NAME", 4, "NAME", 4},
};

// Cuts the synthetic image down to its header, so that header.size() is the bound a memory read
// has to respect.
Bytes HeaderOfSynthetic() {
  Bytes header = imagetest::SyntheticImage();
  header.resize(image::kHeaderSize);
  return header;
}

TEST(ReadVersionInfoFromMemory, TextsOfAnImageFileHeader) {
  for (const auto& c : kTextCases) {
    SCOPED_TRACE(c.what);
    Bytes header = HeaderOfSynthetic();
    // -1 takes the text's own size; an explicit length may disagree with the text, as 0xFFFF does
    // for the three bytes of "1.0".
    const auto length = static_cast<std::uint16_t>(c.length < 0 ? c.text.size() : c.length);
    imagetest::PlaceText(header, c.fields, c.start, c.text, length);
    // Each row needs a new record, because the read replaces the capacities in the length fields
    // with text lengths. A reused record would offer the next row the wrong capacity.
    Record record;
    image::ReadVersionInfo(header.data(), header.size(), record.info);
    const bool isName = c.fields == imagetest::kNameFields;
    EXPECT_EQ(std::string(isName ? record.name : record.revision), c.expectedText);
    EXPECT_EQ(isName ? record.info.nameLength : record.info.revisionLength, c.expectedLength);
    // The other text is the synthetic image's own.
    EXPECT_STREQ(isName ? record.revision : record.name, isName ? "01.69" : "Quendril VTQ");
  }
}

class ReadVersionInfoFromEeprom : public imagetest::CardTest {};

TEST_F(ReadVersionInfoFromEeprom, TextsOfTheCardsBios) {
  for (const auto& c : kTextCases) {
    if (c.beyondHeader)
      continue;  // the EEPROM window holds them: see the next test
    SCOPED_TRACE(c.what);
    Bytes image = imagetest::SyntheticImage();
    const auto length = static_cast<std::uint16_t>(c.length < 0 ? c.text.size() : c.length);
    imagetest::PlaceText(image, c.fields, c.start, c.text, length);
    SetEeprom(image);
    // The loop reads the card many times within one test, so the events are marked before each
    // read for the check of a single quiesce after it.
    MarkEvents();
    Record record;
    // A null image makes the read take its bytes from the card's EEPROM instead of memory.
    image::ReadVersionInfo(nullptr, image::kImageSize, record.info);
    const bool isName = c.fields == imagetest::kNameFields;
    EXPECT_EQ(std::string(isName ? record.name : record.revision), c.expectedText);
    EXPECT_EQ(isName ? record.info.nameLength : record.info.revisionLength, c.expectedLength);
    EXPECT_STREQ(isName ? record.revision : record.name, isName ? "01.69" : "Quendril VTQ");
    EXPECT_EQ(record.info.pciId, 0x0010104Au);
    ExpectQuiescedOnce();
  }
}

TEST_F(ReadVersionInfoFromEeprom, FieldsAnywhereInTheWindow) {
  // Beyond 512 bytes nothing is cut: the texts and the PCI data structure are read wherever
  // their 16-bit pointers put them.
  Bytes image = imagetest::SyntheticImage();
  imagetest::PutWord(image, image::kVersionTableOffsetField, 0xFFF0);
  // The largest pointer puts the vendor word at 0xFFFF + 4 = 0x10003, so the sum has to be kept in
  // more than 16 bits; wrapped, it would land at offset 3.
  imagetest::PutWord(image, image::kPciDataOffsetField, 0xFFFF);
  imagetest::PutWord(image, 0xFFFF + 4, 0x1234);
  imagetest::PutWord(image, 0xFFFF + 6, 0xABCD);
  // The texts are placed after the version table pointer is set, because their fields lie in the
  // table it selects.
  imagetest::PlaceText(image, imagetest::kNameFields, 0x9000, std::string(79, 'N'), 79);
  imagetest::PlaceText(image, imagetest::kRevisionFields, 0x8000, "Rev 7.7", 7);
  SetEeprom(image);
  Record record;
  image::ReadVersionInfo(nullptr, image::kImageSize, record.info);
  EXPECT_EQ(std::string(record.name), std::string(79, 'N'));
  EXPECT_STREQ(record.revision, "7.7");
  EXPECT_EQ(record.info.pciId, 0xABCD1234u);
  ExpectQuiescedOnce();
}

TEST(ReadVersionInfoFromMemory, CapacityTheCallerSet) {
  // The read compares the text's length with the capacity in the record, not with 80.
  const Bytes header = HeaderOfSynthetic();
  // The length fields are capacities on entry and text lengths on return. A text has to be shorter
  // than its capacity: 12 is not below 12, so the name is refused, while 14 is below 15.
  Record record;
  record.info.nameLength = 12;      // "Quendril VTQ" is 12 bytes: one too many
  record.info.revisionLength = 15;  // "Bios Rev 01.69" is 14 bytes: fits
  image::ReadVersionInfo(header.data(), header.size(), record.info);
  EXPECT_EQ(record.info.nameLength, 0u);
  EXPECT_STREQ(record.name, "old name");
  EXPECT_EQ(record.info.revisionLength, 5u);
  EXPECT_STREQ(record.revision, "01.69");
}

// The two pointers fail independently: a bad PCI data pointer costs only the vendor/device word, a
// bad version table pointer only the texts.
struct WordCase {
  const char* what;
  std::uint16_t pciDataPointer;
  std::uint16_t versionTablePointer;
  std::uint32_t expectedPciId;
  bool textsRead;
};

TEST(ReadVersionInfoFromMemory, FieldsThatPointBeyondTheHeaderReadAsZeroOrDoNotFit) {
  // The vendor/device word starts 4 bytes into the PCI data structure. From 0x01F8 it covers 0x1FC
  // to 0x1FF and is read whole; from 0x01F9 its last byte would be at 0x200, and the result is 0
  // rather than a partial value.
  const WordCase cases[] = {
      {"both inside", 0x0100, 0x00E6, 0x0010104A, true},
      {"vendor/device word on the last four bytes", 0x01F8, 0x00E6, 0x44331122, true},
      {"vendor/device word one byte past the end", 0x01F9, 0x00E6, 0, true},
      {"PCI data structure far away", 0xFFFF, 0x00E6, 0, true},
      {"version table past the end", 0x0100, 0x0200, 0x0010104A, false},
      {"version table fields cut by the end", 0x0100, 0x01F6, 0x0010104A, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes header = HeaderOfSynthetic();
    // Known bytes at the very end of the header show that the last four are really read: the word
    // at the lower offset becomes the low half, giving 0x44331122.
    imagetest::PutWord(header, 0x1FC, 0x1122);
    imagetest::PutWord(header, 0x1FE, 0x4433);
    imagetest::PutWord(header, image::kPciDataOffsetField, c.pciDataPointer);
    imagetest::PutWord(header, image::kVersionTableOffsetField, c.versionTablePointer);
    Record record;
    image::ReadVersionInfo(header.data(), header.size(), record.info);
    EXPECT_EQ(record.info.pciId, c.expectedPciId);
    // These two do not follow either pointer, so they stay the same in every row, even where pciId
    // reads as 0.
    EXPECT_EQ(record.info.memoryConfig, 0x4210);
    EXPECT_EQ(record.info.chipType, 0x104A);
    EXPECT_STREQ(record.revision, c.textsRead ? "01.69" : "old revision");
    EXPECT_STREQ(record.name, c.textsRead ? "Quendril VTQ" : "old name");
    EXPECT_EQ(record.info.revisionLength, c.textsRead ? 5u : 0u);
    EXPECT_EQ(record.info.nameLength, c.textsRead ? 12u : 0u);
  }
}

TEST(ReadVersionInfoFromMemory, ResetEmptiesBothRecords) {
  // The reads below need the capacities that a reset puts into the length fields.
  image::ResetVersionInfo();
  for (image::VersionInfo* info : {&image::newImageInfo, &image::cardImageInfo}) {
    const Bytes header = HeaderOfSynthetic();
    image::ReadVersionInfo(header.data(), header.size(), *info);
  }
  // The records must not share buffers, or reading one image would overwrite the texts of the
  // other.
  EXPECT_NE(image::newImageInfo.nameText, image::cardImageInfo.nameText);
  EXPECT_NE(image::newImageInfo.revisionText, image::cardImageInfo.revisionText);
  // After the read nameLength is 12, which as a capacity would refuse the same 12-byte name next
  // time; the reset has to bring back kTextCapacity.
  image::ResetVersionInfo();
  for (const image::VersionInfo* info : {&image::newImageInfo, &image::cardImageInfo}) {
    EXPECT_STREQ(info->nameText, "");
    EXPECT_STREQ(info->revisionText, "");
    EXPECT_EQ(info->nameLength, image::kTextCapacity);
    EXPECT_EQ(info->revisionLength, image::kTextCapacity);
    EXPECT_EQ(info->pciId, 0u);
    EXPECT_EQ(info->memoryConfig, 0);
    EXPECT_EQ(info->chipType, 0);
  }
}

}  // namespace
