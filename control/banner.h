// The banner and the usage texts.
#pragma once

namespace control {

constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 9;

// The banner, composed in messageLine; it ends without a line break.
const char* ComposeBanner();

// The usage path: banner and usage text (full with -!) on standard output.
void WriteUsage();

}  // namespace control
