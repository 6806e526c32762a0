// The built-in image slot filled or emptied for the life of the object.
#pragma once

#include <cstdint>

#include "image/embedded_image.h"

namespace testsupport {

class BuiltInImageSlot {
 public:
  explicit BuiltInImageSlot(bool present) : saved_(image::EmbeddedImage.builtInImagePresent) {
    image::EmbeddedImage.builtInImagePresent = present ? 1 : 0;
  }
  ~BuiltInImageSlot() { image::EmbeddedImage.builtInImagePresent = saved_; }
  BuiltInImageSlot(const BuiltInImageSlot&) = delete;
  BuiltInImageSlot& operator=(const BuiltInImageSlot&) = delete;

 private:
  std::uint16_t saved_;
};

}  // namespace testsupport
