// The event log fed names and screen text from outside: the input, cut at NUL bytes, is pairs
// of a key and a value, emitted as events (strings, and an array of them) to a log file in a
// scratch folder. Nothing may throw; every line of the file is one JSON object whose "ev" comes
// first; a text that was well-formed UTF-8 comes back as it was, any other with each stray
// byte as \xNN; and the escaping for a terminal leaves no control byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/event_log.h"
#include "platform/host/printable.h"
#include "tests/fuzz/fuzz_folder.h"

namespace {

constexpr std::size_t kMaxParts = 16;

struct FixedClock {
  std::uint64_t Now() const { return 7; }
};

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "event_log_fuzz: %s\n", what);
    std::abort();
  }
}

std::vector<std::string> Parts(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size && parts.size() <= kMaxParts; ++i) {
    if (data[i] == 0)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  return parts;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      text.append(buffer, got);
    std::fclose(file);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::EmptyScratchFolder();
  const std::vector<std::string> parts = Parts(data, size);
  for (const auto& part : parts) {
    for (const char c : host::Printable(part)) {
      const auto byte = static_cast<unsigned char>(c);
      Check(byte >= 0x20 && byte != 0x7F, "an escaped text holds a control byte");
    }
    Check(host::WellFormedUtf8(host::Utf8Safe(part)), "an escaped text is not UTF-8");
    Check(!host::WellFormedUtf8(part) || host::Utf8Safe(part) == part,
          "well-formed UTF-8 was changed");
  }

  const FixedClock clock;
  host::EventLog log(clock);
  const auto path = fuzzing::ScratchFolder() / "log.jsonl";
  Check(log.OpenFile(path).empty(), "the log cannot be opened");
  host::Json all = host::Json::array();
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    log.Emit({{"ev", "text"}, {"text", parts[i + 1]}, {parts[i], parts[i + 1]}});
    all.push_back(parts[i]);
  }
  log.Emit({{"ev", "file"}, {"names", all}});
  Check(log.failure().empty(), "the log could not be written");

  const std::string text = ReadAll(path);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    Check(end != std::string::npos, "a line without its end");
    const host::Json line = host::Json::parse(text.substr(at, end - at));
    Check(line.is_object() && line.begin().key() == "ev", "a line that is no event");
    at = end + 1;
    ++lines;
  }
  Check(lines == parts.size() / 2 + 1, "an event is missing from the file");
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    const host::Json& kept = log.Events()[i / 2];
    Check(kept["text"] == host::Utf8Safe(parts[i + 1]), "a text kept otherwise than escaped");
  }
  return 0;
}
