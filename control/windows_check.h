#pragma once

namespace control {

// True when Windows runs in enhanced mode (interrupt 2Fh, AX = 1600h).
bool WindowsActive();

}  // namespace control
