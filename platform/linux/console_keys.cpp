#include "platform/linux/console_keys.h"

#include "platform/platform.h"

namespace linuxpc {

bool ConsoleKeys::KeyAvailable() {
  if (pending_ == host::TerminalInput::kNothing) {
    pending_ = input_.NextByte(emptyPolls_ >= kPollsBeforeWaiting ? kPollWaitMs : 0);
  }
  if (pending_ == host::TerminalInput::kNothing) {
    ++emptyPolls_;
    return false;
  }
  emptyPolls_ = 0;
  return true;
}

int ConsoleKeys::ReadKey() {
  emptyPolls_ = 0;
  if (pending_ == host::TerminalInput::kNothing)
    pending_ = input_.NextByte(-1);
  // A wait cut short by a signal is no key: wait again.
  while (pending_ == host::TerminalInput::kNothing)
    pending_ = input_.NextByte(-1);
  if (pending_ == host::TerminalInput::kEnded)
    return platform::kEndOfInput;  // and stays ended
  const int key = pending_;
  pending_ = host::TerminalInput::kNothing;
  return key;
}

}  // namespace linuxpc
