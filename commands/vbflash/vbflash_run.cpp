#include "commands/vbflash/vbflash_run.h"

#include <signal.h>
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
#include "commands/vbflash/guarded_run.h"
#include "commands/vbflash/hardware_log.h"
#include "commands/vbflash/history.h"
#include "commands/vbflash/json_output.h"
#include "commands/vbflash/progress_line.h"
#include "commands/vbflash/rom_info.h"
#include "commands/vbflash/script_guards.h"
#include "control/font_file.h"
#include "control/options.h"
#include "control/program_main.h"
#include "control/run_sequence.h"
#include "hw/card_discovery.h"
#include "image/backup_and_verify.h"
#include "image/backup_name.h"
#include "image/embedded_image.h"
#include "image/image_layout.h"
#include "image/version_info.h"
#include "platform/host/dos_names.h"
#include "platform/host/host_file_system.h"
#include "platform/host/printable.h"
#include "platform/linux/console_keys.h"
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

// The program's arguments of the run, for the lines that name a -f= it could not take.
const std::vector<std::string>* programArgumentsOfRun = nullptr;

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
  if (startSettingsSaved) {
    // Also from the background, where a change of the terminal would stop the process.
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &before);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &startSettings);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
  }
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
      SayError(settings.errorFd, LockTakenMessage(lock));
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

// A message of the entry on standard error, and under --json the document's "error" too.
int Fail(LinuxPlatform& platform, host::Json* document, const std::string& text) {
  platform.SayLine("vbflash: " + text);
  if (document != nullptr)
    (*document)["error"] = text;
  return kExitFailed;
}

int ListCards(LinuxPlatform& platform, host::Json* document) {
  const auto cards = ChosenSurveyedCards();
  if (document != nullptr)
    (*document)["cards"] = host::Json::array();
  if (cards.empty())
    return Fail(platform, document, "no supported adapter found");
  for (const auto& card : cards) {
    const std::string driver = platform.DriverOf(card.address);
    if (document != nullptr) {
      const EepromRead read = driver.empty() ? ReadEepromOnce(card, true) : EepromRead{};
      (*document)["cards"].push_back(CardJson(card, driver, driver.empty() ? &read : nullptr));
      continue;
    }
    const std::string line = host::Printable(ListLine(card, driver)) + "\n";
    platform.WriteStandardOutput(line.c_str());
  }
  return kExitSuccess;
}

int ShowHistory(LinuxPlatform& platform, const LongOptions& options, host::Json* document) {
  const std::filesystem::path folder =
      ArchiveFolderOf(options, platform.currentFolder(), platform.stateFolder()).parent_path();
  HistoryRead read = ReadHistory(folder);
  if (!options.cards.empty()) {
    std::vector<host::Json> chosen;
    for (const host::Json& record : read.records) {
      for (const auto& card : options.cards) {
        if (RecordText(record, "card") == CardAddressText(card))
          chosen.push_back(record);
      }
    }
    read.records = std::move(chosen);
  }
  if (document != nullptr) {
    (*document)["records"] = read.records;
    (*document)["unreadableLines"] = read.unreadableLines;
  }
  if (!read.failure.empty())
    return Fail(platform, document, read.failure);
  if (read.unreadableLines > 0) {
    platform.SayLine("vbflash: " + (folder / kHistoryFileName).string() + ": " +
                     std::to_string(read.unreadableLines) + " line(s) hold no record, passed over");
  }
  if (document == nullptr) {
    const std::string text = read.records.empty() ? "vbflash: no programming run in " +
                                                        (folder / kHistoryFileName).string() + "\n"
                                                  : HistoryTable(read.records);
    platform.WriteStandardOutput(text.c_str());
  }
  return kExitSuccess;
}

// The information job's document: the new image and each card as the run left it.
void InformationDocument(LinuxPlatform& platform, host::Json& document) {
  const image::VersionInfo& newImage = image::newImageInfo;
  document["newImage"] = nullptr;
  if (newImage.revisionLength > 0) {
    document["newImage"] = {
        {"file", control::options.imageFromFile ? host::Json(control::newImagePath) : host::Json()},
        {"name", std::string(newImage.nameText, newImage.nameLength)},
        {"revision", std::string(newImage.revisionText, newImage.revisionLength)}};
  }
  document["cards"] = host::Json::array();
  for (const auto& card : ChosenSurveyedCards()) {
    const std::string driver = platform.DriverOf(card.address);
    const EepromRead read = driver.empty() ? ReadEepromOnce(card, true) : EepromRead{};
    host::Json json = CardJson(card, driver, driver.empty() ? &read : nullptr);
    const control::CardOutcome& outcome = control::cardOutcomes[card.index];
    json["status"] = outcome.treated ? host::Json(outcome.status) : host::Json();
    json["statusWord"] =
        outcome.treated ? host::Json(StatusWordText(outcome.status)) : host::Json();
    json["meaning"] = outcome.treated ? host::Json(StatusMeaning(outcome.status)) : host::Json();
    document["cards"].push_back(json);
  }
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
  // Nor is it one of vbflash's own: the history, or a file of the archive.
  const std::filesystem::path archive = ArchiveFolderOf(options, folder, platform.stateFolder());
  guarded.push_back(archive.parent_path() / kHistoryFileName);
  const auto archiveIdentity = host::IdentityOf(archive);
  if (archiveIdentity && host::IdentityOf(path.parent_path()) == archiveIdentity)
    return "the event log " + path.string() + " would lie in the archive: choose another file";
  return log.Open(path, guarded, options.force);
}

// The lines that name the files the program could not use, and why: said right under the
// program's error line for status (or, with status 0, after the run for what is left).
void SayFileErrors(LinuxPlatform& platform, FileErrors& fileErrors, ui::StatusCode status) {
  // A name the program could not take whole: no file was opened, and the line says why.
  if (control::options.imageFromFile && control::options.imagePathTooLong &&
      programArgumentsOfRun != nullptr) {
    for (const auto& argument : *programArgumentsOfRun) {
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
  const ui::StatusCode code = (status != 0 ? status : control::everyStatus) & kMessageCode;
  const bool backupNeeded = code == (ui::kCannotOpenBackup & kMessageCode);
  for (const auto& line : fileErrors.TakeLines(backupNeeded))
    platform.SayLine("vbflash: " + line);
}

// What the Linux user needs to know right under an error line of the program.
void ExplainErrorLine(LinuxPlatform& platform, FileErrors& fileErrors, ui::StatusCode status) {
  SayFileErrors(platform, fileErrors, status);
  // The program never writes its backup over the image it programs: the recovery is a copy.
  if (status == ui::kCannotCreateBackup && image::NewImageIsBackupFile()) {
    platform.SayLine(std::string("vbflash: ") + control::newImagePath +
                     ": is the run's backup file, which is never programmed itself: copy it to " +
                     "another name and program the copy, with -o (a half-written card fails the " +
                     "check that the image suits it): cp VBXXXXXX OLD.ROM; vbflash -o -f=OLD.ROM");
  }
}

// Under --yes no key is waited for: a line that asks for one would ask for nothing.
std::string WithoutKeyWaits(const std::string& text) {
  static constexpr const char* kKeyWaits[] = {
      "\nHit any key to Upload the new BIOS ... ",
      "\nHit any key to exit ...\n ",
      "\nHit any key to continue ... ",
  };
  for (const char* wait : kKeyWaits) {
    if (text == wait)
      return {};
  }
  return text;
}

// The supported adapters the run would treat that a kernel driver holds: the run ends before
// it touches any, with the driver and the command that releases it as its error.
std::string HeldAdapterError(const LinuxPlatform& platform) {
  for (const auto& held : platform.HeldAdapters()) {
    if (!Chosen(held))
      continue;
    return CardAddressText(held) + ": held by the kernel driver " + platform.DriverOf(held) +
           ", so vbflash leaves it alone (nothing is touched); release it first with: " +
           platform.UnbindCommand(held);
  }
  return {};
}

// The new image's bytes as the program uploads them: the -f= file, or the image built in;
// empty when there is none to read.
std::vector<std::uint8_t> NewImageBytes(const LinuxPlatform& platform) {
  constexpr std::uint64_t kLargestImageFile = std::uint64_t{16} << 20;  // 16 MiB
  std::vector<std::uint8_t> bytes;
  if (!control::options.imageFromFile) {
    if (BuiltInImage())
      bytes.assign(std::begin(image::EmbeddedImage.bytes), std::end(image::EmbeddedImage.bytes));
    return bytes;
  }
  const auto path = host::HostPathOf(platform.currentFolder(), control::newImagePath);
  if (!host::ReadRegularFile(path, kLargestImageFile, true, bytes).empty())
    bytes.clear();
  return bytes;
}

std::string NewImageName() {
  return control::options.imageFromFile ? std::string(control::newImagePath)
                                        : std::string("the image built in");
}

// The card whose EEPROM window was mapped last: the one the program works on. Under -i it
// names the card's EEPROM part as it answers its identifier.
class CardAtWork final : public HardwareWatch {
 public:
  CardAtWork(LinuxPlatform& platform, bool nameParts)
      : platform_(platform), nameParts_(nameParts) {}
  void EepromWindowMapped(const std::string& card) override { card_ = card; }
  void EepromIdentified(const std::string& card, std::uint16_t id) override {
    if (nameParts_)
      platform_.SayLine("vbflash: " + card + ": EEPROM " + EepromDescription(id));
  }
  const std::string& card() const { return card_; }

 private:
  LinuxPlatform& platform_;
  bool nameParts_;
  std::string card_;
};

// Under --yes, before the program: the cards that hold the image already are left alone, and
// an image older than a card's BIOS is refused. Returns the exit status when the run ends here,
// or -1; chosenCards becomes the cards left for the program.
int GuardUnderYes(LinuxPlatform& platform, const LongOptions& options, host::Json* document) {
  const auto image = NewImageBytes(platform);
  if (image.size() < image::kImageSize)
    return -1;  // the program refuses it itself, and says why
  std::vector<ScriptedCard> cards;
  for (const auto& card : ChosenSurveyedCards())
    cards.push_back({card, ReadCardEeprom(card)});
  // A restore goes back to an older BIOS on purpose.
  const GuardOutcome guard = GuardScriptedUpload(cards, image, NewImageName(), options.force,
                                                 options.allowOlder || options.restore);
  if (!guard.refused.empty())
    return Fail(platform, document, guard.refused);
  for (const auto& line : guard.leftAlone)
    platform.WriteStandardOutput((line + "\n").c_str());
  if (guard.leftAlone.empty())
    return -1;
  if (guard.toProgram.empty())
    return kExitSuccess;
  chosenCards = guard.toProgram;
  return -1;
}

// Under the comparison job's "Data compare failure.": how much of the card differs.
void SayDifference(LinuxPlatform& platform, const std::string& cardText) {
  PciFunctionAddress address{};
  if (!ParseCardAddress(cardText, address))
    return;
  const int index = CardIndexOf(address);
  if (index < 0)
    return;
  // The card is closed again before the program goes on; the next card is opened anew.
  const auto eeprom = ReadCardEeprom({index, address});
  const std::string line = DifferenceLine(eeprom, NewImageBytes(platform), NewImageName());
  if (!eeprom.empty() && !line.empty())
    platform.SayLine("vbflash: " + cardText + ": " + line);
}

// What the Linux entry settles before the program runs, once the program's options are read:
// the exit status when the run ends here, or -1.
int BeforeTheProgram(LinuxPlatform& platform, const LongOptions& options, host::Json* document) {
  // Programming and comparison need an image; the program itself would only decline.
  if (!control::UsageOnly() && !control::options.infoOnly && !control::options.imageFromFile &&
      !BuiltInImage()) {
    return Fail(platform, document, "no BIOS image given: use -f=FILE");
  }
  // The information job on a file, with no card to read: what the file is.
  if (control::options.infoOnly && control::options.imageFromFile && !control::UsageOnly() &&
      !control::options.imagePathTooLong && ChosenSurveyedCards().empty()) {
    const std::string name = control::newImagePath;
    const RomFileInfo info =
        DescribeRomFile(name, host::HostPathOf(platform.currentFolder(), name.c_str()));
    if (!info.readable)
      return Fail(platform, document, info.text.substr(0, info.text.size() - 1));
    platform.SayLine("vbflash: no supported adapter found; what " + name + " is:");
    platform.WriteStandardOutput(info.text.c_str());
    return info.programmable ? kExitSuccess : kExitFailed;
  }
  if (control::UsageOnly())
    return -1;
  const std::string held = HeldAdapterError(platform);
  if (!held.empty())
    return Fail(platform, document, held);
  if (options.yes && !control::options.infoOnly && !control::options.compareOnly)
    return GuardUnderYes(platform, options, document);
  return -1;
}

// The program's files as FileErrors watches them; the disk reset before a reboot tells that the
// card loop is over while the machine still runs.
class ProgramFiles final : public FileErrors {
 public:
  ProgramFiles(std::filesystem::path currentFolder, GuardedRun* guarded)
      : FileErrors(std::move(currentFolder)), guarded_(guarded) {}
  void Flushed() override {
    if (guarded_ != nullptr)
      guarded_->Finish();
  }

 private:
  GuardedRun* guarded_;
};

std::vector<const char*> ArgumentPointers(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& argument : arguments)
    argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return argv;
}

void ParseProgramOptions(const std::vector<const char*>& argv) {
  control::ResetOptions();
  control::ParseOptions(static_cast<int>(argv.size() - 1), argv.data());
}

int RunChosenCards(LinuxPlatform& platform, const LongOptions& options, HardwareLog* log,
                   host::Json* document) {
  std::vector<std::string> arguments = options.programArguments;
  std::vector<const char*> argv = ArgumentPointers(arguments);
  ParseProgramOptions(argv);
  const auto settledHere = [log](int status) {
    if (log != nullptr)
      log->Exit(0, 0, status);
    return status;
  };
  const bool usage = control::UsageOnly() && !options.restore;
  if (document != nullptr && (usage || control::options.compareOnly)) {
    return settledHere(Fail(platform, document,
                            "--json: goes with --list, -i, --history and a programming run only"));
  }
  std::unique_ptr<GuardedRun> guarded;
  if (!usage && !control::options.infoOnly && !control::options.compareOnly) {
    guarded = std::make_unique<GuardedRun>(
        platform, options,
        control::options.imageFromFile ? std::string(control::newImagePath) : std::string());
  }
  // The way back's image, chosen first: the entry then settles the run as for any image given.
  if (options.restore) {
    std::string stopped = HeldAdapterError(platform);
    if (stopped.empty())
      stopped = guarded->ChooseRestore(ChosenSurveyedCards(), arguments);
    if (!stopped.empty())
      return settledHere(Fail(platform, document, stopped));
    chosenCards = {*guarded->restoredCard()};
    argv = ArgumentPointers(arguments);
    ParseProgramOptions(argv);
  }
  const int settled = BeforeTheProgram(platform, options, document);
  if (settled >= 0)
    return settledHere(settled);
  // Nothing is written to a card before each card the program will treat is kept.
  if (guarded != nullptr) {
    const std::string stopped = guarded->Keep(ChosenSurveyedCards());
    if (!stopped.empty())
      return settledHere(Fail(platform, document, stopped));
  }
  const int argc = static_cast<int>(argv.size() - 1);
  control::InstallCardFilter(chosenCards.empty() ? nullptr : ChosenByPciAddress);
  platform.FilterStandardOutput(
      [](const std::string& text) { return LinuxUsage(text, BuiltInImage()); });
  if (options.yes)
    platform.FilterConsoleText(WithoutKeyWaits);
  // The program's files that could not be opened or written, said under the error line.
  ProgramFiles fileErrors(platform.currentFolder(), guarded.get());
  fileErrors.SetLog(log);
  platform.WatchFiles(&fileErrors);
  programArgumentsOfRun = &options.programArguments;
  CardAtWork atWork(platform, control::options.infoOnly);
  const LinuxPlatform::Watching watchingCards(platform, atWork);
  platform.OnErrorLine([&platform, &fileErrors, &atWork](std::uint32_t status) {
    ExplainErrorLine(platform, fileErrors, status);
    if (status == ui::kImagesDiffer)
      SayDifference(platform, atWork.card());
  });
  int programStatus = 0;
  const int status = RunProgram(platform, argc, argv.data(), &programStatus);
  platform.OnErrorLine(nullptr);
  platform.FilterConsoleText(nullptr);
  platform.WatchFiles(nullptr);
  control::InstallCardFilter(nullptr);
  platform.EndConsoleLine(true);
  platform::Install(&platform);  // RunProgram leaves none installed
  if (guarded != nullptr)
    guarded->Finish();
  if (log != nullptr)
    log->Exit(programStatus, control::runSummary, status);
  SayFileErrors(platform, fileErrors, 0);
  programArgumentsOfRun = nullptr;
  if (document != nullptr && guarded != nullptr)
    (*document)["cards"] = guarded->records();
  else if (document != nullptr)
    InformationDocument(platform, *document);
  return status;
}

int RunEntryWith(LinuxPlatform& platform, const LongOptions& options, host::Json* document) {
  if (options.history)
    return ShowHistory(platform, options, document);
  const std::string wrongCard = CheckChosenCards(platform, options);
  if (!wrongCard.empty())
    return Fail(platform, document, wrongCard);
  std::unique_ptr<HardwareLog> log;
  if (!options.logPath.empty()) {
    log = std::make_unique<HardwareLog>();
    const std::string refused = OpenLog(*log, platform, options);
    if (!refused.empty())
      return Fail(platform, document, refused);
    platform.AddWatch(log.get());
  }
  platform::Install(&platform);
  chosenCards = options.cards;
  int status = kExitSuccess;
  if (options.list || !options.savePath.empty()) {
    ProgressLine progress = ProgressLineOf(platform);
    const LinuxPlatform::Watching shown(platform, progress);
    status = options.list ? ListCards(platform, document) : SaveCard(platform, options);
  } else {
    status = RunChosenCards(platform, options, log.get(), document);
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
  if (!options.infoPath.empty()) {
    const RomFileInfo info = DescribeRomFile(options.infoPath, options.infoPath);
    if (!info.readable) {
      SayError(errorFd, "vbflash: " + info.text.substr(0, info.text.size() - 1));
      return kExitFailed;
    }
    out << info.text;
    out.flush();
    return info.programmable ? kExitSuccess : kExitFailed;
  }
  return -1;
}

void ApplyLongOptions(const LongOptions& options, LinuxSettings& settings) {
  if (options.plain)
    settings.ansi = false;
  if (options.yes)
    settings.terminalKeys = false;  // every key wait ends at once, the upload's as well
}

std::ostream* RouteJsonOutput(const LongOptions& options, LinuxSettings& settings,
                              std::ostream& console) {
  if (!options.json)
    return nullptr;
  std::ostream* document = settings.out;
  settings.out = &console;
  settings.ansi = false;
  settings.fullScreen = false;
  return document;
}

int RunEntry(LinuxPlatform& platform, const LongOptions& options, std::ostream* document) {
  host::Json json = host::Json::object();
  host::Json* shown = document != nullptr ? &json : nullptr;
  const int status = RunEntryWith(platform, options, shown);
  if (document != nullptr) {
    json["exitStatus"] = status;
    WriteDocument(*document, json);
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
  // A job started in the background has no terminal to read: its input has ended, and it never
  // stops on the terminal while it holds the card and the lock.
  if (InBackground(STDIN_FILENO))
    settings.terminalKeys = false;

  // The usage needs no rights and no lock.
  std::vector<const char*> programArguments;
  for (const auto& argument : longOptions.programArguments)
    programArguments.push_back(argument.c_str());
  programArguments.push_back(nullptr);
  control::ResetOptions();
  control::ParseOptions(static_cast<int>(programArguments.size() - 1), programArguments.data());
  // The history only reads vbflash's own files.
  const bool usageOnly = (control::UsageOnly() && !longOptions.list &&
                          longOptions.savePath.empty() && !longOptions.restore) ||
                         longOptions.history;
  InstanceLock lock(checks.lockPath);
  if (!usageOnly && !MayRun(lock, settings, checks)) {
    if (longOptions.json && settings.out != nullptr) {
      WriteDocument(*settings.out, {{"error", "vbflash did not start: see standard error"},
                                    {"exitStatus", kExitFailed}});
    }
    return kExitFailed;
  }
  DescriptorOutput errorOutput(settings.errorFd);
  std::ostream* document = RouteJsonOutput(longOptions, settings, errorOutput);

  colouredOutput = settings.ansi && settings.out != nullptr;
  // Only a run that reads the terminal changes its settings, and gives them back.
  startSettingsSaved = settings.terminalKeys && ::tcgetattr(STDIN_FILENO, &startSettings) == 0;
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
  return RunEntry(platform, longOptions, document);
}

}  // namespace linuxpc
