#include "platform/host/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace host {
namespace {

struct StopSignal {
  int number;
  const char* name;
};
constexpr StopSignal kStopSignals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
constexpr unsigned kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

volatile std::sig_atomic_t pendingSignal = 0;
struct sigaction formerActions[kStopSignalCount];

// Written by the handler, read by whoever waits in poll.
int waker[2] = {-1, -1};

void NoteSignal(int signal) {
  if (pendingSignal == 0)
    pendingSignal = signal;
  const int savedError = errno;
  if (waker[1] >= 0)
    (void)::write(waker[1], "", 1);
  errno = savedError;
}

}  // namespace

StopSignals::StopSignals() {
  pendingSignal = 0;
  if (::pipe2(waker, O_CLOEXEC | O_NONBLOCK) != 0)
    waker[0] = waker[1] = -1;
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for a key returns at once, so the run can stop without a key press.
  action.sa_flags = 0;
  for (unsigned i = 0; i < kStopSignalCount; ++i)
    ::sigaction(kStopSignals[i].number, &action, &formerActions[i]);
}

StopSignals::~StopSignals() {
  for (unsigned i = 0; i < kStopSignalCount; ++i)
    ::sigaction(kStopSignals[i].number, &formerActions[i], nullptr);
  for (int& end : waker) {
    if (end >= 0)
      ::close(end);
    end = -1;
  }
}

int StopSignalDescriptor() {
  return waker[0];
}

int PendingStopSignal() {
  return pendingSignal;
}

const char* StopSignalName(int signal) {
  for (const StopSignal& known : kStopSignals) {
    if (known.number == signal)
      return known.name;
  }
  return "a signal";
}

}  // namespace host
