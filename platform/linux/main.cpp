// vbflash: the program on a real PC under Linux, run as root.
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "control/options.h"
#include "control/program_main.h"
#include "control/run_sequence.h"
#include "hw/card_discovery.h"
#include "platform/linux/exit_status.h"
#include "platform/linux/instance_lock.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/privileges.h"
#include "platform/linux/signal_hold.h"

namespace {

// For the signal path, which can reach nothing else.
termios startSettings;
bool startSettingsSaved = false;
bool colouredOutput = false;
linuxpc::LinuxPlatform* running = nullptr;

// Async-signal-safe: the terminal as it was, its own colours, the LEDs to the keyboard.
void HandBackTerminal() {
  if (colouredOutput)
    (void)::write(STDOUT_FILENO, "\x1b[0m\n", 5);
  if (startSettingsSaved)
    ::tcsetattr(STDIN_FILENO, TCSANOW, &startSettings);
  if (running != nullptr)
    running->ReleaseLeds();
}

void SayError(const std::string& line) {
  const std::string text = line + "\n";
  (void)::write(STDERR_FILENO, text.data(), text.size());
}

// Argument 0 as the program knows its name: the file name only, as DOS would show it.
std::string ProgramFileName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Root rights, the one-instance lock: what the run needs before it touches anything.
bool MayRun(linuxpc::InstanceLock& lock, const linuxpc::LinuxSettings& settings) {
  const std::string missing = linuxpc::MissingPrivileges(
      linuxpc::ReadPrivilegeFacts(settings.memoryDevice, settings.devicesFolder));
  if (!missing.empty()) {
    SayError(missing);
    return false;
  }
  if (lock.Take() == linuxpc::InstanceLock::Outcome::kTakenByAnother) {
    SayError("vbflash: another vbflash is running (it holds " + lock.path() +
             "); this one ends without touching anything");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string programFile = ProgramFileName(argc > 0 ? argv[0] : "vbflash");
  std::vector<const char*> arguments{programFile.c_str()};
  for (int i = 1; i < argc; ++i)
    arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  const int count = static_cast<int>(arguments.size() - 1);

  linuxpc::LinuxSettings settings;
  settings.watchedCard = hw::IsSupportedCard;
  settings.out = &std::cout;
  settings.ansi = colouredOutput = ::isatty(STDOUT_FILENO) == 1;

  // The usage needs no rights and no lock.
  control::ResetOptions();
  control::ParseOptions(count, arguments.data());
  linuxpc::InstanceLock lock(linuxpc::kInstanceLockPath);
  if (!control::UsageOnly() && !MayRun(lock, settings))
    return linuxpc::kExitFailed;

  startSettingsSaved = ::tcgetattr(STDIN_FILENO, &startSettings) == 0;
  linuxpc::LinuxPlatform platform(settings);
  running = &platform;
  linuxpc::signal_hold::Install(HandBackTerminal, STDERR_FILENO);

  platform::Install(&platform);
  const int status = control::ProgramMain(count, arguments.data());
  platform::Install(nullptr);

  linuxpc::signal_hold::Uninstall();
  running = nullptr;
  return linuxpc::ShellExitStatus(status, control::everyStatus);
}
