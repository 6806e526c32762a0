// PCI configuration space through the kernel's device files
// (<devices>/0000:BB:DD.F/config), never through ports 0CF8h/0CFCh: the kernel drives those
// ports under its own lock, and an access of ours between its address and data cycles would
// reach the wrong register. Only PCI domain 0 is seen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/platform.h"

namespace linuxpc {

struct PciFunctionAddress {
  std::uint8_t bus;
  std::uint8_t device;    // 0-31
  std::uint8_t function;  // 0-7
};

// "BB:DD.F", lower case as lspci shows it.
std::string CardAddressText(PciFunctionAddress address);

class SysfsPci {
 public:
  // devicesFolder is /sys/bus/pci/devices on a real machine, or a test's own tree.
  explicit SysfsPci(std::string devicesFolder);

  // One pread or pwrite of exactly width bytes (1 to 4) at offset. A function that does not
  // exist, or a read the kernel does not complete, gives all ones, as on the bus; a write to
  // it does nothing.
  std::uint32_t Read(PciFunctionAddress address, std::uint32_t offset, int width) const;
  void Write(PciFunctionAddress address, std::uint32_t offset, std::uint32_t value,
             int width) const;

  // The functions of domain 0 that the kernel lists, in bus, device, function order.
  std::vector<PciFunctionAddress> Functions() const;
  // The PCI BIOS present answer for that list: mechanism #1 and the highest bus number, or
  // no PCI BIOS when the kernel lists no function at all.
  platform::PciBiosAnswer BiosAnswer() const;
  // The name of the kernel driver bound to the function, or empty.
  std::string BoundDriver(PciFunctionAddress address) const;
  // The function's folder, as the kernel names it (0000:BB:DD.F).
  std::string FolderOf(PciFunctionAddress address) const;

 private:
  std::string devicesFolder_;
};

}  // namespace linuxpc
