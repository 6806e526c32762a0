#include "commands/vbflash/vbflash_run.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands/vbflash/card_survey.h"
#include "commands/vbflash/exit_status.h"
#include "commands/vbflash/file_errors.h"
#include "commands/vbflash/hardware_log.h"
#include "commands/vbflash/progress_line.h"
#include "control/font_file.h"
#include "control/options.h"
#include "control/program_main.h"
#include "control/run_sequence.h"
#include "hw/card_discovery.h"
#include "image/backup_name.h"
#include "image/embedded_image.h"
#include "platform/host/dos_names.h"
#include "platform/host/printable.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/privileges.h"
#include "platform/linux/signal_hold.h"
#include "ui/status_codes.h"

#ifndef VBFLASH_VERSION
#define VBFLASH_VERSION "unknown"
#endif
#ifndef VBFLASH_TARGET
#define VBFLASH_TARGET "unknown"
#endif

namespace linuxpc {
namespace {

constexpr std::uint16_t kClassDisplayVga = 0x0300;
constexpr std::uint32_t kMessageCode = 0x0000FFFF;

// For the signal path, which can reach nothing else.
termios startSettings;
bool startSettingsSaved = false;
bool colouredOutput = false;
LinuxPlatform* running = nullptr;

// The cards --card chose, for the program's card loop.
std::vector<PciFunctionAddress> chosenCards;

bool SameFunction(PciFunctionAddress a, PciFunctionAddress b) {
  return a.bus == b.bus && a.device == b.device && a.function == b.function;
}

bool Chosen(PciFunctionAddress address) {
  if (chosenCards.empty())
    return true;
  for (const auto& chosen : chosenCards) {
    if (SameFunction(chosen, address))
      return true;
  }
  return false;
}

bool ChosenByPciAddress(hw::PciAddress address) {
  return Chosen(FunctionOf(address));
}

// Async-signal-safe: the terminal as it was, with its own colours, and the LEDs to the keyboard.
void HandBackTerminal() {
  if (colouredOutput)
    (void)::write(STDOUT_FILENO, "\x1b[0m\n", 5);
  if (startSettingsSaved)
    ::tcsetattr(STDIN_FILENO, TCSANOW, &startSettings);
  if (running != nullptr)
    running->ReleaseLeds();
}

// Every line quotes text from outside (names, arguments): a terminal gets its control bytes
// escaped.
void SayError(int fd, const std::string& line) {
  const std::string text = host::Printable(line) + "\n";
  (void)::write(fd, text.data(), text.size());
}

// Argument 0 as the program shows it: the file name only, as DOS would give it.
std::string ProgramFileName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

bool BuiltInImage() {
  return image::EmbeddedImage.builtInImagePresent != 0;
}

// The progress line of the platform's EEPROM work, below the console's text.
ProgressLine ProgressLineOf(const LinuxPlatform& platform) {
  return ProgressLine(platform.errorFd(), platform.progressLineWanted(),
                      linuxpc::MonotonicMicroseconds,
                      [&platform] { return platform.screen().AtLineStart(); });
}

std::string VersionText() {
  return std::string("vbflash ") + VBFLASH_VERSION + "\nbuilt for " + VBFLASH_TARGET +
         "\nBIOS image built in: " + (BuiltInImage() ? "yes" : "no") + "\n";
}

// The rights, and no other vbflash at work: what the run needs before it touches anything.
bool MayRun(InstanceLock& lock, const LinuxSettings& settings, const StartChecks& checks) {
  if (checks.privileges) {
    const std::string missing =
        MissingPrivileges(ReadPrivilegeFacts(settings.memoryDevice, settings.devicesFolder));
    if (!missing.empty()) {
      SayError(settings.errorFd, missing);
      return false;
    }
  }
  if (lock.path().empty())
    return true;
  switch (lock.Take()) {
    case InstanceLock::Outcome::kHeld:
    case InstanceLock::Outcome::kUnavailable:
      return true;
    case InstanceLock::Outcome::kTakenByAnother:
      SayError(settings.errorFd,
               "vbflash: another vbflash is running (" +
                   (lock.problem().empty() ? std::string() : lock.problem() + " ") + "holds " +
                   lock.path() + "); this one ends without touching anything");
      return false;
    case InstanceLock::Outcome::kRefused:
      SayError(settings.errorFd,
               "vbflash: " + lock.problem() + "; this one ends without touching anything");
      return false;
  }
  return false;
}

// Every card --card names is a supported adapter the kernel lists; else why not.
std::string CheckChosenCards(const LinuxPlatform& platform, const LongOptions& options) {
  for (const auto& card : options.cards) {
    const std::string name = "--card=" + CardAddressText(card);
    if (!platform.FunctionListed(card))
      return name + ": no such PCI function";
    const std::uint32_t id = platform.ConfigDword(card, 0x00);
    const std::uint32_t classWord = platform.ConfigDword(card, 0x08) >> 16;
    if (classWord != kClassDisplayVga || hw::IsSupportedCard(id) == 0) {
      char identity[16];
      std::snprintf(identity, sizeof identity, "%04x:%04x", id & 0xFFFF, id >> 16);
      return name + ": " + identity + " is not a supported adapter";
    }
    // The program looks for adapters at function 0 of each device only: another function
    // would be chosen and never treated.
    if (card.function != 0) {
      return name + ": an adapter at function " + std::to_string(card.function) +
             ", where the program never looks (only function 0 of a device)";
    }
  }
  return {};
}

std::vector<SurveyedCard> ChosenSurveyedCards() {
  std::vector<SurveyedCard> cards;
  for (const auto& card : FindSurveyedCards()) {
    if (Chosen(card.address))
      cards.push_back(card);
  }
  return cards;
}

int ListCards(LinuxPlatform& platform) {
  const auto cards = ChosenSurveyedCards();
  if (cards.empty()) {
    platform.SayLine("vbflash: no supported adapter found");
    return kExitFailed;
  }
  for (const auto& card : cards) {
    const std::string line =
        host::Printable(ListLine(card, platform.DriverOf(card.address))) + "\n";
    platform.WriteStandardOutput(line.c_str());
  }
  return kExitSuccess;
}

int SaveCard(LinuxPlatform& platform, const LongOptions& options) {
  const auto cards = ChosenSurveyedCards();
  if (cards.size() != 1) {
    platform.SayLine(cards.empty() ? std::string("vbflash: no supported adapter found")
                                   : "vbflash: " + std::to_string(cards.size()) +
                                         " adapters found: choose the one to save with "
                                         "--card=BB:DD.F (see vbflash --list)");
    return kExitFailed;
  }
  const std::string driver = platform.DriverOf(cards[0].address);
  if (!driver.empty()) {
    platform.SayLine("vbflash: " + CardAddressText(cards[0].address) +
                     ": held by the kernel driver " + driver + "; nothing saved");
    return kExitFailed;
  }
  const std::string failure =
      SaveEeprom(cards[0], platform.currentFolder(), options.savePath, options.force);
  if (!failure.empty()) {
    platform.SayLine("vbflash: " + failure);
    return kExitFailed;
  }
  const std::string line = "vbflash: the EEPROM of " + CardAddressText(cards[0].address) +
                           " is saved in " + host::Printable(options.savePath) +
                           " (131,072 bytes, read twice alike)\n";
  platform.WriteStandardOutput(line.c_str());
  return kExitSuccess;
}

// The files the run may write or read besides the log: the log must be none of them, by name
// (as the program's DOS names find them) or by device and inode.
std::string OpenLog(HardwareLog& log, const LinuxPlatform& platform, const LongOptions& options) {
  const std::filesystem::path& folder = platform.currentFolder();
  const std::filesystem::path path = folder / options.logPath;
  std::vector<std::string> names = {image::kBackupFileName, control::kFontFileName};
  for (const auto& argument : options.programArguments) {
    if (argument.size() > 3 && (argument[1] == 'f' || argument[1] == 'F') && argument[2] == '=')
      names.push_back(argument.substr(3));
  }
  std::vector<std::filesystem::path> guarded;
  for (const auto& name : names) {
    const auto used = host::HostPathOf(folder, name.c_str());
    if (used.parent_path() == path.parent_path() &&
        host::SameDosName(used.filename().string(), path.filename().string())) {
      return "the event log " + path.string() + " is " + name +
             ", which the run uses: choose another file";
    }
    guarded.push_back(used);
  }
  if (!options.savePath.empty())
    guarded.push_back(folder / options.savePath);
  return log.Open(path, guarded);
}

// After the program's own messages: the files it could not use, and why.
void SayFileErrors(LinuxPlatform& platform, FileErrors& fileErrors, const LongOptions& options) {
  // A name the program could not take whole, or no name: no file was opened, and the line
  // says why.
  if (control::options.imageFromFile && control::newImagePath[0] == '\0')
    fileErrors.Add("-f= names no file");
  if (control::options.imageFromFile && control::options.imagePathTooLong) {
    for (const auto& argument : options.programArguments) {
      if (argument.size() > 3 && (argument[0] == '-' || argument[0] == '/') &&
          (argument[1] == 'f' || argument[1] == 'F') && argument[2] == '=') {
        fileErrors.Add(argument.substr(3) + ": longer than the " +
                       std::to_string(control::kNameCapacity) +
                       " characters a file name may have; nothing was opened");
      }
    }
  }
  if (control::options.imageFromFile && control::newImagePath[0] != '\0' &&
      !control::options.imagePathTooLong) {
    const auto path = host::HostPathOf(platform.currentFolder(), control::newImagePath);
    const std::string sizeLine = ImageSizeLine(path, control::newImagePath);
    if (!sizeLine.empty())
      fileErrors.Add(sizeLine);
  }
  const bool backupNeeded =
      (control::everyStatus & kMessageCode) == (ui::kCannotOpenBackup & kMessageCode);
  for (const auto& line : fileErrors.lines(backupNeeded))
    platform.SayLine("vbflash: " + line);
}

int RunChosenCards(LinuxPlatform& platform, const LongOptions& options, HardwareLog* log) {
  std::vector<const char*> argv;
  for (const auto& argument : options.programArguments)
    argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);

  // Programming and comparison need an image; the program itself would only decline.
  control::ResetOptions();
  control::ParseOptions(argc, argv.data());
  if (!control::UsageOnly() && !control::options.infoOnly && !control::options.imageFromFile &&
      !BuiltInImage()) {
    platform.SayLine("vbflash: no BIOS image given: use -f=FILE");
    return kExitFailed;
  }
  control::InstallCardFilter(options.cards.empty() ? nullptr : ChosenByPciAddress);
  platform.FilterStandardOutput(BuiltInImage() ? nullptr : &UsageWithoutImage);
  // The program's files that could not be opened or written, to be said after the run.
  FileErrors fileErrors(platform.currentFolder());
  fileErrors.SetLog(log);
  platform.WatchFiles(&fileErrors);
  int programStatus = 0;
  const int status = RunProgram(platform, argc, argv.data(), &programStatus);
  platform.WatchFiles(nullptr);
  control::InstallCardFilter(nullptr);
  if (log != nullptr)
    log->Exit(programStatus, control::runSummary, status);
  SayFileErrors(platform, fileErrors, options);
  return status;
}

}  // namespace

int AnswerWithoutMachine(const LongOptions& options, std::ostream& out, int errorFd) {
  if (!options.error.empty()) {
    SayError(errorFd, "vbflash: " + options.error);
    SayError(errorFd, UsageLine());
    return kExitFailed;
  }
  if (options.help) {
    out << HelpText(BuiltInImage());
    out.flush();
    return kExitSuccess;
  }
  if (options.version) {
    out << VersionText();
    out.flush();
    return kExitSuccess;
  }
  return -1;
}

void ApplyLongOptions(const LongOptions& options, LinuxSettings& settings) {
  if (options.plain)
    settings.ansi = false;
  if (options.yes)
    settings.terminalKeys = false;  // every key wait ends at once, the upload's as well
}

int RunEntry(LinuxPlatform& platform, const LongOptions& options) {
  const std::string wrongCard = CheckChosenCards(platform, options);
  if (!wrongCard.empty()) {
    platform.SayLine("vbflash: " + wrongCard);
    return kExitFailed;
  }
  std::unique_ptr<HardwareLog> log;
  if (!options.logPath.empty()) {
    log = std::make_unique<HardwareLog>();
    const std::string refused = OpenLog(*log, platform, options);
    if (!refused.empty()) {
      platform.SayLine("vbflash: " + refused);
      return kExitFailed;
    }
    platform.AddWatch(log.get());
  }
  platform::Install(&platform);
  chosenCards = options.cards;
  int status = kExitSuccess;
  if (options.list || !options.savePath.empty()) {
    ProgressLine progress = ProgressLineOf(platform);
    const LinuxPlatform::Watching shown(platform, progress);
    status = options.list ? ListCards(platform) : SaveCard(platform, options);
  } else {
    status = RunChosenCards(platform, options, log.get());
  }
  chosenCards.clear();
  platform::Install(nullptr);
  if (log != nullptr) {
    if (options.list || !options.savePath.empty())
      log->Exit(0, 0, status);
    platform.RemoveWatch(log.get());
    if (!log->failure().empty())
      platform.SayLine("vbflash: " + log->failure());
  }
  return status;
}

int RunProgram(LinuxPlatform& platform, int argc, const char* const* argv, int* programStatus) {
  ProgressLine progress = ProgressLineOf(platform);
  const LinuxPlatform::Watching shown(platform, progress);
  platform::Install(&platform);
  const int status = control::ProgramMain(argc, argv);
  platform::Install(nullptr);
  if (programStatus != nullptr)
    *programStatus = status;
  return ShellExitStatus(status, control::everyStatus);
}

int RunVbflash(int argc, const char* const* argv, LinuxSettings settings,
               const StartChecks& checks) {
  const std::string programFile = ProgramFileName(argc > 0 ? argv[0] : "vbflash");
  std::vector<const char*> arguments{programFile.c_str()};
  for (int i = 1; i < argc; ++i)
    arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  const LongOptions longOptions =
      ReadLongOptions(static_cast<int>(arguments.size() - 1), arguments.data());
  std::ostringstream answer;
  const int answered = AnswerWithoutMachine(longOptions, answer, settings.errorFd);
  if (answered >= 0) {
    if (settings.out != nullptr)
      *settings.out << answer.str() << std::flush;
    return answered;
  }
  ApplyLongOptions(longOptions, settings);

  // The usage needs no rights and no lock.
  std::vector<const char*> programArguments;
  for (const auto& argument : longOptions.programArguments)
    programArguments.push_back(argument.c_str());
  programArguments.push_back(nullptr);
  control::ResetOptions();
  control::ParseOptions(static_cast<int>(programArguments.size() - 1), programArguments.data());
  const bool usageOnly = control::UsageOnly() && !longOptions.list && longOptions.savePath.empty();
  InstanceLock lock(checks.lockPath);
  if (!usageOnly && !MayRun(lock, settings, checks))
    return kExitFailed;

  colouredOutput = settings.ansi && settings.out != nullptr;
  startSettingsSaved = ::tcgetattr(STDIN_FILENO, &startSettings) == 0;
  LinuxPlatform platform(std::move(settings));
  running = &platform;
  // After the terminal went raw, whose own handlers these replace; undone however the run
  // ends, a failure thrown through here included, before the platform is gone.
  signal_hold::Install(HandBackTerminal, STDERR_FILENO);
  struct Uninstall {
    ~Uninstall() {
      signal_hold::Uninstall();
      running = nullptr;
    }
  } const uninstall;
  return RunEntry(platform, longOptions);
}

}  // namespace linuxpc
