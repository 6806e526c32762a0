#include "commands/vbflash/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace linuxpc {
namespace {

// Identification and the identity reads touch a few scattered pages: only a pass that has gone
// this far page by page is a backup, an upload or a verification worth telling.
constexpr std::uint32_t kPagesBeforeShown = 8;
constexpr std::uint64_t kMicroseconds = 1000000;

}  // namespace

std::string ProgressText(const std::string& card, const char* step, std::uint32_t page,
                         std::uint64_t elapsedUs) {
  const std::uint32_t done = page + 1;
  const std::uint64_t leftSeconds =
      elapsedUs * (ProgressLine::kPages - done) / done / kMicroseconds;
  char text[160];
  std::snprintf(text, sizeof text, "vbflash: %s %s page %u of %u (%u%%), %u:%02u left",
                card.c_str(), step, done, ProgressLine::kPages, done * 100 / ProgressLine::kPages,
                static_cast<unsigned>(leftSeconds / 60), static_cast<unsigned>(leftSeconds % 60));
  return text;
}

ProgressLine::ProgressLine(int fd, bool shown, std::function<std::uint64_t()> clock,
                           std::function<bool()> atLineStart)
    : fd_(fd), shown_(shown), clock_(std::move(clock)), atLineStart_(std::move(atLineStart)) {}

void ProgressLine::EepromWindowMapped(const std::string& card) {
  card_ = card;
  uploaded_ = false;
}

void ProgressLine::Screen(bool on) {
  if (on)
    EndPass();
  else
    StartPass();
}

void ProgressLine::StartPass() {
  writing_ = false;
  step_ = nullptr;
  nextPage_ = 0;
}

void ProgressLine::RomRead(std::uint32_t offset, int /*width*/, std::uint32_t /*value*/) {
  if (writing_)
    return;
  Advance(uploaded_ ? "verifying" : "reading", offset / kPageSize);
}

void ProgressLine::Programming(std::uint32_t offset) {
  uploaded_ = true;
  writing_ = true;
  Advance("uploading", offset / kPageSize);
}

void ProgressLine::Erasing() {
  writing_ = true;
  if (!shown_)
    return;
  Show("vbflash: " + card_ + " erasing the EEPROM");
}

void ProgressLine::Advance(const char* step, std::uint32_t page) {
  if (!shown_ || page >= kPages)
    return;
  if (step != step_) {
    step_ = step;
    stepStart_ = clock_();
    nextPage_ = 0;
    shownPercent_ = -1;
  }
  if (page != nextPage_) {
    // Another byte of the page reached: a pass goes on. Anything else is no pass.
    if (page + 1 != nextPage_)
      nextPage_ = page == 0 ? 1 : 0;
    return;
  }
  ++nextPage_;
  if (nextPage_ < kPagesBeforeShown)
    return;
  const int percent = static_cast<int>(nextPage_ * 100 / kPages);
  if (percent == shownPercent_)
    return;
  shownPercent_ = percent;
  Show(ProgressText(card_, step, page, clock_() - stepStart_));
}

void ProgressLine::Show(const std::string& text) {
  // The first line of a pass: below the console's last words when they end no line.
  std::string line = shownLength_ == 0 && atLineStart_ && !atLineStart_() ? "\n\r" : "\r";
  line += text;
  // Spaces over the rest of a longer line before: no escape is needed to clear it.
  if (text.size() < shownLength_)
    line += std::string(shownLength_ - text.size(), ' ');
  shownLength_ = text.size();
  (void)::write(fd_, line.data(), line.size());
}

void ProgressLine::EndPass() {
  step_ = nullptr;
  nextPage_ = 0;
  if (!shown_ || shownLength_ == 0)
    return;
  const std::string clear = "\r" + std::string(shownLength_, ' ') + "\r";
  shownLength_ = 0;
  (void)::write(fd_, clear.data(), clear.size());
}

}  // namespace linuxpc
