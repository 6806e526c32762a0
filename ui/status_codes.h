// The 32-bit outcome word of every operation that can fail, and a name for every status the
// program raises. Bits 0-15 hold the message code, bits 16-23 the categories "FSEPCIGU"
// (F ends the run over the cards), bit 31 asks for support before rebooting.
#pragma once

#include <cstdint>

namespace ui {

using StatusCode = std::uint32_t;

constexpr StatusCode kSuccess = 0;

constexpr StatusCode kCategoryFatal = 0x00010000;  // F
constexpr StatusCode kCategoryUser = 0x00800000;   // U
constexpr StatusCode kCritical = 0x80000000;       // asks for support BEFORE rebooting
constexpr StatusCode kCategoryMask = 0x00FF0000;
constexpr StatusCode kCodeMask = 0x0000FFFF;

constexpr StatusCode kCannotMapBios = 0x00020003;
constexpr StatusCode kWindowsActive = 0x00030004;
constexpr StatusCode kEepromNotExpected = 0x00050011;
constexpr StatusCode kNewBiosWriteFailed = 0x80050012;
constexpr StatusCode kDataCompareFailure = 0x80050013;
constexpr StatusCode kImagesDiffer = 0x00040013;  // comparison job: 0x80050013 made non-fatal
constexpr StatusCode kIncompatibleChipType = 0x00100021;
constexpr StatusCode kIncompatibleMemoryConfig = 0x00100022;
constexpr StatusCode kNewBiosChecksumError = 0x00110023;
constexpr StatusCode kCannotCreateBackup = 0x00210031;
constexpr StatusCode kCannotOpenBackup = 0x80210032;
constexpr StatusCode kCannotOpenNewImage = 0x00210033;
constexpr StatusCode kCannotWriteBackup = 0x00210034;
// A backup file that ends early while the re-uploaded BIOS is verified against it.
constexpr StatusCode kCannotReadBackup = 0x80210035;
constexpr StatusCode kCannotReadNewImage = 0x00210036;
// A complete VBXXXXXX from an earlier run that the card no longer holds: the only copy of a
// BIOS, so the backup stops rather than write over it. Critical: the card may hold no BIOS.
constexpr StatusCode kBackupKept = 0x8021003B;
constexpr StatusCode kCompareCannotOpenNewImage = 0x00200033;
constexpr StatusCode kCompareCannotReadNewImage = 0x00200036;
// A -f= file that ends before 131,072 bytes, refused at start-up for programming and comparison:
// written, it would leave the rest of the card as it was, half of one BIOS over another.
constexpr StatusCode kNewImageTooShort = 0x00200036;
constexpr StatusCode kNoDevices = 0x00090043;
constexpr StatusCode kUserDeclined = 0x00800061;

// The comparison job reports its failures without F and without the critical bit, so that
// they never stop the loop over the cards.
constexpr StatusCode kComparisonModeMask = 0x7FFEFFFF;

}  // namespace ui
