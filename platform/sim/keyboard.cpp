// Placeholder: the keyboard comes with the simulated PC's host.
#include "platform/sim/keyboard.h"

#include "platform/platform.h"

namespace sim {

Keyboard::Keyboard(const KeySource& source, EventLog& events) : source_(source), events_(events) {}
Keyboard::~Keyboard() = default;
bool Keyboard::KeyAvailable() { return true; }
int Keyboard::ReadKey() { return platform::kEndOfInput; }
void Keyboard::NoteOtherCall() {}
std::uint8_t Keyboard::ReadBiosByte(std::uint32_t linear) { return biosData_[linear & 0xFF]; }
void Keyboard::WriteBiosByte(std::uint32_t linear, std::uint8_t value) {
  biosData_[linear & 0xFF] = value;
}
std::uint32_t Keyboard::In(std::uint16_t, int) { return 0; }
void Keyboard::Out(std::uint16_t, std::uint32_t, int) {}

}  // namespace sim
