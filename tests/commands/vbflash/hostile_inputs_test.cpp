// vbflash as a shell starts it, over a machine of the test's own, given what a hostile or
// careless root types: names that are bytes and not text, output that cannot be written, a
// --save over something that is not a file, a name of the longest kind. One row each: what the
// user must see, and that the user's files stay as they were.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/platform/linux/device_tree.h"
#include "tests/support/sim_process.h"
#include "tests/support/sim_test.h"

namespace {

struct Outcome {
  int status = -1;  // -1 when vbflash did not exit by itself (a signal, an abort)
  std::string out;
  std::string err;
};

struct InputCase {
  const char* label;
  std::function<void(const std::filesystem::path& cwd)> prepare;  // may be empty
  std::string arguments;  // as bash reads them, after the tree
  std::string redirect;   // of vbflash's own descriptors
  int status;
  std::string errorPart;  // a part of standard error, or empty
  std::function<void(const std::filesystem::path& cwd, const Outcome&)> check;
};

const std::string kLongName = std::string(246, 'L') + ".ROM";  // 250 bytes

const std::vector<InputCase>& Cases() {
  static const std::vector<InputCase> cases = {
      {"a -f= name that is not UTF-8, with the hardware log",
       {},
       "--log=l.jsonl $'-f=N\\xffW.ROM' -i",
       "",
       2,
       "N\\xffW.ROM: No such file or directory",
       [](const std::filesystem::path& cwd, const Outcome&) {
         const std::string log = testsupport::ReadTextFile(cwd / "l.jsonl");
         EXPECT_NE(log.find("N\\\\xffW.ROM"), std::string::npos) << log.substr(0, 400);
       }},
      {"a stray word of escape sequences",
       {},
       "$'\\e[2J\\e]0;x\\a'",
       "",
       2,
       "\\e[2J\\e]0;x\\a",
       {}},
      {"an unknown option with an escape sequence", {}, "--bogus$'\\e[5m'", "", 2, "\\e[5m", {}},
      {"a -f= name with escape sequences",
       {},
       "$'-f=\\e[2J.ROM' -i",
       "",
       2,
       "\\e[2J.ROM",
       [](const std::filesystem::path&, const Outcome& outcome) {
         EXPECT_EQ(outcome.out.find("\x1b[2J.ROM"), std::string::npos) << outcome.out;
       }},
      {"-f= with nothing after it", {}, "-f= -i", "", 2, "vbflash: -f=: names no file", {}},
      {"a -f= name of more than 80 characters",
       {},
       "-f=" + std::string(90, 'x') + " -i",
       "",
       2,
       "vbflash: " + std::string(90, 'x') + ": longer than the 80 characters",
       {}},
      // The log would be opened as descriptor 1, and the screen's text written into it.
      {"standard output closed, with the hardware log",
       {},
       "--log=l.jsonl -i",
       ">&-",
       0,
       {},
       [](const std::filesystem::path& cwd, const Outcome&) {
         testsupport::ExpectOnlyEventLines(cwd / "l.jsonl");
       }},
      {"standard output on a full disk",
       {},
       "--list",
       ">/dev/full",
       2,
       "vbflash: cannot write standard output",
       {}},
      {"--save --force over a FIFO",
       [](const std::filesystem::path& cwd) { ::mkfifo((cwd / "K.ROM").c_str(), 0644); },
       "--save=K.ROM --force", "", 2,
       "K.ROM: is not a regular file; --force replaces only a regular file",
       [](const std::filesystem::path& cwd, const Outcome&) {
         EXPECT_TRUE(std::filesystem::is_fifo(cwd / "K.ROM"));
       }},
      {"--save --force over a device node like /dev/full",
       [](const std::filesystem::path& cwd) {
         ::mknod((cwd / "K.ROM").c_str(), S_IFCHR | 0666, makedev(1, 7));
       },
       "--save=K.ROM --force", "", 2, "K.ROM: is not a regular file",
       [](const std::filesystem::path& cwd, const Outcome&) {
         if (::geteuid() == 0) {
           EXPECT_TRUE(std::filesystem::is_character_file(cwd / "K.ROM"));
         }
       }},
      {"--save beside a user's file named like a new file of the write",
       [](const std::filesystem::path& cwd) {
         testsupport::WriteHostFile(cwd / ".K.ROM.backup", {1, 2});
       },
       "--save=K.ROM",
       "",
       0,
       {},
       [](const std::filesystem::path& cwd, const Outcome&) {
         EXPECT_EQ(testsupport::ReadHostFile(cwd / ".K.ROM.backup"),
                   (std::vector<std::uint8_t>{1, 2}));
         EXPECT_EQ(std::filesystem::file_size(cwd / "K.ROM"), 131072u);
       }},
      {"--save with a name of 250 bytes",
       {},
       "--save=" + kLongName,
       "",
       0,
       {},
       [](const std::filesystem::path& cwd, const Outcome& outcome) {
         EXPECT_TRUE(std::filesystem::exists(cwd / kLongName)) << outcome.err;
       }},
  };
  return cases;
}

TEST(VbflashHostileInputs, EachIsToldAndLeavesTheUsersFilesAsTheyWere) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.label);
    linuxtest::DeviceTree tree;
    tree.AddCard();
    tree.PutMemory(linuxtest::kCardWindow, linuxtest::OlderImage());
    if (c.prepare)
      c.prepare(tree.cwd());
    const auto out = tree.root() / "out.txt";
    const auto err = tree.root() / "err.txt";
    const std::string script = "cd " + testsupport::ShellQuoted(tree.cwd().string()) + " && { " +
                               testsupport::ShellQuoted(VBFLASH_TREE_VBFLASH_PATH) + " " +
                               testsupport::ShellQuoted(tree.root().string()) + " " + c.arguments +
                               " </dev/null " + c.redirect + "; } >" +
                               testsupport::ShellQuoted(out.string()) + " 2>" +
                               testsupport::ShellQuoted(err.string());
    const int raw = std::system(("bash -c " + testsupport::ShellQuoted(script)).c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = testsupport::ReadTextFile(out);
    outcome.err = testsupport::ReadTextFile(err);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    if (!c.errorPart.empty()) {
      EXPECT_NE(outcome.err.find(c.errorPart), std::string::npos) << outcome.err;
    }
    EXPECT_FALSE(testsupport::HasControlBytes(outcome.err)) << outcome.err;
    if (c.check)
      c.check(tree.cwd(), outcome);
  }
}

}  // namespace
