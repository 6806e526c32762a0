// Output for scripts (--json): one JSON document on standard output for --list, -i, --history
// and a programming run, strict JSON in UTF-8 (bytes that are no UTF-8 become U+FFFD, control
// bytes are escaped), while the console's text goes to standard error. The keys are those the
// man page lists; the exit status is the one without --json.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "commands/vbflash/card_survey.h"
#include "platform/host/event_log.h"

namespace linuxpc {

// One line of strict JSON, without a line end.
std::string JsonText(const host::Json& value);
// The document and a line end.
void WriteDocument(std::ostream& out, const host::Json& document);

// What an EEPROM image holds: {"state": "bios"|"blank"|"corrupt", "revision", "name",
// "sha256"}; revision and name are null unless the state is "bios".
host::Json BiosJson(const std::vector<std::uint8_t>& bytes);
// A card as --list tells it: {"card", "identity", "driver", "eeprom", "eepromKnown", "bios"};
// what was not read (a card a driver holds) is null.
host::Json CardJson(const SurveyedCard& card, const std::string& driver, const EepromRead* read);
// "0x00210031"
std::string StatusWordText(std::uint32_t status);
// What a status means, one line: the message's text, or for 0 "success".
std::string StatusMeaning(std::uint32_t status);

// The console's text under --json: written as it comes to a descriptor (standard error).
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int descriptor) : descriptor_(descriptor) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  int descriptor_;
};

// The buffer is a base before the stream, so that it is made before the stream takes it.
class DescriptorOutput final : private DescriptorBuffer, public std::ostream {
 public:
  explicit DescriptorOutput(int descriptor)
      : DescriptorBuffer(descriptor), std::ostream(static_cast<DescriptorBuffer*>(this)) {}
};

}  // namespace linuxpc
