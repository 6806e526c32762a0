#include "platform/sim/machine.h"

#include <stdexcept>

#include "control/program_main.h"
#include "control/run_sequence.h"
#include "platform/host/same_file.h"
#include "platform/sim/fault_injection.h"
#include "platform/sim/machine_events.h"

namespace sim {
namespace {

std::filesystem::path CurrentFolderOf(const MachineOptions& options) {
  return options.currentFolder.empty() ? std::filesystem::current_path() : options.currentFolder;
}

Json LoadDescription(const MachineOptions& options) {
  if (options.machineFolder.empty())
    return DefaultMachineDescription();
  return LoadMachineFolder(options.machineFolder);
}

// The DOS names of the image files that -f= (or /f=, in any case) names among arguments.
std::vector<std::string> ImageFileArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> names;
  for (const auto& argument : arguments) {
    if (argument.size() > 3 && (argument[0] == '-' || argument[0] == '/') &&
        (argument[1] == 'f' || argument[1] == 'F') && argument[2] == '=') {
      names.push_back(argument.substr(3));
    }
  }
  return names;
}

}  // namespace

Machine::Machine(const MachineOptions& options)
    : options_(options),
      description_(LoadDescription(options)),
      events_(clock_),
      screen_(events_, options.out, options.ansi),
      keyboard_(options.keys, events_),
      dos_(CurrentFolderOf(options), events_),
      hardware_(clock_, events_) {
  events_.SetObserver([this](const Json& event) { Watch(event); });
  keyboard_.MapPorts(hardware_.ports());
  hardware_.Load(description_, options.machineFolder);
  windows_ = options.windows || description_.value("windows", false);
  // The program writes and deletes these two in the DOS folder, which may be the machine's.
  const std::vector<std::filesystem::path> programFiles = {dos_.HostPath("VBXXXXXX"),
                                                           dos_.HostPath("VFXXXXXX")};
  for (const auto& image : hardware_.ImageFiles()) {
    if (const auto* file = host::FirstSameFile(image, programFiles)) {
      throw std::runtime_error("the EEPROM image " + image.string() + " is " + file->string() +
                               ", which the program writes: give the image another name or "
                               "run in another DOS folder");
    }
  }
  if (!options.logPath.empty()) {
    // The log never takes the place of a file that the run reads or writes.
    std::vector<std::filesystem::path> guarded = hardware_.ImageFiles();
    if (!options.machineFolder.empty())
      guarded.push_back(options.machineFolder / "machine.json");
    guarded.insert(guarded.end(), programFiles.begin(), programFiles.end());
    for (const auto& name : ImageFileArguments(options.programArguments))
      guarded.push_back(dos_.HostPath(name.c_str()));
    const std::string refusal = events_.OpenFile(options.logPath, guarded);
    if (!refusal.empty())
      throw std::runtime_error(refusal);
  }
  InjectFaults(options.faults, dos_, hardware_, events_);
}

Machine::~Machine() = default;

int Machine::Run(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  argv.push_back(options_.argv0.c_str());
  for (const auto& argument : arguments)
    argv.push_back(argument.c_str());
  argv.push_back(nullptr);

  platform::Install(this);
  int status = 0;
  Json exitEvent = {{"ev", "exit"}};
  try {
    status = control::ProgramMain(static_cast<int>(argv.size() - 1), argv.data());
    exitEvent["status"] = status;
    // The exit status is 0 after a failure too; what the run reached is kept beside it.
    exitEvent["summary"] = control::runSummary;
  } catch (const MachineReset&) {
    exitEvent["status"] = status;
    exitEvent["reset"] = true;
    ending_ = {RunEnding::Kind::kReset, 0, std::nullopt};
  } catch (const PowerLoss& loss) {
    exitEvent["status"] = status;
    exitEvent["powerLoss"] = true;
    ending_ = {RunEnding::Kind::kPowerLoss, 0, loss.page};
  } catch (const StopRequest& stop) {
    // The host stopped the simulator: the machine loses its power where it stands.
    hardware_.PowerLoss();
    exitEvent["status"] = status;
    exitEvent["powerLoss"] = true;
    exitEvent["signal"] = stop.signal;
    ending_ = {RunEnding::Kind::kStopSignal, stop.signal, watch_.page()};
  } catch (...) {
    // A fault of the simulator itself: the EEPROM contents are kept all the same.
    hardware_.Save();
    platform::Install(nullptr);
    throw;
  }
  hardware_.Save();
  events_.Emit(exitEvent);
  platform::Install(nullptr);
  if (options_.view != nullptr)
    options_.view->Ended();
  // A run whose record was lost is a failed run of the simulator, whatever the program said.
  if (!events_.failure().empty())
    throw std::runtime_error(events_.failure());
  return status;
}

void Machine::Call(std::uint64_t costNs) {
  clock_.Advance(costNs);
  keyboard_.NoteOtherCall();
  Stepped();
}

void Machine::Stepped() {
  if (options_.view != nullptr)
    options_.view->Stepped(clock_.Now());
  ThrowIfStopRequested();
}

void Machine::Watch(const Json& event) {
  watch_.Note(event);
  if (options_.view != nullptr)
    options_.view->Noted(watch_);
}

platform::FileHandle Machine::OpenRead(const char* name) {
  Call(kServiceCallNs);
  return dos_.OpenRead(name);
}

platform::FileHandle Machine::OpenWrite(const char* name) {
  Call(kServiceCallNs);
  return dos_.OpenWrite(name);
}

platform::FileHandle Machine::CreateFile(const char* name) {
  Call(kServiceCallNs);
  return dos_.Create(name);
}

std::int32_t Machine::ReadFile(platform::FileHandle file, void* buffer, std::uint32_t count) {
  Call(kServiceCallNs);
  return dos_.Read(file, buffer, count);
}

std::int32_t Machine::WriteFile(platform::FileHandle file, const void* buffer,
                                std::uint32_t count) {
  Call(kServiceCallNs);
  return dos_.Write(file, buffer, count);
}

bool Machine::CloseFile(platform::FileHandle file) {
  Call(kServiceCallNs);
  return dos_.Close(file);
}

bool Machine::ClearReadOnly(const char* name) {
  Call(kServiceCallNs);
  return dos_.ClearReadOnly(name);
}

bool Machine::DeleteFile(const char* name) {
  Call(kServiceCallNs);
  return dos_.Delete(name);
}

void Machine::DiskReset() {
  Call(kServiceCallNs);
  dos_.DiskReset();
}

bool Machine::SameFile(const char* first, const char* second) {
  Call(kServiceCallNs);
  return dos_.SameFile(first, second);
}

bool Machine::KeyAvailable() {
  clock_.Advance(kServiceCallNs);
  Stepped();
  return keyboard_.KeyAvailable();
}

int Machine::ReadKey() {
  Call(kServiceCallNs);
  return keyboard_.ReadKey();
}

std::uint8_t Machine::ReadBiosByte(std::uint32_t linear) {
  Call(kServiceCallNs);
  return keyboard_.ReadBiosByte(linear);
}

void Machine::WriteBiosByte(std::uint32_t linear, std::uint8_t value) {
  Call(kServiceCallNs);
  keyboard_.WriteBiosByte(linear, value);
}

void Machine::ClearScreen() {
  Call(kServiceCallNs);
  screen_.Clear();
}

int Machine::SelectVideoMode(int mode) {
  Call(kServiceCallNs);
  return screen_.SelectMode(mode);
}

void Machine::SetTextColour(int colour) {
  Call(kServiceCallNs);
  screen_.SetColour(colour);
}

void Machine::WriteText(const char* text) {
  Call(kServiceCallNs);
  screen_.Write(text);
}

void Machine::WriteStandardOutput(const char* text) {
  Call(kServiceCallNs);
  screen_.WriteStandardOutput(text);
}

std::uint32_t Machine::PortIn(std::uint16_t port, int width) {
  Call(kPortAccessNs);
  return hardware_.In(port, width);
}

void Machine::PortOut(std::uint16_t port, std::uint32_t value, int width) {
  Call(kPortAccessNs);
  hardware_.Out(port, value, width);
}

std::uint8_t Machine::In8(std::uint16_t port) {
  return static_cast<std::uint8_t>(PortIn(port, 1));
}

std::uint16_t Machine::In16(std::uint16_t port) {
  return static_cast<std::uint16_t>(PortIn(port, 2));
}

std::uint32_t Machine::In32(std::uint16_t port) {
  return PortIn(port, 4);
}

void Machine::Out8(std::uint16_t port, std::uint8_t value) {
  PortOut(port, value, 1);
}

void Machine::Out16(std::uint16_t port, std::uint16_t value) {
  PortOut(port, value, 2);
}

void Machine::Out32(std::uint16_t port, std::uint32_t value) {
  PortOut(port, value, 4);
}

platform::PciBiosAnswer Machine::PciBiosPresent() {
  Call(kServiceCallNs);
  return hardware_.PciBiosPresent();
}

platform::LinearAddress Machine::MapPhysical(std::uint32_t physical, std::uint32_t size) {
  Call(kServiceCallNs);
  return hardware_.MapPhysical(physical, size);
}

std::uint16_t Machine::UnmapPhysical(platform::LinearAddress linear) {
  Call(kServiceCallNs);
  return hardware_.UnmapPhysical(linear);
}

std::uint8_t Machine::Load8(platform::LinearAddress address) {
  Call(kMemoryAccessNs);
  return static_cast<std::uint8_t>(hardware_.Load(address, 1));
}

std::uint16_t Machine::Load16(platform::LinearAddress address) {
  Call(kMemoryAccessNs);
  return static_cast<std::uint16_t>(hardware_.Load(address, 2));
}

std::uint32_t Machine::Load32(platform::LinearAddress address) {
  Call(kMemoryAccessNs);
  return hardware_.Load(address, 4);
}

void Machine::Store8(platform::LinearAddress address, std::uint8_t value) {
  Call(kMemoryAccessNs);
  hardware_.Store(address, value, 1);
}

void Machine::Store32(platform::LinearAddress address, std::uint32_t value) {
  Call(kMemoryAccessNs);
  hardware_.Store(address, value, 4);
}

void Machine::EnableInterrupts() {
  Call(kServiceCallNs);
}

void Machine::DelayMs(std::uint32_t ms) {
  Call(kServiceCallNs);
  clock_.Advance(ms * kNsPerMs);
  Stepped();
}

std::uint64_t Machine::MonotonicMicroseconds() {
  Call(kServiceCallNs);
  return clock_.Now() / kNsPerUs;
}

std::uint8_t Machine::WindowsInstallCheck() {
  Call(kServiceCallNs);
  return windows_ ? 0x04 : 0x00;  // AL: major version 4 when enhanced mode runs
}

}  // namespace sim
