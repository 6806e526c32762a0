#include "platform/linux/linux_platform.h"

#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/host/printable.h"
#include "platform/linux/kernel_release.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/signal_hold.h"

namespace linuxpc {
namespace {

// Without real time each read of the stand-in input status moves its clock on by half a
// retrace: a retrace every 15 reads or so.
constexpr std::uint64_t kSteppedClockUs = 500;
constexpr std::uint32_t kClassDisplayVga = 0x0300;
constexpr std::uint8_t kUnlock1 = 0xAA;
constexpr std::uint8_t kUnlock2 = 0x55;
constexpr std::uint8_t kEraseSetup = 0x80;
constexpr std::uint8_t kProgram = 0xA0;
constexpr std::uint8_t kIdentifierMode = 0x90;
constexpr std::uint8_t kWindowsEnhancedMode = 0x04;  // AL: major version 4
constexpr std::uint32_t kEepromWindowSize = 0x20000;
constexpr std::uint32_t kRegisterWindowSize = 0x2000;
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
      currentFolder_(std::filesystem::absolute(settings_.currentFolder.empty()
                                                   ? std::filesystem::current_path()
                                                   : settings_.currentFolder)),
      files_(currentFolder_, nullptr),
      screen_(settings_.out, settings_.ansi),
      keys_(settings_.terminalKeys ? std::make_unique<ConsoleKeys>() : nullptr),
      // The progress line tells more than the stand-in for the LED, and takes its place.
      leds_(settings_.console, settings_.progressLine ? -1 : settings_.errorFd),
      configPorts_(pci_),
      vga_(
          settings_.realVgaPorts, settings_.realTime
                                      ? VgaPorts::Clock(linuxpc::MonotonicMicroseconds)
                                      : [this] { return steppedClock_ += kSteppedClockUs; }),
      resetPort_(settings_.restart) {
  if (!settings_.fullScreen)
    screen_.UseLineStyle(settings_.lineWidth);
  configPorts_.MapPorts(ports_);
  vga_.MapPorts(ports_);
  resetPort_.MapPorts(ports_);
}

LinuxPlatform::~LinuxPlatform() {
  EndCardWork();
}

void LinuxPlatform::SayLine(const std::string& line) {
  const std::string text = host::Printable(line) + "\n";
  if (settings_.out != nullptr)
    settings_.out->flush();  // the console's text first, so that the line lands after it
  (void)::write(settings_.errorFd, text.data(), text.size());
}

void LinuxPlatform::RemoveWatch(HardwareWatch* watch) {
  watches_.erase(std::remove(watches_.begin(), watches_.end(), watch), watches_.end());
}

bool LinuxPlatform::FunctionListed(PciFunctionAddress address) const {
  for (const auto& function : pci_.Functions()) {
    if (function.bus == address.bus && function.device == address.device &&
        function.function == address.function) {
      return true;
    }
  }
  return false;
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
  const int key = keys_ == nullptr ? platform::kEndOfInput : keys_->ReadKey();
  Tell([&](HardwareWatch& watch) { watch.Key(key); });
  return key;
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
  Tell([&](HardwareWatch& watch) { watch.Text(screen_.colour(), text); });
  if (consoleTextFilter_) {
    const std::string shown = consoleTextFilter_(text);
    if (!shown.empty())
      screen_.Write(shown.c_str());
    return;
  }
  screen_.Write(text);
}

void LinuxPlatform::EndConsoleLine(bool runOver) {
  const bool atLineStart = screen_.AtLineStart();
  // After the run the terminal has its own colours back, and the line end is its.
  if (runOver)
    screen_.WriteStandardOutput(atLineStart ? "" : "\n");
  else if (!atLineStart)
    screen_.Write("\n");
}

void LinuxPlatform::ErrorLineShown(std::uint32_t status) {
  if (!errorLineHook_)
    return;
  EndConsoleLine(false);  // -q -x leaves the line open after its code
  errorLineHook_(status);
}

void LinuxPlatform::WriteStandardOutput(const char* text) {
  if (standardOutputFilter_) {
    screen_.WriteStandardOutput(standardOutputFilter_(text).c_str());
    return;
  }
  screen_.WriteStandardOutput(text);
}

// --- Ports -----------------------------------------------------------------------------------

std::uint32_t LinuxPlatform::PortIn(std::uint16_t port, int width) {
  const std::uint32_t value = ports_.In(port, width);
  Tell([&](HardwareWatch& watch) { watch.PortIn(port, width, value); });
  return value;
}

void LinuxPlatform::PortOut(std::uint16_t port, std::uint32_t value, int width) {
  Tell([&](HardwareWatch& watch) { watch.PortOut(port, width, value); });
  ports_.Out(port, value, width);
}

std::uint8_t LinuxPlatform::In8(std::uint16_t port) {
  return static_cast<std::uint8_t>(PortIn(port, 1));
}

std::uint16_t LinuxPlatform::In16(std::uint16_t port) {
  return static_cast<std::uint16_t>(PortIn(port, 2));
}

std::uint32_t LinuxPlatform::In32(std::uint16_t port) {
  return PortIn(port, 4);
}

void LinuxPlatform::Out8(std::uint16_t port, std::uint8_t value) {
  PortOut(port, value, 1);
  if (ports_.Decoder(port) == &vga_)
    NoteVgaWrite();
}

void LinuxPlatform::Out16(std::uint16_t port, std::uint16_t value) {
  PortOut(port, value, 2);
}

void LinuxPlatform::Out32(std::uint16_t port, std::uint32_t value) {
  PortOut(port, value, 4);
}

// While the screen is off the adapter is quiesced: stopped, and not to be left so.
void LinuxPlatform::NoteVgaWrite() {
  const bool wasOff = screenOff_;
  screenOff_ = vga_.screenOff();
  if (screenOff_) {
    signal_hold::Hold(signal_hold::kCardQuiesced);
    if (!wasOff)
      Tell([](HardwareWatch& watch) { watch.Screen(false); });
  } else {
    if (wasOff)  // before a signal held back may end the program
      Tell([](HardwareWatch& watch) { watch.Screen(true); });
    signal_hold::Release(signal_hold::kCardQuiesced);
  }
}

// --- PCI BIOS and the adapters drivers hold --------------------------------------------------

platform::PciBiosAnswer LinuxPlatform::PciBiosPresent() {
  if (!driversReported_) {
    driversReported_ = true;
    ReportBoundDrivers();
  }
  return pci_.BiosAnswer();
}

std::vector<PciFunctionAddress> LinuxPlatform::HeldAdapters() const {
  std::vector<PciFunctionAddress> held;
  if (settings_.watchedCard == nullptr)
    return held;
  for (const auto& function : pci_.Functions()) {
    const std::uint32_t id = pci_.Read(function, 0x00, 4);
    if (settings_.watchedCard(id) == 0 || pci_.Read(function, 0x0A, 2) != kClassDisplayVga)
      continue;
    if (!pci_.BoundDriver(function).empty())
      held.push_back(function);
  }
  return held;
}

std::string LinuxPlatform::UnbindCommand(PciFunctionAddress address) const {
  const std::string folder = pci_.FolderOf(address);
  const std::string name = folder.substr(folder.rfind('/') + 1);
  return "echo " + name + " > " + folder + "/driver/unbind";
}

void LinuxPlatform::ReportBoundDrivers() {
  for (const auto& function : HeldAdapters()) {
    SayLine("vbflash: the adapter " + CardAddressText(function) + " is held by the kernel driver " +
            pci_.BoundDriver(function) + " and is left alone; to work on it, release it first " +
            "with: " + UnbindCommand(function));
    configPorts_.ProtectFunction(function);
    heldCards_.push_back(function);
  }
}

// --- Physical memory -------------------------------------------------------------------------

platform::LinearAddress LinuxPlatform::MapPhysical(std::uint32_t physical, std::uint32_t size) {
  // The window asked for belongs to the adapter whose registers were read just before.
  const auto function = configPorts_.lastFunction();
  const std::string card = function ? CardAddressText(*function) : std::string();
  bool held = false;
  if (function) {
    for (const auto& heldCard : heldCards_) {
      held = held || (heldCard.bus == function->bus && heldCard.device == function->device &&
                      heldCard.function == function->function);
    }
  }
  const platform::LinearAddress mapped = held ? platform::kNoMapping : memory_.Map(physical, size);
  Tell([&](HardwareWatch& watch) { watch.Mapped(physical, size, mapped, card); });
  if (mapped != platform::kNoMapping && size == kRegisterWindowSize)
    registerWindow_ = mapped;
  if (mapped != platform::kNoMapping && size == kEepromWindowSize) {
    eepromWindow_ = mapped;
    eepromCard_ = card;
    Tell([&](HardwareWatch& watch) { watch.EepromWindowMapped(card); });
  }
  return mapped;
}

std::uint16_t LinuxPlatform::UnmapPhysical(platform::LinearAddress linear) {
  if (linear == registerWindow_)
    registerWindow_ = platform::kNoMapping;
  const std::uint16_t result = memory_.Unmap(linear);
  Tell([&](HardwareWatch& watch) { watch.Unmapped(linear, result == 0); });
  return result;
}

void LinuxPlatform::ReportRefusedMapping(std::uint32_t physical, std::uint32_t size, int error) {
  char line[320];
  std::snprintf(line, sizeof line,
                "vbflash: the kernel refused to map physical memory at 0x%08X (%u bytes): %s; "
                "something else claimed it (see /proc/iomem: a framebuffer, say), which a "
                "kernel with STRICT_DEVMEM protects unless started with iomem=relaxed",
                physical, size, std::strerror(error));
  SayLine(line);
}

std::int64_t LinuxPlatform::EepromOffset(platform::LinearAddress address) const {
  if (eepromWindow_ == platform::kNoMapping || address < eepromWindow_ ||
      address - eepromWindow_ >= kEepromWindowSize) {
    return -1;
  }
  return static_cast<std::int64_t>(address - eepromWindow_);
}

void LinuxPlatform::NoteEepromRead(platform::LinearAddress address, int width,
                                   std::uint32_t value) {
  const std::int64_t offset = EepromOffset(address);
  if (offset < 0) {
    NoteRegister(address, false, value);
    return;
  }
  Tell([&](HardwareWatch& watch) {
    watch.RomRead(static_cast<std::uint32_t>(offset), width, value);
  });
  // In identifier mode the part answers its manufacturer at offset 0 and its device at 1.
  if (identifierMode_ && width == 1 && (offset == 0 || offset == 1)) {
    identifier_ = static_cast<std::uint16_t>(offset == 0 ? (identifier_ & 0xFF00) | (value & 0xFF)
                                                         : (identifier_ & 0x00FF) | (value << 8));
    identifierBytes_ |= offset == 0 ? 1 : 2;
    if (identifierBytes_ == 3) {
      identifierMode_ = false;
      Tell([&](HardwareWatch& watch) { watch.EepromIdentified(eepromCard_, identifier_); });
    }
  }
}

void LinuxPlatform::NoteRegister(platform::LinearAddress address, bool store, std::uint32_t value) {
  if (watches_.empty() || registerWindow_ == platform::kNoMapping || address < registerWindow_ ||
      address - registerWindow_ >= kRegisterWindowSize) {
    return;
  }
  const auto offset = static_cast<std::uint32_t>(address - registerWindow_);
  Tell([&](HardwareWatch& watch) {
    if (store)
      watch.RegisterWrite(offset, value);
    else
      watch.RegisterRead(offset, value);
  });
}

std::uint8_t LinuxPlatform::Load8(platform::LinearAddress address) {
  const std::uint8_t value = Load<std::uint8_t>(address);
  NoteEepromRead(address, 1, value);
  return value;
}

std::uint16_t LinuxPlatform::Load16(platform::LinearAddress address) {
  const std::uint16_t value = Load<std::uint16_t>(address);
  NoteEepromRead(address, 2, value);
  return value;
}

std::uint32_t LinuxPlatform::Load32(platform::LinearAddress address) {
  const std::uint32_t value = Load<std::uint32_t>(address);
  NoteEepromRead(address, 4, value);
  return value;
}

void LinuxPlatform::Store8(platform::LinearAddress address, std::uint8_t value) {
  NoteEepromStore(address, value);
  Store<std::uint8_t>(address, value);
}

void LinuxPlatform::Store32(platform::LinearAddress address, std::uint32_t value) {
  NoteRegister(address, true, value);
  Store<std::uint32_t>(address, value);
}

// Byte stores go to the EEPROM only. An erase or program command (the unlock pair, then 80h or
// A0h) is the card's first EEPROM write: from here on, the card's work is not cut by a signal.
void LinuxPlatform::NoteEepromStore(platform::LinearAddress address, std::uint8_t value) {
  if (const std::int64_t offset = EepromOffset(address); offset >= 0)
    Tell([&](HardwareWatch& watch) { watch.RomStore(static_cast<std::uint32_t>(offset), value); });
  // The store after a program command is the first byte it writes: the page being uploaded.
  if (programCommandBefore_ && eepromWindow_ != platform::kNoMapping && address >= eepromWindow_) {
    const auto offset = static_cast<std::uint32_t>(address - eepromWindow_);
    Tell([&](HardwareWatch& watch) { watch.Programming(offset); });
  }
  programCommandBefore_ = false;
  if (lastStores_[0] == kUnlock1 && lastStores_[1] == kUnlock2 && value == kIdentifierMode) {
    identifierMode_ = true;
    identifierBytes_ = 0;
  }
  if (lastStores_[0] == kUnlock1 && lastStores_[1] == kUnlock2 &&
      (value == kEraseSetup || value == kProgram)) {
    signal_hold::Hold(signal_hold::kEepromWriting);
    if (value == kProgram) {
      BeginUpload();
      programCommandBefore_ = true;
    } else {
      Tell([](HardwareWatch& watch) { watch.Erasing(); });
    }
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
  Tell([&](HardwareWatch& watch) { watch.Delay(ms); });
  if (settings_.realTime)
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
