// The text of every message code, looked up by the code bits of a status.
#pragma once

#include <cstdint>

#include "ui/status_codes.h"

namespace ui {

struct MessageEntry {
  std::uint16_t code;
  const char* text;
};

// The text of the code in bits 0-15 of status, or null when the code has none.
const char* MessageText(StatusCode status);

}  // namespace ui
