#include "platform/linux/sysfs_pci.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace linuxpc {
namespace {

constexpr std::uint32_t kPciSignature = 0x20494350;  // "PCI " from the low byte up
constexpr std::uint8_t kMechanism1 = 0x01;
constexpr std::uint16_t kInterfaceVersion = 0x0210;
constexpr std::uint8_t kNoPciBios = 0x81;

std::uint32_t AllOnes(int width) {
  return 0xFFFFFFFFu >> (32 - 8 * width);
}

bool ValidWidth(int width) {
  return width >= 1 && width <= 4;
}

// The kernel's folder names in domain 0: 0000:BB:DD.F with lower-case hexadecimal digits.
bool ParseFolderName(const char* name, PciFunctionAddress& address) {
  unsigned domain = 0, bus = 0, device = 0, function = 0;
  char tail = 0;
  // Fields of at most four hexadecimal digits cannot overflow, and a fifth conversion that
  // matches (a trailing character) refuses the name.
  // NOLINTNEXTLINE(cert-err34-c)
  if (std::sscanf(name, "%4x:%2x:%2x.%1x%c", &domain, &bus, &device, &function, &tail) != 4)
    return false;
  if (domain != 0 || device > 31 || function > 7)
    return false;
  address = {static_cast<std::uint8_t>(bus), static_cast<std::uint8_t>(device),
             static_cast<std::uint8_t>(function)};
  return true;
}

class ConfigFile {
 public:
  ConfigFile(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC)) {}
  ~ConfigFile() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string CardAddressText(PciFunctionAddress address) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x:%02x.%x", address.bus, address.device, address.function);
  return text;
}

SysfsPci::SysfsPci(std::string devicesFolder) : devicesFolder_(std::move(devicesFolder)) {}

std::string SysfsPci::FolderOf(PciFunctionAddress address) const {
  char name[16];
  std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", address.bus, address.device,
                address.function);
  return devicesFolder_ + "/" + name;
}

std::uint32_t SysfsPci::Read(PciFunctionAddress address, std::uint32_t offset, int width) const {
  if (!ValidWidth(width))
    return 0xFFFFFFFFu;
  ConfigFile file(FolderOf(address) + "/config", O_RDONLY);
  if (file.fd() < 0)
    return AllOnes(width);
  // Configuration space is little-endian, as is every machine this program runs on.
  std::uint32_t value = 0;
  if (::pread(file.fd(), &value, static_cast<std::size_t>(width), offset) != width)
    return AllOnes(width);
  return value;
}

void SysfsPci::Write(PciFunctionAddress address, std::uint32_t offset, std::uint32_t value,
                     int width) const {
  if (!ValidWidth(width))
    return;
  ConfigFile file(FolderOf(address) + "/config", O_WRONLY);
  if (file.fd() < 0)
    return;
  // Nothing reports a failed configuration write on the bus either.
  (void)::pwrite(file.fd(), &value, static_cast<std::size_t>(width), offset);
}

std::vector<PciFunctionAddress> SysfsPci::Functions() const {
  std::vector<PciFunctionAddress> functions;
  DIR* folder = ::opendir(devicesFolder_.c_str());
  if (folder == nullptr)
    return functions;
  while (const dirent* entry = ::readdir(folder)) {
    PciFunctionAddress address{};
    if (ParseFolderName(entry->d_name, address))
      functions.push_back(address);
  }
  ::closedir(folder);
  auto key = [](const PciFunctionAddress& a) {
    return (a.bus << 8) | (a.device << 3) | a.function;
  };
  std::sort(functions.begin(), functions.end(),
            [&](const auto& a, const auto& b) { return key(a) < key(b); });
  return functions;
}

platform::PciBiosAnswer SysfsPci::BiosAnswer() const {
  const auto functions = Functions();
  if (functions.empty())
    return {true, kNoPciBios, 0, 0, 0, 0};
  std::uint8_t lastBus = 0;
  for (const auto& function : functions)
    lastBus = std::max(lastBus, function.bus);
  return {false, 0, kMechanism1, kInterfaceVersion, lastBus, kPciSignature};
}

std::string SysfsPci::BoundDriver(PciFunctionAddress address) const {
  char target[512];
  const std::string link = FolderOf(address) + "/driver";
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0)
    return {};
  target[length] = '\0';
  const char* slash = std::strrchr(target, '/');
  return slash != nullptr ? slash + 1 : target;
}

}  // namespace linuxpc
