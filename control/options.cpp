// Placeholder: option parsing comes with the spine.
#include "control/options.h"

namespace control {

Options options;
char programName[kNameCapacity + 1];
char newImagePath[kNameCapacity + 1];
char newImageName[kNameCapacity + 1];

void ResetOptions() {
  options = Options{};
  options.nothingToDo = true;
  programName[0] = newImagePath[0] = newImageName[0] = '\0';
}

void ParseOptions(int, const char* const*) {}

}  // namespace control
