#pragma once

#include "ui/status_codes.h"

namespace control {

// Writes the error line of status and, from the summary, the support line.
void ReportStatus(ui::StatusCode summary, ui::StatusCode status);

}  // namespace control
