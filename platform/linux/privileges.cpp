#include "platform/linux/privileges.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace linuxpc {
namespace {

constexpr int kCapSysRawio = 17;

bool EffectiveCapability(int capability) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) == 0) {
      const std::uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> capability & 1) != 0;
    }
  }
  return false;
}

bool FirstConfigWritable(const std::string& devicesFolder) {
  DIR* folder = ::opendir(devicesFolder.c_str());
  if (folder == nullptr)
    return false;
  bool writable = false;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.')
      continue;
    writable = ::access((devicesFolder + "/" + entry->d_name + "/config").c_str(), W_OK) == 0;
    break;
  }
  ::closedir(folder);
  return writable;
}

}  // namespace

PrivilegeFacts ReadPrivilegeFacts(const std::string& memoryDevice,
                                  const std::string& devicesFolder) {
  return {::geteuid() == 0, EffectiveCapability(kCapSysRawio),
          ::access(memoryDevice.c_str(), W_OK) == 0, FirstConfigWritable(devicesFolder)};
}

std::string MissingPrivileges(const PrivilegeFacts& facts) {
  // Root without CAP_SYS_RAWIO (in a container, say) reaches neither /dev/mem nor the ports.
  if (facts.rawIoCapability && (facts.root || (facts.memoryWritable && facts.configWritable)))
    return {};
  return "vbflash: this program must run as root (or with CAP_SYS_RAWIO and write access to "
         "/dev/mem and /sys/bus/pci/devices/*/config) to reach the adapters";
}

}  // namespace linuxpc
