#include "platform/linux/vbflash_run.h"

#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/options.h"
#include "control/program_main.h"
#include "control/run_sequence.h"
#include "platform/linux/exit_status.h"
#include "platform/linux/privileges.h"
#include "platform/linux/signal_hold.h"

namespace linuxpc {
namespace {

// For the signal path, which can reach nothing else.
termios startSettings;
bool startSettingsSaved = false;
bool colouredOutput = false;
LinuxPlatform* running = nullptr;

// Async-signal-safe: the terminal as it was, with its own colours, and the LEDs to the keyboard.
void HandBackTerminal() {
  if (colouredOutput)
    (void)::write(STDOUT_FILENO, "\x1b[0m\n", 5);
  if (startSettingsSaved)
    ::tcsetattr(STDIN_FILENO, TCSANOW, &startSettings);
  if (running != nullptr)
    running->ReleaseLeds();
}

void SayError(int fd, const std::string& line) {
  const std::string text = line + "\n";
  (void)::write(fd, text.data(), text.size());
}

// Argument 0 as the program shows it: the file name only, as DOS would give it.
std::string ProgramFileName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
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

}  // namespace

int RunProgram(LinuxPlatform& platform, int argc, const char* const* argv) {
  platform::Install(&platform);
  const int status = control::ProgramMain(argc, argv);
  platform::Install(nullptr);
  return ShellExitStatus(status, control::everyStatus);
}

int RunVbflash(int argc, const char* const* argv, LinuxSettings settings,
               const StartChecks& checks) {
  const std::string programFile = ProgramFileName(argc > 0 ? argv[0] : "vbflash");
  std::vector<const char*> arguments{programFile.c_str()};
  for (int i = 1; i < argc; ++i)
    arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  const int count = static_cast<int>(arguments.size() - 1);

  // The usage needs no rights and no lock.
  control::ResetOptions();
  control::ParseOptions(count, arguments.data());
  InstanceLock lock(checks.lockPath);
  if (!control::UsageOnly() && !MayRun(lock, settings, checks))
    return kExitFailed;

  colouredOutput = settings.ansi && settings.out != nullptr;
  startSettingsSaved = ::tcgetattr(STDIN_FILENO, &startSettings) == 0;
  LinuxPlatform platform(std::move(settings));
  running = &platform;
  // After the terminal went raw, whose own handlers these replace.
  signal_hold::Install(HandBackTerminal, STDERR_FILENO);
  const int status = RunProgram(platform, count, arguments.data());
  signal_hold::Uninstall();
  running = nullptr;
  return status;
}

}  // namespace linuxpc
