// Keys from the controlling terminal (standard input): raw and unechoed, Enter as 13. A cursor
// or function key, which a terminal sends as an escape sequence, comes as a PC keyboard gives
// it: 0, then the key's scan code. At the end of input a key is always available and reads as
// kEndOfInput, so that no key wait spins for ever.
#pragma once

#include <deque>
#include <string>

#include "platform/host/terminal.h"

namespace linuxpc {

// Whether fd is a terminal whose foreground is another process group than this process's: a
// job put in the background, which stops when it reads or sets up the terminal.
bool InBackground(int fd);

class ConsoleKeys {
 public:
  ConsoleKeys() = default;

  bool KeyAvailable();
  int ReadKey();

  // A program waiting for a key polls without end; after this many empty polls in a row each
  // further poll waits a little, so that the wait does not take a whole processor.
  static constexpr int kPollsBeforeWaiting = 3;
  static constexpr int kPollWaitMs = 1;
  // The rest of an escape sequence follows its escape at once; an escape alone is the Esc key.
  static constexpr int kSequenceWaitMs = 30;

 private:
  // Takes what the terminal has within timeoutMs into keys_; false when nothing came.
  bool Take(int timeoutMs);
  void TakeEscape();

  host::TerminalInput input_;
  std::deque<int> keys_;
  bool ended_ = false;
  int emptyPolls_ = 0;
};

}  // namespace linuxpc
