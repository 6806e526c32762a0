// vbflash-sim as users and scripts run it: a separate process, its exit status, its streams
// and its event log.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/sim/sim_options.h"
#include "tests/support/sim_test.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class VbflashSimTest : public ::testing::Test {
 protected:
  // Runs vbflash-sim with these arguments in folder(), standard input from the given text.
  Outcome Run(const std::vector<std::string>& arguments, const std::string& input = "") {
    const auto inPath = folder() / "stdin.txt";
    const auto outPath = folder() / "stdout.txt";
    const auto errPath = folder() / "stderr.txt";
    std::ofstream(inPath, std::ios::binary) << input;
    std::vector<std::string> command = {VBFLASH_SIM_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : command)
      argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
      const int in = ::open(inPath.c_str(), O_RDONLY);
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || ::chdir(folder().c_str()) != 0)
        ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    Outcome outcome;
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    outcome.out = ReadText(outPath);
    outcome.err = ReadText(errPath);
    return outcome;
  }

  // The event log, one JSON object a line.
  std::vector<sim::Json> Log() const {
    std::vector<sim::Json> events;
    std::ifstream in(LogPath());
    for (std::string line; std::getline(in, line);)
      events.push_back(sim::Json::parse(line));
    return events;
  }
  std::filesystem::path LogPath() const { return folder() / "events.jsonl"; }
  std::string LogOption() const { return "--log=" + LogPath().string(); }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  testsupport::TempFolder folder_;
};

TEST(ParseSimCommandLine, SplitsTheSimulatorsOptionsFromTheProgramsArguments) {
  using Args = std::vector<std::string>;
  const struct {
    Args line;
    Args program;
  } cases[] = {
      {{}, {}},
      {{"--keys=y", "-x", "--log=a"}, {"-x", "--log=a"}},  // the first program argument ends them
      {{"--keys=y", "--", "--log=a", "-x"}, {"--log=a", "-x"}},
      {{"--", "--"}, {"--"}},
      {{"/?"}, {"/?"}},
      {{"--windows", "-"}, {"-"}},
  };
  for (const auto& c : cases) {
    const auto parsed = sim::ParseSimCommandLine(c.line);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.programArguments, c.program);
  }

  const auto parsed = sim::ParseSimCommandLine(
      {"--machine=pc", "--cwd=dos", "--argv0=A:\\FLASH.EXE", "--windows", "--keys=", "--keys=y\\r",
       "--type-ahead=n", "--log=l", "--fault=disk-full:10", "--fault=open-fail:VBXXXXXX:1"});
  EXPECT_EQ(parsed.error, "");
  const auto& machine = parsed.machine;
  EXPECT_EQ(machine.machineFolder, "pc");
  EXPECT_EQ(machine.currentFolder, "dos");
  EXPECT_EQ(machine.argv0, "A:\\FLASH.EXE");
  EXPECT_TRUE(machine.windows);
  EXPECT_EQ(machine.keys.script, "y\\r");  // the last one counts; decoded by the keyboard
  EXPECT_EQ(machine.keys.typeAhead, "n");
  EXPECT_EQ(machine.logPath, "l");
  EXPECT_EQ(machine.faults, (Args{"disk-full:10", "open-fail:VBXXXXXX:1"}));
  EXPECT_FALSE(parsed.help || parsed.dumpPci);

  const auto defaults = sim::ParseSimCommandLine({});
  EXPECT_FALSE(defaults.machine.keys.script.has_value());  // keys from standard input
  EXPECT_EQ(defaults.machine.argv0, "C:\\VBFLASH.EXE");
  EXPECT_EQ(sim::ParseSimCommandLine({"--keys="}).machine.keys.script, "");
}

TEST_F(VbflashSimTest, ABadSimulatorOptionStopsBeforeTheProgramRuns) {
  for (const char* bad : {"--bogus", "--key=y", "--machine", "--cwd=", "--windows=yes",
                          "--keys=\\q", "--type-ahead=\\x1", "--cwd=/no/such/folder"}) {
    const auto outcome = Run({LogOption(), bad, "-?"});
    EXPECT_EQ(outcome.status, 2) << bad;
    EXPECT_NE(outcome.err.find("vbflash-sim: "), std::string::npos) << bad;
    EXPECT_EQ(outcome.out, "") << bad;
    EXPECT_TRUE(Log().empty()) << bad;
  }
}

TEST_F(VbflashSimTest, HelpDescribesTheSimulatorAndRunsNothing) {
  const auto outcome = Run({LogOption(), "--help", "-?"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, sim::SimUsage());
  EXPECT_TRUE(Log().empty());
}

TEST_F(VbflashSimTest, TheLogIsJsonLinesEndingWithTheExitStatus) {
  const auto outcome = Run({LogOption(), "--keys=\\r\\r"});
  const auto events = Log();
  ASSERT_FALSE(events.empty());
  std::uint64_t time = 0;
  for (const auto& event : events) {
    ASSERT_TRUE(event.is_object());
    ASSERT_TRUE(event.contains("ev") && event.contains("t")) << event.dump();
    EXPECT_EQ(event.begin().key(), "ev");
    EXPECT_GE(event["t"].get<std::uint64_t>(), time);
    time = event["t"];
  }
  EXPECT_EQ(events.back()["ev"], "exit");
  EXPECT_EQ(events.back()["status"], outcome.status);
  EXPECT_EQ(outcome.err, "");
}

TEST_F(VbflashSimTest, AMissingMachineFolderStartsWithTheDefaultMachine) {
  const auto pc = folder() / "new" / "pc";
  EXPECT_EQ(Run({"--machine=" + pc.string(), "--dump-pci", LogOption()}).status, 0);
  ASSERT_TRUE(std::filesystem::exists(pc / "machine.json"));
  const auto description = sim::Json::parse(ReadText(pc / "machine.json"));
  EXPECT_EQ(description, sim::DefaultMachineDescription());
  for (const auto& event : Log())
    EXPECT_NE(event["ev"], "exit");  // --dump-pci runs no program
}

}  // namespace
