#include "platform/host/lock_holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace host {
namespace {

// The user name of uid from /etc/passwd (no name service library: the static build has none).
std::string UserName(unsigned uid) {
  std::ifstream passwd("/etc/passwd");
  for (std::string line; std::getline(passwd, line);) {
    std::istringstream fields(line);
    std::string name, password, id;
    if (std::getline(fields, name, ':') && std::getline(fields, password, ':') &&
        std::getline(fields, id, ':') && id == std::to_string(uid)) {
      return name;
    }
  }
  return std::to_string(uid);
}

// The real uid of a process, from its status file; empty when it has gone.
std::string OwnerOf(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) == 0) {
      std::istringstream fields(line.substr(4));
      unsigned uid = 0;
      if (fields >> uid)
        return UserName(uid);
    }
  }
  return {};
}

}  // namespace

namespace {

// The process that holds a lock on the file open as descriptor, as /proc/locks names it;
// empty when the kernel does not tell.
std::string HolderPid(int descriptor) {
  struct stat file {};
  if (::fstat(descriptor, &file) != 0)
    return {};
  // A line reads "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiting lock has "->".
  std::ostringstream where;
  where << std::hex << major(file.st_dev) << ':' << minor(file.st_dev) << std::dec << ':'
        << file.st_ino;
  const std::string wanted = where.str();
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos)
      continue;
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, place;
    if (!(fields >> number >> kind >> advisory >> mode >> pid >> place))
      continue;
    // The device is printed with two hexadecimal digits each; compare without leading zeros.
    std::istringstream parts(place);
    unsigned devMajor = 0, devMinor = 0;
    char colon = 0;
    unsigned long long inode = 0;
    if (!(parts >> std::hex >> devMajor >> colon >> devMinor >> colon >> std::dec >> inode))
      continue;
    std::ostringstream normal;
    normal << std::hex << devMajor << ':' << devMinor << std::dec << ':' << inode;
    if (normal.str() == wanted)
      return pid;
  }
  return {};
}

}  // namespace

std::string LockHolderOf(int descriptor) {
  const std::string pid = HolderPid(descriptor);
  if (pid.empty())
    return {};
  const std::string owner = OwnerOf(pid);
  return "process " + pid + (owner.empty() ? "" : " of user " + owner);
}

int LockHolderPid(int descriptor) {
  const std::string pid = HolderPid(descriptor);
  char* end = nullptr;
  const long value = std::strtol(pid.c_str(), &end, 10);
  return end != pid.c_str() && *end == '\0' && value > 0 ? static_cast<int>(value) : 0;
}

bool ProcessStopped(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return false;
  // "PID (COMMAND) STATE ...": the command may hold spaces and parentheses, the state follows
  // the last ")".
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size())
    return false;
  const char state = line[close + 2];
  return state == 'T' || state == 't';
}

}  // namespace host
