// The platform on a real PC under Linux: configuration space through the kernel's files, the
// adapter's windows through /dev/mem, the VGA ports by the kernel's leave, keys and text on the
// controlling terminal, the Scroll Lock LED on the console, DOS files in the current folder.
// Every path to the machine is a setting, so that tests can hand it a machine of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "interface/platform.h"
#include "platform/host/dos_files.h"
#include "platform/host/port_map.h"
#include "platform/host/text_screen.h"
#include "platform/linux/config_ports.h"
#include "platform/linux/console_keys.h"
#include "platform/linux/hardware_watch.h"
#include "platform/linux/keyboard_leds.h"
#include "platform/linux/physical_memory.h"
#include "platform/linux/reset_port.h"
#include "platform/linux/sysfs_pci.h"
#include "platform/linux/vga_ports.h"

namespace linuxpc {

struct LinuxSettings {
  std::string devicesFolder = "/sys/bus/pci/devices";
  std::string memoryDevice = "/dev/mem";
  std::string console = "/dev/tty0";    // the Scroll Lock LED; empty: the indicator only
  std::filesystem::path currentFolder;  // DOS files; empty: the process's current folder
  // vbflash's own files, its archive of the cards' BIOSes and its history; the platform does not
  // use it, but a test's machine has its own, as it has its own devices.
  std::filesystem::path stateFolder = "/var/lib/vbflash";
  bool realVgaPorts = true;    // ask the kernel for 3C4h, 3C5h and 3DAh
  bool terminalKeys = true;    // keys from standard input; false: only the end of input
  bool uploadPriority = true;  // locked memory and real-time scheduling for uploads
  // false: a test's machine, whose plain memory needs no wait: delays take no time, and the
  // stand-in retrace of realVgaPorts false comes at every few reads.
  bool realTime = true;
  std::string kernelRelease;  // empty: the running kernel's
  // The adapters whose drivers are looked for before the card loop (the program's supported
  // identities, vendor in the low half); null looks for none.
  int (*watchedCard)(std::uint32_t pciId) = nullptr;
  ResetPort::Restart restart;   // empty: sync and reboot
  std::ostream* out = nullptr;  // the console's text; null: nothing shown
  bool ansi = true;             // colours as ANSI escapes
  // The PC's full screen (the Linux console, a file); false: a terminal emulator's lines,
  // broken between words at lineWidth columns (0: never).
  bool fullScreen = true;
  int lineWidth = 0;
  int errorFd = 2;  // the lines said outside the console (standard error)
  // A progress line on errorFd tells the EEPROM work, in place of the LED's stand-in there.
  bool progressLine = false;
};

class LinuxPlatform : public platform::Platform {
 public:
  explicit LinuxPlatform(LinuxSettings settings);
  ~LinuxPlatform() override;
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  // Gives the LEDs back; also for the signal path (async-signal-safe).
  void ReleaseLeds() { leds_.Release(); }
  const host::TextScreen& screen() const { return screen_; }
  bool realVgaPorts() const { return vga_.realPorts(); }
  // What the program writes to standard output passes through filter (empty: as it is).
  void FilterStandardOutput(std::function<std::string(const std::string&)> filter) {
    standardOutputFilter_ = std::move(filter);
  }
  // What the program writes to the console passes through filter (empty: as it is); the
  // watchers hear the program's own text.
  void FilterConsoleText(std::function<std::string(const std::string&)> filter) {
    consoleTextFilter_ = std::move(filter);
  }
  // Told each status whose error line the program has just shown (empty: nobody).
  void OnErrorLine(std::function<void(std::uint32_t status)> hook) {
    errorLineHook_ = std::move(hook);
  }
  // Ends the console's line when something stands on it, in the program's colours or, once
  // the run is over, the terminal's: the output ends with a line end.
  void EndConsoleLine(bool runOver);
  // The supported adapters (as watchedCard tells) that a kernel driver holds.
  std::vector<PciFunctionAddress> HeldAdapters() const;
  // The command that releases the driver of address: "echo 0000:BB:DD.F > .../driver/unbind".
  std::string UnbindCommand(PciFunctionAddress address) const;
  // From here on watch is told what the program does to the machine, until it is removed.
  void AddWatch(HardwareWatch* watch) { watches_.push_back(watch); }
  void RemoveWatch(HardwareWatch* watch);
  // A watch for as long as the object lives.
  class Watching {
   public:
    Watching(LinuxPlatform& platform, HardwareWatch& watch) : platform_(platform), watch_(watch) {
      platform_.AddWatch(&watch_);
    }
    ~Watching() { platform_.RemoveWatch(&watch_); }
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;

   private:
    LinuxPlatform& platform_;
    HardwareWatch& watch_;
  };
  // Who is told of each DOS file service and may bend it (null: nobody).
  void WatchFiles(host::DosFileHooks* hooks) { files_.SetHooks(hooks); }
  const std::filesystem::path& currentFolder() const { return currentFolder_; }
  const std::filesystem::path& stateFolder() const { return settings_.stateFolder; }
  int errorFd() const { return settings_.errorFd; }
  bool progressLineWanted() const { return settings_.progressLine; }
  // A line on standard error, after the console's text.
  void SayLine(const std::string& line);
  // The kernel's name of a function (0000:BB:DD.F) and the driver bound to it, or empty.
  std::string DriverOf(PciFunctionAddress address) const { return pci_.BoundDriver(address); }
  // Whether the kernel lists the function.
  bool FunctionListed(PciFunctionAddress address) const;
  std::uint32_t ConfigDword(PciFunctionAddress address, std::uint32_t offset) const {
    return pci_.Read(address, offset, 4);
  }

  platform::FileHandle OpenRead(const char* name) override;
  platform::FileHandle OpenWrite(const char* name) override;
  platform::FileHandle CreateFile(const char* name) override;
  std::int32_t ReadFile(platform::FileHandle file, void* buffer, std::uint32_t count) override;
  std::int32_t WriteFile(platform::FileHandle file, const void* buffer,
                         std::uint32_t count) override;
  bool CloseFile(platform::FileHandle file) override;
  bool ClearReadOnly(const char* name) override;
  bool DeleteFile(const char* name) override;
  bool SameFile(const char* first, const char* second) override;
  void DiskReset() override;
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
  void ErrorLineShown(std::uint32_t status) override;

 private:
  // Before the card loop: the watched adapters that a kernel driver holds are named on
  // standard error and kept from the program.
  void ReportBoundDrivers();
  void ReportRefusedMapping(std::uint32_t physical, std::uint32_t size, int error);
  void NoteVgaWrite();
  std::uint32_t PortIn(std::uint16_t port, int width);
  void PortOut(std::uint16_t port, std::uint32_t value, int width);
  void NoteEepromStore(platform::LinearAddress address, std::uint8_t value);
  void NoteEepromRead(platform::LinearAddress address, int width, std::uint32_t value);
  void NoteRegister(platform::LinearAddress address, bool store, std::uint32_t value);
  // The EEPROM window's offset of address, or -1 when it lies outside.
  std::int64_t EepromOffset(platform::LinearAddress address) const;
  void BeginUpload();
  void EndCardWork();

  LinuxSettings settings_;
  SysfsPci pci_;
  PhysicalMemory memory_;
  std::filesystem::path currentFolder_;
  host::DosFiles files_;
  host::TextScreen screen_;
  std::unique_ptr<ConsoleKeys> keys_;  // null: no keys, the input has ended
  KeyboardLeds leds_;
  host::PortMap ports_;
  ConfigPorts configPorts_;
  std::uint64_t steppedClock_ = 0;  // the stand-in retrace's time without realTime
  VgaPorts vga_;
  ResetPort resetPort_;
  std::uint8_t biosData_[256] = {};
  bool driversReported_ = false;
  std::vector<PciFunctionAddress> heldCards_;
  std::uint8_t lastStores_[2] = {};  // the two bytes stored before, for the command in a store
  bool uploading_ = false;
  platform::LinearAddress eepromWindow_ = platform::kNoMapping;  // the card's, last mapped
  bool programCommandBefore_ = false;  // the store before was a program command
  std::string eepromCard_;             // the card of the EEPROM window mapped last
  bool identifierMode_ = false;        // an identifier-mode command was given
  int identifierBytes_ = 0;            // of the identifier read since: bit 0 offset 0, bit 1
  std::uint16_t identifier_ = 0;
  bool screenOff_ = false;
  platform::LinearAddress registerWindow_ = platform::kNoMapping;  // the card's, last mapped
  // Each watch is told, in the order they came.
  template <typename Call>
  void Tell(const Call& call) {
    for (HardwareWatch* watch : watches_)
      call(*watch);
  }
  std::vector<HardwareWatch*> watches_;
  std::function<std::string(const std::string&)> standardOutputFilter_;
  std::function<std::string(const std::string&)> consoleTextFilter_;
  std::function<void(std::uint32_t)> errorLineHook_;
};

// Linear addresses of the BIOS data area.
constexpr std::uint32_t kBiosDataStart = 0x400;
constexpr std::uint32_t kKeyboardFlags = 0x417;
constexpr std::uint8_t kScrollLockBit = 0x10;

}  // namespace linuxpc
