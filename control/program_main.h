#pragma once

namespace control {

// One whole run of the program. It first sets every global record to its start value, so a
// host can run it many times in one process. Returns the exit status.
int ProgramMain(int argc, const char* const* argv);

}  // namespace control
