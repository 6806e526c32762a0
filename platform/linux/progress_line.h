// Progress a person can see while the card's screen is off: one line on standard error,
// rewritten in place, with the card, the step, the page of 1024 and the time left. The platform
// tells it what the EEPROM accesses are; it says nothing when standard error is no terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace linuxpc {

class ProgressLine {
 public:
  // clock: monotonic microseconds; atLineStart: whether the console's text ends a line, else
  // the progress line starts a line of its own so as not to cover it. shown false: every call
  // does nothing.
  ProgressLine(int fd, bool shown, std::function<std::uint64_t()> clock,
               std::function<bool()> atLineStart);

  // A card's EEPROM work begins (its window is mapped); card is its BB:DD.F.
  void StartCard(const std::string& card);
  // The screen went off: a pass over the EEPROM may follow.
  void StartPass();
  // An access to the EEPROM at offset: a read, or the first store after a program command.
  void Read(std::uint32_t offset);
  void Programmed(std::uint32_t offset);
  void Erasing();
  // The screen came back on: the line is cleared.
  void EndPass();

  static constexpr std::uint32_t kPages = 1024;
  static constexpr std::uint32_t kPageSize = 128;

 private:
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
