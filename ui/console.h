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

}  // namespace ui
