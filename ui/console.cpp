#include "ui/console.h"

#include "interface/platform.h"

namespace ui {

char messageLine[kMessageLineCapacity + 1];

namespace {
constexpr int kTextMode80x25 = 3;
constexpr int kStartUpMode = -1;
bool inputEndless = false;
}  // namespace

bool ConsoleOpen() {
  platform::Host().ClearScreen();
  return platform::Host().SelectVideoMode(kTextMode80x25) != 0;
}

void ConsoleClose() {
  platform::Host().SelectVideoMode(kStartUpMode);
}

void ShowHeading(const char* text) {
  ShowText(text);
  platform::Host().WriteText("\n\n");
}

void ShowText(const char* text) {
  platform::Host().SetTextColour(kNormalColour);
  platform::Host().WriteText(text);
}

void ShowError(const char* text) {
  platform::Host().SetTextColour(kErrorColour);
  platform::Host().WriteText(text);
}

// Keys typed before a prompt appears must not answer it. At the end of input KeyAvailable keeps
// answering true, so the end stops the discarding too; so does a bound, past which the input
// is taken for one that never stops.
void ShowPrompt(const char* text) {
  int discarded = 0;
  while (!inputEndless && platform::Host().KeyAvailable()) {
    if (platform::Host().ReadKey() == platform::kEndOfInput)
      break;
    if (++discarded == kMaxKeysWithoutAnswer)
      inputEndless = true;
  }
  ShowText(text);
}

bool KeyInputEndless() {
  return inputEndless;
}

void NoteKeyInputEndless() {
  inputEndless = true;
}

void ResetKeyInput() {
  inputEndless = false;
}

}  // namespace ui
