#include "platform/sim/fault_injection.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/sim/fault_notation.h"
#include "platform/sim/machine_events.h"

namespace sim {
namespace {

// The adapter the program treats first: the lowest bus, device and function.
Adapter* FirstAdapter(Hardware& hardware) {
  Adapter* first = nullptr;
  for (std::size_t i = 0; i < hardware.AdapterCount(); ++i) {
    Adapter& adapter = hardware.adapter(i);
    const auto place = [](const Adapter& a) {
      return (a.bus() << 16) | (a.device() << 8) | a.function();
    };
    if (first == nullptr || place(adapter) < place(*first))
      first = &adapter;
  }
  return first;
}

Adapter& TargetAdapter(const Fault& fault, const std::string& text, Hardware& hardware) {
  Adapter* adapter = fault.adapter ? hardware.FindAdapter(fault.adapter->bus, fault.adapter->device,
                                                          fault.adapter->function)
                                   : FirstAdapter(hardware);
  if (adapter == nullptr)
    throw std::invalid_argument("fault \"" + text + "\": the machine has no such adapter");
  return *adapter;
}

// The power goes as the first program operation in the page begins; the part keeps what it
// held, and the run stops at once.
void AddPowerOff(FlashFaults& faults, std::uint32_t page, Adapter& adapter, Hardware& hardware,
                 EventLog& events) {
  constexpr std::uint32_t kPageSize = 128;
  auto earlier = std::move(faults.beforeProgram);
  faults.beforeProgram = [earlier = std::move(earlier), page, fired = false, &adapter, &hardware,
                          &events](std::uint32_t offset) mutable {
    if (earlier)
      earlier(offset);
    if (fired || offset / kPageSize != page)
      return;
    fired = true;
    events.Emit({{"ev", "fault"},
                 {"kind", "power-off"},
                 {"bus", adapter.bus()},
                 {"dev", adapter.device()},
                 {"fn", adapter.function()},
                 {"offset", offset},
                 {"page", page}});
    hardware.PowerLoss();
    throw PowerLoss{page};
  };
}

}  // namespace

void InjectEepromFault(const Fault& fault, FlashFaults& faults) {
  switch (fault.kind) {
    case FaultKind::kPageFail:
      faults.pageFails.push_back({fault.offset, fault.times});
      break;
    case FaultKind::kStuck:
      faults.stuckBytes.push_back({fault.offset, fault.value});
      break;
    case FaultKind::kWriteProtect:
      faults.writeProtect = true;
      break;
    case FaultKind::kDiskFull:
    case FaultKind::kOpenFail:
    case FaultKind::kPowerOff:
      break;
  }
}

void InjectFaults(const std::vector<std::string>& faults, Dos& dos, Hardware& hardware,
                  EventLog& events) {
  for (const std::string& text : faults) {
    const Fault fault = ParseFault(text);
    switch (fault.kind) {
      case FaultKind::kDiskFull: {
        // Two limits on one disk: the smaller one holds.
        auto& left = dos.faults().diskBytesLeft;
        left = left ? std::min(*left, fault.bytes) : fault.bytes;
        break;
      }
      case FaultKind::kOpenFail:
        dos.faults().openFailures.push_back({fault.name, fault.nth, 0});
        break;
      case FaultKind::kPageFail:
      case FaultKind::kStuck:
      case FaultKind::kWriteProtect:
        InjectEepromFault(fault, TargetAdapter(fault, text, hardware).chip().faults());
        break;
      case FaultKind::kPowerOff: {
        Adapter& adapter = TargetAdapter(fault, text, hardware);
        AddPowerOff(adapter.chip().faults(), fault.offset, adapter, hardware, events);
        break;
      }
    }
  }
}

}  // namespace sim
