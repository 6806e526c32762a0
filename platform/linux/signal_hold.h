// Keeps SIGINT, SIGTERM, SIGHUP and SIGQUIT from cutting a card's EEPROM work in half.
// Outside a held stretch such a signal ends the program at once (after the cleanup). Inside
// one the first signal is noted and said once on standard error; when the stretch ends, the
// cleanup runs and the program ends with 128 + that signal.
#pragma once

namespace linuxpc {

namespace signal_hold {

// The cleanup hands the terminal and the LEDs back; it runs in a signal handler or just before
// the exit, so it may only use async-signal-safe calls.
using Cleanup = void (*)();

// Installs the handlers. messageFd receives the one line said when a held signal arrives.
void Install(Cleanup cleanup, int messageFd);
// Puts the default handlers back.
void Uninstall();

// A stretch is held while any of its reasons is on; the reasons are independent of each other.
enum Reason { kEepromWriting = 1, kCardQuiesced = 2 };
void Hold(Reason reason);
// Ends the program with 128 + the signal when this ends the held stretch and a signal came.
void Release(Reason reason);

bool Held();
// The signal that arrived during the stretch held now, or 0.
int Pending();

// Tests replace the exit so that the process goes on; status is 128 + the signal.
using ExitFunction = void (*)(int status);
void SetExitForTest(ExitFunction exit);

}  // namespace signal_hold

}  // namespace linuxpc
