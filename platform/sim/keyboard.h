// The keyboard: scripted or real keys, the BIOS data area with the keyboard flag byte and the
// Scroll Lock LED, and the keyboard controller at port 64h.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/port_map.h"
#include "platform/host/terminal.h"
#include "platform/sim/event_log.h"

namespace sim {

struct KeySource {
  // The keys a person presses, in order, each pressed only when the program waits for one.
  // Without a script, keys come from standard input.
  std::optional<std::string> script;
  // Keys already in the keyboard buffer at start.
  std::string typeAhead;
};

// The key codes a key text stands for: each character is its own code; \r is 13 (Enter), \e 27
// (Escape), \\ a backslash and \xNN the code NN in hexadecimal. Throws std::invalid_argument
// for any other escape.
std::vector<int> DecodeKeys(std::string_view text);

class Keyboard final : public host::PortHandler {
 public:
  Keyboard(const KeySource& source, EventLog& events);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  bool KeyAvailable();
  int ReadKey();
  // Any platform call other than KeyAvailable: breaks a run of key-available polls.
  void NoteOtherCall() { idlePolls_ = 0; }

  // Linear addresses 0x400 to 0x4FF; anything else throws std::out_of_range.
  std::uint8_t ReadBiosByte(std::uint32_t linear);
  void WriteBiosByte(std::uint32_t linear, std::uint8_t value);

  // The keyboard controller's ports.
  void MapPorts(host::PortMap& ports) {
    ports.Map(kDataPort, *this);
    ports.Map(kCommandPort, *this);
  }
  std::uint32_t In(std::uint16_t port, int width) override;
  // Command 0xFE at port 64h pulses the reset line: throws MachineReset.
  void Out(std::uint16_t port, std::uint32_t value, int width) override;

  bool ledOn() const { return ledOn_; }

  // Scripted keys: a run of this many key-available polls with nothing waiting, and no other
  // call between, is a program waiting for a key.
  static constexpr int kPollsThatWait = 3;
  static constexpr std::uint16_t kDataPort = 0x60;
  static constexpr std::uint16_t kCommandPort = 0x64;
  static constexpr std::uint32_t kBiosDataStart = 0x400;
  static constexpr std::uint32_t kKeyboardFlags = 0x417;
  static constexpr std::uint8_t kScrollLockBit = 0x10;

 private:
  // The person presses the next key, or input ends; waits for it on a real input.
  void PressNext();
  // One look at a terminal for a key typed meanwhile.
  void PollTerminal();
  host::TerminalInput& Input();
  void TakeByte(int byte);
  void ShowLed();
  std::size_t BiosOffset(std::uint32_t linear) const;

  EventLog& events_;
  bool scripted_;
  std::vector<int> script_;
  std::size_t scriptNext_ = 0;
  std::unique_ptr<host::TerminalInput> input_;  // opened when first needed
  std::deque<int> buffer_;                      // keys pressed and not read yet
  bool ended_ = false;
  int idlePolls_ = 0;
  std::uint8_t biosData_[256] = {};
  bool ledOn_ = false;
};

}  // namespace sim
