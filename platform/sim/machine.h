// The simulated PC: its devices on one virtual clock, assembled from a machine description,
// behind the platform interface. Run executes the program once on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "interface/platform.h"
#include "platform/sim/clock.h"
#include "platform/sim/dos.h"
#include "platform/sim/event_log.h"
#include "platform/sim/hardware.h"
#include "platform/sim/keyboard.h"
#include "platform/sim/run_watch.h"
#include "platform/sim/screen.h"

namespace sim {

struct MachineOptions {
  std::filesystem::path machineFolder;  // empty: the default machine, in memory
  std::filesystem::path currentFolder;  // empty: the host's current folder
  std::string argv0 = "C:\\VBFLASH.EXE";
  bool windows = false;  // the Windows check answers enhanced mode, whatever machine.json says
  KeySource keys;
  std::string logPath;  // empty: no log file (events stay in memory)
  // The arguments the run will be given, when known as the machine is built: the log is kept
  // apart from the image file that their -f= names.
  std::vector<std::string> programArguments;
  std::ostream* out = nullptr;      // console and standard output; null: nothing shown
  bool ansi = false;                // colours as ANSI escapes on out
  std::vector<std::string> faults;  // faults, in the notation, as given to --fault=
  RunView* view = nullptr;          // who shows the run beyond its text; null: nobody
};

// How a run ended, beyond the program's exit status.
struct RunEnding {
  enum class Kind { kProgramEnded, kReset, kPowerLoss, kStopSignal };
  Kind kind = Kind::kProgramEnded;
  int signal = 0;                     // kStopSignal: which signal
  std::optional<std::uint32_t> page;  // kPowerLoss, kStopSignal: the page being written
};

class Machine final : public platform::Platform {
 public:
  explicit Machine(const MachineOptions& options);
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs the program with these arguments after argument 0 and returns its exit status. The
  // EEPROM images are written back however the run ends.
  int Run(const std::vector<std::string>& arguments);
  const RunEnding& ending() const { return ending_; }

  Clock& clock() { return clock_; }
  EventLog& events() { return events_; }
  Dos& dos() { return dos_; }
  Keyboard& keyboard() { return keyboard_; }
  Screen& screen() { return screen_; }
  Hardware& hardware() { return hardware_; }
  const Json& description() const { return description_; }

  // Platform.
  platform::FileHandle OpenRead(const char* name) override;
  platform::FileHandle OpenWrite(const char* name) override;
  platform::FileHandle CreateFile(const char* name) override;
  std::int32_t ReadFile(platform::FileHandle file, void* buffer, std::uint32_t count) override;
  std::int32_t WriteFile(platform::FileHandle file, const void* buffer,
                         std::uint32_t count) override;
  bool CloseFile(platform::FileHandle file) override;
  bool ClearReadOnly(const char* name) override;
  bool DeleteFile(const char* name) override;
  void DiskReset() override;
  bool SameFile(const char* first, const char* second) override;
  bool KeyAvailable() override;
  int ReadKey() override;
  std::uint8_t ReadBiosByte(std::uint32_t linear) override;
  void WriteBiosByte(std::uint32_t linear, std::uint8_t value) override;
  void ClearScreen() override;
  int SelectVideoMode(int mode) override;
  void SetTextColour(int colour) override;
  void WriteText(const char* text) override;
  void WriteStandardOutput(const char* text) override;
  std::uint8_t In8(std::uint16_t port) override;
  std::uint16_t In16(std::uint16_t port) override;
  std::uint32_t In32(std::uint16_t port) override;
  void Out8(std::uint16_t port, std::uint8_t value) override;
  void Out16(std::uint16_t port, std::uint16_t value) override;
  void Out32(std::uint16_t port, std::uint32_t value) override;
  platform::PciBiosAnswer PciBiosPresent() override;
  platform::LinearAddress MapPhysical(std::uint32_t physical, std::uint32_t size) override;
  std::uint16_t UnmapPhysical(platform::LinearAddress linear) override;
  std::uint8_t Load8(platform::LinearAddress address) override;
  std::uint16_t Load16(platform::LinearAddress address) override;
  std::uint32_t Load32(platform::LinearAddress address) override;
  void Store8(platform::LinearAddress address, std::uint8_t value) override;
  void Store32(platform::LinearAddress address, std::uint32_t value) override;
  void EnableInterrupts() override;
  void DelayMs(std::uint32_t ms) override;
  std::uint64_t MonotonicMicroseconds() override;
  std::uint8_t WindowsInstallCheck() override;

 private:
  // Every platform call costs a little virtual time and ends a run of key-available polls.
  void Call(std::uint64_t costNs);
  // After the clock moved: keeps real-time pace and takes a stop signal that arrived.
  void Stepped();
  void Watch(const Json& event);
  std::uint32_t PortIn(std::uint16_t port, int width);
  void PortOut(std::uint16_t port, std::uint32_t value, int width);

  MachineOptions options_;
  Json description_;
  Clock clock_;
  EventLog events_;
  Screen screen_;
  Keyboard keyboard_;
  Dos dos_;
  Hardware hardware_;
  bool windows_ = false;
  RunWatch watch_;
  RunEnding ending_;
};

// Virtual costs of one access, in nanoseconds.
constexpr std::uint64_t kServiceCallNs = 200;
constexpr std::uint64_t kPortAccessNs = 1000;
constexpr std::uint64_t kMemoryAccessNs = 1000;

}  // namespace sim
