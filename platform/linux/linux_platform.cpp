#include "platform/linux/linux_platform.h"

#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/linux/kernel_release.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/signal_hold.h"

namespace linuxpc {
namespace {

constexpr std::uint32_t kClassDisplayVga = 0x0300;
constexpr std::uint8_t kUnlock1 = 0xAA;
constexpr std::uint8_t kUnlock2 = 0x55;
constexpr std::uint8_t kEraseSetup = 0x80;
constexpr std::uint8_t kProgram = 0xA0;
constexpr std::uint8_t kWindowsEnhancedMode = 0x04;  // AL: major version 4
// Above every ordinary process, below the kernel's own real-time threads.
constexpr int kUploadPriority = 10;

template <typename T>
T Load(platform::LinearAddress address) {
  return *reinterpret_cast<volatile const T*>(address);
}

template <typename T>
void Store(platform::LinearAddress address, T value) {
  *reinterpret_cast<volatile T*>(address) = value;
}

int TerminalRows(int fallback) {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
    return size.ws_row;
  return fallback;
}

}  // namespace

LinuxPlatform::LinuxPlatform(LinuxSettings settings)
    : settings_(std::move(settings)),
      pci_(settings_.devicesFolder),
      memory_(settings_.memoryDevice,
              [this](std::uint32_t physical, std::uint32_t size, int error) {
                ReportRefusedMapping(physical, size, error);
              }),
      files_(settings_.currentFolder.empty() ? std::filesystem::current_path()
                                             : settings_.currentFolder,
             nullptr),
      screen_(settings_.out, settings_.ansi),
      keys_(settings_.terminalKeys ? std::make_unique<ConsoleKeys>() : nullptr),
      leds_(settings_.console, settings_.errorFd),
      configPorts_(pci_),
      vga_(settings_.realVgaPorts, linuxpc::MonotonicMicroseconds),
      resetPort_(settings_.restart) {
  configPorts_.MapPorts(ports_);
  vga_.MapPorts(ports_);
  resetPort_.MapPorts(ports_);
}

LinuxPlatform::~LinuxPlatform() {
  EndCardWork();
}

void LinuxPlatform::SayLine(const std::string& line) {
  const std::string text = line + "\n";
  if (settings_.out != nullptr)
    settings_.out->flush();  // the console's text first, so that the line lands after it
  (void)::write(settings_.errorFd, text.data(), text.size());
}

// --- DOS files -------------------------------------------------------------------------------

platform::FileHandle LinuxPlatform::OpenRead(const char* name) {
  return files_.OpenRead(name);
}

platform::FileHandle LinuxPlatform::OpenWrite(const char* name) {
  return files_.OpenWrite(name);
}

platform::FileHandle LinuxPlatform::CreateFile(const char* name) {
  return files_.Create(name);
}

std::int32_t LinuxPlatform::ReadFile(platform::FileHandle file, void* buffer, std::uint32_t count) {
  return files_.Read(file, buffer, count);
}

std::int32_t LinuxPlatform::WriteFile(platform::FileHandle file, const void* buffer,
                                      std::uint32_t count) {
  return files_.Write(file, buffer, count);
}

bool LinuxPlatform::CloseFile(platform::FileHandle file) {
  return files_.Close(file);
}

bool LinuxPlatform::ClearReadOnly(const char* name) {
  return files_.ClearReadOnly(name);
}

bool LinuxPlatform::DeleteFile(const char* name) {
  return files_.Delete(name);
}

bool LinuxPlatform::SameFile(const char* first, const char* second) {
  return files_.SameFile(first, second);
}

void LinuxPlatform::DiskReset() {
  files_.DiskReset();
  ::sync();
}

// --- Keyboard and BIOS data area -------------------------------------------------------------

bool LinuxPlatform::KeyAvailable() {
  // As the BIOS does on this call: the LEDs follow the keyboard flag byte.
  leds_.SetScrollLock((biosData_[kKeyboardFlags - kBiosDataStart] & kScrollLockBit) != 0);
  return keys_ == nullptr || keys_->KeyAvailable();
}

int LinuxPlatform::ReadKey() {
  return keys_ == nullptr ? platform::kEndOfInput : keys_->ReadKey();
}

std::uint8_t LinuxPlatform::ReadBiosByte(std::uint32_t linear) {
  if (linear < kBiosDataStart || linear - kBiosDataStart >= sizeof biosData_)
    return 0xFF;
  return biosData_[linear - kBiosDataStart];
}

void LinuxPlatform::WriteBiosByte(std::uint32_t linear, std::uint8_t value) {
  if (linear >= kBiosDataStart && linear - kBiosDataStart < sizeof biosData_)
    biosData_[linear - kBiosDataStart] = value;
}

// --- Text console ----------------------------------------------------------------------------

void LinuxPlatform::ClearScreen() {
  screen_.Clear();
}

int LinuxPlatform::SelectVideoMode(int mode) {
  const int rows = screen_.SelectMode(mode);
  return rows == 0 ? 0 : TerminalRows(rows);
}

void LinuxPlatform::SetTextColour(int colour) {
  screen_.SetColour(colour);
}

void LinuxPlatform::WriteText(const char* text) {
  screen_.Write(text);
}

void LinuxPlatform::WriteStandardOutput(const char* text) {
  screen_.WriteStandardOutput(text);
}

// --- Ports -----------------------------------------------------------------------------------

std::uint8_t LinuxPlatform::In8(std::uint16_t port) {
  return static_cast<std::uint8_t>(ports_.In(port, 1));
}

std::uint16_t LinuxPlatform::In16(std::uint16_t port) {
  return static_cast<std::uint16_t>(ports_.In(port, 2));
}

std::uint32_t LinuxPlatform::In32(std::uint16_t port) {
  return ports_.In(port, 4);
}

void LinuxPlatform::Out8(std::uint16_t port, std::uint8_t value) {
  ports_.Out(port, value, 1);
  if (ports_.Decoder(port) == &vga_)
    NoteVgaWrite();
}

void LinuxPlatform::Out16(std::uint16_t port, std::uint16_t value) {
  ports_.Out(port, value, 2);
}

void LinuxPlatform::Out32(std::uint16_t port, std::uint32_t value) {
  ports_.Out(port, value, 4);
}

// While the screen is off the adapter is quiesced: stopped, and not to be left so.
void LinuxPlatform::NoteVgaWrite() {
  if (vga_.screenOff())
    signal_hold::Hold(signal_hold::kCardQuiesced);
  else
    signal_hold::Release(signal_hold::kCardQuiesced);
}

// --- PCI BIOS and the adapters drivers hold --------------------------------------------------

platform::PciBiosAnswer LinuxPlatform::PciBiosPresent() {
  if (!driversReported_) {
    driversReported_ = true;
    ReportBoundDrivers();
  }
  return pci_.BiosAnswer();
}

void LinuxPlatform::ReportBoundDrivers() {
  if (settings_.watchedCard == nullptr)
    return;
  for (const auto& function : pci_.Functions()) {
    const std::uint32_t id = pci_.Read(function, 0x00, 4);
    if (settings_.watchedCard(id) == 0 || pci_.Read(function, 0x0A, 2) != kClassDisplayVga)
      continue;
    const std::string driver = pci_.BoundDriver(function);
    if (driver.empty())
      continue;
    const std::string folder = pci_.FolderOf(function);
    const std::string name = folder.substr(folder.rfind('/') + 1);
    SayLine("vbflash: the adapter at " + name + " is held by the kernel driver " + driver +
            " and is left alone; to work on it, release it first with: echo " + name + " > " +
            folder + "/driver/unbind");
    configPorts_.ProtectFunction(function);
    heldCards_.push_back(function);
  }
}

// --- Physical memory -------------------------------------------------------------------------

platform::LinearAddress LinuxPlatform::MapPhysical(std::uint32_t physical, std::uint32_t size) {
  // The window asked for belongs to the adapter whose registers were read just before.
  const auto function = configPorts_.lastFunction();
  if (function) {
    for (const auto& held : heldCards_) {
      if (held.bus == function->bus && held.device == function->device &&
          held.function == function->function) {
        return platform::kNoMapping;
      }
    }
  }
  return memory_.Map(physical, size);
}

std::uint16_t LinuxPlatform::UnmapPhysical(platform::LinearAddress linear) {
  return memory_.Unmap(linear);
}

void LinuxPlatform::ReportRefusedMapping(std::uint32_t physical, std::uint32_t size, int error) {
  char line[320];
  std::snprintf(line, sizeof line,
                "vbflash: the kernel refused to map physical memory at 0x%08X (%u bytes): %s; "
                "usually a kernel driver is bound to the adapter, or the kernel was started "
                "without iomem=relaxed",
                physical, size, std::strerror(error));
  SayLine(line);
}

std::uint8_t LinuxPlatform::Load8(platform::LinearAddress address) {
  return Load<std::uint8_t>(address);
}

std::uint16_t LinuxPlatform::Load16(platform::LinearAddress address) {
  return Load<std::uint16_t>(address);
}

std::uint32_t LinuxPlatform::Load32(platform::LinearAddress address) {
  return Load<std::uint32_t>(address);
}

void LinuxPlatform::Store8(platform::LinearAddress address, std::uint8_t value) {
  NoteEepromStore(value);
  Store<std::uint8_t>(address, value);
}

void LinuxPlatform::Store32(platform::LinearAddress address, std::uint32_t value) {
  Store<std::uint32_t>(address, value);
}

// Byte stores go to the EEPROM only. An erase or program command (the unlock pair, then 80h or
// A0h) is the card's first EEPROM write: from here on, the card's work is not cut by a signal.
void LinuxPlatform::NoteEepromStore(std::uint8_t value) {
  if (lastStores_[0] == kUnlock1 && lastStores_[1] == kUnlock2 &&
      (value == kEraseSetup || value == kProgram)) {
    signal_hold::Hold(signal_hold::kEepromWriting);
    if (value == kProgram)
      BeginUpload();
  }
  lastStores_[0] = lastStores_[1];
  lastStores_[1] = value;
}

// A page-write part must get its 128 bytes within the byte-load window (100-150 us between
// stores): no page fault and no other process may come between them. Both are asked for
// and quietly gone without when the kernel refuses.
void LinuxPlatform::BeginUpload() {
  if (uploading_ || !settings_.uploadPriority)
    return;
  uploading_ = true;
  (void)::mlockall(MCL_CURRENT | MCL_FUTURE);
  sched_param priority{};
  priority.sched_priority = kUploadPriority;
  (void)::sched_setscheduler(0, SCHED_FIFO, &priority);
}

// The card is closed: its work is done.
void LinuxPlatform::EndCardWork() {
  if (uploading_) {
    uploading_ = false;
    sched_param normal{};
    (void)::sched_setscheduler(0, SCHED_OTHER, &normal);
    (void)::munlockall();
  }
  lastStores_[0] = lastStores_[1] = 0;
  signal_hold::Release(signal_hold::kEepromWriting);
}

void LinuxPlatform::EnableInterrupts() {
  EndCardWork();  // the last step of closing a card
}

// --- Time and Windows ------------------------------------------------------------------------

void LinuxPlatform::DelayMs(std::uint32_t ms) {
  linuxpc::DelayMs(ms);
}

std::uint64_t LinuxPlatform::MonotonicMicroseconds() {
  return linuxpc::MonotonicMicroseconds();
}

std::uint8_t LinuxPlatform::WindowsInstallCheck() {
  const std::string release =
      settings_.kernelRelease.empty() ? KernelRelease() : settings_.kernelRelease;
  return IsWindowsSubsystemRelease(release) ? kWindowsEnhancedMode : 0x00;
}

}  // namespace linuxpc
