// Builds the raster font file that the program writes out as VFXXXXXX during a run: a Windows
// font resource library (an MZ stub, an NE header, a resource table with one FONTDIR and one
// FONT resource) holding a fixed-pitch 8x12 bitmap font of the printable ASCII characters in
// the 3.0 font format, from glyphs drawn below.
//
// Usage: make_font_file OUTPUT.cpp [OUTPUT.fon]
// OUTPUT.cpp defines control::kFontFileBytes and control::kFontFileSize; OUTPUT.fon, when
// given, receives the same bytes as a file, for a look with font tools.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// The glyphs: five columns (bit 4 is the leftmost), seven rows from the cap line down to the
// baseline, then two rows below it for descenders.

constexpr int kGlyphRows = 9;

struct Glyph {
  char character;
  std::uint8_t rows[kGlyphRows];
};

constexpr Glyph kGlyphs[] = {
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    {'"', {0x0A, 0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'$', {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'&', {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}},
    {'\'', {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'*', {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {';', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'@', {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E}},
    {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'[', {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}},
    {'\\', {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00}},
    {']', {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}},
    {'^', {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F, 0x00}},
    {'`', {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
    {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}},
    {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
    {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'g', {0x00, 0x00, 0x0F, 0x11, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {'j', {0x02, 0x00, 0x06, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'p', {0x00, 0x00, 0x1E, 0x11, 0x11, 0x11, 0x1E, 0x10, 0x10}},
    {'q', {0x00, 0x00, 0x0F, 0x11, 0x11, 0x11, 0x0F, 0x01, 0x01}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0x00, 0x00, 0x0F, 0x10, 0x0E, 0x01, 0x1E}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}},
    {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'w', {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A}},
    {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {'y', {0x00, 0x00, 0x11, 0x11, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'z', {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}},
    {'{', {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02}},
    {'|', {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'}', {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08}},
    {'~', {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00}},
};

constexpr std::uint8_t kFirstChar = 0x20;
constexpr std::uint8_t kLastChar = 0x7E;
constexpr int kGlyphCount = kLastChar - kFirstChar + 1;
static_assert(sizeof kGlyphs / sizeof kGlyphs[0] == kGlyphCount);

// The cell: 8 pixels wide, 12 high; the glyph sits one column in and two rows down, so that
// neighbouring characters and lines keep a gap.
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 12;
constexpr int kGlyphLeft = 1;
constexpr int kGlyphTop = 2;
constexpr int kAscent = kGlyphTop + 7;  // rows above the baseline

// ---------------------------------------------------------------------------------------------
// Little-endian byte building with fields that are filled in once their value is known.

class Bytes {
 public:
  std::size_t size() const { return data_.size(); }
  const std::vector<std::uint8_t>& data() const { return data_; }

  void U8(unsigned value) { data_.push_back(static_cast<std::uint8_t>(value)); }
  void U16(unsigned value) {
    U8(value & 0xFF);
    U8((value >> 8) & 0xFF);
  }
  void U32(std::uint32_t value) {
    U16(value & 0xFFFF);
    U16(value >> 16);
  }
  void Append(const std::vector<std::uint8_t>& bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
  }
  // The text in a field of exactly width bytes, zero-padded.
  void FixedText(const char* text, std::size_t width) {
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < width; ++i)
      U8(i < length ? static_cast<unsigned char>(text[i]) : 0);
  }
  void NulText(const char* text) {
    for (const char* p = text; *p != '\0'; ++p)
      U8(static_cast<unsigned char>(*p));
    U8(0);
  }
  // A length byte, then the text (the NE tables' counted strings).
  void CountedText(const char* text) {
    U8(static_cast<unsigned>(std::strlen(text)));
    for (const char* p = text; *p != '\0'; ++p)
      U8(static_cast<unsigned char>(*p));
  }
  void PadTo(std::size_t alignment) {
    while (data_.size() % alignment != 0)
      U8(0);
  }
  void Put16(std::size_t at, unsigned value) {
    data_.at(at) = static_cast<std::uint8_t>(value & 0xFF);
    data_.at(at + 1) = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  }
  void Put32(std::size_t at, std::uint32_t value) {
    Put16(at, value & 0xFFFF);
    Put16(at + 2, value >> 16);
  }

 private:
  std::vector<std::uint8_t> data_;
};

// ---------------------------------------------------------------------------------------------
// The font resource: the 3.0 font header, the glyph table, the bitmaps and the face name.

constexpr char kFaceName[] = "VFixed";
constexpr char kCopyright[] = "Copyright (c) Quendril 2026. Glyphs drawn for vbflash.";
constexpr std::size_t kFontHeaderSize = 148;
constexpr std::size_t kGlyphEntrySize = 6;  // 3.0 format: width word, offset dword
// The bytes of the header that the font directory repeats (up to dfBitsOffset).
constexpr std::size_t kDirectoryEntrySize = 113;

// Offsets of the header fields that are filled in last.
constexpr std::size_t kSizeField = 0x02;
constexpr std::size_t kFaceField = 0x69;
constexpr std::size_t kBitsOffsetField = 0x71;

std::vector<std::uint8_t> GlyphBitmap(const Glyph& glyph) {
  // One byte column of kCellHeight rows, top row first, leftmost pixel in the high bit.
  std::vector<std::uint8_t> column(kCellHeight, 0);
  for (int row = 0; row < kGlyphRows; ++row) {
    column[kGlyphTop + row] = static_cast<std::uint8_t>(glyph.rows[row] << (8 - 5 - kGlyphLeft));
  }
  return column;
}

std::vector<std::uint8_t> BuildFont() {
  constexpr int kTableEntries = kGlyphCount + 1;  // and one blank cell after the last char
  constexpr std::size_t kBitmapBytes = kCellHeight * ((kCellWidth + 7) / 8);

  Bytes font;
  font.U16(0x0300);  // dfVersion
  font.U32(0);       // dfSize, below
  font.FixedText(kCopyright, 60);
  font.U16(0);                      // dfType: raster
  font.U16(kCellHeight * 72 / 96);  // dfPoints at 96 dots per inch
  font.U16(96);                     // dfVertRes
  font.U16(96);                     // dfHorizRes
  font.U16(kAscent);                // dfAscent
  font.U16(0);                      // dfInternalLeading
  font.U16(0);                      // dfExternalLeading
  font.U8(0);                       // dfItalic
  font.U8(0);                       // dfUnderline
  font.U8(0);                       // dfStrikeOut
  font.U16(400);                    // dfWeight: normal
  font.U8(0);                       // dfCharSet: ANSI
  font.U16(kCellWidth);             // dfPixWidth: nonzero for a fixed pitch
  font.U16(kCellHeight);            // dfPixHeight
  font.U8(0x30);                    // dfPitchAndFamily: modern, fixed pitch (low bit clear)
  font.U16(kCellWidth);             // dfAvgWidth
  font.U16(kCellWidth);             // dfMaxWidth
  font.U8(kFirstChar);              // dfFirstChar
  font.U8(kLastChar);               // dfLastChar
  font.U8('?' - kFirstChar);        // dfDefaultChar, counted from dfFirstChar
  font.U8(' ' - kFirstChar);        // dfBreakChar, counted from dfFirstChar
  font.U16((kTableEntries * kBitmapBytes / kCellHeight + 1) / 2 *
           2);             // dfWidthBytes: all cells side by side, even
  font.U32(0);             // dfDevice: none
  font.U32(0);             // dfFace, below
  font.U32(0);             // dfBitsPointer: set by the loader
  font.U32(0);             // dfBitsOffset, below
  font.U8(0);              // dfReserved
  font.U32(0x0001);        // dfFlags: fixed pitch
  font.U16(0);             // dfAspace
  font.U16(0);             // dfBspace
  font.U16(0);             // dfCspace
  font.U32(0);             // dfColorPointer
  font.FixedText("", 16);  // dfReserved1
  if (font.size() != kFontHeaderSize)
    throw std::logic_error("font header size");

  const std::size_t bitsOffset = kFontHeaderSize + kTableEntries * kGlyphEntrySize;
  for (int entry = 0; entry < kTableEntries; ++entry) {
    font.U16(kCellWidth);
    font.U32(static_cast<std::uint32_t>(bitsOffset + entry * kBitmapBytes));
  }
  for (const auto& glyph : kGlyphs)
    font.Append(GlyphBitmap(glyph));
  font.Append(GlyphBitmap(kGlyphs[0]));  // the blank cell
  const std::size_t faceOffset = font.size();
  font.NulText(kFaceName);

  font.Put32(kSizeField, static_cast<std::uint32_t>(font.size()));
  font.Put32(kFaceField, static_cast<std::uint32_t>(faceOffset));
  font.Put32(kBitsOffsetField, static_cast<std::uint32_t>(bitsOffset));
  return font.data();
}

// The font directory: the number of fonts, then for each its resource number, the first
// bytes of its header, an empty device name and the face name.
std::vector<std::uint8_t> BuildFontDirectory(const std::vector<std::uint8_t>& font,
                                             unsigned fontId) {
  Bytes directory;
  directory.U16(1);
  directory.U16(fontId);
  directory.Append({font.begin(), font.begin() + kDirectoryEntrySize});
  directory.NulText("");
  directory.NulText(kFaceName);
  return directory.data();
}

// ---------------------------------------------------------------------------------------------
// The library file around the two resources.

constexpr std::size_t kNeHeaderOffset = 0x80;
constexpr unsigned kAlignShift = 4;  // resources start on 16-byte boundaries
constexpr unsigned kFontDirType = 0x8007;
constexpr unsigned kFontType = 0x8008;
constexpr unsigned kFontId = 1;
constexpr unsigned kMoveable = 0x0010;
constexpr unsigned kPure = 0x0020;
constexpr unsigned kPreload = 0x0040;
constexpr unsigned kDiscardable = 0x1000;

// The DOS part: a header of four paragraphs and a program that says what the file is and ends
// with exit code 1.
void WriteDosStub(Bytes& file) {
  constexpr char kMessage[] = "This is a font resource file, not a program.\r\n$";
  file.U16(0x5A4D);                 // "MZ"
  file.U16(kNeHeaderOffset % 512);  // bytes in the last page
  file.U16(1);                      // pages
  file.U16(0);                      // relocations
  file.U16(4);                      // header paragraphs
  file.U16(0);                      // minimum extra paragraphs
  file.U16(0xFFFF);                 // maximum extra paragraphs
  file.U16(0);                      // SS
  file.U16(0x00B8);                 // SP
  file.U16(0);                      // checksum
  file.U16(0);                      // IP
  file.U16(0);                      // CS
  file.U16(0x40);                   // relocation table offset: 40h or more marks a new header
  file.U16(0);                      // overlay
  while (file.size() < 0x3C)
    file.U8(0);
  file.U32(kNeHeaderOffset);

  const std::vector<std::uint8_t> code = {
      0x0E,              // push cs
      0x1F,              // pop ds
      0xBA, 0x0E, 0x00,  // mov dx, message
      0xB4, 0x09,        // mov ah, 9
      0xCD, 0x21,        // int 21h
      0xB8, 0x01, 0x4C,  // mov ax, 4C01h
      0xCD, 0x21,        // int 21h
  };
  file.Append(code);
  file.FixedText(kMessage, sizeof kMessage - 1);
  if (file.size() > kNeHeaderOffset)
    throw std::logic_error("DOS stub too long");
  while (file.size() < kNeHeaderOffset)
    file.U8(0);
}

std::vector<std::uint8_t> BuildFontFile() {
  const std::vector<std::uint8_t> font = BuildFont();
  const std::vector<std::uint8_t> directory = BuildFontDirectory(font, kFontId);

  Bytes file;
  WriteDosStub(file);

  // The NE header; the offsets of its tables are relative to it, except the nonresident names.
  const std::size_t ne = file.size();
  file.U16(0x454E);  // "NE"
  file.U8(5);        // linker version
  file.U8(10);       // linker revision
  file.U16(0);       // entry table offset, below
  file.U16(0);       // entry table length, below
  file.U32(0);       // CRC
  file.U16(0x8000);  // a library module without code or data segments
  file.U16(0);       // automatic data segment: none
  file.U16(0);       // heap
  file.U16(0);       // stack
  file.U32(0);       // CS:IP
  file.U32(0);       // SS:SP
  file.U16(0);       // segments
  file.U16(0);       // module references
  file.U16(0);       // nonresident names table length, below
  file.U16(0);       // segment table offset, below
  file.U16(0);       // resource table offset, below
  file.U16(0);       // resident names table offset, below
  file.U16(0);       // module reference table offset, below
  file.U16(0);       // imported names table offset, below
  file.U32(0);       // nonresident names table offset in the file, below
  file.U16(0);       // moveable entry points
  file.U16(kAlignShift);
  file.U16(2);  // resource entries
  file.U8(2);   // target: Windows
  file.U8(0);   // other flags
  file.U16(0);  // gangload area
  file.U16(0);
  file.U16(0);       // code swap area
  file.U16(0x0300);  // expected Windows version 3.0
  const auto here = [&] { return static_cast<unsigned>(file.size() - ne); };

  // No segments: the segment table is empty and starts where the resource table does.
  file.Put16(ne + 0x22, here());
  file.Put16(ne + 0x24, here());
  const std::size_t resourceTable = file.size();
  file.U16(kAlignShift);
  file.U16(kFontDirType);
  file.U16(1);
  file.U32(0);
  const std::size_t directoryEntry = file.size();
  file.U16(0);  // offset, below
  file.U16(0);  // length, below
  file.U16(kMoveable | kPreload);
  file.U16(0);  // named FONTDIR: offset of the name, below
  file.U32(0);
  file.U16(kFontType);
  file.U16(1);
  file.U32(0);
  const std::size_t fontEntry = file.size();
  file.U16(0);  // offset, below
  file.U16(0);  // length, below
  file.U16(kMoveable | kPure | kDiscardable);
  file.U16(0x8000 | kFontId);
  file.U32(0);
  file.U16(0);  // end of the resource types
  file.Put16(directoryEntry + 6, static_cast<unsigned>(file.size() - resourceTable));
  file.CountedText("FONTDIR");
  file.U8(0);  // end of the resource names

  file.Put16(ne + 0x26, here());
  file.CountedText("VFIXED");  // module name
  file.U16(0);
  file.U8(0);

  file.Put16(ne + 0x28, here());  // no module references
  file.Put16(ne + 0x2A, here());
  file.U8(0);  // no imported names

  file.Put16(ne + 0x04, here());
  file.U8(0);  // no entry points
  file.U8(0);
  file.Put16(ne + 0x06, 2);

  const std::size_t nonResident = file.size();
  file.Put32(ne + 0x2C, static_cast<std::uint32_t>(nonResident));
  // The module description of a font library: aspect ratio and resolutions, then the name.
  file.CountedText("FONTRES 100,96,96 : VFixed 9 (8x12)");
  file.U16(0);
  file.U8(0);
  file.Put16(ne + 0x20, static_cast<unsigned>(file.size() - nonResident));

  const auto placeResource = [&](std::size_t entry, const std::vector<std::uint8_t>& bytes) {
    constexpr std::size_t kAlignment = std::size_t{1} << kAlignShift;
    file.PadTo(kAlignment);
    file.Put16(entry, static_cast<unsigned>(file.size() >> kAlignShift));
    file.Put16(entry + 2, static_cast<unsigned>((bytes.size() + kAlignment - 1) >> kAlignShift));
    file.Append(bytes);
    file.PadTo(kAlignment);
  };
  placeResource(directoryEntry, directory);
  placeResource(fontEntry, font);
  return file.data();
}

bool WriteSource(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::trunc);
  out << "// Generated by tools/make_font_file.cpp: the raster font file written out as "
         "VFXXXXXX.\n"
         "#include \"control/font_file.h\"\n\n"
         "namespace control {\n\n"
         "const std::uint8_t kFontFileBytes[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
    out << (i % 16 == 0 ? "\n    " : " ") << hex;
  }
  out << "\n};\n\nconst std::uint32_t kFontFileSize = sizeof kFontFileBytes;\n\n"
         "}  // namespace control\n";
  return static_cast<bool>(out);
}

bool WriteBinary(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: make_font_file OUTPUT.cpp [OUTPUT.fon]\n";
    return 2;
  }
  for (int i = 0; i < kGlyphCount; ++i) {
    if (static_cast<unsigned char>(kGlyphs[i].character) != kFirstChar + i) {
      std::cerr << "make_font_file: glyph " << i << " is out of order\n";
      return 1;
    }
  }
  const std::vector<std::uint8_t> bytes = BuildFontFile();
  if (!WriteSource(argv[1], bytes) || (argc == 3 && !WriteBinary(argv[2], bytes))) {
    std::cerr << "make_font_file: cannot write the output\n";
    return 1;
  }
  return 0;
}
