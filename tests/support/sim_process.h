// Runs vbflash-sim as a user or a script does: a separate process, with no standard input.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/event_log.h"

namespace testsupport {

struct SimProcessOutcome {
  int status = -1;  // the exit status, -1 when the process did not exit
  std::string out;
  std::string err;
  std::vector<sim::Json> events;  // the event log, one object a line
};

// The text in single quotes for the shell, whatever it holds.
std::string ShellQuoted(const std::string& text);
// A host file's whole content as text; empty when it cannot be read.
std::string ReadTextFile(const std::filesystem::path& path);
// A control byte other than the line feed, as a terminal would act on it (DEL included).
bool HasControlBytes(const std::string& text);
// The file holds an event log and nothing else: lines, each a whole event object, none cut off.
void ExpectOnlyEventLines(const std::filesystem::path& path);

// Runs the built vbflash-sim in folder (also its host current folder) with these arguments and
// its event log in folder/log.jsonl, which is read back and removed.
SimProcessOutcome RunSimulator(const std::filesystem::path& folder,
                               const std::vector<std::string>& arguments);

}  // namespace testsupport
