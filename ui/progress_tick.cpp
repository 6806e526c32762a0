// Progress while the screen is blanked: the Scroll Lock LED changes state every 16 pages.
#include "ui/progress_tick.h"

#include <cstdint>

#include "interface/platform.h"

namespace ui {
namespace {
constexpr std::uint32_t kKeyboardFlagByte = 0x417;
constexpr std::uint8_t kScrollLockBit = 0x10;
constexpr int kPassEnded = -1;
constexpr int kPageBitsPerBlink = 0xF;  // every 16 pages (2 KB)
}  // namespace

void ProgressTick(int page) {
  const bool passEnded = page == kPassEnded;
  if (!passEnded && (page & kPageBitsPerBlink) != 0)
    return;
  auto& host = platform::Host();
  const std::uint8_t flags = host.ReadBiosByte(kKeyboardFlagByte);
  host.WriteBiosByte(
      kKeyboardFlagByte,
      static_cast<std::uint8_t>(passEnded ? flags & ~kScrollLockBit : flags ^ kScrollLockBit));
  // The BIOS brings the LEDs in line with the flag byte when asked for a key.
  host.KeyAvailable();
}

}  // namespace ui
