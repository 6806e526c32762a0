// The font file the program leaves in the current folder while it runs, read back as a
// Windows font library: MZ stub, NE header, resource table, font directory and font.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "control/font_file.h"
#include "control/program_main.h"
#include "tests/support/forwarding_platform.h"
#include "tests/support/sim_test.h"

namespace {

// Keeps a copy of VFXXXXXX as it is just before the program deletes it.
class FontFileCopier : public testsupport::ForwardingPlatform {
 public:
  explicit FontFileCopier(sim::Machine& pc) : ForwardingPlatform(pc), pc_(pc) {}
  // The copy is taken before the call is passed on, because afterwards there is no file to read.
  // The program deletes the file itself, so this is the last moment at which it is complete.
  bool DeleteFile(const char* name) override {
    if (std::strcmp(name, "VFXXXXXX") == 0) {
      copy = testsupport::ReadHostFile(pc_.dos().HostPath(name));
      copied = true;
    }
    return ForwardingPlatform::DeleteFile(name);
  }
  std::vector<std::uint8_t> copy;
  // Kept apart from the bytes, so that a delete that never came is told from a file of length
  // zero.
  bool copied = false;

 private:
  sim::Machine& pc_;
};

// Bounds-checked little-endian reads; a read outside the file fails the test.
class FileView {
 public:
  explicit FileView(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  // A bad offset is recorded as a failure and read as 0, so parsing goes on and can show further
  // failures.
  unsigned U8(std::size_t at) const { return at < bytes_.size() ? bytes_[at] : Outside(at); }
  // The low byte comes first: 4D 5A in the file gives 0x5A4D.
  unsigned U16(std::size_t at) const { return U8(at) | U8(at + 1) << 8; }
  std::uint32_t U32(std::size_t at) const { return U16(at) | U16(at + 2) << 16; }
  std::string Text(std::size_t at, std::size_t length) const {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
      text += static_cast<char>(U8(at + i));
    return text;
  }
  // The text also ends at the end of the file, since a read outside gives 0.
  std::string NulText(std::size_t at) const {
    std::string text;
    for (; U8(at) != 0; ++at)
      text += static_cast<char>(U8(at));
    return text;
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  unsigned Outside(std::size_t at) const {
    ADD_FAILURE() << "read at " << at << " outside the " << bytes_.size() << "-byte file";
    return 0;
  }
  // Only a reference, so the bytes must outlive the view.
  const std::vector<std::uint8_t>& bytes_;
};

// One entry of the resource table. The offset and length are in bytes, already shifted; id is the
// raw word with its high bit, and name stays empty when that bit is set.
struct Resource {
  unsigned type = 0;
  unsigned id = 0;
  std::string name;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// The table starts with a shift count. Blocks follow, one per resource type: an 8-byte head with
// the type and the entry count, then 12 bytes per entry. A type of 0 ends the table.
std::vector<Resource> ReadResourceTable(const FileView& file, std::size_t table) {
  std::vector<Resource> resources;
  const unsigned shift = file.U16(table);
  std::size_t at = table + 2;
  for (unsigned type; (type = file.U16(at)) != 0;) {
    const unsigned count = file.U16(at + 2);
    at += 8;
    for (unsigned i = 0; i < count; ++i, at += 12) {
      Resource resource;
      resource.type = type;
      // Offsets and lengths are stored in units of 1 << shift. With a shift of 4, a stored 0x0050
      // means byte 0x500. Widening before the shift keeps the high bits.
      resource.offset = std::size_t{file.U16(at)} << shift;
      resource.length = std::size_t{file.U16(at + 2)} << shift;
      resource.id = file.U16(at + 6);
      // With the high bit clear, the id is an offset from the start of the table to a name with
      // its length in the first byte. With it set, the id is a plain number.
      if ((resource.id & 0x8000) == 0) {
        resource.name = file.Text(table + resource.id + 1, file.U8(table + resource.id));
      }
      resources.push_back(resource);
    }
    if (resources.size() > 100)
      break;  // a damaged table
  }
  return resources;
}

TEST(FontFile, WhatARunLeavesInTheFolderIsAWindowsFontLibrary) {
  testsupport::TempFolder dos;
  testsupport::TempFolder pcFolder;
  // No cards are listed, so the run is short, yet it still writes and deletes the font file.
  std::ofstream(pcFolder.path() / "machine.json") << R"({"pciBios": true, "devices": []})";
  sim::MachineOptions options;
  options.currentFolder = dos.path();
  options.machineFolder = pcFolder.path();
  options.keys.script = "";
  sim::Machine pc(options);
  FontFileCopier copier(pc);
  platform::Install(&copier);
  const char* argv[] = {"C:\\VBFLASH.EXE", nullptr};
  EXPECT_EQ(control::ProgramMain(1, argv), 0);
  // copier is a local object, so the platform must not go on pointing to it after the test.
  platform::Install(nullptr);
  ASSERT_TRUE(copier.copied);
  EXPECT_FALSE(std::filesystem::exists(dos.path() / "VFXXXXXX"));

  const FileView file(copier.copy);
  // An assertion rather than an expectation, since all the offsets below rely on a whole file.
  ASSERT_EQ(file.size(), control::kFontFileSize);

  // The DOS stub, and where the new header is.
  EXPECT_EQ(file.Text(0, 2), "MZ");
  // By convention, a relocation table at 0x40 or later marks a stub whose word at 0x3C leads to a
  // newer header.
  EXPECT_GE(file.U16(0x18), 0x40u);
  const std::size_t ne = file.U32(0x3C);
  EXPECT_EQ(file.Text(ne, 2), "NE");
  EXPECT_EQ(file.U8(ne + 0x36), 2u);                    // for Windows
  EXPECT_NE(file.U16(ne + 0x0C) & 0x8000, 0u);          // a library, as font files are
  const std::size_t nonResident = file.U32(ne + 0x2C);  // the module description
  // The first byte of the entry is the length of the text, hence the + 1.
  EXPECT_EQ(file.Text(nonResident + 1, 8), "FONTRES ");

  // The resource table offset counts from the NE header, while the non-resident name table offset
  // above counts from the start of the file.
  const auto resources = ReadResourceTable(file, ne + file.U16(ne + 0x24));
  const Resource* directory = nullptr;
  const Resource* font = nullptr;
  for (const auto& resource : resources) {
    EXPECT_LE(resource.offset + resource.length, file.size());
    // Types 7 (font directory) and 8 (font), with the high bit that marks a numbered type.
    if (resource.type == 0x8007)
      directory = &resource;
    if (resource.type == 0x8008)
      font = &resource;
  }
  ASSERT_NE(directory, nullptr);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(directory->name, "FONTDIR");
  ASSERT_NE(font->id & 0x8000, 0u);

  // The font's header.
  const std::size_t f = font->offset;
  const unsigned version = file.U16(f);
  ASSERT_TRUE(version == 0x0200 || version == 0x0300) << std::hex << version;
  const std::uint32_t fontSize = file.U32(f + 0x02);
  EXPECT_LE(fontSize, font->length);
  EXPECT_EQ(file.U16(f + 0x42) & 1, 0u);  // dfType: raster
  const unsigned pixWidth = file.U16(f + 0x56);
  const unsigned pixHeight = file.U16(f + 0x58);
  EXPECT_EQ(pixWidth, 8u);
  EXPECT_EQ(pixHeight, 12u);
  EXPECT_LE(file.U16(f + 0x4A), pixHeight);  // dfAscent
  const unsigned firstChar = file.U8(f + 0x5F);
  const unsigned lastChar = file.U8(f + 0x60);
  EXPECT_EQ(firstChar, 0x20u);
  EXPECT_EQ(lastChar, 0x7Eu);
  // The default character is stored relative to the first one, so for 0x20 to 0x7E it may be at
  // most 0x5E.
  EXPECT_LE(file.U8(f + 0x61), lastChar - firstChar);  // dfDefaultChar, from dfFirstChar
  const std::uint32_t face = file.U32(f + 0x69);
  ASSERT_LT(face, fontSize);
  EXPECT_EQ(file.NulText(f + face), "VFixed");

  // The glyph table: one entry per character and one more; each cell lies inside the font.
  const std::size_t table = f + (version == 0x0300 ? 148 : 118);
  // An entry is a 2-byte width followed by the offset of the cell, which takes 4 bytes in version
  // 3.0 and 2 bytes in version 2.0.
  const std::size_t entrySize = version == 0x0300 ? 6 : 4;
  std::vector<std::size_t> cells;
  // The range 0x20 to 0x7E has 95 characters; the loop runs on to 0x7F for the extra entry, 96 in
  // all.
  for (unsigned c = firstChar; c <= lastChar + 1; ++c) {
    const std::size_t entry = table + (c - firstChar) * entrySize;
    EXPECT_EQ(file.U16(entry), pixWidth) << c;
    const std::size_t offset = version == 0x0300 ? file.U32(entry + 2) : file.U16(entry + 2);
    // A row of 8 pixels takes one byte, so a cell is 12 bytes long and must end within the font.
    EXPECT_LE(offset + pixHeight * ((pixWidth + 7) / 8), fontSize) << c;
    cells.push_back(f + offset);
  }
  // True if any pixel of the character is set. The index counts from 0x20, the first character
  // checked above: 'A' (0x41) is cell 33. One byte per row is enough at a width of 8.
  const auto inked = [&](char c) {
    unsigned bits = 0;
    for (unsigned row = 0; row < pixHeight; ++row)
      bits |= file.U8(cells[c - 0x20] + row);
    return bits != 0;
  };
  EXPECT_FALSE(inked(' '));
  for (char c : std::string("AZaz09?~"))
    EXPECT_TRUE(inked(c)) << c;

  // The directory repeats the header up to dfBitsOffset, then the device and face names.
  const std::size_t d = directory->offset;
  EXPECT_EQ(file.U16(d), 1u);
  // The directory names the font by its number without the high bit of the resource id.
  EXPECT_EQ(file.U16(d + 2), font->id & 0x7FFF);
  EXPECT_EQ(file.Text(d + 4, 113), file.Text(f, 113));
  // The empty device name is a single NUL at 113, which puts the face name at 114.
  EXPECT_EQ(file.NulText(d + 4 + 113), "");
  EXPECT_EQ(file.NulText(d + 4 + 114), "VFixed");
}

}  // namespace
