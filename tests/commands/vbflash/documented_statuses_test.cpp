// The exit statuses that the README and the man page promise are the ones vbflash returns:
// each document lists exactly the statuses of commands/vbflash/exit_status.h, with their
// meanings; and the man page lists every error code that -x shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "commands/vbflash/exit_status.h"
#include "ui/status_codes.h"

namespace {

// Reads a whole file below VBFLASH_SOURCE_DIR. One that cannot be opened gives an empty string and
// no error, so the failure shows in what the callers search for.
std::string ReadSource(const std::string& name) {
  std::ifstream in(std::string(VBFLASH_SOURCE_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives the key under which a status is looked up in both documents. The signal status has no
// single number, so its key is the literal text "128 + n", spaces included.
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
  // A row must match from end to end, with one space on each side of a cell and no bar inside it:
  // "| 0 | done |" gives "0" and "done".
  const std::regex row(R"(^\| ([^|]+) \| ([^|]+) \|$)");
  while (std::getline(lines, line)) {
    std::smatch match;
    // The first line of another shape ends the table, which keeps later tables of the README out
    // of the map.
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
  // The search starts one character on, or it would find this section's own heading. For the last
  // section it gives npos, and substr then stops at the end of the text.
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
    // Only the first .B line after a .TP names an entry; a further .B line is part of the entry's
    // text and loses its macro below.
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
  // The count rules out rows with no status behind them, which the lookups below cannot see.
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
    // The page may begin a text with a capital where the table has a small letter: 'N' - 'A' + 'a'
    // is 'n'.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
      text[0] = static_cast<char>(text[0] - 'A' + 'a');
    // Only the beginning has to agree, so the page may go on to explain a status further.
    EXPECT_EQ(text.rfind(meaning, 0), 0u) << text << "\n  does not begin with " << meaning;
  }
}

// What -x shows of a status: its category letters and its code, as control/report_status.cpp
// composes them.
std::string ExtendedPrefix(ui::StatusCode status) {
  std::string prefix;
  // Bits 16 to 23 each stand for one letter, the lowest bit first: bits 16 and 18 set give "FE".
  for (int bit = 0; bit < 8; ++bit) {
    if ((status >> (16 + bit)) & 1u)
      prefix += "FSEPCIGU"[bit];
  }
  char code[8];
  std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(status & ui::kCodeMask));
  return prefix + code;
}

TEST(DocumentedStatuses, TheManualListsEveryErrorCodeARunShows) {
  const std::string manual = ReadSource("doc/vbflash.8");
  const auto start = manual.find(".SH ERROR CODES");
  ASSERT_NE(start, std::string::npos);
  const std::string section = manual.substr(start, manual.find(".SH", start + 1) - start);
  // The list is kept by hand: a status is checked against the page only once it is entered here.
  const ui::StatusCode raised[] = {
      ui::kCannotMapBios,
      ui::kWindowsActive,
      ui::kEepromNotExpected,
      ui::kNewBiosWriteFailed,
      ui::kDataCompareFailure,
      ui::kImagesDiffer,
      ui::kIncompatibleChipType,
      ui::kIncompatibleMemoryConfig,
      ui::kNewBiosChecksumError,
      ui::kCannotCreateBackup,
      ui::kCannotOpenBackup,
      ui::kCannotOpenNewImage,
      ui::kCompareCannotOpenNewImage,
      ui::kCannotWriteBackup,
      ui::kCannotReadBackup,
      ui::kCannotReadNewImage,
      ui::kCompareCannotReadNewImage,
      ui::kBackupKept,
      ui::kNoDevices,
      ui::kUserDeclined,
  };
  for (const ui::StatusCode status : raised) {
    // The line breaks on both sides demand a .B line of exactly this prefix; a code inside a
    // longer line does not count.
    EXPECT_NE(section.find("\n.B " + ExtendedPrefix(status) + "\n"), std::string::npos)
        << ExtendedPrefix(status);
  }
  for (const char letter : std::string("FSEPCIU"))
    EXPECT_NE(section.find(std::string("\n.B ") + letter + "\n"), std::string::npos) << letter;
}

}  // namespace
