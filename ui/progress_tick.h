// Progress while the screen is blanked: the Scroll Lock LED changes state every 16 pages.
#pragma once

namespace ui {

// The page being worked on, counted from 0 in each pass, or -1 when the pass ends.
void ProgressTick(int page);

}  // namespace ui
