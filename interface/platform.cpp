#include "interface/platform.h"

namespace platform {
namespace {
Platform* installed = nullptr;
}  // namespace

Platform& Host() {
  return *installed;
}

void Install(Platform* platform) {
  installed = platform;
}

}  // namespace platform
