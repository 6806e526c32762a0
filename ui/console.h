// The two-colour text console and the shared buffer in which messages are composed.
#pragma once

#include <cstddef>

namespace ui {

constexpr int kNormalColour = 15;
constexpr int kErrorColour = 12;

// The shared buffer in which every message and prompt is composed before it is shown.
constexpr std::size_t kMessageLineCapacity = 640;
extern char messageLine[kMessageLineCapacity + 1];

bool ConsoleOpen();
void ConsoleClose();
void ShowHeading(const char* text);
void ShowText(const char* text);
void ShowError(const char* text);
void ShowPrompt(const char* text);

// Keys taken without an answer before the input counts as endless: far more than anyone types
// ahead, few enough that a stream that never stops (yes, /dev/zero) ends at once.
constexpr int kMaxKeysWithoutAnswer = 4096;
// Whether the input was found endless; from then on it is treated as ended, so that a stream
// of keys never answers a question. ProgramMain clears it with ResetKeyInput.
bool KeyInputEndless();
void NoteKeyInputEndless();
void ResetKeyInput();

}  // namespace ui
