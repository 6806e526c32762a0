/*
 * Checks which ticks make ui::ProgressTick change a keyboard LED, and in which direction. Page
 * numbers go in, with -1 for the end of a pass; the bench's record of LED changes and the BIOS
 * keyboard flag byte show the result.
 */
#include <gtest/gtest.h>

#include <vector>

#include "image/image_layout.h"
#include "tests/support/console_bench.h"
#include "ui/progress_tick.h"

namespace {

using Bench = testsupport::ConsoleBench;

constexpr std::uint32_t kKeyboardFlags = 0x417;

TEST(ProgressTick, APassBlinksTheLed64TimesAndEndsWithItOff) {
  Bench bench;
  // Num Lock and a shift key held: the other bits of the flag byte must survive.
  bench.machine().WriteBiosByte(kKeyboardFlags, 0x22);
  // The second pass shows that -1 leaves nothing behind: page 0 turns the LED on again.
  for (int pass = 0; pass < 2; ++pass) {
    for (int page = 0; page < static_cast<int>(image::kBlockCount); ++page) {
      ui::ProgressTick(page);
    }
    ui::ProgressTick(-1);
  }
  std::vector<bool> expected;
  // Pages 0, 16, 32 up to 1008 make the 64 changes; the last one is already off, so -1 adds none.
  for (int i = 0; i < 64; ++i)
    expected.push_back(i % 2 == 0);
  expected.insert(expected.end(), expected.begin(), expected.end());
  EXPECT_EQ(bench.LedChanges(), expected);
  EXPECT_EQ(bench.machine().ReadBiosByte(kKeyboardFlags), 0x22);
}

TEST(ProgressTick, OnlyEverySixteenthPageAndTheEndTouchTheLed) {
  const struct {
    bool ledOnBefore;
    std::vector<int> pages;
    std::vector<bool> changes;
  } cases[] = {
      {false, {0}, {true}},
      {false, {0, 16, 32}, {true, false, true}},
      {false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 1023}, {}},
      {true, {0}, {false}},
      {true, {-1}, {false}},
      {false, {-1}, {}},
      {false, {16, -1}, {true, false}},
      {false, {16, 32, -1}, {true, false}},
  };
  for (const auto& c : cases) {
    Bench bench;
    if (c.ledOnBefore) {
      // 0x10 is the Scroll Lock bit.
      bench.machine().WriteBiosByte(kKeyboardFlags, 0x10);
      bench.machine().KeyAvailable();  // the BIOS shows it
    }
    // Lighting the LED beforehand may itself be recorded, so the comparison starts after the
    // changes counted here.
    const auto before = bench.LedChanges().size();
    for (int page : c.pages)
      ui::ProgressTick(page);
    const auto all = bench.LedChanges();
    EXPECT_EQ(std::vector<bool>(all.begin() + static_cast<long>(before), all.end()), c.changes)
        << "LED " << (c.ledOnBefore ? "on" : "off") << ", " << c.pages.size() << " ticks from "
        << c.pages.front();
  }
}

}  // namespace
