#include "platform/sim/fault_injection.h"

#include <stdexcept>

#include "platform/sim/fault_table.h"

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

}  // namespace

void InjectEepromFault(const Fault& fault, FlashFaults& faults) {
  const FaultKindRow& kind = FaultKindRowOf(fault.kind);
  if (kind.reach == FaultReach::kPart)
    kind.inject(fault, FaultTargets{.part = &faults});
}

void InjectFaults(const std::vector<std::string>& faults, Dos& dos, Hardware& hardware,
                  EventLog& events) {
  for (const std::string& text : faults) {
    const Fault fault = ParseFault(text);
    const FaultKindRow& kind = FaultKindRowOf(fault.kind);
    FaultTargets targets{.dos = &dos, .hardware = &hardware, .events = &events};
    if (kind.reach != FaultReach::kDisk) {
      targets.adapter = &TargetAdapter(fault, text, hardware);
      targets.part = &targets.adapter->chip().faults();
    }
    kind.inject(fault, targets);
  }
}

}  // namespace sim
