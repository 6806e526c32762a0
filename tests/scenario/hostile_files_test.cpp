// Each file the program or the simulator reads or writes, replaced by a symbolic link (to a file,
// dangling), a folder, a FIFO, a device, a read-only file or a second name of a file elsewhere:
// what the run does, and that the file elsewhere keeps every byte.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "commands/vbflash-card/card_server.h"
#include "platform/host/folder_locks.h"
#include "platform/sim/default_card_image.h"
#include "platform/sim/hardware.h"
#include "platform/sim/machine.h"
#include "tests/image/image_test_support.h"
#include "tests/support/hostile_entries.h"
#include "tests/support/sim_process.h"
#include "tests/support/sim_test.h"

namespace {

using testsupport::Describe;
using testsupport::Hostile;
using testsupport::HostileTarget;

const std::string kCannotCreateBackup = "Can't create backup BIOS file image.";
const std::string kCannotOpenNewImage = "Can't open new BIOS file image.";

// One run in a fresh DOS folder (dos) with a machine folder (dos/pc) of the default machine.
struct Setting {
  std::filesystem::path dos;
  std::filesystem::path pc;
};

sim::MachineOptions OptionsFor(const Setting& setting, const char* keys) {
  sim::MachineOptions options;
  options.currentFolder = setting.dos;
  options.machineFolder = setting.pc;
  options.keys.script = keys;
  return options;
}

// Builds the machine and runs the program; what it showed, or why the machine was refused.
struct RunResult {
  bool built = false;
  std::string refusal;
  std::string screen;
  std::vector<std::uint8_t> eepromBefore;
  std::vector<std::uint8_t> eepromAfter;
};

RunResult RunOn(const sim::MachineOptions& options, const std::vector<std::string>& arguments) {
  RunResult result;
  try {
    sim::Machine machine(options);
    result.built = true;
    result.eepromBefore = machine.hardware().adapter(0).chip().Contents();
    machine.Run(arguments);
    result.screen = machine.screen().Transcript();
    result.eepromAfter = machine.hardware().adapter(0).chip().Contents();
  } catch (const std::exception& error) {
    result.refusal = error.what();
  }
  return result;
}

bool Shows(const RunResult& result, const std::string& text) {
  return result.screen.find(text) != std::string::npos;
}

// A file the run meets: where it lies, what a link to it leads to, how the run goes, and what
// the run made of it.
struct Role {
  const char* name;
  std::function<std::filesystem::path(const Setting&)> path;
  std::vector<std::uint8_t> targetBytes;
  std::function<std::string(const Setting&)> run;
  // By kind, in the order of kHostileCases.
  std::vector<std::string> outcomes;
};

std::vector<Role> Roles() {
  const auto image = imagetest::SyntheticImage();
  const std::vector<std::uint8_t> oldCard(sim::DefaultCardImage(),
                                          sim::DefaultCardImage() + sim::kFlashSize);
  const std::vector<std::uint8_t> text = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
  return {
      {"VFXXXXXX",
       [](const Setting& s) { return s.dos / "VFXXXXXX"; },
       text,
       [](const Setting& s) -> std::string {
         const RunResult r = RunOn(OptionsFor(s, "k"), {"-i"});
         return r.built && Shows(r, "information mode") ? "ran" : "failed: " + r.refusal;
       },
       // link, dangling, folder, FIFO, device, read-only, hard link
       {"ran", "ran", "ran", "ran", "ran", "ran", "ran"}},
      {"VBXXXXXX",
       [](const Setting& s) { return s.dos / "VBXXXXXX"; },
       text,
       [](const Setting& s) -> std::string {
         const RunResult r = RunOn(OptionsFor(s, "Y  N"), {});
         if (Shows(r, kCannotCreateBackup))
           return r.eepromAfter == r.eepromBefore ? "refused" : "refused, EEPROM changed";
         return "written";
       },
       {"refused", "refused", "refused", "refused", "refused", "refused", "refused"}},
      {"-f= file",
       [](const Setting& s) { return s.dos / "NEW.ROM"; },
       image,
       [](const Setting& s) -> std::string {
         const RunResult r = RunOn(OptionsFor(s, "k"), {"-i", "-f=NEW.ROM"});
         return Shows(r, kCannotOpenNewImage) ? "refused" : "read";
       },
       {"read", "refused", "refused", "refused", "refused", "read", "read"}},
      {"card image",
       [](const Setting& s) { return s.pc / sim::kDefaultCardImageFile; },
       oldCard,
       [](const Setting& s) -> std::string {
         // A programming run, so that the image written back differs from what a link led to.
         const RunResult r = RunOn(OptionsFor(s, "Y  N"), {});
         if (!r.built) {
           return r.refusal.find(sim::kDefaultCardImageFile) != std::string::npos
                      ? "refused"
                      : "refused without naming it: " + r.refusal;
         }
         const auto written = testsupport::ReadHostFile(s.pc / sim::kDefaultCardImageFile);
         return written == r.eepromAfter && written != r.eepromBefore ? "written" : "not written";
       },
       {"refused", "refused", "refused", "refused", "refused", "written", "written"}},
      {"the log",
       [](const Setting& s) { return s.dos / "log.jsonl"; },
       text,
       [](const Setting& s) -> std::string {
         sim::MachineOptions options = OptionsFor(s, "k");
         options.logPath = s.dos / "log.jsonl";
         const RunResult r = RunOn(options, {"-i"});
         if (!r.built)
           return r.refusal.find("log.jsonl") != std::string::npos ? "refused" : r.refusal;
         return std::string("written");
       },
       {"refused", "refused", "refused", "refused", "refused", "refused", "refused"}},
  };
}

TEST(HostileFiles, EachFileOfTheRunRefusesWhatIsNoPlainFileAndNothingElsewhereChanges) {
  for (const auto& role : Roles()) {
    for (std::size_t i = 0; i < testsupport::kHostileCases.size(); ++i) {
      const auto& hostile = testsupport::kHostileCases[i];
      SCOPED_TRACE(std::string(hostile.label) + " as " + role.name);
      testsupport::TempFolder dos;
      testsupport::TempFolder outside;
      const Setting setting{dos.path(), dos.path() / "pc"};
      sim::WriteDefaultMachine(setting.pc);
      const HostileTarget target{outside.path() / "target", role.targetBytes};
      const auto path = role.path(setting);
      if (!testsupport::MakeHostile(hostile.kind, path, target))
        continue;  // a device needs the right to make device nodes
      const std::string before = Describe(path);
      const std::string targetBefore = Describe(target.path);

      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(role.run(setting), role.outcomes[i]);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

      EXPECT_EQ(Describe(target.path), targetBefore) << "what the name leads to is untouched";
      if (role.outcomes[i] == "refused" || std::string(role.name) == "VFXXXXXX") {
        // The font file's second name is deleted at the end, as a plain file would be.
        const bool deleted =
            std::string(role.name) == "VFXXXXXX" && hostile.kind == Hostile::kHardLink;
        EXPECT_EQ(Describe(path), deleted ? "missing" : before);
      }
    }
  }
}

TEST(HostileFiles, TheLogIsNeverAFileTheRunUses) {
  testsupport::TempFolder dos;
  const Setting setting{dos.path(), dos.path() / "pc"};
  sim::WriteDefaultMachine(setting.pc);
  testsupport::WriteHostFile(dos.path() / "VBXXXXXX", std::vector<std::uint8_t>(131072, 0x42));
  std::filesystem::create_directories(dos.path() / "other");
  std::filesystem::create_symlink(dos.path() / "VBXXXXXX", dos.path() / "other" / "link");
  testsupport::WriteHostFile(dos.path() / "NEW.ROM", imagetest::SyntheticImage());
  const std::vector<std::string> information = {"-i"};
  const std::vector<std::string> newImage = {"-i", "-f=NEW.ROM"};
  const struct {
    const char* what;
    std::filesystem::path log;
    std::vector<std::string> arguments;
  } cases[] = {
      {"the kept backup", dos.path() / "VBXXXXXX", information},
      {"the backup by another spelling", dos.path() / "pc" / ".." / "VBXXXXXX", information},
      {"the font file, not there yet", dos.path() / "VFXXXXXX", information},
      {"the card image", setting.pc / "card0.rom", information},
      {"machine.json", setting.pc / "machine.json", information},
      // DOS finds a name missing as spelt under any case, so these become the program's files.
      {"the font file in lower case, not there yet", dos.path() / "vfxxxxxx", information},
      {"the -f= image", dos.path() / "NEW.ROM", newImage},
      {"the -f= image in lower case", dos.path() / "new.rom", newImage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = Describe(c.log);
    sim::MachineOptions options = OptionsFor(setting, "k");
    options.logPath = c.log;
    options.programArguments = c.arguments;
    const RunResult result = RunOn(options, c.arguments);
    EXPECT_FALSE(result.built);
    EXPECT_NE(result.refusal.find("which the run uses"), std::string::npos) << result.refusal;
    EXPECT_EQ(Describe(c.log), before);
  }
}

// Without a kept backup the log named as the backup in lower case is the file the backup step
// then empties and fills: a restored card would hold the log's text.
TEST(HostileFiles, TheLogIsNeverTheBackupTheRunWillWrite) {
  testsupport::TempFolder dos;
  const Setting setting{dos.path(), dos.path() / "pc"};
  sim::WriteDefaultMachine(setting.pc);
  sim::MachineOptions options = OptionsFor(setting, "Y  N");
  options.logPath = dos.path() / "vbxxxxxx";
  const RunResult result = RunOn(options, {});
  EXPECT_FALSE(result.built);
  EXPECT_NE(result.refusal.find("which the run uses"), std::string::npos) << result.refusal;
  EXPECT_EQ(Describe(dos.path() / "vbxxxxxx"), "missing");
}

// vbflash-card reads the machine first, so that its log can be kept apart from its files.
TEST(HostileFiles, TheCardsLogIsNeverItsMachineFiles) {
  for (const char* name : {"card0.rom", "machine.json", "CARD0.ROM"}) {
    SCOPED_TRACE(name);
    testsupport::TempFolder pc;
    sim::WriteDefaultMachine(pc.path());
    const std::string image = Describe(pc.path() / "card0.rom");
    const std::string description = Describe(pc.path() / "machine.json");
    card::CardOptions options;
    options.machineFolder = pc.path();
    options.logPath = pc.path() / name;
    std::string refusal;
    try {
      card::CardServer server(options, [] { return std::uint64_t{0}; });
    } catch (const std::invalid_argument& error) {
      refusal = error.what();
    }
    EXPECT_NE(refusal.find("which the run uses"), std::string::npos) << refusal;
    EXPECT_EQ(Describe(pc.path() / "card0.rom"), image);
    EXPECT_EQ(Describe(pc.path() / "machine.json"), description);
    EXPECT_EQ(Describe(pc.path() / "CARD0.ROM"), "missing");
  }
}

// A machine run in its own folder: an EEPROM image named as the program's backup or font file
// would be written over by the program and then by the image written back.
TEST(HostileFiles, ACardImageIsNeverAFileTheProgramWrites) {
  for (const char* name : {"vbxxxxxx", "VFXXXXXX"}) {
    SCOPED_TRACE(name);
    testsupport::TempFolder pc;
    sim::WriteDefaultMachine(pc.path());
    auto description = testsupport::ReadHostFile(pc.path() / "machine.json");
    std::string text(description.begin(), description.end());
    text.replace(text.find(sim::kDefaultCardImageFile), std::strlen(sim::kDefaultCardImageFile),
                 name);
    testsupport::WriteHostFile(pc.path() / "machine.json", {text.begin(), text.end()});
    std::filesystem::rename(pc.path() / sim::kDefaultCardImageFile, pc.path() / name);
    const std::string before = Describe(pc.path() / name);
    const RunResult result = RunOn(OptionsFor({pc.path(), pc.path()}, "Y  N"), {});
    EXPECT_FALSE(result.built);
    EXPECT_NE(result.refusal.find("which the program writes"), std::string::npos) << result.refusal;
    EXPECT_EQ(Describe(pc.path() / name), before);
  }
}

// A -f= file that is the kept VBXXXXXX under another name holds the only copy of the old BIOS:
// it is no copy of the kept file, and the backup step must not write the card over it.
TEST(HostileFiles, AnImageThatIsTheKeptBackupUnderAnotherNameIsNeverWrittenOver) {
  testsupport::TempFolder dos;
  const Setting setting{dos.path(), dos.path() / "pc"};
  sim::WriteDefaultMachine(setting.pc);
  testsupport::WriteHostFile(dos.path() / "VBXXXXXX", imagetest::SyntheticImage());
  std::filesystem::create_symlink("VBXXXXXX", dos.path() / "OLD.ROM");
  const std::string before = Describe(dos.path() / "VBXXXXXX");
  const RunResult result = RunOn(OptionsFor(setting, "Y  N"), {"-f=OLD.ROM"});
  ASSERT_TRUE(result.built) << result.refusal;
  EXPECT_TRUE(Shows(result, kCannotCreateBackup)) << result.screen;
  EXPECT_EQ(Describe(dos.path() / "VBXXXXXX"), before);
  EXPECT_EQ(result.eepromAfter, result.eepromBefore);
}

// The program keeps 80 characters of a -f= value: a longer one cut there may name another file.
TEST(HostileFiles, AnImageNameLongerThanTheNameBufferIsRefused) {
  testsupport::TempFolder dos;
  const Setting setting{dos.path(), dos.path() / "pc"};
  sim::WriteDefaultMachine(setting.pc);
  const std::string cut(80, 'A');
  testsupport::WriteHostFile(dos.path() / cut, imagetest::SyntheticImage());
  testsupport::WriteHostFile(dos.path() / (cut + ".ROM"), imagetest::SyntheticImage());
  const RunResult result = RunOn(OptionsFor(setting, "Y  N"), {"-f=" + cut + ".ROM"});
  ASSERT_TRUE(result.built) << result.refusal;
  EXPECT_TRUE(Shows(result, kCannotOpenNewImage)) << result.screen;
  EXPECT_EQ(result.eepromAfter, result.eepromBefore);
}

// Two runs on one folder would each write over the other's backup, font file or images: while
// another run holds the DOS folder or the machine folder, the simulator ends before it reads
// or writes anything.
TEST(HostileFiles, ASecondRunOnAFolderInUseIsRefusedBeforeItTouchesAnything) {
  for (const char* held : {".", "pc"}) {
    SCOPED_TRACE(held);
    testsupport::TempFolder folder;
    sim::WriteDefaultMachine(folder.path() / "pc");
    const std::string image = Describe(folder.path() / "pc" / "card0.rom");
    host::FolderLocks otherRun;
    ASSERT_EQ(otherRun.Take({folder.path() / held}), "");
    const auto outcome = testsupport::RunSimulator(folder.path(), {"--machine=pc", "--keys=Y N"});
    EXPECT_EQ(outcome.status, 3);
    EXPECT_NE(outcome.err.find("is in use by another run (process " + std::to_string(::getpid())),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(Describe(folder.path() / "VBXXXXXX"), "missing");
    EXPECT_EQ(Describe(folder.path() / "VFXXXXXX"), "missing");
    EXPECT_EQ(Describe(folder.path() / "pc" / "card0.rom"), image);
    // A dump of the bus writes nothing to the DOS folder: only the machine folder keeps it out.
    const auto dump = testsupport::RunSimulator(folder.path(), {"--machine=pc", "--dump-pci"});
    EXPECT_EQ(dump.status, std::string(held) == "." ? 0 : 3) << dump.err;
  }
}

// Small mistakes of a user, each told for what it is and leaving nothing half-made.
TEST(HostileFiles, SmallMistakesAreToldForWhatTheyAre) {
  testsupport::TempFolder folder;
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
  const auto run = [&](const std::string& arguments, const std::string& prefix = "") {
    const std::string command = "cd '" + folder.path().string() + "' && " + prefix + "'" +
                                VBFLASH_SIM_PATH + "' " + arguments + " >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw));
    return testsupport::ReadTextFile(folder.path() / "err.txt");
  };

  // A number of 5,000 digits: the file is named, the number is not shown whole.
  sim::WriteDefaultMachine(folder.path() / "huge");
  std::string description = testsupport::ReadTextFile(folder.path() / "huge" / "machine.json");
  description.replace(description.find("\"bus\": 0"), 9, "\"bus\": " + std::string(5000, '9'));
  testsupport::WriteHostFile(folder.path() / "huge" / "machine.json",
                             {description.begin(), description.end()});
  std::string err = run("--machine=huge -- -i");
  EXPECT_NE(err.find("huge/machine.json: "), std::string::npos) << err;
  EXPECT_LT(err.size(), 200u) << err;

  // A link that leads nowhere, as the machine folder.
  std::filesystem::create_symlink(folder.path() / "gone", folder.path() / "dangling");
  err = run("--machine=dangling -- -i");
  EXPECT_NE(err.find("dangling: a symbolic link to " + (folder.path() / "gone").string() +
                     ", which does not exist"),
            std::string::npos)
      << err;

  // The log in a folder the user may not write in (root may write anywhere: run as nobody).
  std::filesystem::create_directory(folder.path() / "ro");
  std::filesystem::permissions(folder.path() / "ro", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec |
                                                         std::filesystem::perms::others_read |
                                                         std::filesystem::perms::others_exec);
  const std::string asNobody =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  err = run("--log=ro/x.jsonl -- -i", asNobody);
  EXPECT_NE(err.find("cannot write the event log ro/x.jsonl: its folder "), std::string::npos)
      << err;
  EXPECT_NE(err.find(" is read-only"), std::string::npos) << err;

  // A machine folder made on a disk that fills up: no machine.json without its image.
  err = run("--machine=full -- -i", "ulimit -f 64 && trap '' XFSZ && ");
  EXPECT_NE(err.find("card0.rom"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "full" / "machine.json"));

  // A file beside the image whose name looks like a write-back's new file is the user's: the
  // write-back's new file has no name (or one of its own) and leaves none behind.
  sim::WriteDefaultMachine(folder.path() / "pc");
  for (const char* name : {".card0.rom.AbC123", ".card0.rom.backup"})
    testsupport::WriteHostFile(folder.path() / "pc" / name, {1, 2, 3});
  err = run("--machine=pc --keys=k -- -i");
  for (const char* name : {".card0.rom.AbC123", ".card0.rom.backup"}) {
    EXPECT_EQ(testsupport::ReadHostFile(folder.path() / "pc" / name),
              (std::vector<std::uint8_t>{1, 2, 3}))
        << name << ' ' << err;
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(folder.path() / "pc"))
    ++entries;
  EXPECT_EQ(entries, 4u) << "machine.json, card0.rom and the user's two files";
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(HostileFiles, EndlessSourcesEndAtOnceWithAClearError) {
  testsupport::TempFolder folder;
  ASSERT_EQ(::mkfifo((folder.path() / "PIPE.ROM").c_str(), 0644), 0);
  const std::string openError = "Error FI0033. \n" + kCannotOpenNewImage + "\n";
  for (const char* file : {"-f=/dev/zero", "-f=PIPE.ROM"}) {
    SCOPED_TRACE(file);
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = testsupport::RunSimulator(folder.path(), {"--keys=k", "--", "-x", file});
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find(openError), std::string::npos) << outcome.out;
  }

  const auto pc = folder.path() / "pc";
  sim::WriteDefaultMachine(pc);
  std::filesystem::remove(pc / "card0.rom");
  std::filesystem::create_symlink("/dev/zero", pc / "card0.rom");
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = testsupport::RunSimulator(folder.path(), {"--machine=pc", "--", "-i"});
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_EQ(outcome.status, 3);
  EXPECT_NE(outcome.err.find("card0.rom: is a symbolic link, not a regular file"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.out, "") << "the program never ran";
}

// Standard input that never stops and answers nothing: the simulator presses a piped key only
// when the program waits for one, so it is the wait for an answer that must end after a bound,
// with the input then counted as ended and the question answered N. (A piped stream of Y is
// a script of answers to the simulator, as --keys is; on Linux see TerminalKeysTest.)
TEST(HostileFiles, EndlessKeysAnswerNoQuestionAndEndTheRun) {
  const struct {
    const char* what;
    const char* before;  // what feeds standard input
    const char* after;
  } inputs[] = {
      {"zeros", "", " </dev/zero"},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.what);
    testsupport::TempFolder folder;
    sim::WriteDefaultMachine(folder.path() / "pc");
    const std::string image = Describe(folder.path() / "pc" / "card0.rom");
    const std::string command = "cd '" + folder.path().string() + "' && " + input.before +
                                "timeout 10 '" VBFLASH_SIM_PATH "' --machine=pc" + input.after +
                                " >out.txt 2>err.txt";
    const auto start = std::chrono::steady_clock::now();
    const int raw = std::system(command.c_str());
    EXPECT_LT(SecondsSince(start), 5.0);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << testsupport::ReadTextFile(folder.path() / "err.txt");
    const std::string out = testsupport::ReadTextFile(folder.path() / "out.txt");
    EXPECT_NE(out.find("Do you wish to update BIOS now? ([Y]/N): N"), std::string::npos) << out;
    EXPECT_EQ(Describe(folder.path() / "pc" / "card0.rom"), image);
  }
}

TEST(HostileFiles, ALogThatCannotBeWrittenFailsTheRun) {
  testsupport::TempFolder folder;
  // Files of at most 1 KB, and the signal for a larger one ignored, so the write fails.
  const std::string command = "cd '" + folder.path().string() +
                              "' && ulimit -f 1 && trap '' XFSZ && '" VBFLASH_SIM_PATH
                              "' --log=log.jsonl --keys=k -- -i >out.txt 2>err.txt";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 3);
  const auto err = testsupport::ReadHostFile(folder.path() / "err.txt");
  const std::string text(err.begin(), err.end());
  EXPECT_NE(text.find("vbflash-sim: the event log log.jsonl could not be written: File too large"),
            std::string::npos)
      << text;
}

}  // namespace
