// What --yes guards against, where no person reads the revisions before the upload: a card that
// already holds the image byte for byte is left alone (unless --force), and an image whose
// revision is older than the card's is refused (unless --allow-older). And what the comparison
// job adds for a card that differs: how many bytes, and the first offset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/vbflash/card_survey.h"

namespace linuxpc {

struct ScriptedCard {
  SurveyedCard card;
  std::vector<std::uint8_t> eeprom;  // as read; empty when the window was not given
};

struct GuardOutcome {
  std::vector<PciFunctionAddress> toProgram;  // the cards left for the program
  std::vector<std::string> leftAlone;         // a line for each card that holds the image
  std::string refused;                        // not empty: the run ends here, with this error
};

GuardOutcome GuardScriptedUpload(const std::vector<ScriptedCard>& cards,
                                 const std::vector<std::uint8_t>& image,
                                 const std::string& imageName, bool force, bool allowOlder);

// The revisions as numbers, part by part ("01.69" after "01.50"): below 0 when a is older, 0
// when they are the same or either holds no number, above 0 when a is newer.
int CompareRevisions(const std::string& a, const std::string& b);

// "N of 131,072 bytes differ from NAME, the first at offset 0xXXXXX"; empty when they agree.
std::string DifferenceLine(const std::vector<std::uint8_t>& eeprom,
                           const std::vector<std::uint8_t>& image, const std::string& imageName);

}  // namespace linuxpc
