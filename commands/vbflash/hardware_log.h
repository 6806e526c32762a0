// The event log of a run on real hardware (--log=FILE): the simulator's event log, one JSON
// object a line with "ev" and the time "t" in nanoseconds since the log was opened, written
// through the host layer's rules for a written file. It records what the program did to the
// machine: configuration accesses, the other port accesses, mappings, EEPROM window reads
// (runs of consecutive bytes as one record) and stores, register window accesses, keys,
// delays, the screen going off and on, the text shown, files, and the exit. Its first record,
// {"ev":"start","program":"vbflash",...}, tells it from any other file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/config_latch.h"
#include "platform/host/event_log.h"
#include "platform/linux/hardware_watch.h"

namespace linuxpc {

// Whether the file at path begins with the first record of a vbflash log.
bool IsVbflashLog(const std::filesystem::path& path);

class HardwareLog final : public HardwareWatch {
 public:
  HardwareLog();
  HardwareLog(const HardwareLog&) = delete;
  HardwareLog& operator=(const HardwareLog&) = delete;

  // Opens path for the log, refused when it is one of guarded (the same device and inode), and
  // when it is a file with something in it that is not an earlier log of vbflash, unless
  // replace. The first record says whose log it is. Returns why it was refused, or "".
  std::string Open(const std::filesystem::path& path,
                   const std::vector<std::filesystem::path>& guarded, bool replace = false);
  // Why a write to the log failed, or "".
  const std::string& failure() const { return log_.failure(); }

  void PortIn(std::uint16_t port, int width, std::uint32_t value) override;
  void PortOut(std::uint16_t port, int width, std::uint32_t value) override;
  // card: the adapter the mapping is for (BB:DD.F), or empty.
  void Mapped(std::uint32_t physical, std::uint32_t size, std::uintptr_t linear,
              const std::string& card) override;
  void Unmapped(std::uintptr_t linear, bool ok) override;
  // An access to the EEPROM window at offset, or to the register window.
  void RomRead(std::uint32_t offset, int width, std::uint32_t value) override;
  void RomStore(std::uint32_t offset, std::uint8_t value) override;
  void RegisterRead(std::uint32_t offset, std::uint32_t value) override;
  void RegisterWrite(std::uint32_t offset, std::uint32_t value) override;
  void Key(int code) override;
  void Delay(std::uint32_t ms) override;
  void Screen(bool on) override;
  void Text(int colour, const char* text) override;
  void File(const char* op, const std::string& name, bool ok);
  // The last record: the reads not yet written go out before it.
  void Exit(int status, std::uint32_t summary, int exitStatus);

 private:
  void Emit(const host::Json& event);
  void FlushReads();
  void Config(const char* ev, std::uint16_t port, int width, std::uint32_t value);

  // The time since the log was opened, in nanoseconds.
  struct Clock {
    std::uint64_t now = 0;
    std::uint64_t Now() const { return now; }
  } clock_;
  host::EventLog log_;
  std::uint64_t startUs_;
  host::ConfigLatch latch_;
  // The run of window reads not yet written: consecutive bytes, or the same read repeated.
  struct Reads {
    std::uint32_t offset = 0;
    std::uint32_t bytes = 0;
    std::uint32_t count = 0;  // reads in the run
    std::uint32_t value = 0;  // of the first read
    int width = 0;
    bool repeated = false;  // one read again and again (a status poll)
  } reads_;
};

}  // namespace linuxpc
