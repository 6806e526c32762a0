#include "platform/linux/physical_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace linuxpc {

PhysicalMemory::PhysicalMemory(std::string memoryDevice, RefusalReport report)
    : memoryDevice_(std::move(memoryDevice)), report_(std::move(report)) {}

PhysicalMemory::~PhysicalMemory() {
  for (const auto& mapping : mappings_)
    ::munmap(mapping.pageStart, mapping.pageLength);
}

platform::LinearAddress PhysicalMemory::Map(std::uint32_t physical, std::uint32_t size) {
  auto refuse = [&](int error) {
    if (report_)
      report_(physical, size, error);
    return platform::kNoMapping;
  };
  if (size == 0)
    return refuse(EINVAL);
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t start = physical & ~(page - 1);
  const std::uint64_t end = (static_cast<std::uint64_t>(physical) + size + page - 1) & ~(page - 1);
  // O_SYNC makes the kernel map device memory uncached.
  const int fd = ::open(memoryDevice_.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
  if (fd < 0)
    return refuse(errno);
  void* pages = ::mmap(nullptr, end - start, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                       static_cast<off_t>(start));
  const int error = errno;
  ::close(fd);  // the mapping outlives the descriptor
  if (pages == MAP_FAILED)
    return refuse(error);
  const platform::LinearAddress linear = reinterpret_cast<platform::LinearAddress>(pages) +
                                         static_cast<platform::LinearAddress>(physical - start);
  mappings_.push_back({linear, physical, size, pages, static_cast<std::size_t>(end - start)});
  return linear;
}

std::uint16_t PhysicalMemory::Unmap(platform::LinearAddress linear) {
  for (auto it = mappings_.begin(); it != mappings_.end(); ++it) {
    if (it->linear == linear) {
      ::munmap(it->pageStart, it->pageLength);
      mappings_.erase(it);
      return 0;
    }
  }
  return kInvalidHandle;
}

const PhysicalMemory::Mapping* PhysicalMemory::Find(platform::LinearAddress address) const {
  for (const auto& mapping : mappings_) {
    if (address >= mapping.linear && address - mapping.linear < mapping.size)
      return &mapping;
  }
  return nullptr;
}

}  // namespace linuxpc
