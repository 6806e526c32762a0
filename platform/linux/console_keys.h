// Keys from the controlling terminal (standard input): raw and unechoed, Enter as 13, each byte
// of a multi-byte key (an arrow key's escape sequence) a character of its own. At the end of
// input a key is always available and reads as kEndOfInput, so that no key wait spins for ever.
#pragma once

#include "platform/host/terminal.h"

namespace linuxpc {

class ConsoleKeys {
 public:
  ConsoleKeys() = default;

  bool KeyAvailable();
  int ReadKey();

  // A program waiting for a key polls without end; after this many empty polls in a row each
  // further poll waits a little, so that the wait does not take a whole processor.
  static constexpr int kPollsBeforeWaiting = 3;
  static constexpr int kPollWaitMs = 1;

 private:
  host::TerminalInput input_;
  int pending_ = host::TerminalInput::kNothing;
  int emptyPolls_ = 0;
};

}  // namespace linuxpc
