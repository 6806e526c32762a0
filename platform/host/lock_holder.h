// Who holds a lock that this process could not take, for a message that lets the user act:
// the kernel lists every lock of a file with the holder's process in /proc/locks.
#pragma once

#include <string>

namespace host {

// "process PID of user NAME" (the uid when it has no name) for the process that holds a lock
// on the file open as descriptor; empty when the kernel does not tell.
std::string LockHolderOf(int descriptor);
// The process id of that holder, 0 when the kernel does not tell.
int LockHolderPid(int descriptor);
// Whether the process is stopped (by Ctrl-Z, or by reading its terminal from the background).
bool ProcessStopped(int pid);

}  // namespace host
