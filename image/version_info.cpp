// Placeholder: image identity comes with the images layer.
#include "image/version_info.h"

namespace image {

VersionInfo newImageInfo;
VersionInfo cardImageInfo;

void ResetVersionInfo() {}
control::StatusCode LoadNewImageInfo() { return control::kSuccess; }

}  // namespace image
