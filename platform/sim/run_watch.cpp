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

}  // namespace sim
