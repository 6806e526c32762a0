// What kind of terminal the program's text goes to: the Linux console, which the program may
// treat as the PC's full screen, or a terminal emulator, whose screen and scrollback stay the
// user's; and how wide it is.
#pragma once

#include <string>

namespace linuxpc {

// ttyName as ttyname() gives it: /dev/tty1 ... /dev/tty63, /dev/console or /dev/vc/N.
bool IsLinuxConsole(const std::string& ttyName);
// The columns of the terminal on fd, 0 when it is none or does not say.
int TerminalColumns(int fd);
// NO_COLOR asks for no colours when it is set to anything but the empty text.
bool NoColourAsked(const char* value);

}  // namespace linuxpc
