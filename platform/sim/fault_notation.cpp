#include "platform/sim/fault_notation.h"

#include <charconv>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/sim/fault_table.h"

namespace sim {
namespace {

[[noreturn]] void Refuse(std::string_view text, const std::string& why) {
  throw std::invalid_argument("bad fault \"" + std::string(text) + "\": " + why);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos)
      return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<std::uint64_t> Number(std::string_view field, int base = 10) {
  if (field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) {
    field.remove_prefix(2);
    base = 16;
  }
  if (field.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
  if (error != std::errc() || end != field.data() + field.size())
    return std::nullopt;
  return value;
}

// BB:DD.F, hexadecimal.
PciLocation Location(std::string_view text, std::string_view field) {
  const auto colon = field.find(':');
  const auto dot = field.find('.');
  if (colon == std::string_view::npos || dot == std::string_view::npos || dot < colon)
    Refuse(text, "the adapter is written @BB:DD.F");
  const auto bus = Number(field.substr(0, colon), 16);
  const auto device = Number(field.substr(colon + 1, dot - colon - 1), 16);
  const auto function = Number(field.substr(dot + 1), 16);
  if (!bus || !device || !function || *bus > 0xFF || *device > 0x1F || *function > 7)
    Refuse(text, "the adapter is written @BB:DD.F (bus up to ff, device up to 1f, function 0-7)");
  return {static_cast<std::uint8_t>(*bus), static_cast<std::uint8_t>(*device),
          static_cast<std::uint8_t>(*function)};
}

// "unknown kind (page-fail, stuck, ...)", from the table.
std::string UnknownKind() {
  std::string why = "unknown kind (";
  for (const FaultKindRow& row : FaultKinds()) {
    if (&row != FaultKinds().data())
      why += ", ";
    why += row.name;
  }
  return why + ")";
}

}  // namespace

void FaultFields::Refuse(const std::string& why) const {
  sim::Refuse(text, why);
}

std::uint64_t FaultFields::NumberAtMost(std::string_view field, std::uint64_t limit,
                                        const char* what) const {
  const auto value = Number(field);
  if (!value || *value > limit)
    Refuse(std::string(what) + " must be a number from 0 to " + std::to_string(limit));
  return *value;
}

bool IsFaultNumber(std::string_view field) {
  return Number(field).has_value();
}

Fault ParseFault(std::string_view text) {
  // A file name may hold an @ of its own: only EEPROM faults take an adapter.
  const auto first = text.substr(0, text.find_first_of(":@"));
  const FaultKindRow* kind = nullptr;
  for (const FaultKindRow& row : FaultKinds()) {
    if (row.name == first)
      kind = &row;
  }
  if (kind == nullptr)
    Refuse(text, UnknownKind());
  Fault fault;
  fault.kind = kind->kind;
  std::string_view body = text;
  const auto at = text.rfind('@');
  if (kind->reach != FaultReach::kDisk && at != std::string_view::npos) {
    fault.adapter = Location(text, text.substr(at + 1));
    body = text.substr(0, at);
  }
  FaultFields fields{text, {}, Split(body, ':')};
  fields.fields.erase(fields.fields.begin());
  if (body.size() > first.size() + 1)
    fields.afterKind = body.substr(first.size() + 1);
  if (fields.fields.size() < kind->minFields || fields.fields.size() > kind->maxFields)
    Refuse(text, "wrong number of fields");
  kind->read(fields, fault);
  return fault;
}

}  // namespace sim
