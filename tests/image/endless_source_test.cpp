// A new-image file that never ends (a pipe or a device the host layer let through, a file that
// grows while it is read): the checksum test reads no more than an EEPROM holds.
#include <gtest/gtest.h>

#include <cstring>

#include "image/new_image.h"
#include "tests/image/image_test_support.h"
#include "tests/support/forwarding_platform.h"

namespace {

// Every read of the file NEW.BIN is filled in full, with a size byte of 0 in its first block.
class EndlessFile : public testsupport::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  std::int32_t ReadFile(platform::FileHandle, void* buffer, std::uint32_t count) override {
    std::memset(buffer, 0, count);
    bytesRead += count;
    return static_cast<std::int32_t>(count);
  }
  std::uint64_t bytesRead = 0;
};

class EndlessSourceTest : public testsupport::SimTest {};

TEST_F(EndlessSourceTest, TheChecksumTestStopsAtTheSizeOfAnEeprom) {
  testsupport::WriteHostFile(folder() / "NEW.BIN", imagetest::SyntheticImage());
  image::ResetVersionInfo();
  image::ResetNewImage();
  EndlessFile endless(machine());
  platform::Install(&endless);
  EXPECT_EQ(image::LoadNewImageInfo({true, "NEW.BIN", "NEW.BIN"}), ui::kCannotReadNewImage);
  platform::Install(nullptr);
  EXPECT_EQ(endless.bytesRead, image::kImageSize);
  EXPECT_EQ(machine().dos().openFileCount(), 0);
}

}  // namespace
