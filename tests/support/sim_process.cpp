#include "tests/support/sim_process.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool HasControlBytes(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7F)
      return true;
  }
  return false;
}

void ExpectOnlyEventLines(const std::filesystem::path& path) {
  const std::string log = ReadTextFile(path);
  EXPECT_FALSE(log.empty()) << path;
  for (std::size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
    ASSERT_EQ(log.compare(at, 6, "{\"ev\":"), 0) << log.substr(at, 200);
    ASSERT_NE(log.find('\n', at), std::string::npos);
  }
}

SimProcessOutcome RunSimulator(const std::filesystem::path& folder,
                               const std::vector<std::string>& arguments) {
  std::string command = "cd " + ShellQuoted(folder.string()) + " && " +
                        ShellQuoted(VBFLASH_SIM_PATH) + " --log=log.jsonl";
  for (const auto& argument : arguments)
    command += " " + ShellQuoted(argument);
  command += " </dev/null >stdout.txt 2>stderr.txt";
  const int raw = std::system(command.c_str());
  SimProcessOutcome outcome;
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  outcome.out = ReadTextFile(folder / "stdout.txt");
  outcome.err = ReadTextFile(folder / "stderr.txt");
  std::ifstream log(folder / "log.jsonl");
  for (std::string line; std::getline(log, line);)
    outcome.events.push_back(sim::Json::parse(line));
  log.close();
  std::filesystem::remove(folder / "log.jsonl");
  return outcome;
}

}  // namespace testsupport
