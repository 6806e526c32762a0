#include "platform/sim/dos.h"

#include "platform/host/dos_names.h"

namespace sim {

bool Dos::RefusesOpen(const char* name) {
  bool fires = false;
  for (auto& failure : faults_.openFailures) {
    if (!host::SameDosName(failure.name, name) &&
        !host::SameDosName(failure.name, host::DosFileNamePart(name))) {
      continue;
    }
    if (++failure.opensSeen == failure.nth || failure.nth == 0) {
      EmitFault(FaultKind::kOpenFail, name);
      fires = true;
    }
  }
  return fires;
}

std::uint32_t Dos::WriteRoom(const std::string& name, std::uint32_t count) {
  if (!faults_.diskBytesLeft || *faults_.diskBytesLeft >= count)
    return count;
  EmitFault(FaultKind::kDiskFull, name);
  return static_cast<std::uint32_t>(*faults_.diskBytesLeft);
}

void Dos::Wrote(std::uint32_t bytes) {
  if (faults_.diskBytesLeft)
    *faults_.diskBytesLeft -= bytes;
}

void Dos::Served(const char* op, const std::string& name, bool ok) {
  events_.Emit({{"ev", "file"}, {"op", op}, {"name", name}, {"ok", ok}});
}

void Dos::Flushed() {
  events_.Emit({{"ev", "flush"}});
}

void Dos::EmitFault(FaultKind kind, const std::string& name) {
  events_.Emit({{"ev", "fault"}, {"kind", FaultKindName(kind)}, {"name", name}});
}

}  // namespace sim
