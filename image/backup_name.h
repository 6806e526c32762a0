// The name of the backup file, and whether a name given on the command line stands for it.
#pragma once

namespace image {

constexpr const char* kBackupFileName = "VBXXXXXX";

// Whether a file name may stand for the backup file "VBXXXXXX" (its last part as DOS opens it,
// whatever drive and folders come before). WriteBackup refuses to write over such a new image.
bool NamesBackupFile(const char* name);

}  // namespace image
