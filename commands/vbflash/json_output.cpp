/*
 * Turns cards, images and status words into JSON values or text, and writes them out. BiosJson
 * supplies the "bios" part of CardJson, and JsonText does the serialising for WriteDocument.
 * DescriptorBuffer keeps no buffer of its own, so what is written to its stream goes straight to
 * the descriptor.
 */
#include "commands/vbflash/json_output.h"

#include <cstdio>

#include "commands/vbflash/image_identity.h"
#include "commands/vbflash/sha256.h"
#include "hw/card_discovery.h"
#include "hw/eeprom_parts.h"
#include "platform/host/host_file_system.h"
#include "ui/message_table.h"

namespace linuxpc {

std::string JsonText(const host::Json& value) {
  // An indent of -1 keeps the value on one line, and line ends inside strings are escaped, so it
  // can serve as a line of the history. Without the replace handler, dump would throw on bytes
  // that are not UTF-8.
  return value.dump(-1, ' ', false, host::Json::error_handler_t::replace);
}

void WriteDocument(std::ostream& out, const host::Json& document) {
  out << JsonText(document) << '\n';
  out.flush();
}

host::Json BiosJson(const std::vector<std::uint8_t>& bytes) {
  const ImageIdentity identity = IdentityOfImage(bytes);
  const bool bios = identity.state == ImageIdentity::State::kBios;
  // The order must follow that of ImageIdentity::State, whose value is the index.
  static constexpr const char* kStates[] = {"bios", "blank", "corrupt"};
  return {{"state", kStates[static_cast<int>(identity.state)]},
          {"revision", bios ? host::Json(identity.revision) : host::Json()},
          {"name", bios ? host::Json(identity.name) : host::Json()},
          {"sha256", Sha256Hex(bytes)}};
}

host::Json CardJson(const SurveyedCard& card, const std::string& driver, const EepromRead* read) {
  const std::uint32_t pciId = hw::GetCardRecord(card.index).pciId;
  char identity[16];
  // The low half is printed first: 0x12345678 gives "5678:1234".
  std::snprintf(identity, sizeof identity, "%04x:%04x", pciId & 0xFFFF, pciId >> 16);
  host::Json json = {{"card", CardAddressText(card.address)},
                     {"identity", identity},
                     {"driver", driver.empty() ? host::Json() : host::Json(driver)},
                     {"eeprom", nullptr},
                     {"eepromKnown", nullptr},
                     {"bios", nullptr}};
  // The three EEPROM keys are there in any case, and stay null when there was no read, or it
  // failed or gave no bytes.
  if (read != nullptr && read->failure.empty() && !read->bytes.empty()) {
    char id[8];
    std::snprintf(id, sizeof id, "%04X", read->id);
    json["eeprom"] = id;
    json["eepromKnown"] = hw::EepromPartOf(read->id).id == read->id;
    json["bios"] = BiosJson(read->bytes);
  }
  return json;
}

std::string StatusWordText(std::uint32_t status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", status);
  return text;
}

std::string StatusMeaning(std::uint32_t status) {
  if (status == 0)
    return "success";
  // A status without a message is shown as its number, such as "status 0x00210031".
  const char* text = ui::MessageText(status);
  if (text == nullptr)
    return "status " + StatusWordText(status);
  std::string meaning = text;
  // Line ends at the end are removed first, so that only inner ones become spaces: "A\nB\n" gives
  // "A B".
  while (!meaning.empty() && meaning.back() == '\n')
    meaning.pop_back();
  for (char& c : meaning) {
    if (c == '\n')
      c = ' ';
  }
  return meaning;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  // An eof carries no character to write, and not_eof answers that as success.
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return host::WriteHostFile(descriptor_, &byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize DescriptorBuffer::xsputn(const char* text, std::streamsize count) {
  // The count written goes back to the stream, which takes a short one as an error.
  return static_cast<std::streamsize>(
      host::WriteHostFile(descriptor_, text, static_cast<std::uint32_t>(count)));
}

}  // namespace linuxpc
