// Texts of the program that tests in several folders expect, written once.
#pragma once

namespace testsupport {

inline constexpr char kBanner[] =
    "Flash BIOS Programming Utility\nVersion 2.9\nCopyright (c) Quendril 2026";
inline constexpr char kSupportLine[] =
    "\nPlease contact Quendril Technical Support for assistance.\n";
inline constexpr char kSupportBeforeRebootingLine[] =
    "\nPlease contact Quendril Technical Support , BEFORE rebooting, for assistance.\n";

}  // namespace testsupport
