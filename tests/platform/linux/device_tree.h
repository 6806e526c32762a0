// A machine of the test's own for the Linux platform: configuration files in a devices folder
// laid out as the kernel lays out /sys/bus/pci/devices, an ordinary file that stands in for
// /dev/mem, a current folder for the program's files, and vbflash's state folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "tests/support/sim_test.h"

namespace linuxtest {

struct FunctionEntry {
  std::uint8_t bus, device, function;
  std::uint32_t pciId;      // vendor in the low half
  std::uint16_t classWord;  // base class high, sub-class low
  std::uint32_t bar0 = 0, bar1 = 0;
  std::uint16_t command = 0x0007;
};

// The adapter most tests use: 1033:0067 (no register steps, so no retrace waits) at 01:00.0,
// with its EEPROM window at 0x13FC0000 and its register window at 0x14000000.
constexpr std::uint32_t kCardBar0 = 0x10000008;
constexpr std::uint32_t kCardWindow = 0x13FC0000;
constexpr std::uint32_t kCardBar1 = 0x14000000;
constexpr std::uint32_t kCardId = 0x00671033;
// The identity the synthetic image is made for (with register steps: quiescing waits retraces).
constexpr std::uint32_t kSyntheticImageCardId = 0x0010104A;

class DeviceTree {
 public:
  DeviceTree();
  ~DeviceTree();
  DeviceTree(const DeviceTree&) = delete;
  DeviceTree& operator=(const DeviceTree&) = delete;

  const std::filesystem::path& root() const { return folder_.path(); }
  std::filesystem::path devices() const { return root() / "devices"; }
  std::filesystem::path memory() const { return root() / "mem"; }
  std::filesystem::path cwd() const { return root() / "cwd"; }
  // vbflash's state folder (archive/, history.jsonl), made by the first programming run.
  std::filesystem::path state() const { return root() / "state"; }

  // A function whose configuration file holds the identity, class and BARs given.
  void Add(const FunctionEntry& entry);
  // A function whose configuration file holds exactly these bytes.
  void AddRaw(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
              const std::vector<std::uint8_t>& config);
  void AddCard(std::uint32_t pciId = kCardId) {
    Add({1, 0, 0, pciId, 0x0300, kCardBar0, kCardBar1});
  }
  // A driver link, as the kernel makes it when a driver binds.
  void Bind(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
            const std::string& driver);
  std::filesystem::path ConfigPath(std::uint8_t bus, std::uint8_t device,
                                   std::uint8_t function) const;
  std::vector<std::uint8_t> Config(std::uint8_t bus, std::uint8_t device,
                                   std::uint8_t function) const;
  std::uint32_t ConfigDword(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                            std::uint32_t offset) const;

  // Physical memory: the stand-in file grows (sparsely) as far as needed.
  void PutMemory(std::uint32_t physical, const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> Memory(std::uint32_t physical, std::uint32_t size) const;

  // The settings of a platform over this tree: no console LED, no real ports, files in cwd(),
  // the lines of standard error into errors(), no keys but the end of input.
  linuxpc::LinuxSettings Settings(std::ostream* out);
  std::string ErrorText() const;
  int errorFd() const { return errorFd_; }

 private:
  testsupport::TempFolder folder_;
  int errorFd_ = -1;
};

// The images of the build: the synthetic new image and the simulated card's older one.
std::vector<std::uint8_t> SyntheticImage();
std::vector<std::uint8_t> OlderImage();
// The image with these bytes changed, and its checksum byte made right again.
std::vector<std::uint8_t> WithBytes(
    std::vector<std::uint8_t> image,
    const std::vector<std::pair<std::uint32_t, std::uint8_t>>& bytes);

}  // namespace linuxtest
