// A programming run as the Linux command guards it. Before the program writes anything, each
// card's EEPROM is read twice, quiesced as --save reads it, and kept in the archive; a card
// that cannot be kept stops the run before any card is touched. Once the card loop is over
// (the program's end, or the reboot it asks for, whose disk reset comes first), one record per
// card goes to the history. For --restore it chooses the archived image and gives it to the
// program with -o.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/vbflash/archive.h"
#include "commands/vbflash/card_survey.h"
#include "commands/vbflash/history.h"
#include "commands/vbflash/long_options.h"
#include "commands/vbflash/run_records.h"
#include "platform/linux/linux_platform.h"

namespace linuxpc {

// The archive folder the options name (relative to currentFolder), or the default one in the
// state folder; the history lies beside it.
std::filesystem::path ArchiveFolderOf(const LongOptions& options,
                                      const std::filesystem::path& currentFolder,
                                      const std::filesystem::path& stateFolder);

class GuardedRun {
 public:
  // image: the -f= file as given.
  GuardedRun(LinuxPlatform& platform, const LongOptions& options, std::string image);
  ~GuardedRun();
  GuardedRun(const GuardedRun&) = delete;
  GuardedRun& operator=(const GuardedRun&) = delete;

  // For --restore, before the entry settles the run as it does for any image: the card (the
  // only one of cards) read and its image chosen; arguments gain -o and the image. Empty, or why
  // the run stops (said without "vbflash: ").
  std::string ChooseRestore(const std::vector<SurveyedCard>& cards,
                            std::vector<std::string>& arguments);
  // Just before the program: the archive and the history opened, each of cards (the ones the
  // program will treat) read and kept. Empty, or why the run stops before it touches a card.
  std::string Keep(const std::vector<SurveyedCard>& cards);
  // The card a restore is for.
  std::optional<PciFunctionAddress> restoredCard() const { return restoredCard_; }
  // The history's file, for the log to keep away from; empty without one.
  std::filesystem::path historyPath() const;

  // Once the card loop is over: the records made and appended to the history, once.
  void Finish();
  const std::vector<host::Json>& records() const { return records_; }

 private:
  std::string OpenArchive();
  // The card's EEPROM read twice into the records, once; empty, or why the run stops.
  std::string ReadCard(const SurveyedCard& card);
  std::string KeepCards();

  LinuxPlatform& platform_;
  const LongOptions& options_;
  RunRecords runRecords_;
  std::unique_ptr<Archive> archive_;
  HistoryFile history_;
  std::optional<PciFunctionAddress> restoredCard_;
  int imageDescriptor_ = -1;  // the restored image, open for the program
  bool finished_ = false;
  std::vector<host::Json> records_;
};

}  // namespace linuxpc
