// The EEPROM parts the simulator models, each with what the program knows of it: the tests'
// part lists are built from the simulator's variant table and the program's part table, so a
// part added to those tables is tested without another list to extend.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "hw/eeprom_parts.h"
#include "platform/sim/flash_variants.h"

namespace testsupport {

// The word a part that answers no command gives at offset 0 of an image with the
// expansion-ROM signature.
constexpr hw::EepromId kRomSignatureId = 0xAA55;

struct SimulatedPart {
  std::string chip;  // the name machine.json gives the part
  const sim::FlashVariant* variant;
  hw::EepromId id;  // what identification reads from it when it holds a signed image
  bool answersCommands;
  // Its datasheet says programming can only clear bits.
  bool clearsBitsOnly;
};

// gtest shows a part by its name.
inline void PrintTo(const SimulatedPart& part, std::ostream* out) {
  *out << part.chip;
}

inline std::vector<SimulatedPart> SimulatedParts() {
  std::vector<SimulatedPart> parts;
  for (const auto& variant : sim::kFlashVariants) {
    const bool answers = variant.method != sim::ProgramMethod::kNone;
    const auto id = answers ? static_cast<hw::EepromId>(variant.device << 8 | variant.manufacturer)
                            : kRomSignatureId;
    parts.push_back({std::string(variant.name), &variant, id, answers,
                     variant.method == sim::ProgramMethod::kByteProgram});
  }
  return parts;
}

// The parts that take commands: every one of them can be programmed.
inline std::vector<SimulatedPart> ProgrammableParts() {
  std::vector<SimulatedPart> parts;
  for (const auto& part : SimulatedParts()) {
    if (part.answersCommands)
      parts.push_back(part);
  }
  return parts;
}

inline std::vector<std::string> ProgrammableChipNames() {
  std::vector<std::string> names;
  for (const auto& part : ProgrammableParts())
    names.push_back(part.chip);
  return names;
}

}  // namespace testsupport
