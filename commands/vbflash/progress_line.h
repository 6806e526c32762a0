// Progress a person can see while the card's screen is off: one line on standard error,
// rewritten in place, with the card, the step, the page of 1024 and the time left. It watches
// the platform's EEPROM accesses; it says nothing when standard error is no terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/linux/hardware_watch.h"

namespace linuxpc {

class ProgressLine final : public HardwareWatch {
 public:
  // clock: monotonic microseconds; atLineStart: whether the console's text ends a line, else
  // the progress line starts a line of its own so as not to cover it. shown false: every call
  // does nothing.
  ProgressLine(int fd, bool shown, std::function<std::uint64_t()> clock,
               std::function<bool()> atLineStart);

  // A card's EEPROM work begins; card is its BB:DD.F.
  void EepromWindowMapped(const std::string& card) override;
  // Off: a pass over the EEPROM may follow. On: the line is cleared.
  void Screen(bool on) override;
  // An access to the EEPROM at offset: a read, or the first store after a program command.
  void RomRead(std::uint32_t offset, int width, std::uint32_t value) override;
  void Programming(std::uint32_t offset) override;
  void Erasing() override;

  static constexpr std::uint32_t kPages = 1024;
  static constexpr std::uint32_t kPageSize = 128;

 private:
  void StartPass();
  void EndPass();
  void Advance(const char* step, std::uint32_t page);
  void Show(const std::string& text);

  int fd_;
  bool shown_;
  std::function<std::uint64_t()> clock_;
  std::function<bool()> atLineStart_;
  std::string card_;
  bool uploaded_ = false;  // reads after an upload verify it
  bool writing_ = false;   // this pass erases or programs: its reads are status polls
  const char* step_ = nullptr;
  std::uint64_t stepStart_ = 0;
  std::uint32_t nextPage_ = 0;  // a pass is told only while it goes page by page
  int shownPercent_ = -1;
  std::size_t shownLength_ = 0;
};

// "vbflash: 01:00.0 uploading page 512 of 1024 (50%), 0:07 left"
std::string ProgressText(const std::string& card, const char* step, std::uint32_t page,
                         std::uint64_t elapsedUs);

}  // namespace linuxpc
