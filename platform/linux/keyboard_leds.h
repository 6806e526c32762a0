// The Scroll Lock LED. On the Linux console it is the keyboard's own LED (KDSETLED on
// /dev/tty0); where no console can be reached (a terminal over the network, a terminal
// emulator) a short indicator on standard error stands in for it.
#pragma once

#include <string>

namespace linuxpc {

class KeyboardLeds {
 public:
  // console is /dev/tty0 on a real machine; empty: no console, the indicator only.
  // indicatorFd is where the stand-in is written (standard error).
  KeyboardLeds(const std::string& console, int indicatorFd);
  ~KeyboardLeds();  // hands the LEDs back to the keyboard
  KeyboardLeds(const KeyboardLeds&) = delete;
  KeyboardLeds& operator=(const KeyboardLeds&) = delete;

  bool onConsole() const { return consoleFd_ >= 0; }
  void SetScrollLock(bool on);
  // Gives the LEDs back to the keyboard; safe to call from a signal handler.
  void Release();

 private:
  int consoleFd_ = -1;
  int indicatorFd_;
  bool indicatorIsTerminal_ = false;
  bool lit_ = false;
  unsigned char otherLeds_ = 0;
};

}  // namespace linuxpc
