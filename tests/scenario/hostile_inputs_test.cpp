// Inputs of a hostile or careless user to the simulator's executables, one row each: names that
// are bytes and not text, closed standard descriptors, output that cannot be written, files
// that only look like the run's own, and signals to the servers. Each row runs the executable as
// a shell runs it and says what the user must see, and what must be left as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/host/folder_locks.h"
#include "platform/sim/default_card_image.h"
#include "platform/sim/hardware.h"
#include "tests/support/sim_process.h"
#include "tests/support/sim_test.h"

namespace {

using Folder = std::filesystem::path;

struct ShellOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

// command runs in folder with $SIM, $CARD and $SERPROG naming the executables.
ShellOutcome RunShell(const Folder& folder, const std::string& command) {
  // bash, for $'...': the bytes a user types that way.
  const std::string script = "cd " + testsupport::ShellQuoted(folder.string()) +
                             " && SIM=" + testsupport::ShellQuoted(VBFLASH_SIM_PATH) +
                             " CARD=" + testsupport::ShellQuoted(VBFLASH_CARD_PATH) + " && { " +
                             command + "; } >out.txt 2>err.txt";
  const std::string line = "bash -c " + testsupport::ShellQuoted(script);
  const int raw = std::system(line.c_str());
  ShellOutcome outcome;
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  outcome.out = testsupport::ReadTextFile(folder / "out.txt");
  outcome.err = testsupport::ReadTextFile(folder / "err.txt");
  return outcome;
}

void MachineWithChip(const Folder& folder, const char* chip) {
  sim::WriteDefaultMachine(folder);
  std::string description = testsupport::ReadTextFile(folder / "machine.json");
  description.replace(description.find("\"0x351F\""), 8, std::string("\"") + chip + "\"");
  testsupport::WriteHostFile(folder / "machine.json", {description.begin(), description.end()});
}

struct InputCase {
  const char* label;
  std::function<void(const Folder&)> prepare;  // may be empty
  std::string command;
  int status;
  std::string errorPart;  // a part of standard error, or empty
  // What else must hold afterwards; may be empty.
  std::function<void(const Folder&, const ShellOutcome&)> check;
};

const std::vector<InputCase>& Cases() {
  static const std::vector<InputCase> cases = {
      {"a -f= name that is not UTF-8, with the event log",
       {},
       "\"$SIM\" --log=l.jsonl --keys=k -- $'-f=N\\xffW.ROM' -i",
       0,
       {},
       [](const Folder& folder, const ShellOutcome&) {
         const std::string log = testsupport::ReadTextFile(folder / "l.jsonl");
         EXPECT_NE(log.find("N\\\\xffW.ROM"), std::string::npos) << "escaped as \\xNN";
         EXPECT_NE(log.find("\"ev\":\"exit\""), std::string::npos) << log;
       }},
      {"an unknown option with an escape sequence",
       {},
       "\"$SIM\" --bogus$'\\e[5m'",
       2,
       "unknown option --bogus\\e[5m",
       {}},
      {"a -f= name with escape sequences, shown on the screen",
       [](const Folder& folder) {
         std::filesystem::copy_file(std::string(VBFLASH_BINARY_DIR) + "/tools/synthetic_bios.bin",
                                    folder / "\x1b[2J\x1b]0;x\a");
       },
       "\"$SIM\" --keys=k -- $'-f=\\e[2J\\e]0;x\\a' -i",
       0,
       {},
       [](const Folder&, const ShellOutcome& outcome) {
         EXPECT_NE(outcome.out.find("(from file \\e[2J\\e]0;X\\a)"), std::string::npos)
             << outcome.out;
         EXPECT_FALSE(testsupport::HasControlBytes(outcome.out)) << outcome.out;
       }},
      {"a key of machine.json with ESC",
       [](const Folder& folder) {
         sim::WriteDefaultMachine(folder / "pc");
         std::string text = testsupport::ReadTextFile(folder / "pc" / "machine.json");
         text.insert(text.find('{') + 1, "\"\\u001b[2Jx\": 1,");
         testsupport::WriteHostFile(folder / "pc" / "machine.json", {text.begin(), text.end()});
       },
       "\"$SIM\" --machine=pc -- -i",
       3,
       "\\e[2Jx",
       {}},
      {"a bad --fault=",
       {},
       "\"$SIM\" --fault=page-fail:zz -- -i",
       2,
       "bad fault \"page-fail:zz\"",
       {}},
      {"--machine= a regular file",
       [](const Folder& folder) { testsupport::WriteHostFile(folder / "plain", {1}); },
       "\"$SIM\" --machine=plain -- -i", 3, "plain is not a folder",
       [](const Folder&, const ShellOutcome& outcome) {
         EXPECT_EQ(outcome.err.find("filesystem error"), std::string::npos) << outcome.err;
       }},
      {"standard output on a full disk",
       {},
       "\"$SIM\" --keys=k -- -i >/dev/full",
       3,
       "vbflash-sim: cannot write standard output",
       {}},
      // The log would be opened as descriptor 1, and the screen's text written into it.
      {"standard output closed, with the event log",
       {},
       "\"$SIM\" --log=l.jsonl --keys=k -- -i >&-",
       0,
       {},
       [](const Folder& folder, const ShellOutcome&) {
         testsupport::ExpectOnlyEventLines(folder / "l.jsonl");
       }},
      {"a user's file beside the image named like a write-back's new file",
       [](const Folder& folder) {
         sim::WriteDefaultMachine(folder / "pc");
         testsupport::WriteHostFile(folder / "pc" / ".card0.rom.backup", {7, 7});
       },
       "\"$SIM\" --machine=pc --keys=k -- -i",
       0,
       {},
       [](const Folder& folder, const ShellOutcome&) {
         EXPECT_EQ(testsupport::ReadHostFile(folder / "pc" / ".card0.rom.backup"),
                   (std::vector<std::uint8_t>{7, 7}));
       }},
      {"machine.json named as the card's image",
       [](const Folder& folder) {
         sim::WriteDefaultMachine(folder / "pc");
         std::string text = testsupport::ReadTextFile(folder / "pc" / "machine.json");
         text.replace(text.find("card0.rom"), 9, "machine.json");
         testsupport::WriteHostFile(folder / "pc" / "machine.json", {text.begin(), text.end()});
       },
       "\"$SIM\" --machine=pc --keys='\\r \\r' -- -o", 3, "is the machine's description",
       [](const Folder& folder, const ShellOutcome&) {
         EXPECT_EQ(testsupport::ReadTextFile(folder / "pc" / "machine.json").front(), '{');
       }},
      {"vbflash-card's log named as the part's protection state file",
       [](const Folder& folder) { MachineWithChip(folder / "pc", "0x08BF"); },
       "printf 'on\\n' > pc/card0.rom.protection && \"$CARD\" --machine=pc --fd=0 "
       "--log=pc/card0.rom.protection",
       3, "which the run uses",
       [](const Folder& folder, const ShellOutcome&) {
         EXPECT_EQ(testsupport::ReadTextFile(folder / "pc" / "card0.rom.protection"), "on\n");
       }},
  };
  return cases;
}

TEST(HostileInputs, EachIsToldAndLeavesTheUsersFilesAsTheyWere) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.label);
    testsupport::TempFolder folder;
    if (c.prepare)
      c.prepare(folder.path());
    const ShellOutcome outcome = RunShell(folder.path(), c.command);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    if (!c.errorPart.empty()) {
      EXPECT_NE(outcome.err.find(c.errorPart), std::string::npos) << outcome.err;
    }
    EXPECT_FALSE(testsupport::HasControlBytes(outcome.err)) << outcome.err;
    if (c.check)
      c.check(folder.path(), outcome);
  }
}

// A run that makes its machine folder holds it from the moment it is made: a second run that
// finds it made finds it held, and ends without touching it.
TEST(HostileInputs, AMachineFolderMadeByARunIsHeldByIt) {
  testsupport::TempFolder folder;
  const Folder machine = folder.path() / "new" / "pc";
  host::FolderLocks first;
  ASSERT_EQ(first.TakeMachineFolder(machine), "");
  ASSERT_TRUE(std::filesystem::is_directory(machine));
  host::FolderLocks second;
  EXPECT_NE(second.TakeMachineFolder(machine).find("is in use by another run"), std::string::npos);
}

// Runs argv with its standard output to a pipe (and extraFd as its descriptor 3), waits until
// ready(what it wrote there) holds, sends signal, and returns the wait status and the standard
// error.
std::pair<int, std::string> SignalledRun(const std::vector<std::string>& argv,
                                         const std::function<bool(const std::string&)>& ready,
                                         int signal, int extraFd = -1) {
  int out[2];
  if (::pipe(out) != 0)
    return {-1, {}};
  char errName[] = "/tmp/vbflash-signal-err.XXXXXX";
  const int errFd = ::mkstemp(errName);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::dup2(errFd, 2);
    if (extraFd >= 0)
      ::dup2(extraFd, 3);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  std::string seen;
  const auto start = std::chrono::steady_clock::now();
  while (!ready(seen) && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    char buffer[256];
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got > 0)
      seen.append(buffer, static_cast<std::size_t>(got));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(child, signal);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(out[0]);
  const std::string err = testsupport::ReadTextFile(errName);
  ::close(errFd);
  ::unlink(errName);
  return {status, err};
}

int ExitStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each server ends on each stop signal as on the others: in order, the EEPROM written back, with
// 128 + N, never killed where it stood.
TEST(HostileInputs, SignalsEndEveryServerInOrder) {
  for (const int signal : {SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    testsupport::TempFolder folder;
    const auto [status, err] = SignalledRun(
        {VBFLASH_SERPROG_PATH, "--port=0", "--machine=" + (folder.path() / "pc").string()},
        [](const std::string& out) { return out.find("listening on") != std::string::npos; },
        signal);
    EXPECT_EQ(ExitStatus(status), 128 + signal) << err;
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    testsupport::TempFolder folder;
    const Folder pc = folder.path() / "pc";
    sim::WriteDefaultMachine(pc);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The server says nothing until it ends; give it the moment to load the machine.
    const auto begun = std::chrono::steady_clock::now();
    const auto [status, err] = SignalledRun(
        {VBFLASH_CARD_PATH, "--machine=" + pc.string(), "--fd=3"},
        [&](const std::string&) {
          return std::chrono::steady_clock::now() - begun > std::chrono::milliseconds(300);
        },
        signal, pair[1]);
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(ExitStatus(status), 128 + signal) << err;
    EXPECT_NE(err.find("the EEPROM is written back as the guest left it"), std::string::npos)
        << err;
  }
}

}  // namespace
