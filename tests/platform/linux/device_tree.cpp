/*
 * Builds a small machine on disk for the Linux platform tests: one folder per PCI function with
 * its config file, a sparse file as physical memory, and a file that collects error output. Tests
 * add functions and memory contents, run a platform over the paths from Settings, then read the
 * same files back to see what changed. The tree owns the error descriptor it lends to the
 * platform, so it must outlive that platform. Helpers at the end load the built ROM images and
 * repair the checksum of altered ones.
 */
#include "tests/platform/linux/device_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "hw/card_discovery.h"

namespace linuxtest {
namespace {

// Bus 2, device 3, function 0 gives "0000:02:03.0". The numbers are hexadecimal and the domain is
// fixed at 0000.
std::string FolderName(std::uint8_t bus, std::uint8_t device, std::uint8_t function) {
  char name[16];
  std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", bus, device, function);
  return name;
}

// 512 MB, which lies above the card's windows at 0x13FC0000 and 0x14000000.
constexpr std::uintmax_t kMemorySize = 0x20000000;

// Stores the low byte first, as configuration space does: 0x00671033 becomes 33 10 67 00. The
// caller must have sized the vector to hold offset + 3.
void PutDword(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

DeviceTree::DeviceTree() {
  std::filesystem::create_directories(devices());
  std::filesystem::create_directories(cwd());
  // Creates the file empty, because resize_file needs one that exists.
  std::ofstream(memory()).close();
  // Far enough for every window of the tests; a sparse file, as nothing is written there yet.
  std::filesystem::resize_file(memory(), kMemorySize);
  errorFd_ = ::open((root() / "stderr").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

DeviceTree::~DeviceTree() {
  if (errorFd_ >= 0)
    ::close(errorFd_);
}

void DeviceTree::AddRaw(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                        const std::vector<std::uint8_t>& config) {
  std::filesystem::create_directories(devices() / FolderName(bus, device, function));
  testsupport::WriteHostFile(ConfigPath(bus, device, function), config);
}

void DeviceTree::Add(const FunctionEntry& entry) {
  std::vector<std::uint8_t> config(256, 0);
  PutDword(config, 0x00, entry.pciId);
  PutDword(config, 0x04, entry.command);
  // The class word fills the upper half and the revision is 1, so class 0x0300 is stored as
  // 0x03000001 with a programming interface of 0.
  PutDword(config, 0x08, static_cast<std::uint32_t>(entry.classWord) << 16 | 0x01);
  PutDword(config, 0x10, entry.bar0);
  PutDword(config, 0x14, entry.bar1);
  AddRaw(entry.bus, entry.device, entry.function, config);
}

void DeviceTree::Bind(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                      const std::string& driver) {
  const auto drivers = root() / "drivers" / driver;
  std::filesystem::create_directories(drivers);
  // Throws if the function's folder is missing or already has a driver link, so add the function
  // first and bind it once.
  std::filesystem::create_directory_symlink(
      drivers, devices() / FolderName(bus, device, function) / "driver");
}

std::filesystem::path DeviceTree::ConfigPath(std::uint8_t bus, std::uint8_t device,
                                             std::uint8_t function) const {
  return devices() / FolderName(bus, device, function) / "config";
}

std::vector<std::uint8_t> DeviceTree::Config(std::uint8_t bus, std::uint8_t device,
                                             std::uint8_t function) const {
  return testsupport::ReadHostFile(ConfigPath(bus, device, function));
}

std::uint32_t DeviceTree::ConfigDword(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                      std::uint32_t offset) const {
  const auto bytes = Config(bus, device, function);
  std::uint32_t value = 0;
  // Starts at the highest byte so that the lowest one ends up in the low bits. The at() call
  // throws when the dword runs past the end of the file.
  for (int i = 3; i >= 0; --i)
    value = value << 8 | bytes.at(offset + i);
  return value;
}

void DeviceTree::PutMemory(std::uint32_t physical, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(memory().c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 ||
      ::pwrite(fd, bytes.data(), bytes.size(), physical) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot write the memory file");
  }
  ::close(fd);
}

std::vector<std::uint8_t> DeviceTree::Memory(std::uint32_t physical, std::uint32_t size) const {
  std::vector<std::uint8_t> bytes(size);
  const int fd = ::open(memory().c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t got = ::pread(fd, bytes.data(), size, physical);
  ::close(fd);
  // A read past the end of the file returns fewer bytes than asked, and a failed one returns none,
  // so callers should expect a shorter vector.
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

linuxpc::LinuxSettings DeviceTree::Settings(std::ostream* out) {
  linuxpc::LinuxSettings settings;
  settings.devicesFolder = devices().string();
  settings.memoryDevice = memory().string();
  settings.console.clear();
  settings.currentFolder = cwd();
  settings.stateFolder = state();
  settings.realVgaPorts = false;
  settings.kernelRelease = "6.1.0-test-amd64";
  settings.watchedCard = hw::IsSupportedCard;
  // An empty function rather than an unset one, so that the platform can call it and nothing
  // restarts.
  settings.restart = [] {};
  settings.out = out;
  settings.ansi = false;
  settings.errorFd = errorFd_;
  settings.terminalKeys = false;
  settings.uploadPriority = false;
  settings.realTime = false;
  return settings;
}

std::string DeviceTree::ErrorText() const {
  // Opens the file anew by its path, which leaves the write position of errorFd_ alone and returns
  // the whole text on each call.
  std::ifstream in(root() / "stderr");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::uint8_t> SyntheticImage() {
  return testsupport::ReadHostFile(std::filesystem::path(VBFLASH_BINARY_DIR) / "tools" /
                                   "synthetic_bios.bin");
}

std::vector<std::uint8_t> OlderImage() {
  return testsupport::ReadHostFile(std::filesystem::path(VBFLASH_BINARY_DIR) / "tools" /
                                   "older_bios.bin");
}

std::vector<std::uint8_t> WithBytes(
    std::vector<std::uint8_t> image,
    const std::vector<std::pair<std::uint32_t, std::uint8_t>>& bytes) {
  // Changes go in before the sum is taken, so a new size byte counts for its range. A value given
  // for offset 0x17 is overwritten below, and an offset outside the image throws.
  for (const auto& [offset, value] : bytes)
    image.at(offset) = value;
  // The initialisation part (size byte x 512 bytes) adds up to 0 with its checksum byte.
  constexpr std::size_t kSizeByte = 0x02, kChecksumByte = 0x17;
  // Cleared first so that the old checksum does not count in the sum. If the other bytes add up to
  // 0xF0, the new checksum is 0x10 and the total wraps to 0.
  image[kChecksumByte] = 0;
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < image[kSizeByte] * 512u && i < image.size(); ++i)
    sum = static_cast<std::uint8_t>(sum + image[i]);
  image[kChecksumByte] = static_cast<std::uint8_t>(0 - sum);
  return image;
}

}  // namespace linuxtest
