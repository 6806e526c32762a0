// The program's command line: ParseOptions over arbitrary arguments. The first byte says whether
// the built-in image is present; the rest, cut at NUL bytes, is argument 0 and those after it.
// The flags are checked against what the arguments ask for, and the three names against their
// 80-character bounds and against each other.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/options.h"
#include "image/embedded_image.h"

namespace {

constexpr std::size_t kMaxArguments = 24;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "options_fuzz: %s\n", what);
    std::abort();
  }
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool HasLowerCase(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z')
      return true;
  }
  return false;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string AfterLastSeparator(const std::string& path) {
  const auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// What the arguments after argument 0 ask for, worked out from the option letters alone.
struct Asked {
  bool anyOption = false;
  bool bad = false;
  bool letters[128] = {};
  bool quiet = false;  // after the last -q or -x
  bool fromFile = false;
  std::string fileValue;  // of the last -f=
};

Asked WhatIsAsked(const std::vector<std::string>& arguments) {
  static constexpr const char* kSimpleLetters = "cegimnoqwx?h!";
  Asked asked;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.empty() || (argument[0] != '-' && argument[0] != '/'))
      continue;
    asked.anyOption = true;
    const char letter = argument.size() > 1 ? Lower(argument[1]) : '\0';
    if (letter == 'f') {
      asked.fromFile = argument.size() > 2 && argument[2] == '=';
      if (asked.fromFile)
        asked.fileValue = argument.substr(3);
      else
        asked.bad = true;
    } else if (letter == '\0' || std::strchr(kSimpleLetters, letter) == nullptr) {
      asked.bad = true;
    } else {
      asked.letters[static_cast<unsigned char>(letter)] = true;
      if (letter == 'q')
        asked.quiet = true;
      if (letter == 'x')
        asked.quiet = false;
    }
  }
  return asked;
}

void CheckName(const char* name) {
  Check(std::strlen(name) <= control::kNameCapacity, "a name longer than 80 characters");
}

void CheckOutcome(const std::vector<std::string>& arguments, bool builtIn) {
  using control::options;
  const Asked asked = WhatIsAsked(arguments);
  auto letter = [&](char c) { return asked.letters[static_cast<unsigned char>(c)]; };

  Check(options.compareOnly == letter('c'), "compareOnly");
  Check(options.eraseFirst == letter('e'), "eraseFirst");
  Check(options.ignoreEepromCheck == letter('g'), "ignoreEepromCheck");
  Check(options.infoOnly == (letter('i') || letter('x')), "infoOnly");
  Check(options.multiCard == letter('m'), "multiCard");
  Check(options.nonInteractive == letter('n'), "nonInteractive");
  Check(options.skipCompatCheck == letter('o'), "skipCompatCheck");
  Check(options.quiet == asked.quiet, "quiet after the last -q or -x");
  Check(options.allowWindows == letter('w'), "allowWindows");
  Check(options.extendedInfo == letter('x'), "extendedInfo");
  Check(options.usageRequested == (letter('?') || letter('h') || letter('!')), "usageRequested");
  Check(options.fullUsage == letter('!'), "fullUsage");
  Check(options.badOption == asked.bad, "badOption");
  Check(options.imageFromFile == asked.fromFile, "imageFromFile follows the last -f");
  Check(options.nothingToDo == (!asked.anyOption && !builtIn), "nothingToDo");

  CheckName(control::programName);
  CheckName(control::newImagePath);
  CheckName(control::newImageName);
  const std::string programName = control::programName;
  Check(programName.find('.') == std::string::npos, "programName holds a full stop");
  Check(!HasLowerCase(control::programName), "programName in lower case");
  Check(programName.find_first_of("\\/") == std::string::npos, "programName holds a separator");
  Check(Upper(AfterLastSeparator(arguments[0])).rfind(programName, 0) == 0,
        "programName is not the start of argument 0's file name");

  const std::string path = control::newImagePath;
  const std::string source =
      asked.fromFile ? asked.fileValue : (builtIn ? arguments[0] : std::string());
  Check(path == source.substr(0, control::kNameCapacity), "newImagePath is not its source cut");
  Check(control::newImageName == Upper(AfterLastSeparator(path)),
        "newImageName is not the file name part of newImagePath");
  for (const char* name : {control::programName, control::newImagePath, control::newImageName})
    Check(std::memchr(name, '\0', control::kNameCapacity + 1) != nullptr, "a name unterminated");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const bool builtIn = (data[0] & 1) == 0;
  std::vector<std::string> arguments(1);
  for (std::size_t i = 1; i < size && arguments.size() <= kMaxArguments; ++i) {
    if (data[i] == 0)
      arguments.emplace_back();
    else
      arguments.back() += static_cast<char>(data[i]);
  }
  std::vector<const char*> argv;
  for (const auto& argument : arguments)
    argv.push_back(argument.c_str());
  argv.push_back(nullptr);

  const std::uint16_t present = image::EmbeddedImage.builtInImagePresent;
  image::EmbeddedImage.builtInImagePresent = builtIn ? 1 : 0;
  for (int pass = 0; pass < 2; ++pass) {  // the second pass finds nothing left of the first
    control::ResetOptions();
    control::ParseOptions(static_cast<int>(arguments.size()), argv.data());
    CheckOutcome(arguments, builtIn);
    // What the parts below take from the options must be derivable from any parse.
    (void)control::ChosenInteraction();
    (void)control::ChosenReportForm();
    (void)control::ChosenNewImage();
    (void)control::ChosenForCards();
  }
  image::EmbeddedImage.builtInImagePresent = present;
  return 0;
}
