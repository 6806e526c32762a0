// The exit statuses that the README and the man page promise are the ones vbflash returns:
// each document lists exactly the statuses of commands/vbflash/exit_status.h, with their
// meanings.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "commands/vbflash/exit_status.h"

namespace {

std::string ReadSource(const std::string& name) {
  std::ifstream in(std::string(VBFLASH_SOURCE_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string StatusName(int status) {
  return status == linuxpc::kExitBySignal ? "128 + n" : std::to_string(status);
}

// The README's rows "| N | meaning |" under the header of vbflash's statuses.
std::map<std::string, std::string> ReadmeStatuses() {
  const std::string readme = ReadSource("README.md");
  std::map<std::string, std::string> rows;
  const auto header = readme.find("| exit status of vbflash | meaning |");
  if (header == std::string::npos)
    return rows;
  std::istringstream lines(readme.substr(header));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);  // |---|---|
  const std::regex row(R"(^\| ([^|]+) \| ([^|]+) \|$)");
  while (std::getline(lines, line)) {
    std::smatch match;
    if (!std::regex_match(line, match, row))
      break;
    rows[match[1]] = match[2];
  }
  return rows;
}

// The man page's ".TP / .B N / text" entries of its EXIT STATUS section, the text as one line.
std::map<std::string, std::string> ManualStatuses() {
  std::string manual = ReadSource("doc/vbflash.8");
  const auto start = manual.find(".SH EXIT STATUS");
  const auto end = manual.find(".SH", start + 1);
  std::istringstream lines(manual.substr(start, end - start));
  std::map<std::string, std::string> entries;
  std::string line, current;
  bool named = false;
  while (std::getline(lines, line)) {
    if (line == ".TP") {
      named = true;
      continue;
    }
    if (named && line.rfind(".B ", 0) == 0) {
      current = line.substr(3);
      entries[current] = "";
      named = false;
      continue;
    }
    if (current.empty())
      continue;
    std::string text = std::regex_replace(line, std::regex(R"(^\.[A-Z]+ )"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    entries[current] += (entries[current].empty() ? "" : " ") + text;
  }
  return entries;
}

TEST(DocumentedStatuses, TheReadmeListsEveryExitStatusWithItsMeaning) {
  const auto rows = ReadmeStatuses();
  ASSERT_EQ(rows.size(), std::size(linuxpc::kExitStatuses));
  for (const auto& status : linuxpc::kExitStatuses) {
    const auto row = rows.find(StatusName(status.status));
    ASSERT_NE(row, rows.end()) << StatusName(status.status);
    EXPECT_EQ(row->second, status.meaning);
  }
}

TEST(DocumentedStatuses, TheManualListsEveryExitStatusWithItsMeaning) {
  const auto entries = ManualStatuses();
  ASSERT_EQ(entries.size(), std::size(linuxpc::kExitStatuses));
  for (const auto& status : linuxpc::kExitStatuses) {
    const auto entry = entries.find(StatusName(status.status));
    ASSERT_NE(entry, entries.end()) << StatusName(status.status);
    std::string meaning = status.meaning;
    std::string text = entry->second;
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
      text[0] = static_cast<char>(text[0] - 'A' + 'a');
    EXPECT_EQ(text.rfind(meaning, 0), 0u) << text << "\n  does not begin with " << meaning;
  }
}

}  // namespace
