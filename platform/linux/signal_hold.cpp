#include "platform/linux/signal_hold.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace linuxpc::signal_hold {
namespace {

constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct Said {
  int signal;
  const char* text;
};
// Composed in advance: a signal handler cannot format.
constexpr Said kMessages[] = {
    {SIGINT,
     "\nvbflash: interrupt received: the EEPROM work on this card is finished first, "
     "then the program ends.\n"},
    {SIGTERM,
     "\nvbflash: termination request received: the EEPROM work on this card is "
     "finished first, then the program ends.\n"},
    {SIGHUP,
     "\nvbflash: hang-up received: the EEPROM work on this card is finished first, "
     "then the program ends.\n"},
    {SIGQUIT,
     "\nvbflash: quit request received: the EEPROM work on this card is finished "
     "first, then the program ends.\n"},
};

Cleanup cleanupFunction = nullptr;
int messageFd = STDERR_FILENO;
volatile std::sig_atomic_t reasons = 0;
volatile std::sig_atomic_t pending = 0;
ExitFunction exitFunction = nullptr;

void Say(int signal) {
  for (const auto& said : kMessages) {
    if (said.signal == signal) {
      (void)::write(messageFd, said.text, std::strlen(said.text));
      return;
    }
  }
}

void OnSignal(int signal) {
  if (reasons != 0) {
    if (pending == 0) {
      pending = signal;
      Say(signal);
    }
    return;
  }
  if (cleanupFunction != nullptr)
    cleanupFunction();
  // Ends the way the signal would have ended it, so that the shell sees 128 + the signal.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void Install(Cleanup cleanup, int fd) {
  cleanupFunction = cleanup;
  messageFd = fd;
  reasons = 0;
  pending = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kHeldSignals)
    sigaddset(&action.sa_mask, signal);  // one handler at a time
  for (int signal : kHeldSignals)
    ::sigaction(signal, &action, nullptr);
}

void Uninstall() {
  for (int signal : kHeldSignals)
    std::signal(signal, SIG_DFL);
  cleanupFunction = nullptr;
}

void Hold(Reason reason) {
  reasons = reasons | reason;
}

void Release(Reason reason) {
  if ((reasons & reason) == 0)
    return;
  reasons = reasons & ~reason;
  if (reasons != 0 || pending == 0)
    return;
  const int status = 128 + pending;
  pending = 0;
  if (cleanupFunction != nullptr)
    cleanupFunction();
  if (exitFunction != nullptr) {
    exitFunction(status);
    return;
  }
  std::exit(status);
}

bool Held() {
  return reasons != 0;
}

int Pending() {
  return pending;
}

void SetExitForTest(ExitFunction exit) {
  exitFunction = exit;
}

}  // namespace linuxpc::signal_hold
