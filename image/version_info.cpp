// The two identity records.
#include "image/version_info.h"

namespace image {
namespace {

char newNameText[kTextCapacity + 1];
char newRevisionText[kTextCapacity + 1];
char cardNameText[kTextCapacity + 1];
char cardRevisionText[kTextCapacity + 1];

void ResetRecord(VersionInfo& info, char* name, char* revision) {
  for (std::uint32_t i = 0; i <= kTextCapacity; ++i)
    name[i] = revision[i] = '\0';
  info = VersionInfo{name, kTextCapacity, revision, kTextCapacity, 0, 0, 0};
}

}  // namespace

VersionInfo newImageInfo = {newNameText, kTextCapacity, newRevisionText, kTextCapacity, 0, 0, 0};
VersionInfo cardImageInfo = {cardNameText, kTextCapacity, cardRevisionText, kTextCapacity, 0, 0, 0};

void ResetVersionInfo() {
  ResetRecord(newImageInfo, newNameText, newRevisionText);
  ResetRecord(cardImageInfo, cardNameText, cardRevisionText);
}

}  // namespace image
