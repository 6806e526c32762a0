// vbflash-sim as users and scripts run it: a separate process, its exit status, its streams
// and its event log.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>

#include "commands/vbflash-sim/sim_options.h"
#include "platform/sim/fault_table.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/sim_process.h"
#include "tests/support/sim_test.h"

namespace {

// Runs the vbflash-sim executable as a child process and judges it by its exit status, its
// captured streams and its JSON event log. StartSimulator forks and executes; Run adds files in
// the temporary folder as the three streams and waits for the end. The log helpers read the file
// that LogOption() names, so a test must pass that option before it asks for events. The terminal
// test calls StartSimulator itself, because it has to answer the prompt while the child runs, and
// the command line parser is also tested directly, without a process.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Starts vbflash-sim with these arguments in a child process, which calls before() first to
// set up its streams and folder.
template <typename Before>
pid_t StartSimulator(const std::vector<std::string>& arguments, Before before) {
  // argv will point into these strings, so the list must be complete before the pointers are taken
  // and must live until the exec.
  std::vector<std::string> command = {VBFLASH_SIM_PATH};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : command)
    argv.push_back(argument.data());
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  // The child must never return into the test: it becomes the simulator or leaves with 127. It
  // leaves by _exit, which does not flush output buffers copied from the parent a second time.
  if (child == 0) {
    before();
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The caller has to wait for this child, or it remains as a zombie.
  return child;
}

class VbflashSimTest : public ::testing::Test {
 protected:
  // Runs vbflash-sim with these arguments in folder(), standard input from the given text.
  Outcome Run(const std::vector<std::string>& arguments, const std::string& input = "") {
    const auto inPath = folder() / "stdin.txt";
    const auto outPath = folder() / "stdout.txt";
    const auto errPath = folder() / "stderr.txt";
    // The temporary stream closes at the end of this statement, so the whole input is on disk
    // before the child opens it.
    std::ofstream(inPath, std::ios::binary) << input;
    // Files rather than pipes: the child can write any amount without blocking while the parent
    // only waits. The captures by reference hold because the child has its own copy of this frame.
    const pid_t child = StartSimulator(arguments, [&] {
      const int in = ::open(inPath.c_str(), O_RDONLY);
      // O_TRUNC matters where a test runs the simulator several times: a shorter output would
      // otherwise keep the tail of the one before.
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || ::chdir(folder().c_str()) != 0)
        ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
    });
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    Outcome outcome;
    // -1 marks a child ended by a signal; a normal exit gives 0 to 255, so the two cannot be
    // confused.
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    outcome.out = testsupport::ReadTextFile(outPath);
    outcome.err = testsupport::ReadTextFile(errPath);
    return outcome;
  }

  // The event log, one JSON object a line.
  std::vector<sim::Json> Log() const {
    std::vector<sim::Json> events;
    // A log that was never created reads as no events, which is what the tests of refused options
    // and of help expect. A line that is not JSON makes parse throw and fails the test.
    std::ifstream in(LogPath());
    for (std::string line; std::getline(in, line);)
      events.push_back(sim::Json::parse(line));
    return events;
  }
  std::vector<sim::Json> LogOfKind(const std::string& ev) const {
    std::vector<sim::Json> found;
    for (const auto& event : Log()) {
      if (event["ev"] == ev)
        found.push_back(event);
    }
    return found;
  }
  // The codes in the order they were read, where -1 stands for the end of the input.
  std::vector<int> KeysRead() const {
    std::vector<int> codes;
    for (const auto& event : LogOfKind("key"))
      codes.push_back(event["code"]);
    return codes;
  }
  // A PC without a PCI BIOS: a run finds no adapter and ends at the exit key wait.
  std::string BarePc() const {
    const auto pc = folder() / "bare-pc";
    // Succeeds when the folder is already there, so loops may ask for the same PC on every round.
    std::filesystem::create_directories(pc);
    std::ofstream(pc / "machine.json")
        << R"({"windows": false, "pciBios": false, "devices": []})" << '\n';
    return "--machine=" + pc.string();
  }
  std::filesystem::path LogPath() const { return folder() / "events.jsonl"; }
  // Several tests run the simulator repeatedly on this one path and compare exact lists of keys,
  // so they rely on each run starting the log anew.
  std::string LogOption() const { return "--log=" + LogPath().string(); }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  testsupport::TempFolder folder_;
};

TEST(ParseSimCommandLine, SplitsTheSimulatorsOptionsFromTheProgramsArguments) {
  using Args = std::vector<std::string>;
  // The first argument that is not a simulator option ends the splitting and stays with the
  // program. A "--" ends it too but is dropped, and only once: of two, the second reaches the
  // program. A lone "-" counts as a program argument.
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

  // Repeated options differ: the second --keys replaces the first, while each --fault is added to
  // the list in order.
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
  // No script and an empty script must stay distinct: without one the keys come from standard
  // input, with an empty one the input has ended from the start.
  EXPECT_FALSE(defaults.machine.keys.script.has_value());  // keys from standard input
  EXPECT_EQ(defaults.machine.argv0, "C:\\VBFLASH.EXE");
  EXPECT_EQ(sim::ParseSimCommandLine({"--keys="}).machine.keys.script, "");
}

TEST_F(VbflashSimTest, ABadSimulatorOptionStopsBeforeTheProgramRuns) {
  // An unknown name, a missing or empty value, a value where none is taken, bad escapes in both
  // key options, and a folder that does not exist. Escapes and folders are thus checked before the
  // program starts, not when first used.
  for (const char* bad : {"--bogus", "--key=y", "--machine", "--cwd=", "--windows=yes",
                          "--keys=\\q", "--type-ahead=\\x1", "--cwd=/no/such/folder"}) {
    // The -? alone would print the usage and exit with 0, so status 2 with an empty standard
    // output shows that the program did not run.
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
  // The expected text comes from the same function linked into the test, so a change of wording
  // needs no change here; the loop below checks separately that every kind of fault is listed.
  EXPECT_EQ(outcome.out, sim::SimUsage());
  EXPECT_TRUE(Log().empty());
  for (const sim::FaultKindRow& row : sim::FaultKinds())
    EXPECT_NE(outcome.out.find(std::string(row.form) + "\n"), std::string::npos) << row.name;
}

TEST_F(VbflashSimTest, TheLogIsJsonLinesEndingWithTheExitStatus) {
  const auto outcome = Run({LogOption(), "--keys=\\r\\r"});
  const auto events = Log();
  ASSERT_FALSE(events.empty());
  std::uint64_t time = 0;
  for (const auto& event : events) {
    ASSERT_TRUE(event.is_object());
    ASSERT_TRUE(event.contains("ev") && event.contains("t")) << event.dump();
    // This needs a sim::Json that keeps the order of insertion: one sorted by name would put the
    // "code" of a key event before "ev".
    EXPECT_EQ(event.begin().key(), "ev");
    // Equal times are allowed, since several events can happen at one virtual moment; only going
    // back is wrong.
    EXPECT_GE(event["t"].get<std::uint64_t>(), time);
    time = event["t"];
  }
  EXPECT_EQ(events.back()["ev"], "exit");
  // Compared with the status the process really returned, whatever it is, so the log and the shell
  // agree.
  EXPECT_EQ(events.back()["status"], outcome.status);
  EXPECT_EQ(outcome.err, "");
}

TEST_F(VbflashSimTest, AMissingMachineFolderStartsWithTheDefaultMachine) {
  // The parent folder is missing as well, so the simulator has to create both levels.
  const auto pc = folder() / "new" / "pc";
  EXPECT_EQ(Run({"--machine=" + pc.string(), "--dump-pci", LogOption()}).status, 0);
  ASSERT_TRUE(std::filesystem::exists(pc / "machine.json"));
  const auto description = sim::Json::parse(testsupport::ReadTextFile(pc / "machine.json"));
  // Compared as parsed values, so the layout of the written file does not matter.
  EXPECT_EQ(description, sim::DefaultMachineDescription());
  for (const auto& event : Log())
    EXPECT_NE(event["ev"], "exit");  // --dump-pci runs no program
}

TEST_F(VbflashSimTest, ArgumentsAfterTheSimulatorsOptionsReachTheProgram) {
  // The usage request shows the usage on standard output and does nothing else.
  for (const auto& arguments :
       {std::vector<std::string>{LogOption(), "--argv0=A:\\ZAPPER.EXE", "-?"},
        {LogOption(), "--argv0=A:\\ZAPPER.EXE", "--", "-?"}}) {
    const auto outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("Usage: "), std::string::npos);
    // The usage names the program after --argv0, not after the host's executable.
    EXPECT_NE(outcome.out.find("ZAPPER"), std::string::npos);
    EXPECT_FALSE(LogOfKind("stdout").empty());
    EXPECT_TRUE(LogOfKind("file").empty());
    EXPECT_TRUE(LogOfKind("mode").empty());
  }
  // After "--" even an argument that looks like the simulator's is the program's, which does
  // not know it and shows its usage.
  const auto outcome = Run({LogOption(), "--", "--keys=y"});
  EXPECT_NE(outcome.out.find("Usage: "), std::string::npos);
  // Had the simulator taken --keys=y for itself, the key could have answered a wait; no key event
  // shows that the program ended without one.
  EXPECT_TRUE(LogOfKind("key").empty());
}

TEST_F(VbflashSimTest, ScriptedKeysAnswerOnlyTheWaits) {
  const struct {
    std::vector<std::string> keyOptions;
    std::vector<int> keysRead;
  } cases[] = {
      {{"--keys=x"}, {'x'}},
      {{"--keys=\\r"}, {13}},
      {{"--keys="}, {-1}},  // input ended: the wait ends too
      // Keys waiting at the start are thrown away before the prompt; the scripted key answers.
      {{"--type-ahead=ab", "--keys=\\x7A"}, {'a', 'b', 'z'}},
  };
  // The bare PC leads to the exit prompt alone, so one scripted key, or the end of the script,
  // finishes the run. The options carry escapes as text: \r arrives as a backslash and an r and is
  // read as 13, and \x7A as 'z'.
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {BarePc(), LogOption()};
    arguments.insert(arguments.end(), c.keyOptions.begin(), c.keyOptions.end());
    const auto outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 0) << c.keyOptions[0];
    EXPECT_EQ(KeysRead(), c.keysRead) << c.keyOptions[0];
    EXPECT_EQ(outcome.out.find('\x1b'), std::string::npos) << "no colours on a pipe";
    EXPECT_NE(outcome.out.find("Hit any key to exit"), std::string::npos);
  }
}

TEST_F(VbflashSimTest, KeysComeFromStandardInputWithoutAScript) {
  const struct {
    std::string input;
    std::vector<int> keysRead;
  } cases[] = {
      {"q", {'q'}},
      {"", {-1}},
  };
  for (const auto& c : cases) {
    // No --keys is given, so the wait takes its key from the redirected file; an empty file ends
    // the wait with -1 instead of hanging.
    const auto outcome = Run({BarePc(), LogOption()}, c.input);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(KeysRead(), c.keysRead) << c.input;
  }
}

TEST_F(VbflashSimTest, TheDosCurrentFolderHoldsTheTemporaryFontFile) {
  const auto dosFolder = folder() / "dos";
  std::filesystem::create_directories(dosFolder);
  EXPECT_EQ(Run({BarePc(), LogOption(), "--cwd=" + dosFolder.string(), "--keys="}).status, 0);
  std::vector<std::string> fontFileOps;
  for (const auto& event : LogOfKind("file")) {
    // Only operations that succeeded count, so a failed attempt cannot pass for the creation or
    // the deletion.
    if (event["name"] == "VFXXXXXX" && event["ok"] == true)
      fontFileOps.push_back(event["op"]);
  }
  ASSERT_FALSE(fontFileOps.empty());
  EXPECT_EQ(fontFileOps.front(), "create");
  EXPECT_EQ(fontFileOps.back(), "delete");
  // An empty folder alone would prove little, as the file might never have existed; together with
  // the create and delete events it shows that the file was made and removed.
  EXPECT_TRUE(std::filesystem::is_empty(dosFolder));
}

// A person at a terminal: colours on the screen, keys read raw, and the terminal left as found.
TEST_F(VbflashSimTest, OnATerminalColoursShowAndTheTerminalIsGivenBack) {
  testsupport::PseudoTerminal pty;
  if (!pty.opened()) {
    GTEST_SKIP() << "no pseudo-terminal on this host";
  }
  const int screen = pty.person();
  // Only input and output go to the terminal; standard error stays the test's own, so messages
  // there are not mixed into what is shown.
  const pid_t child = StartSimulator({BarePc(), LogOption()}, [&] {
    ::dup2(pty.terminal(), 0);
    ::dup2(pty.terminal(), 1);
  });

  std::string shown;
  bool keyTyped = false;
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // WNOHANG gives 0 while the child runs and collects its status once it has ended. Reading
  // between the checks keeps the child from blocking on a full terminal buffer.
  while (::waitpid(child, &wstatus, WNOHANG) == 0) {
    // FAIL returns from the test at once, so the child must be killed and collected before it.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &wstatus, 0);
      FAIL() << "vbflash-sim did not end; it showed:\n" << shown;
    }
    pollfd output{screen, POLLIN, 0};
    // The wait of up to 20 ms paces the loop, so that it neither spins nor notices the child's end
    // late.
    if (::poll(&output, 1, 20) > 0) {
      char buffer[4096];
      const ssize_t got = ::read(screen, buffer, sizeof buffer);
      if (got > 0)
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    // The whole text so far is searched because the prompt may arrive split over two reads. The
    // key must not go earlier: keys waiting before the prompt are thrown away.
    if (!keyTyped && shown.find("Hit any key to exit") != std::string::npos) {
      // No Enter follows the key, so it reaches the program only if the terminal was switched out
      // of line mode. A failed write leaves keyTyped false and is tried again on the next round.
      keyTyped = ::write(screen, "k", 1) == 1;
    }
  }
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  EXPECT_EQ(KeysRead(), (std::vector<int>{'k'}));
  EXPECT_NE(shown.find("\x1b[97m"), std::string::npos) << "normal text in bright white";
  EXPECT_NE(shown.find("\x1b[91m"), std::string::npos) << "the error in light red";
  // Checked after the child has ended, since the modes differ while it reads keys.
  EXPECT_TRUE(pty.ModesAsOpened());
}

}  // namespace
