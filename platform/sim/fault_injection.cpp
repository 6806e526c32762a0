#include "platform/sim/fault_injection.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/sim/fault_spec.h"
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

Adapter& TargetAdapter(const FaultSpec& spec, const std::string& text, Hardware& hardware) {
  Adapter* adapter = spec.adapter ? hardware.FindAdapter(spec.adapter->bus, spec.adapter->device,
                                                         spec.adapter->function)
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
    throw PowerLoss{};
  };
}

}  // namespace

void InjectFaults(const std::vector<std::string>& specs, Dos& dos, Hardware& hardware,
                  EventLog& events) {
  for (const std::string& text : specs) {
    const FaultSpec spec = ParseFaultSpec(text);
    switch (spec.kind) {
      case FaultKind::kDiskFull: {
        // Two limits on one disk: the smaller one holds.
        auto& left = dos.faults().diskBytesLeft;
        left = left ? std::min(*left, spec.bytes) : spec.bytes;
        break;
      }
      case FaultKind::kOpenFail:
        dos.faults().openFailures.push_back({spec.name, spec.nth, 0});
        break;
      case FaultKind::kPageFail:
        TargetAdapter(spec, text, hardware)
            .chip()
            .faults()
            .pageFails.push_back({spec.offset, spec.times});
        break;
      case FaultKind::kStuck:
        TargetAdapter(spec, text, hardware)
            .chip()
            .faults()
            .stuckBytes.push_back({spec.offset, spec.value});
        break;
      case FaultKind::kWriteProtect:
        TargetAdapter(spec, text, hardware).chip().faults().writeProtect = true;
        break;
      case FaultKind::kPowerOff: {
        Adapter& adapter = TargetAdapter(spec, text, hardware);
        AddPowerOff(adapter.chip().faults(), spec.offset, adapter, hardware, events);
        break;
      }
    }
  }
}

}  // namespace sim
