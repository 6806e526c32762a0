// Physical memory through mmap of /dev/mem (or, in tests, of an ordinary file that stands in
// for it). Each mapping is page-aligned around the range asked for, and its size is kept so
// that the release unmaps exactly what was mapped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interface/platform.h"

namespace linuxpc {

class PhysicalMemory {
 public:
  // Told of every refused mapping: the physical address, the size and the errno.
  using RefusalReport = std::function<void(std::uint32_t physical, std::uint32_t size, int error)>;

  PhysicalMemory(std::string memoryDevice, RefusalReport report);
  ~PhysicalMemory();
  PhysicalMemory(const PhysicalMemory&) = delete;
  PhysicalMemory& operator=(const PhysicalMemory&) = delete;

  // The address of physical in the process, or kNoMapping when the kernel refuses.
  platform::LinearAddress Map(std::uint32_t physical, std::uint32_t size);
  // 0, or the host error code 0x8023 (invalid handle) for an address Map did not return.
  std::uint16_t Unmap(platform::LinearAddress linear);

  // The mapping that holds address, or null: which window a load or store goes to.
  struct Mapping {
    platform::LinearAddress linear;  // what Map returned
    std::uint32_t physical;
    std::uint32_t size;
    void* pageStart;
    std::size_t pageLength;
  };
  const Mapping* Find(platform::LinearAddress address) const;

 private:
  std::string memoryDevice_;
  RefusalReport report_;
  std::vector<Mapping> mappings_;
};

constexpr std::uint16_t kInvalidHandle = 0x8023;

}  // namespace linuxpc
