// Placeholder: the EEPROM protocol comes with the hardware access layer.
#include "hw/flash.h"

namespace hw {

FlashProfile flashProfile;

void ResetFlashProfile() { flashProfile = FlashProfile{20, 0x5D38, 0x5555, 0x2AAA}; }

}  // namespace hw
