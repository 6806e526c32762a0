#include "platform/host/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "platform/host/printable.h"

namespace host {

void OpenClosedStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
      continue;
    // The lowest free number is the one that is closed, as the lower ones are open by now.
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened >= 0 && opened != descriptor) {
      ::dup2(opened, descriptor);
      ::close(opened);
    }
  }
}

bool StandardOutputWritten(std::ostream& out, const std::string& program) {
  errno = 0;
  out.flush();
  // The stream and the C library's stdout below it each keep a failed write in their state.
  const bool failed = out.fail() || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed)
    return true;
  // The write that failed may lie long before: its reason is known only when it is this one.
  const int why = errno;
  const std::string line = program + ": cannot write standard output: " +
                           (why != 0 ? std::strerror(why) : "text was lost") + "\n";
  (void)::write(STDERR_FILENO, line.data(), line.size());
  return false;
}

int GuardedMain(const std::string& program, int failed, const std::function<int()>& run) {
  OpenClosedStandardDescriptors();
  std::signal(SIGPIPE, SIG_IGN);
  int status = failed;
  try {
    status = run();
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << program << ": " << Printable(error.what()) << std::endl;
    return failed;
  } catch (...) {
    std::cout.flush();
    std::cerr << program << ": stopped by an unexpected failure" << std::endl;
    return failed;
  }
  if (!StandardOutputWritten(std::cout, program) && status == 0)
    status = failed;
  return status;
}

}  // namespace host
