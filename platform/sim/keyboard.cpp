#include "platform/sim/keyboard.h"

#include <stdexcept>

#include "interface/platform.h"
#include "platform/sim/machine_events.h"

namespace sim {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Empty polls of a terminal before each further poll waits a little, so that a program
// polling for a key does not keep a host processor busy.
constexpr int kBusyPollsOnTerminal = 50;
constexpr int kTerminalPollWaitMs = 10;

}  // namespace

std::vector<int> DecodeKeys(std::string_view text) {
  std::vector<int> keys;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      keys.push_back(static_cast<unsigned char>(c));
      continue;
    }
    const char escape = i + 1 < text.size() ? text[i + 1] : '\0';
    i += 1;
    if (escape == 'r') {
      keys.push_back(13);
    } else if (escape == 'e') {
      keys.push_back(27);
    } else if (escape == '\\') {
      keys.push_back('\\');
    } else if (escape == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      keys.push_back(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      throw std::invalid_argument("bad key escape at \"" + std::string(text.substr(i - 1)) +
                                  "\" (use \\r, \\e, \\\\ or \\xNN)");
    }
  }
  return keys;
}

Keyboard::Keyboard(const KeySource& source, EventLog& events)
    : events_(events), scripted_(source.script.has_value()) {
  if (scripted_)
    script_ = DecodeKeys(*source.script);
  for (int key : DecodeKeys(source.typeAhead))
    buffer_.push_back(key);
}

Keyboard::~Keyboard() = default;

host::TerminalInput& Keyboard::Input() {
  if (!input_)
    input_ = std::make_unique<host::TerminalInput>();
  return *input_;
}

void Keyboard::TakeByte(int byte) {
  if (byte == host::TerminalInput::kEnded) {
    ended_ = true;
  } else if (byte != host::TerminalInput::kNothing) {
    buffer_.push_back(byte);
  }
}

void Keyboard::PressNext() {
  idlePolls_ = 0;
  if (!scripted_) {
    TakeByte(Input().NextByte(-1));
  } else if (scriptNext_ < script_.size()) {
    buffer_.push_back(script_[scriptNext_++]);
  } else {
    ended_ = true;
  }
}

void Keyboard::PollTerminal() {
  const int wait = idlePolls_ > kBusyPollsOnTerminal ? kTerminalPollWaitMs : 0;
  TakeByte(Input().NextByte(wait));
}

bool Keyboard::KeyAvailable() {
  ShowLed();
  if (!buffer_.empty() || ended_)
    return true;
  ++idlePolls_;
  // A person at a terminal types when they like; keys typed early wait in the buffer, as on a
  // PC. Scripted and piped keys are pressed only when the program waits for one.
  if (!scripted_ && Input().isTerminal()) {
    PollTerminal();
  } else if (idlePolls_ >= kPollsThatWait) {
    PressNext();
  }
  return !buffer_.empty() || ended_;
}

int Keyboard::ReadKey() {
  while (buffer_.empty() && !ended_) {
    ThrowIfStopRequested();  // a signal ends the wait for a key that may never come
    PressNext();
  }
  int key = platform::kEndOfInput;
  if (!buffer_.empty()) {
    key = buffer_.front();
    buffer_.pop_front();
  }
  events_.Emit({{"ev", "key"}, {"code", key}});
  return key;
}

void Keyboard::ShowLed() {
  const bool on = (biosData_[kKeyboardFlags - kBiosDataStart] & kScrollLockBit) != 0;
  if (on == ledOn_)
    return;
  ledOn_ = on;
  events_.Emit({{"ev", "led"}, {"on", on}});
}

std::size_t Keyboard::BiosOffset(std::uint32_t linear) const {
  if (linear < kBiosDataStart || linear >= kBiosDataStart + sizeof biosData_) {
    throw std::out_of_range("BIOS data area access outside 0x400-0x4FF: " + std::to_string(linear));
  }
  return linear - kBiosDataStart;
}

std::uint8_t Keyboard::ReadBiosByte(std::uint32_t linear) {
  return biosData_[BiosOffset(linear)];
}

void Keyboard::WriteBiosByte(std::uint32_t linear, std::uint8_t value) {
  biosData_[BiosOffset(linear)] = value;
}

std::uint32_t Keyboard::In(std::uint16_t port, int width) {
  // Status at 64h: system flag set after the self-test, keyboard not inhibited, both buffers
  // empty. Nothing is ever queued at 60h. Bytes above the first come from ports nobody decodes.
  std::uint32_t value = port == kCommandPort ? 0x14 : 0x00;
  for (int byte = 1; byte < width && byte < 4; ++byte)
    value |= 0xFFu << (8 * byte);
  return value;
}

void Keyboard::Out(std::uint16_t port, std::uint32_t value, int) {
  constexpr std::uint8_t kPulseResetLine = 0xFE;
  if (port == kCommandPort && (value & 0xFF) == kPulseResetLine) {
    events_.Emit({{"ev", "reset"}});
    throw MachineReset{};
  }
}

}  // namespace sim
