#include "ui/prompts.h"

#include <cstdio>

#include "base/ascii.h"
#include "interface/platform.h"
#include "ui/console.h"

namespace ui {
namespace {

constexpr int kEnter = 13;
// An extended key (a function or cursor key) comes as 0 and then its scan code.
constexpr int kExtendedKeyLead = 0;
// What ReadOneKey gives for an extended key: no character, so no question takes it as an answer.
constexpr int kExtendedKey = 0x100;

// One key press. The scan code after a 0 belongs to the same key: read as a character of its
// own, Shift+F6 (0, 0x59) would answer Y.
int ReadOneKey() {
  if (KeyInputEndless())
    return platform::kEndOfInput;
  const int key = platform::Host().ReadKey();
  if (key != kExtendedKeyLead)
    return key;
  const int scanCode = platform::Host().ReadKey();
  return scanCode == platform::kEndOfInput ? scanCode : kExtendedKey;
}

// Reads keys until Y, N or Enter; lower case counts as upper case and every other key is
// ignored. When the keys have run out, the answer is N: no question is answered yes by default.
// Past kMaxKeysWithoutAnswer other keys the input is endless, and the answer is N as well.
char ReadAnswer(char enterMeans) {
  for (int keys = 0;; ++keys) {
    if (keys == kMaxKeysWithoutAnswer)
      NoteKeyInputEndless();
    int key = ReadOneKey();
    if (key == platform::kEndOfInput)
      return 'N';
    key = base::AsciiUpperCase(key);
    if (key == 'Y' || key == 'N')
      return static_cast<char>(key);
    if (key == kEnter)
      return enterMeans;
  }
}

void EchoAnswer(char answer) {
  std::snprintf(messageLine, sizeof messageLine, "%c\n\n", answer);
  ShowPrompt(messageLine);
}

// Waits for one key and drops it; the end of input ends the wait as well.
void WaitForAnyKey() {
  while (!KeyInputEndless() && !platform::Host().KeyAvailable()) {
  }
  ReadOneKey();
}

bool AskYesByDefault(const char* verb, int cardCount, int cardIndex, Interaction interaction) {
  if (interaction == Interaction::kUnattended)
    return true;
  if (cardCount == 1) {
    std::snprintf(messageLine, sizeof messageLine, "Do you wish to %s BIOS now? ([Y]/N): ", verb);
  } else {
    std::snprintf(messageLine, sizeof messageLine,
                  "Do you wish to %s BIOS on card %d? ([Y]/N): ", verb, cardIndex);
  }
  ShowPrompt(messageLine);
  const char answer = ReadAnswer('Y');
  EchoAnswer(answer);
  return answer == 'Y';
}

}  // namespace

void ReadAnyKey() {
  ReadOneKey();
}

bool ConfirmErase(int cardCount, int cardIndex, Interaction interaction) {
  return AskYesByDefault("erase", cardCount, cardIndex, interaction);
}

bool ConfirmUpdate(int cardCount, int cardIndex, Interaction interaction) {
  return AskYesByDefault("update", cardCount, cardIndex, interaction);
}

bool FinalPrompt(bool rebootOffered, Interaction interaction) {
  if (interaction == Interaction::kUnattended)
    return false;
  if (!rebootOffered) {
    ShowPrompt("\nHit any key to exit ...\n ");
    WaitForAnyKey();
    return false;
  }
  ShowPrompt("Changes will take effect after reboot.\n\nDo you wish to reboot now? (Y/[N]): ");
  const char answer = ReadAnswer('N');
  EchoAnswer(answer);
  return answer == 'Y';
}

bool PauseBetweenCards(Interaction interaction) {
  if (interaction == Interaction::kUnattended)
    return true;
  ShowPrompt("\nHit any key to continue ... ");
  WaitForAnyKey();
  ShowPrompt("\n\n");
  return true;
}

}  // namespace ui
