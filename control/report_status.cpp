#include "control/report_status.h"

#include <cstdio>

#include "interface/platform.h"
#include "ui/console.h"
#include "ui/message_table.h"

namespace control {
namespace {

// One letter for each category bit, from bit 16 upwards.
constexpr char kCategoryLetters[] = "FSEPCIGU";
constexpr int kFirstCategoryBit = 16;

// A summary that holds only the user's own refusal needs no help from support.
constexpr ui::StatusCode kSupportMask = 0xFFFF0000;

// "Error ", the category letters of status and its code, into messageLine.
std::size_t ComposePrefix(ui::StatusCode status) {
  std::size_t length = 0;
  for (const char* p = "Error "; *p != '\0'; ++p)
    ui::messageLine[length++] = *p;
  for (int bit = 0; bit < 8; ++bit) {
    if ((status >> (kFirstCategoryBit + bit)) & 1u)
      ui::messageLine[length++] = kCategoryLetters[bit];
  }
  const int written = std::snprintf(ui::messageLine + length, ui::kMessageLineCapacity + 1 - length,
                                    "%4.4x. ", static_cast<unsigned>(status & ui::kCodeMask));
  return length + static_cast<std::size_t>(written);
}

void WriteErrorLine(ui::StatusCode status, ReportForm form) {
  std::size_t length = form.withCode ? ComposePrefix(status) : 0;
  ui::messageLine[length] = '\0';
  if (form.withText) {
    const char* text = ui::MessageText(status);
    std::snprintf(ui::messageLine + length, ui::kMessageLineCapacity + 1 - length, "\n%s",
                  text != nullptr ? text : "");
  }
  ui::ShowError(ui::messageLine);
}

void WriteSupportLine(ui::StatusCode summary) {
  std::snprintf(ui::messageLine, sizeof ui::messageLine, "%s%s%s",
                "\nPlease contact Quendril Technical Support ",
                (summary & ui::kCritical) != 0 ? ", BEFORE rebooting, " : "", "for assistance.\n");
  ui::ShowError(ui::messageLine);
}

}  // namespace

void ReportStatus(ui::StatusCode summary, ui::StatusCode status, ReportForm form) {
  // The user's own decision is no error. Only the refusal code is raised with U; any other
  // code with U falls through to an ordinary error line, so that its text is not hidden.
  if ((status & ui::kCategoryUser) != 0 &&
      (status & ui::kCodeMask) == (ui::kUserDeclined & ui::kCodeMask)) {
    ui::ShowText(ui::MessageText(ui::kUserDeclined));
    return;
  }
  if (status != ui::kSuccess) {
    WriteErrorLine(status, form);
    platform::Host().ErrorLineShown(status);
  }

  const ui::StatusCode help = summary & kSupportMask;
  if (help != 0 && help != ui::kCategoryUser)
    WriteSupportLine(summary);
}

}  // namespace control
