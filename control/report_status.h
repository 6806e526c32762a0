#pragma once

#include "control/status_codes.h"

namespace control {

// Writes the error line of status and, from the summary, the support line.
void ReportStatus(StatusCode summary, StatusCode status);

}  // namespace control
