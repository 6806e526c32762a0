// Placeholder: the bus, the adapters and their flash chips come with the hardware models.
#include "platform/sim/hardware.h"

#include <fstream>

namespace sim {

Hardware::Hardware(Clock& clock, EventLog& events) : clock_(clock), events_(events) {}
Hardware::~Hardware() = default;
void Hardware::Load(const Json& description, const std::filesystem::path&) {
  pciBios_ = description.value("pciBios", true);
}
void Hardware::Save() {}
void Hardware::DumpPci(std::ostream&) const {}
platform::PciBiosAnswer Hardware::PciBiosPresent() {
  return {true, 0x86, 0, 0, 0, 0};  // function not supported
}
bool Hardware::DecodesPort(std::uint16_t) const {
  return false;
}
std::uint32_t Hardware::In(std::uint16_t, int) {
  return 0xFFFFFFFF;
}
void Hardware::Out(std::uint16_t, std::uint32_t, int) {}
platform::LinearAddress Hardware::MapPhysical(std::uint32_t, std::uint32_t) {
  return platform::kNoMapping;
}
std::uint16_t Hardware::UnmapPhysical(platform::LinearAddress) {
  return 0x8023;
}
std::uint32_t Hardware::Load(platform::LinearAddress, int) {
  return 0xFFFFFFFF;
}
void Hardware::Store(platform::LinearAddress, std::uint32_t, int) {}

Json DefaultMachineDescription() {
  return Json{{"windows", false}, {"pciBios", true}, {"devices", Json::array()}};
}

void WriteDefaultMachine(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "machine.json") << DefaultMachineDescription().dump(2) << '\n';
}

}  // namespace sim
