// A platform that hands every call on to a simulated PC, for a test to look at or change one
// kind of call on its way: subclasses override the ones they need.
#pragma once

#include "platform/platform.h"
#include "platform/sim/machine.h"

namespace controltest {

// Every method hands its arguments and result through unchanged. Each width of port or memory
// access is a separate call, so a subclass that overrides Out8 does not see what goes through
// Out16 or Out32.
class ForwardingPlatform : public platform::Platform {
 public:
  // Keeps a reference and does not install itself: the test installs the object as the platform,
  // and the machine must outlive it.
  explicit ForwardingPlatform(sim::Machine& pc) : pc_(pc) {}

  platform::FileHandle OpenRead(const char* name) override { return pc_.OpenRead(name); }
  platform::FileHandle OpenWrite(const char* name) override { return pc_.OpenWrite(name); }
  platform::FileHandle CreateFile(const char* name) override { return pc_.CreateFile(name); }
  // The count that comes back is the machine's own, so a short or failed read on the simulated
  // disk reaches the program as it is.
  std::int32_t ReadFile(platform::FileHandle file, void* buffer, std::uint32_t count) override {
    return pc_.ReadFile(file, buffer, count);
  }
  std::int32_t WriteFile(platform::FileHandle file, const void* buffer,
                         std::uint32_t count) override {
    return pc_.WriteFile(file, buffer, count);
  }
  bool CloseFile(platform::FileHandle file) override { return pc_.CloseFile(file); }
  bool ClearReadOnly(const char* name) override { return pc_.ClearReadOnly(name); }
  bool DeleteFile(const char* name) override { return pc_.DeleteFile(name); }
  void DiskReset() override { pc_.DiskReset(); }
  bool KeyAvailable() override { return pc_.KeyAvailable(); }
  int ReadKey() override { return pc_.ReadKey(); }
  std::uint8_t ReadBiosByte(std::uint32_t linear) override { return pc_.ReadBiosByte(linear); }
  void WriteBiosByte(std::uint32_t linear, std::uint8_t value) override {
    pc_.WriteBiosByte(linear, value);
  }
  void ClearScreen() override { pc_.ClearScreen(); }
  int SelectVideoMode(int mode) override { return pc_.SelectVideoMode(mode); }
  void SetTextColour(int colour) override { pc_.SetTextColour(colour); }
  // Screen text and standard output are separate routes; a subclass that wants all output has to
  // override both.
  void WriteText(const char* text) override { pc_.WriteText(text); }
  void WriteStandardOutput(const char* text) override { pc_.WriteStandardOutput(text); }
  std::uint8_t In8(std::uint16_t port) override { return pc_.In8(port); }
  std::uint16_t In16(std::uint16_t port) override { return pc_.In16(port); }
  std::uint32_t In32(std::uint16_t port) override { return pc_.In32(port); }
  void Out8(std::uint16_t port, std::uint8_t value) override { pc_.Out8(port, value); }
  void Out16(std::uint16_t port, std::uint16_t value) override { pc_.Out16(port, value); }
  void Out32(std::uint16_t port, std::uint32_t value) override { pc_.Out32(port, value); }
  platform::PciBiosAnswer PciBiosPresent() override { return pc_.PciBiosPresent(); }
  // The linear address belongs to the machine, and the loads, stores and unmap below hand it back
  // as it came. A subclass that changes it here must translate it in those calls too.
  platform::LinearAddress MapPhysical(std::uint32_t physical, std::uint32_t size) override {
    return pc_.MapPhysical(physical, size);
  }
  std::uint16_t UnmapPhysical(platform::LinearAddress linear) override {
    return pc_.UnmapPhysical(linear);
  }
  std::uint8_t Load8(platform::LinearAddress address) override { return pc_.Load8(address); }
  std::uint16_t Load16(platform::LinearAddress address) override { return pc_.Load16(address); }
  std::uint32_t Load32(platform::LinearAddress address) override { return pc_.Load32(address); }
  void Store8(platform::LinearAddress address, std::uint8_t value) override {
    pc_.Store8(address, value);
  }
  void Store32(platform::LinearAddress address, std::uint32_t value) override {
    pc_.Store32(address, value);
  }
  void EnableInterrupts() override { pc_.EnableInterrupts(); }
  // Delays and clock readings both go to the same machine. A subclass that alters one of them
  // should keep the other in step, or code that times its own waits will see them disagree.
  void DelayMs(std::uint32_t ms) override { pc_.DelayMs(ms); }
  std::uint64_t MonotonicMicroseconds() override { return pc_.MonotonicMicroseconds(); }
  std::uint8_t WindowsInstallCheck() override { return pc_.WindowsInstallCheck(); }

 protected:
  // Open to subclasses, so that an override can use the machine directly, beyond the calls of the
  // platform interface.
  sim::Machine& pc_;
};

}  // namespace controltest
