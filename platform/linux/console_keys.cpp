#include "platform/linux/console_keys.h"

#include <unistd.h>

#include <cstring>

#include "interface/platform.h"

namespace linuxpc {
namespace {

constexpr int kEscape = 27;
constexpr int kExtendedLead = 0;

// The sequences of the common terminals (after the escape) and the PC scan codes of their keys.
struct EscapeKey {
  const char* sequence;
  int scanCode;
};
constexpr EscapeKey kEscapeKeys[] = {
    {"[A", 0x48},  {"[B", 0x50},  {"[C", 0x4D},  {"[D", 0x4B},  {"[H", 0x47},  {"[F", 0x4F},
    {"OA", 0x48},  {"OB", 0x50},  {"OC", 0x4D},  {"OD", 0x4B},  {"OH", 0x47},  {"OF", 0x4F},
    {"[1~", 0x47}, {"[4~", 0x4F}, {"[2~", 0x52}, {"[3~", 0x53}, {"[5~", 0x49}, {"[6~", 0x51},
    {"OP", 0x3B},  {"OQ", 0x3C},  {"OR", 0x3D},  {"OS", 0x3E},
};
constexpr std::size_t kLongestSequence = 8;

// A sequence ends with its first byte from @ to ~ after the introducer ("[" or "O").
bool EndsSequence(const std::string& sequence) {
  if (sequence.size() < 2)
    return false;
  const char last = sequence.back();
  return last >= '@' && last <= '~';
}

}  // namespace

bool InBackground(int fd) {
  const pid_t foreground = ::tcgetpgrp(fd);
  return foreground > 0 && foreground != ::getpgrp();
}

bool ConsoleKeys::Take(int timeoutMs) {
  if (ended_)
    return false;
  // Put in the background, a read of the terminal would stop the process where it stands,
  // holding the card and the lock: the input has ended for it instead.
  if (InBackground(STDIN_FILENO)) {
    ended_ = true;
    return true;
  }
  const int byte = input_.NextByte(timeoutMs);
  if (byte == host::TerminalInput::kNothing)
    return false;
  if (byte == host::TerminalInput::kEnded) {
    ended_ = true;
    return true;
  }
  if (byte == kEscape)
    TakeEscape();
  else
    keys_.push_back(byte);
  return true;
}

void ConsoleKeys::TakeEscape() {
  std::string sequence;
  while (sequence.size() < kLongestSequence) {
    const int byte = input_.NextByte(kSequenceWaitMs);
    if (byte < 0)
      break;  // nothing followed (the Esc key), or the input ended
    sequence += static_cast<char>(byte);
    if (sequence.size() == 1 && byte != '[' && byte != 'O')
      break;  // Alt with a key: the escape and the key
    if (EndsSequence(sequence))
      break;
  }
  if (sequence.empty() || (sequence[0] != '[' && sequence[0] != 'O')) {
    keys_.push_back(kEscape);
    for (char c : sequence)
      keys_.push_back(static_cast<unsigned char>(c));
    return;
  }
  for (const auto& key : kEscapeKeys) {
    if (sequence == key.sequence) {
      keys_.push_back(kExtendedLead);
      keys_.push_back(key.scanCode);
      return;
    }
  }
  // A key this table does not know: an extended key without a code of its own, which no
  // question takes as an answer.
  keys_.push_back(kExtendedLead);
  keys_.push_back(0);
}

bool ConsoleKeys::KeyAvailable() {
  if (keys_.empty() && !ended_)
    Take(emptyPolls_ >= kPollsBeforeWaiting ? kPollWaitMs : 0);
  if (keys_.empty() && !ended_) {
    ++emptyPolls_;
    return false;
  }
  emptyPolls_ = 0;
  return true;
}

int ConsoleKeys::ReadKey() {
  emptyPolls_ = 0;
  // A wait cut short by a signal is no key: wait again.
  while (keys_.empty() && !ended_)
    Take(-1);
  if (keys_.empty())
    return platform::kEndOfInput;  // and it stays ended
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace linuxpc
