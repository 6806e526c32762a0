#include "platform/sim/default_card_image.h"

namespace sim {

// Made at build time by tools/make_bios_image: the synthetic image at revision 01.50.
extern const std::uint8_t kOlderBiosImage[131072];

const std::uint8_t* DefaultCardImage() {
  return kOlderBiosImage;
}

}  // namespace sim
