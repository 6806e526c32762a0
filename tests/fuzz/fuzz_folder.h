// A scratch folder for the fuzz targets that need one: made once per process under the system's
// temporary folder, emptied between inputs, removed when the process ends normally.
#pragma once

#include <filesystem>

namespace fuzzing {

const std::filesystem::path& ScratchFolder();
// Removes everything inside the scratch folder.
void EmptyScratchFolder();

}  // namespace fuzzing
