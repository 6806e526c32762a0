// Placeholder until the image generator provides the older image.
#include "platform/sim/default_card_image.h"

namespace sim {

const std::uint8_t* DefaultCardImage() {
  return nullptr;
}

}  // namespace sim
