/*
 * Answers from the terminal's name, its window size and an environment value how the output may be
 * shown.
 */
#include "commands/vbflash/terminal_kind.h"

#include <sys/ioctl.h>

#include <cctype>

namespace linuxpc {

bool IsLinuxConsole(const std::string& ttyName) {
  if (ttyName == "/dev/console")
    return true;
  for (const std::string prefix : {"/dev/tty", "/dev/vc/"}) {
    // A name must go on after the prefix: digits starts true, so plain /dev/tty would otherwise
    // pass as a console.
    if (ttyName.size() <= prefix.size() || ttyName.compare(0, prefix.size(), prefix) != 0)
      continue;
    bool digits = true;
    for (std::size_t i = prefix.size(); i < ttyName.size(); ++i)
      digits = digits && std::isdigit(static_cast<unsigned char>(ttyName[i])) != 0;
    // /dev/tty0 is the console in use, /dev/ttyS0 a serial line.
    if (digits)
      return true;
  }
  return false;
}

int TerminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0)
    return size.ws_col;
  return 0;
}

bool NoColourAsked(const char* value) {
  return value != nullptr && value[0] != '\0';
}

}  // namespace linuxpc
