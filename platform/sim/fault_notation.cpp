#include "platform/sim/fault_notation.h"

#include <charconv>
#include <stdexcept>
#include <vector>

namespace sim {
namespace {

struct KindName {
  FaultKind kind;
  std::string_view name;
  std::size_t minFields;  // after the kind
  std::size_t maxFields;
};

constexpr KindName kKinds[] = {
    {FaultKind::kPageFail, "page-fail", 1, 2}, {FaultKind::kStuck, "stuck", 2, 2},
    {FaultKind::kDiskFull, "disk-full", 1, 1}, {FaultKind::kOpenFail, "open-fail", 1, 1},
    {FaultKind::kPowerOff, "power-off", 1, 1}, {FaultKind::kWriteProtect, "write-protect", 0, 0},
};

constexpr std::uint32_t kEepromSize = 0x20000;
constexpr std::uint32_t kPageCount = kEepromSize / 128;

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

// Decimal, or hexadecimal after 0x; the whole field must be the number.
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

std::uint64_t NumberAtMost(std::string_view text, std::string_view field, std::uint64_t limit,
                           const char* what) {
  const auto value = Number(field);
  if (!value || *value > limit)
    Refuse(text, std::string(what) + " must be a number from 0 to " + std::to_string(limit));
  return *value;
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

}  // namespace

bool IsEepromFault(FaultKind kind) {
  return kind != FaultKind::kDiskFull && kind != FaultKind::kOpenFail;
}

const char* FaultKindName(FaultKind kind) {
  for (const auto& entry : kKinds) {
    if (entry.kind == kind)
      return entry.name.data();
  }
  return "?";
}

Fault ParseFault(std::string_view text) {
  Fault fault;
  std::string_view body = text;
  const auto at = text.rfind('@');
  // A file name may hold an @ of its own: only EEPROM faults take an adapter.
  const auto first = text.substr(0, text.find_first_of(":@"));
  const KindName* kind = nullptr;
  for (const auto& entry : kKinds) {
    if (entry.name == first)
      kind = &entry;
  }
  if (kind == nullptr)
    Refuse(text, "unknown kind (page-fail, stuck, disk-full, open-fail, power-off, write-protect)");
  fault.kind = kind->kind;
  if (IsEepromFault(fault.kind) && at != std::string_view::npos) {
    fault.adapter = Location(text, text.substr(at + 1));
    body = text.substr(0, at);
  }
  auto fields = Split(body, ':');
  fields.erase(fields.begin());
  if (fault.kind != FaultKind::kOpenFail &&
      (fields.size() < kind->minFields || fields.size() > kind->maxFields))
    Refuse(text, "wrong number of fields");

  switch (fault.kind) {
    case FaultKind::kPageFail:
      fault.offset =
          static_cast<std::uint32_t>(NumberAtMost(text, fields[0], kEepromSize - 1, "OFFSET"));
      if (fields.size() == 2) {
        fault.times = fields[1] == "always"
                          ? Fault::kAlways
                          : static_cast<int>(NumberAtMost(text, fields[1], 1000000, "TIMES"));
        if (fault.times == 0)
          Refuse(text, "TIMES counts from 1");
      }
      break;
    case FaultKind::kStuck:
      fault.offset =
          static_cast<std::uint32_t>(NumberAtMost(text, fields[0], kEepromSize - 1, "OFFSET"));
      fault.value = static_cast<std::uint8_t>(NumberAtMost(text, fields[1], 0xFF, "VALUE"));
      break;
    case FaultKind::kDiskFull:
      fault.bytes = NumberAtMost(text, fields[0], UINT32_MAX, "BYTES");
      break;
    case FaultKind::kOpenFail: {
      // A DOS name may hold a colon (A:\NEW.ROM): only a number after the last one is NTH.
      if (body.size() <= first.size() + 1)
        Refuse(text, "NAME is empty");
      std::string_view name = body.substr(first.size() + 1);
      const auto colon = name.rfind(':');
      if (colon != std::string_view::npos && Number(name.substr(colon + 1))) {
        fault.nth = static_cast<int>(NumberAtMost(text, name.substr(colon + 1), 1000000, "NTH"));
        if (fault.nth == 0)
          Refuse(text, "NTH counts from 1");
        name = name.substr(0, colon);
      }
      if (name.empty())
        Refuse(text, "NAME is empty");
      fault.name = std::string(name);
      break;
    }
    case FaultKind::kPowerOff:
      fault.offset =
          static_cast<std::uint32_t>(NumberAtMost(text, fields[0], kPageCount - 1, "PAGE"));
      break;
    case FaultKind::kWriteProtect:
      break;
  }
  return fault;
}

}  // namespace sim
