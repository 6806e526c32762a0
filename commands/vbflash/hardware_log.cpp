/*
 * Each hardware access becomes one JSON record: the public methods build it and Emit stamps the
 * time and passes it to log_. EEPROM window reads are the exception, since RomRead gathers them in
 * reads_, and each other recording method calls FlushReads first so that the records keep the
 * order of the accesses. A write to the configuration latch leaves no record but is kept in
 * latch_, from which Config works out the bus, device and register of a later data port access.
 * Open has to come first, because its start record is what a later run knows the file by.
 */
#include "commands/vbflash/hardware_log.h"

#include <algorithm>

#include "platform/host/host_file_system.h"
#include "platform/host/same_file.h"
#include "platform/linux/monotonic_clock.h"

namespace linuxpc {

// log_ is built on clock_, which the class therefore declares before it. Times count from this
// construction.
HardwareLog::HardwareLog() : log_(clock_), startUs_(MonotonicMicroseconds()) {
  log_.KeepEvents(false);
}

namespace {
constexpr const char* kProgram = "vbflash";
// A first record is a short line; a file whose first line is longer is no log of ours.
constexpr std::uint64_t kFirstRecordLimit = 4096;

#ifndef VBFLASH_VERSION
#define VBFLASH_VERSION "unknown"
#endif
}  // namespace

bool IsVbflashLog(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  // Only the start of the file is read, so any size will do; a link is followed for reading.
  const int file = host::OpenHostFile(path, host::OpenMode::kRead);
  // A file that cannot be opened counts as no log, so Open refuses it when it holds something and
  // replace is off.
  if (file < 0)
    return false;
  bytes.resize(kFirstRecordLimit);
  // This drops the tail the read did not fill, so the search below sees bytes of the file only.
  bytes.resize(host::ReadHostFile(file, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  host::CloseHostFile(file);
  const auto end = std::find(bytes.begin(), bytes.end(), '\n');
  // An empty file ends here too, as does one whose first line was cut short before its line end.
  if (end == bytes.end())
    return false;
  // With exceptions off, text that is not JSON gives a discarded value, for which is_object() is
  // false.
  const host::Json first = host::Json::parse(bytes.begin(), end, nullptr, false);
  return first.is_object() && first.value("ev", "") == "start" &&
         first.value("program", "") == kProgram;
}

std::string HardwareLog::Open(const std::filesystem::path& path,
                              const std::vector<std::filesystem::path>& guarded, bool replace) {
  std::error_code error;
  // On failure file_size returns the largest value, which would pass as more than 0, hence the
  // test of error after it. A missing or empty file, or a device, holds nothing and goes on to
  // OpenFile.
  const bool holdsSomething = std::filesystem::is_regular_file(path, error) &&
                              std::filesystem::file_size(path, error) > 0 && !error;
  // A file the run uses is refused as such by the log itself.
  if (!replace && holdsSomething && host::FirstSameFile(path, guarded) == nullptr &&
      !IsVbflashLog(path)) {
    return path.string() +
           ": exists and is no vbflash log (its first record is not vbflash's); --force "
           "replaces it";
  }
  std::string refused = log_.OpenFile(path, guarded);
  if (refused.empty())
    Emit({{"ev", "start"}, {"program", kProgram}, {"version", VBFLASH_VERSION}});
  return refused;
}

void HardwareLog::Emit(const host::Json& event) {
  constexpr std::uint64_t kNsPerUs = 1000;
  // The clock moves only here, so it must be set before log_ takes the event: 1500 microseconds
  // after construction gives 1500000. Gathered reads thus carry the time they were flushed, not
  // the time they were made.
  clock_.now = (MonotonicMicroseconds() - startUs_) * kNsPerUs;
  log_.Emit(event);
}

// Writes the gathered run, if there is one, in one of three shapes. A repeated read gives value
// and count, a single read gives value alone, and a run of neighbours gives its length in bytes
// without the values: three one-byte reads from offset 0 become offset 0, width 1, bytes 3.
void HardwareLog::FlushReads() {
  if (reads_.count == 0)
    return;
  host::Json event = {{"ev", "rom-read"}, {"offset", reads_.offset}, {"width", reads_.width}};
  if (reads_.repeated) {
    event["value"] = reads_.value;
    event["count"] = reads_.count;
  } else if (reads_.count == 1) {
    event["value"] = reads_.value;
  } else {
    event["bytes"] = reads_.bytes;
  }
  reads_ = Reads{};
  Emit(event);
}

void HardwareLog::RomRead(std::uint32_t offset, int width, std::uint32_t value) {
  // The read continues the run when it starts where the run ends: after a two-byte read at 0x100,
  // one at 0x102 brings bytes to 4. A repeated run cannot grow this way.
  const bool next = reads_.count > 0 && !reads_.repeated && width == reads_.width &&
                    offset == reads_.offset + reads_.bytes;
  // Only a run of one read, or one already repeated, can count a repeat. A changed value ends it,
  // so five polls of 0x80 and then a 0x00 give a record with count 5 and a new run.
  const bool again = reads_.count > 0 && (reads_.repeated || reads_.count == 1) &&
                     width == reads_.width && offset == reads_.offset && value == reads_.value;
  if (again) {
    reads_.repeated = true;
    ++reads_.count;
    return;
  }
  if (next) {
    reads_.bytes += static_cast<std::uint32_t>(width);
    ++reads_.count;
    return;
  }
  FlushReads();
  reads_ = {offset, static_cast<std::uint32_t>(width), 1, value, width, false};
}

void HardwareLog::Config(const char* ev, std::uint16_t port, int width, std::uint32_t value) {
  const auto access = latch_.Decode(port, width);
  // An access the latch cannot decode to a configuration register leaves no record.
  if (!access)
    return;
  host::Json event = {
      {"ev", ev},           {"bus", access->bus}, {"dev", access->device}, {"fn", access->function},
      {"reg", access->reg}, {"value", value}};
  // Width is left out for the usual four bytes, so a record without it means 4.
  if (width != 4)
    event["width"] = width;
  Emit(event);
}

void HardwareLog::PortIn(std::uint16_t port, int width, std::uint32_t value) {
  FlushReads();
  if (host::ConfigLatch::IsDataPort(port)) {
    Config("cfg-read", port, width, value);
    return;
  }
  Emit({{"ev", "port-in"}, {"port", port}, {"width", width}, {"value", value}});
}

void HardwareLog::PortOut(std::uint16_t port, int width, std::uint32_t value) {
  FlushReads();
  // The address is only remembered here; it shows up in the record of the data access that
  // follows.
  if (host::ConfigLatch::IsLatchAccess(port, width)) {
    latch_.Set(value);
    return;
  }
  if (host::ConfigLatch::IsDataPort(port)) {
    Config("cfg-write", port, width, value);
    return;
  }
  Emit({{"ev", "port-out"}, {"port", port}, {"width", width}, {"value", value}});
}

void HardwareLog::Mapped(std::uint32_t physical, std::uint32_t size, std::uintptr_t linear,
                         const std::string& card) {
  FlushReads();
  host::Json event = {{"ev", "map"}, {"physical", physical}, {"size", size}, {"ok", linear != 0}};
  // A failed mapping has linear 0, and is told by ok being false and no linear address.
  if (linear != 0)
    event["linear"] = linear;
  if (!card.empty())
    event["card"] = card;
  Emit(event);
}

void HardwareLog::Unmapped(std::uintptr_t linear, bool ok) {
  FlushReads();
  Emit({{"ev", "unmap"}, {"linear", linear}, {"ok", ok}});
}

void HardwareLog::RomStore(std::uint32_t offset, std::uint8_t value) {
  // Without this flush, a status poll made before the store would appear after it.
  FlushReads();
  Emit({{"ev", "rom-store"}, {"offset", offset}, {"value", value}});
}

void HardwareLog::RegisterRead(std::uint32_t offset, std::uint32_t value) {
  FlushReads();
  Emit({{"ev", "reg-read"}, {"offset", offset}, {"value", value}});
}

void HardwareLog::RegisterWrite(std::uint32_t offset, std::uint32_t value) {
  FlushReads();
  Emit({{"ev", "reg-write"}, {"offset", offset}, {"value", value}});
}

void HardwareLog::Key(int code) {
  FlushReads();
  Emit({{"ev", "key"}, {"code", code}});
}

void HardwareLog::Delay(std::uint32_t ms) {
  // Reads on either side of a delay never join, so a poll that waits between reads gives a record
  // for each read.
  FlushReads();
  Emit({{"ev", "delay"}, {"ms", ms}});
}

void HardwareLog::Screen(bool on) {
  FlushReads();
  Emit({{"ev", "screen"}, {"on", on}});
}

void HardwareLog::Text(int colour, const char* text) {
  FlushReads();
  Emit({{"ev", "text"}, {"colour", colour}, {"text", text}});
}

void HardwareLog::File(const char* op, const std::string& name, bool ok) {
  FlushReads();
  Emit({{"ev", "file"}, {"op", op}, {"name", name}, {"ok", ok}});
}

void HardwareLog::Exit(int status, std::uint32_t summary, int exitStatus) {
  FlushReads();
  Emit({{"ev", "exit"}, {"status", status}, {"summary", summary}, {"exitStatus", exitStatus}});
}

}  // namespace linuxpc
