#include "platform/sim/run_watch.h"

#include "platform/sim/flash_chip.h"

namespace sim {

void RunWatch::Note(const Json& event) {
  const std::string& kind = event["ev"].get_ref<const std::string&>();
  if (kind == "screen") {
    screenOn_ = event["on"].get<bool>();
  } else if (kind == "led") {
    ledOn_ = event["on"].get<bool>();
  } else if (kind == "flash" && event["op"] == "program") {
    page_ = event["offset"].get<std::uint32_t>() / kFlashSectorSize;
  }
}

std::string RunWatch::StatusText() const {
  std::string text = "[vbflash-sim] screen ";
  text += screenOn_ ? "on " : "BLANK";
  text += "  Scroll Lock ";
  text += ledOn_ ? "(*)" : "( )";
  if (!screenOn_ && page_) {
    constexpr std::uint32_t kPages = kFlashSize / kFlashSectorSize;
    text +=
        "  last page written " + std::to_string(*page_) + " (of " + std::to_string(kPages) + ")";
  }
  return text;
}

}  // namespace sim
