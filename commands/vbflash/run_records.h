// The records of a programming run, one for each card it is for: who the card is, what its
// EEPROM held before (the copy the archive keeps), what it holds after, the status the card's
// job ended with and what it means, and whether VBXXXXXX holds the card's old BIOS at the end.
// They go to the history and, under --json, to the run's document.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/vbflash/card_survey.h"
#include "platform/host/event_log.h"

namespace linuxpc {

struct CardBefore {
  SurveyedCard card;
  std::string driver;       // the kernel driver that holds it: then it was not read
  EepromRead read;          // before the run
  std::string archiveFile;  // the archive's copy of read, or empty
};

// "2026-12-24T19:30:05Z"
std::string RecordTimeOf(std::time_t time);

class RunRecords {
 public:
  // image: the -f= file as given (or the archive file of a restore), empty for the built-in one.
  RunRecords(std::time_t start, std::string image, bool restore)
      : start_(start), image_(std::move(image)), restore_(restore) {}

  void SetImage(std::string image) { image_ = std::move(image); }
  // The image a restore writes, checked already: the card holds it after a verified upload.
  void SetImageBytes(std::vector<std::uint8_t> bytes) { imageBytes_ = std::move(bytes); }
  std::vector<CardBefore>& cards() { return cards_; }
  std::time_t start() const { return start_; }
  bool finished() const { return finished_; }

  // Once the card loop is over (the program's end, or the reboot it asked for): each card's
  // record made from the loop's outcome, once. What a card holds after is read from it, but
  // where the program has just compared it whole: a verified upload left the image it verified
  // against, a declined one (without -e) left the card as it was.
  const std::vector<host::Json>& Finish(const std::filesystem::path& currentFolder);

 private:
  std::time_t start_;
  std::string image_;
  bool restore_;
  std::vector<CardBefore> cards_;
  std::vector<std::uint8_t> imageBytes_;
  bool finished_ = false;
  std::vector<host::Json> records_;
};

}  // namespace linuxpc
