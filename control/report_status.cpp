#include "control/report_status.h"

#include <cstdio>

#include "control/console.h"
#include "control/message_table.h"
#include "control/options.h"

namespace control {
namespace {

// One letter for each category bit, from bit 16 upwards.
constexpr char kCategoryLetters[] = "FSEPCIGU";
constexpr int kFirstCategoryBit = 16;

// A summary that holds only the user's own refusal needs no help from support.
constexpr StatusCode kSupportMask = 0xFFFF0000;

// "Error ", the category letters of status and its code, into messageLine.
std::size_t ComposePrefix(StatusCode status) {
  std::size_t length = 0;
  for (const char* p = "Error "; *p != '\0'; ++p)
    messageLine[length++] = *p;
  for (int bit = 0; bit < 8; ++bit) {
    if ((status >> (kFirstCategoryBit + bit)) & 1u)
      messageLine[length++] = kCategoryLetters[bit];
  }
  const int written = std::snprintf(messageLine + length, kMessageLineCapacity + 1 - length,
                                    "%4.4x. ", static_cast<unsigned>(status & kCodeMask));
  return length + static_cast<std::size_t>(written);
}

void WriteErrorLine(StatusCode status) {
  std::size_t length = options.extendedInfo ? ComposePrefix(status) : 0;
  messageLine[length] = '\0';
  if (!options.quiet) {
    const char* text = MessageText(status);
    std::snprintf(messageLine + length, kMessageLineCapacity + 1 - length, "\n%s",
                  text != nullptr ? text : "");
  }
  ShowError(messageLine);
}

void WriteSupportLine(StatusCode summary) {
  std::snprintf(messageLine, sizeof messageLine, "%s%s%s",
                "\nPlease contact Quendril Technical Support ",
                (summary & kCritical) != 0 ? ", BEFORE rebooting, " : "", "for assistance.\n");
  ShowError(messageLine);
}

}  // namespace

void ReportStatus(StatusCode summary, StatusCode status) {
  // The user's own decision is no error. Only the refusal code is raised with U; any other
  // code with U falls through to an ordinary error line, so that its text is not hidden.
  if ((status & kCategoryUser) != 0 && (status & kCodeMask) == (kUserDeclined & kCodeMask)) {
    ShowText(MessageText(kUserDeclined));
    return;
  }
  if (status != kSuccess)
    WriteErrorLine(status);

  const StatusCode help = summary & kSupportMask;
  if (help != 0 && help != kCategoryUser)
    WriteSupportLine(summary);
}

}  // namespace control
