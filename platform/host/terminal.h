// The host's standard input as a key source: raw and unechoed while it is a terminal, byte by
// byte otherwise. The terminal's settings come back when the object goes, and also when the
// process is stopped by a signal or ends without unwinding.
#pragma once

namespace host {

class TerminalInput {
 public:
  TerminalInput();
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  bool isTerminal() const { return terminal_; }

  static constexpr int kNothing = -2;  // no byte within the time given
  static constexpr int kEnded = -1;    // end of file, or the input failed
  // The next byte, waiting at most timeoutMs (negative: for ever).
  int NextByte(int timeoutMs);

  static constexpr int kFatalSignalCount = 4;  // SIGINT, SIGTERM, SIGHUP, SIGQUIT

 private:
  bool terminal_ = false;
  bool raw_ = false;
  bool caught_[kFatalSignalCount] = {};  // which of them restore the terminal before dying
};

}  // namespace host
