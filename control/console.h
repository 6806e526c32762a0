// The two-colour text console, the prompts, the key waits and the Scroll Lock progress LED.
#pragma once

#include <cstddef>

namespace control {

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

// The page being worked on, counted from 0 in each pass, or -1 when the pass ends.
void ProgressTick(int page);

bool ConfirmErase(int cardCount, int cardIndex);
bool ConfirmUpdate(int cardCount, int cardIndex);
// Returns whether the user asked for a reboot.
bool FinalPrompt(bool rebootOffered);
bool PauseBetweenCards();

}  // namespace control
