// The keyboard: scripted or real keys, the BIOS keyboard flag byte with the Scroll Lock LED,
// and the keyboard controller at port 64h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sim/event_log.h"

namespace sim {

struct KeySource {
  // The keys a person presses, in order, each pressed only when the program waits for one.
  // Without a script, keys come from standard input.
  std::optional<std::string> script;
  // Keys already in the keyboard buffer at start.
  std::string typeAhead;
};

class Keyboard {
 public:
  Keyboard(const KeySource& source, EventLog& events);
  ~Keyboard();

  bool KeyAvailable();
  int ReadKey();
  // Any platform call other than KeyAvailable: breaks a run of key-available polls.
  void NoteOtherCall();

  std::uint8_t ReadBiosByte(std::uint32_t linear);
  void WriteBiosByte(std::uint32_t linear, std::uint8_t value);

  // The keyboard controller's ports.
  static bool Decodes(std::uint16_t port) { return port == 0x64 || port == 0x60; }
  std::uint32_t In(std::uint16_t port, int width);
  void Out(std::uint16_t port, std::uint32_t value, int width);

  bool ledOn() const { return ledOn_; }

 private:
  KeySource source_;
  EventLog& events_;
  std::uint8_t biosData_[256] = {};
  bool ledOn_ = false;
};

}  // namespace sim
