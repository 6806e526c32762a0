// A platform that hands every call on to another one (a simulated PC), for a test to look at or
// change one kind of call on its way: subclasses override the ones they need.
#pragma once

#include "interface/platform.h"

namespace testsupport {

class ForwardingPlatform : public platform::Platform {
 public:
  explicit ForwardingPlatform(platform::Platform& inner) : inner_(inner) {}

  platform::FileHandle OpenRead(const char* name) override { return inner_.OpenRead(name); }
  platform::FileHandle OpenWrite(const char* name) override { return inner_.OpenWrite(name); }
  platform::FileHandle CreateFile(const char* name) override { return inner_.CreateFile(name); }
  std::int32_t ReadFile(platform::FileHandle file, void* buffer, std::uint32_t count) override {
    return inner_.ReadFile(file, buffer, count);
  }
  std::int32_t WriteFile(platform::FileHandle file, const void* buffer,
                         std::uint32_t count) override {
    return inner_.WriteFile(file, buffer, count);
  }
  bool CloseFile(platform::FileHandle file) override { return inner_.CloseFile(file); }
  bool ClearReadOnly(const char* name) override { return inner_.ClearReadOnly(name); }
  bool DeleteFile(const char* name) override { return inner_.DeleteFile(name); }
  void DiskReset() override { inner_.DiskReset(); }
  bool SameFile(const char* first, const char* second) override {
    return inner_.SameFile(first, second);
  }
  bool KeyAvailable() override { return inner_.KeyAvailable(); }
  int ReadKey() override { return inner_.ReadKey(); }
  std::uint8_t ReadBiosByte(std::uint32_t linear) override { return inner_.ReadBiosByte(linear); }
  void WriteBiosByte(std::uint32_t linear, std::uint8_t value) override {
    inner_.WriteBiosByte(linear, value);
  }
  void ClearScreen() override { inner_.ClearScreen(); }
  int SelectVideoMode(int mode) override { return inner_.SelectVideoMode(mode); }
  void SetTextColour(int colour) override { inner_.SetTextColour(colour); }
  void WriteText(const char* text) override { inner_.WriteText(text); }
  void WriteStandardOutput(const char* text) override { inner_.WriteStandardOutput(text); }
  std::uint8_t In8(std::uint16_t port) override { return inner_.In8(port); }
  std::uint16_t In16(std::uint16_t port) override { return inner_.In16(port); }
  std::uint32_t In32(std::uint16_t port) override { return inner_.In32(port); }
  void Out8(std::uint16_t port, std::uint8_t value) override { inner_.Out8(port, value); }
  void Out16(std::uint16_t port, std::uint16_t value) override { inner_.Out16(port, value); }
  void Out32(std::uint16_t port, std::uint32_t value) override { inner_.Out32(port, value); }
  platform::PciBiosAnswer PciBiosPresent() override { return inner_.PciBiosPresent(); }
  platform::LinearAddress MapPhysical(std::uint32_t physical, std::uint32_t size) override {
    return inner_.MapPhysical(physical, size);
  }
  std::uint16_t UnmapPhysical(platform::LinearAddress linear) override {
    return inner_.UnmapPhysical(linear);
  }
  std::uint8_t Load8(platform::LinearAddress address) override { return inner_.Load8(address); }
  std::uint16_t Load16(platform::LinearAddress address) override { return inner_.Load16(address); }
  std::uint32_t Load32(platform::LinearAddress address) override { return inner_.Load32(address); }
  void Store8(platform::LinearAddress address, std::uint8_t value) override {
    inner_.Store8(address, value);
  }
  void Store32(platform::LinearAddress address, std::uint32_t value) override {
    inner_.Store32(address, value);
  }
  void EnableInterrupts() override { inner_.EnableInterrupts(); }
  void DelayMs(std::uint32_t ms) override { inner_.DelayMs(ms); }
  std::uint64_t MonotonicMicroseconds() override { return inner_.MonotonicMicroseconds(); }
  std::uint8_t WindowsInstallCheck() override { return inner_.WindowsInstallCheck(); }

 protected:
  platform::Platform& inner_;
};

}  // namespace testsupport
