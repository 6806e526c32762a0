/*
 * Creates one fixed-name file from built-in bytes and deletes it again through the platform host.
 */
#include "control/font_file.h"

#include "interface/platform.h"

namespace control {

void WriteFontFile() {
  auto& host = platform::Host();
  const platform::FileHandle file = host.CreateFile(kFontFileName);
  // Without a handle there is nothing to write or close.
  if (file == platform::kNoFile)
    return;
  host.WriteFile(file, kFontFileBytes, kFontFileSize);
  host.CloseFile(file);
  host.ClearReadOnly(kFontFileName);
}

void RemoveFontFile() {
  platform::Host().DeleteFile(kFontFileName);
}

}  // namespace control
