#include "update/compose_message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ui/console.h"

namespace update {
namespace {

void AppendAt(std::size_t start, const char* format, std::va_list arguments) {
  constexpr std::size_t kSize = sizeof ui::messageLine;
  if (start >= kSize - 1)
    return;
  std::vsnprintf(ui::messageLine + start, kSize - start, format, arguments);
}

}  // namespace

void ComposeMessage(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  AppendAt(0, format, arguments);
  va_end(arguments);
}

void AppendMessage(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  AppendAt(std::strlen(ui::messageLine), format, arguments);
  va_end(arguments);
}

void ShowMessage() {
  ui::ShowText(ui::messageLine);
}

}  // namespace update
