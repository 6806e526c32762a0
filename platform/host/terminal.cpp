#include "platform/host/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace host {
namespace {

// The settings in force before raw mode, for the signal and exit handlers, which can reach
// nothing else.
termios savedSettings;
volatile std::sig_atomic_t settingsSaved = 0;

// Async-signal-safe. With SIGTTOU blocked the settings come back even when the process has
// gone to the background meanwhile, instead of stopping it there.
void RestoreSettings() {
  if (settingsSaved != 0) {
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &before);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    settingsSaved = 0;
  }
}

void RestoreAndDie(int signal) {
  RestoreSettings();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

constexpr int kFatalSignals[TerminalInput::kFatalSignalCount] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Signals that would kill the process get a handler that restores the terminal first; a signal
// that the program already catches (to stop in order) is left to it.
void CatchFatalSignals(bool (&caught)[TerminalInput::kFatalSignalCount]) {
  for (int i = 0; i < TerminalInput::kFatalSignalCount; ++i) {
    struct sigaction current {};
    caught[i] =
        ::sigaction(kFatalSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
    if (caught[i])
      std::signal(kFatalSignals[i], RestoreAndDie);
  }
}

}  // namespace

TerminalInput::TerminalInput() : terminal_(::isatty(STDIN_FILENO) == 1) {
  if (!terminal_ || ::tcgetattr(STDIN_FILENO, &savedSettings) != 0)
    return;
  termios raw = savedSettings;
  // No line editing and no echo; Enter arrives as carriage return, as on a PC keyboard. Signals
  // stay on, so Ctrl-C still stops the simulator (and the handler restores the terminal).
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  settingsSaved = 1;
  static const bool exitHandlerInstalled = std::atexit(RestoreSettings) == 0;
  (void)exitHandlerInstalled;
  CatchFatalSignals(caught_);
  raw_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  if (!raw_)
    settingsSaved = 0;
}

TerminalInput::~TerminalInput() {
  if (!raw_)
    return;
  RestoreSettings();
  for (int i = 0; i < kFatalSignalCount; ++i) {
    if (caught_[i])
      std::signal(kFatalSignals[i], SIG_DFL);
  }
}

int TerminalInput::NextByte(int timeoutMs) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  const int ready = ::poll(&input, 1, timeoutMs);
  if (ready == 0 || (ready < 0 && errno == EINTR))
    return kNothing;
  if (ready < 0 || (input.revents & POLLNVAL) != 0)
    return kEnded;
  unsigned char byte = 0;
  const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
  if (got == 1)
    return byte;
  if (got < 0 && (errno == EINTR || errno == EAGAIN))
    return kNothing;
  return kEnded;
}

}  // namespace host
