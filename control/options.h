// The command line as flags, and the three names derived from it.
#pragma once

#include <cstddef>

#include "control/report_status.h"
#include "image/new_image.h"
#include "ui/prompts.h"
#include "update/card_choices.h"

namespace control {

struct Options {
  bool compareOnly;
  bool eraseFirst;
  bool imageFromFile;
  bool ignoreEepromCheck;
  bool infoOnly;
  bool multiCard;
  bool nonInteractive;
  bool skipCompatCheck;
  bool quiet;
  bool allowWindows;
  bool extendedInfo;
  bool usageRequested;
  bool fullUsage;
  bool badOption;
  bool nothingToDo;
  // The -f= value is longer than kNameCapacity: cut, it could name another file, so no file
  // is opened for it.
  bool imagePathTooLong;
};

constexpr std::size_t kNameCapacity = 80;

extern Options options;
extern char programName[kNameCapacity + 1];
extern char newImagePath[kNameCapacity + 1];
extern char newImageName[kNameCapacity + 1];

// Every flag false but nothingToDo, every name empty.
void ResetOptions();

void ParseOptions(int argc, const char* const* argv);

// The parsed options as the parts below them take them.
ui::Interaction ChosenInteraction();
ReportForm ChosenReportForm();
image::NewImageSource ChosenNewImage();
update::CardChoices ChosenForCards();

// After ParseOptions: whether the run only prints the usage (help asked, a bad option, or
// nothing to do).
bool UsageOnly();

}  // namespace control
