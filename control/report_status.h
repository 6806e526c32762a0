#pragma once

#include "ui/status_codes.h"

namespace control {

// How an error line is written: -x adds "Error " with the category letters and the code, -q
// leaves out the message text.
struct ReportForm {
  bool withCode;
  bool withText;
};

// Writes the error line of status and, from the summary, the support line.
void ReportStatus(ui::StatusCode summary, ui::StatusCode status, ReportForm form);

}  // namespace control
