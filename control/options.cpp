#include "control/options.h"

#include <cstring>

#include "base/ascii.h"
#include "base/path_name.h"
#include "image/embedded_image.h"

namespace control {

Options options;
char programName[kNameCapacity + 1];
char newImagePath[kNameCapacity + 1];
char newImageName[kNameCapacity + 1];

namespace {

// The simple option letters: each sets up to two flags and may clear one. The letter f needs
// its "=" and is handled on its own.
struct OptionLetter {
  char letter;
  bool Options::*sets;
  bool Options::*alsoSets;
  bool Options::*clears;
};

constexpr OptionLetter kOptionLetters[] = {
    {'c', &Options::compareOnly, nullptr, nullptr},
    {'e', &Options::eraseFirst, nullptr, nullptr},
    {'g', &Options::ignoreEepromCheck, nullptr, nullptr},
    {'i', &Options::infoOnly, nullptr, nullptr},
    {'m', &Options::multiCard, nullptr, nullptr},
    {'n', &Options::nonInteractive, nullptr, nullptr},
    {'o', &Options::skipCompatCheck, nullptr, nullptr},
    {'q', &Options::quiet, nullptr, nullptr},
    {'w', &Options::allowWindows, nullptr, nullptr},
    {'x', &Options::extendedInfo, &Options::infoOnly, &Options::quiet},
    {'?', &Options::usageRequested, nullptr, nullptr},
    {'h', &Options::usageRequested, nullptr, nullptr},
    {'!', &Options::fullUsage, &Options::usageRequested, nullptr},
};

// Copies at most kNameCapacity characters; the rest of a longer source is dropped.
void CopyName(char* target, const char* source) {
  std::size_t i = 0;
  for (; i < kNameCapacity && source[i] != '\0'; ++i)
    target[i] = source[i];
  target[i] = '\0';
}

void UpperCaseName(char* name) {
  for (; *name != '\0'; ++name)
    *name = base::AsciiUpperCase(*name);
}

// A drive prefix such as A: without a separator stays in the name.
const char* FileNamePart(const char* path) {
  return base::NamePart(path, base::PathSeparators::kSlashes);
}

void ApplyLetter(char letter) {
  for (const auto& entry : kOptionLetters) {
    if (entry.letter != letter)
      continue;
    options.*entry.sets = true;
    if (entry.alsoSets != nullptr)
      options.*entry.alsoSets = true;
    if (entry.clears != nullptr)
      options.*entry.clears = false;
    return;
  }
  options.badOption = true;
}

}  // namespace

void ResetOptions() {
  options = Options{};
  options.nothingToDo = true;
  programName[0] = newImagePath[0] = newImageName[0] = '\0';
}

ui::Interaction ChosenInteraction() {
  return options.nonInteractive ? ui::Interaction::kUnattended : ui::Interaction::kAsk;
}

ReportForm ChosenReportForm() {
  return {options.extendedInfo, !options.quiet};
}

image::NewImageSource ChosenNewImage() {
  return {options.imageFromFile, newImagePath, newImageName};
}

update::CardChoices ChosenForCards() {
  return {options.infoOnly,        options.compareOnly, options.ignoreEepromCheck,
          options.skipCompatCheck, options.eraseFirst,  ChosenInteraction()};
}

void ParseOptions(int argc, const char* const* argv) {
  const char* imageSource = "";
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument == nullptr || (argument[0] != '-' && argument[0] != '/'))
      continue;
    options.nothingToDo = false;
    const char letter = base::AsciiLowerCase(argument[1]);
    if (letter == '\0') {
      options.badOption = true;
    } else if (letter == 'f') {
      if (argument[2] == '=') {
        options.imageFromFile = true;
        imageSource = argument + 3;
      } else {
        options.imageFromFile = false;
        options.badOption = true;
      }
    } else {
      ApplyLetter(letter);
    }
  }

  const char* ownPath = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";
  CopyName(programName, FileNamePart(ownPath));
  UpperCaseName(programName);
  for (char* p = programName; *p != '\0'; ++p) {
    if (*p == '.') {
      *p = '\0';
      break;
    }
  }

  const bool builtInImage = image::EmbeddedImage.builtInImagePresent != 0;
  if (options.imageFromFile) {
    CopyName(newImagePath, imageSource);
    options.imagePathTooLong = std::strlen(imageSource) > kNameCapacity;
  } else if (builtInImage) {
    CopyName(newImagePath, ownPath);
  } else {
    newImagePath[0] = '\0';
  }
  CopyName(newImageName, FileNamePart(newImagePath));
  UpperCaseName(newImageName);

  if (builtInImage)
    options.nothingToDo = false;
}

bool UsageOnly() {
  return options.nothingToDo || options.badOption || options.usageRequested;
}

}  // namespace control
