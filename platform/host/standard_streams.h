// Descriptors 0, 1 and 2 are the standard ones only when they are open: a program started with
// one closed would hand that number to the next file it opens, and then read its answers from,
// or write its text over, whatever that file is (a console, a log, an EEPROM image).
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace host {

// Opens /dev/null on each of 0, 1 and 2 that is closed. Called first thing in main.
void OpenClosedStandardDescriptors();

// Flushes out and tells whether everything written to it reached its file; if not, says so on
// standard error in one line ("PROGRAM: cannot write standard output: REASON"), as a program
// whose output went to a full disk or a closed pipe must not end as if it had been read.
bool StandardOutputWritten(std::ostream& out, const std::string& program);

// A command's whole run as its main gives it: the closed standard descriptors opened first,
// SIGPIPE ignored (a reader that went away is a failed write, not a death in mid-run), any
// exception caught and told in one line with its control bytes escaped (the objects of the run
// are gone by then, the terminal given back with them) and answered with failed, standard
// output checked at the end: when it could not be written, a status of 0 becomes failed.
int GuardedMain(const std::string& program, int failed, const std::function<int()>& run);

}  // namespace host
