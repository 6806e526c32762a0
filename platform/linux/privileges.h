// What the program needs from the kernel to work on an adapter: root, or CAP_SYS_RAWIO with
// write access to the configuration files and to /dev/mem.
#pragma once

#include <string>

namespace linuxpc {

struct PrivilegeFacts {
  bool root;
  bool rawIoCapability;
  bool memoryWritable;  // the physical memory device
  bool configWritable;  // the configuration files (the first one the kernel lists)
};

// The facts of this process, for the device paths given.
PrivilegeFacts ReadPrivilegeFacts(const std::string& memoryDevice,
                                  const std::string& devicesFolder);

// Empty when the facts allow the work; otherwise the one line (without a line break) that
// says what is missing.
std::string MissingPrivileges(const PrivilegeFacts& facts);

}  // namespace linuxpc
