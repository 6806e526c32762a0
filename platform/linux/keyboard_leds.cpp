#include "platform/linux/keyboard_leds.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace linuxpc {
namespace {

// Any value above the three LED bits gives the LEDs back to the keyboard's own state.
constexpr unsigned long kLedsFollowKeyboard = 0xFF;

// The stand-in indicator, drawn and wiped in place on one line.
constexpr char kIndicatorOn[] = "\r[Scroll Lock *]";
constexpr char kIndicatorOff[] = "\r                \r";

void WriteAll(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, text, length);
    if (written <= 0)
      return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

}  // namespace

KeyboardLeds::KeyboardLeds(const std::string& console, int indicatorFd)
    : indicatorFd_(indicatorFd), indicatorIsTerminal_(::isatty(indicatorFd) == 1) {
  if (console.empty())
    return;
  const int fd = ::open(console.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return;
  char leds = 0;
  if (::ioctl(fd, KDGETLED, &leds) != 0) {  // not a console after all
    ::close(fd);
    return;
  }
  consoleFd_ = fd;
  otherLeds_ = static_cast<unsigned char>(leds & (LED_NUM | LED_CAP));
}

KeyboardLeds::~KeyboardLeds() {
  Release();
  if (consoleFd_ >= 0)
    ::close(consoleFd_);
}

void KeyboardLeds::SetScrollLock(bool on) {
  if (on == lit_)
    return;
  lit_ = on;
  if (consoleFd_ >= 0) {
    ::ioctl(consoleFd_, KDSETLED, static_cast<unsigned long>(otherLeds_ | (on ? LED_SCR : 0)));
    return;
  }
  if (!indicatorIsTerminal_)
    return;
  if (on)
    WriteAll(indicatorFd_, kIndicatorOn, sizeof kIndicatorOn - 1);
  else
    WriteAll(indicatorFd_, kIndicatorOff, sizeof kIndicatorOff - 1);
}

void KeyboardLeds::Release() {
  if (consoleFd_ >= 0)
    ::ioctl(consoleFd_, KDSETLED, kLedsFollowKeyboard);
  else if (lit_ && indicatorIsTerminal_)
    WriteAll(indicatorFd_, kIndicatorOff, sizeof kIndicatorOff - 1);
  lit_ = false;
}

}  // namespace linuxpc
