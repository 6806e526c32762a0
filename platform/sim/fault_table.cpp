#include "platform/sim/fault_table.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/sim/adapter.h"
#include "platform/sim/dos.h"
#include "platform/sim/event_log.h"
#include "platform/sim/hardware.h"
#include "platform/sim/machine_events.h"

namespace sim {
namespace {

constexpr std::uint32_t kPageCount = kFlashSize / kFlashSectorSize;
constexpr std::size_t kAnyFields = std::numeric_limits<std::size_t>::max();

std::uint32_t ReadOffset(const FaultFields& f) {
  return static_cast<std::uint32_t>(f.NumberAtMost(f.fields[0], kFlashSize - 1, "OFFSET"));
}

// TIMES: a count from 1, or "always".
int ReadTimes(const FaultFields& f, std::string_view field) {
  const int times = field == "always" ? Fault::kAlways
                                      : static_cast<int>(f.NumberAtMost(field, 1000000, "TIMES"));
  if (times == 0)
    f.Refuse("TIMES counts from 1");
  return times;
}

void ReadPageFail(const FaultFields& f, Fault& fault) {
  fault.offset = ReadOffset(f);
  if (f.fields.size() == 2)
    fault.times = ReadTimes(f, f.fields[1]);
}

void InjectPageFail(const Fault& fault, const FaultTargets& targets) {
  targets.part->pageFails.push_back({fault.offset, fault.times});
}

void ReadStuck(const FaultFields& f, Fault& fault) {
  fault.offset = ReadOffset(f);
  fault.value = static_cast<std::uint8_t>(f.NumberAtMost(f.fields[1], 0xFF, "VALUE"));
}

void InjectStuck(const Fault& fault, const FaultTargets& targets) {
  targets.part->stuckBytes.push_back({fault.offset, fault.value});
}

void ReadDiskFull(const FaultFields& f, Fault& fault) {
  fault.bytes = f.NumberAtMost(f.fields[0], UINT32_MAX, "BYTES");
}

void InjectDiskFull(const Fault& fault, const FaultTargets& targets) {
  // Two limits on one disk: the smaller one holds.
  auto& left = targets.dos->faults().diskBytesLeft;
  left = left ? std::min(*left, fault.bytes) : fault.bytes;
}

void ReadOpenFail(const FaultFields& f, Fault& fault) {
  // A DOS name may hold a colon (A:\NEW.ROM): only a number after the last one is NTH.
  std::string_view name = f.afterKind;
  if (name.empty())
    f.Refuse("NAME is empty");
  const auto colon = name.rfind(':');
  if (colon != std::string_view::npos && IsFaultNumber(name.substr(colon + 1))) {
    fault.nth = static_cast<int>(f.NumberAtMost(name.substr(colon + 1), 1000000, "NTH"));
    if (fault.nth == 0)
      f.Refuse("NTH counts from 1");
    name = name.substr(0, colon);
  }
  if (name.empty())
    f.Refuse("NAME is empty");
  fault.name = std::string(name);
}

void InjectOpenFail(const Fault& fault, const FaultTargets& targets) {
  targets.dos->faults().openFailures.push_back({fault.name, fault.nth, 0});
}

void ReadPowerOff(const FaultFields& f, Fault& fault) {
  fault.offset = static_cast<std::uint32_t>(f.NumberAtMost(f.fields[0], kPageCount - 1, "PAGE"));
}

// The power goes as the first program operation in the page begins; the part keeps what it
// held, and the run stops at once.
void InjectPowerOff(const Fault& fault, const FaultTargets& targets) {
  FlashFaults& faults = *targets.part;
  auto earlier = std::move(faults.beforeProgram);
  faults.beforeProgram = [earlier = std::move(earlier), page = fault.offset, fired = false,
                          adapter = targets.adapter, &hardware = *targets.hardware,
                          &events = *targets.events](std::uint32_t offset) mutable {
    if (earlier)
      earlier(offset);
    if (fired || offset / kFlashSectorSize != page)
      return;
    fired = true;
    events.Emit({{"ev", "fault"},
                 {"kind", FaultKindName(FaultKind::kPowerOff)},
                 {"bus", adapter->bus()},
                 {"dev", adapter->device()},
                 {"fn", adapter->function()},
                 {"offset", offset},
                 {"page", page}});
    hardware.PowerLoss();
    throw PowerLoss{page};
  };
}

void ReadNothing(const FaultFields&, Fault&) {}

void InjectWriteProtect(const Fault&, const FaultTargets& targets) {
  targets.part->writeProtect = true;
}

void ReadEraseFail(const FaultFields& f, Fault& fault) {
  if (f.fields.size() == 1)
    fault.times = ReadTimes(f, f.fields[0]);
}

void InjectEraseFail(const Fault& fault, const FaultTargets& targets) {
  int& fails = targets.part->eraseFails;
  fails = (fails < 0 || fault.times < 0) ? Fault::kAlways : fails + fault.times;
}

constexpr FaultKindRow kRows[] = {
    {FaultKind::kPageFail, "page-fail", 1, 2, FaultReach::kPart, ReadPageFail, InjectPageFail,
     "page-fail:OFFSET[:TIMES|always]", "programming at OFFSET fails (once by default)"},
    {FaultKind::kStuck, "stuck", 2, 2, FaultReach::kPart, ReadStuck, InjectStuck,
     "stuck:OFFSET:VALUE", "the EEPROM byte at OFFSET always reads VALUE"},
    {FaultKind::kDiskFull, "disk-full", 1, 1, FaultReach::kDisk, ReadDiskFull, InjectDiskFull,
     "disk-full:BYTES", "the disk takes only BYTES more bytes"},
    {FaultKind::kOpenFail, "open-fail", 0, kAnyFields, FaultReach::kDisk, ReadOpenFail,
     InjectOpenFail, "open-fail:NAME[:NTH]", "the NTH open of NAME fails (default: every one)"},
    {FaultKind::kPowerOff, "power-off", 1, 1, FaultReach::kMachine, ReadPowerOff, InjectPowerOff,
     "power-off:PAGE", "the power goes when the upload reaches PAGE (0-1023)"},
    {FaultKind::kWriteProtect, "write-protect", 0, 0, FaultReach::kPart, ReadNothing,
     InjectWriteProtect, "write-protect", "the EEPROM ignores every command"},
    {FaultKind::kEraseFail, "erase-fail", 0, 1, FaultReach::kPart, ReadEraseFail, InjectEraseFail,
     "erase-fail[:TIMES|always]", "an erase of the EEPROM fails (once by default)"},
};

constexpr bool RowsInKindOrder() {
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    if (static_cast<std::size_t>(kRows[i].kind) != i)
      return false;
  }
  return true;
}
static_assert(RowsInKindOrder(), "one row per FaultKind, in the enumeration's order");

}  // namespace

std::span<const FaultKindRow> FaultKinds() {
  return kRows;
}

const FaultKindRow& FaultKindRowOf(FaultKind kind) {
  return kRows[static_cast<std::size_t>(kind)];
}

bool IsEepromFault(FaultKind kind) {
  return FaultKindRowOf(kind).reach != FaultReach::kDisk;
}

const char* FaultKindName(FaultKind kind) {
  return FaultKindRowOf(kind).name.data();
}

}  // namespace sim
