// The one interface between the program and the machine it runs on. Every service the program
// takes from DOS, the DPMI host, the BIOS and the PC's hardware is one operation here; each
// executable installs one implementation before it runs the program.
#pragma once

#include <cstdint>

namespace platform {

// An address in the program's linear address space, as handed out by MapPhysical. The core
// never dereferences it: device memory is reached through the Load and Store operations.
using LinearAddress = std::uintptr_t;
constexpr LinearAddress kNoMapping = 0;

// A DOS file handle; kNoFile when an open or create failed.
using FileHandle = int;
constexpr FileHandle kNoFile = -1;

// What ReadKey returns once the key source has ended (a closed pipe, a used-up script).
// KeyAvailable answers true at the end of input, so that no key wait spins for ever.
constexpr int kEndOfInput = -1;

// The registers of the PCI BIOS Present call (interrupt 1Ah, AX = B101h) as it returns.
struct PciBiosAnswer {
  bool carry;
  std::uint8_t ah;
  std::uint8_t al;   // supported configuration mechanisms
  std::uint16_t bx;  // interface version
  std::uint8_t cl;   // number of the last PCI bus
  std::uint32_t edx;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // DOS files (interrupt 21h). All opens are binary: no text translation.
  virtual FileHandle OpenRead(const char* name) = 0;
  // Opens for writing, creating the file when it does not exist; an existing file is not
  // truncated and is written over from its start.
  virtual FileHandle OpenWrite(const char* name) = 0;
  // Creates the file, or truncates an existing one, and opens it for writing.
  virtual FileHandle CreateFile(const char* name) = 0;
  // Both return the number of bytes transferred; fewer than asked means end of file or a full
  // disk, and -1 an invalid handle.
  virtual std::int32_t ReadFile(FileHandle file, void* buffer, std::uint32_t count) = 0;
  virtual std::int32_t WriteFile(FileHandle file, const void* buffer, std::uint32_t count) = 0;
  virtual bool CloseFile(FileHandle file) = 0;
  virtual bool ClearReadOnly(const char* name) = 0;
  virtual bool DeleteFile(const char* name) = 0;
  virtual void DiskReset() = 0;  // function 0Dh: all file buffers written out
  // Whether two names reach one file (a link, a second name, another spelling of a folder), as
  // comparing the true names that function 60h gives tells on DOS.
  virtual bool SameFile(const char* first, const char* second) = 0;

  // Keyboard (functions 0Bh and 08h). KeyAvailable also brings the keyboard LEDs in line with
  // the keyboard flag byte of the BIOS data area.
  virtual bool KeyAvailable() = 0;
  virtual int ReadKey() = 0;  // a character 0..255, or kEndOfInput

  // BIOS data area, by linear address (0x400 to 0x4FF).
  virtual std::uint8_t ReadBiosByte(std::uint32_t linear) = 0;
  virtual void WriteBiosByte(std::uint32_t linear, std::uint8_t value) = 0;

  // Text console.
  virtual void ClearScreen() = 0;
  // Mode 3 is 80x25 colour text; -1 restores the mode in force at start. Returns the number of
  // text rows of the new mode, 0 when it cannot be set.
  virtual int SelectVideoMode(int mode) = 0;
  virtual void SetTextColour(int colour) = 0;
  virtual void WriteText(const char* text) = 0;
  // The process's standard output stream, used only before the console is opened.
  virtual void WriteStandardOutput(const char* text) = 0;

  // I/O ports.
  virtual std::uint8_t In8(std::uint16_t port) = 0;
  virtual std::uint16_t In16(std::uint16_t port) = 0;
  virtual std::uint32_t In32(std::uint16_t port) = 0;
  virtual void Out8(std::uint16_t port, std::uint8_t value) = 0;
  virtual void Out16(std::uint16_t port, std::uint16_t value) = 0;
  virtual void Out32(std::uint16_t port, std::uint32_t value) = 0;

  // PCI BIOS Present (interrupt 1Ah, function B101h).
  virtual PciBiosAnswer PciBiosPresent() = 0;

  // Physical memory (DPMI functions 0800h and 0801h). MapPhysical returns kNoMapping when the
  // host refuses; UnmapPhysical returns 0, or the host's error code (0x8000 or more).
  virtual LinearAddress MapPhysical(std::uint32_t physical, std::uint32_t size) = 0;
  virtual std::uint16_t UnmapPhysical(LinearAddress linear) = 0;

  // Single device-memory accesses of one width each, in program order, never cached or merged.
  virtual std::uint8_t Load8(LinearAddress address) = 0;
  virtual std::uint16_t Load16(LinearAddress address) = 0;
  virtual std::uint32_t Load32(LinearAddress address) = 0;
  virtual void Store8(LinearAddress address, std::uint8_t value) = 0;
  virtual void Store32(LinearAddress address, std::uint32_t value) = 0;

  virtual void EnableInterrupts() = 0;

  // Returns after at least the given number of milliseconds; 0 returns at once.
  virtual void DelayMs(std::uint32_t ms) = 0;
  // A monotonic time in microseconds (on DOS, from the BIOS timer), for bounding polls.
  virtual std::uint64_t MonotonicMicroseconds() = 0;

  // Windows enhanced-mode installation check (interrupt 2Fh, AX = 1600h): the AL it returns.
  virtual std::uint8_t WindowsInstallCheck() = 0;

  // Not a service of DOS or the PC: the program has just shown the error line of status (Part
  // 1.2), before the support line and any key wait, so that a host may say more about it right
  // under it. The run does not depend on it; a platform that has nothing to add ignores it.
  virtual void ErrorLineShown(std::uint32_t /*status*/) {}
};

// The platform the executable installed. Install does not take ownership.
Platform& Host();
void Install(Platform* platform);

}  // namespace platform
