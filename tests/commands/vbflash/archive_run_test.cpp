// What the Linux entry keeps around a programming run, over machines of the tests' own: the
// archive's copy of each card's EEPROM before the first page is written, a run stopped before
// any write when the copy cannot be kept, one file for one content, the history with a line
// a power loss cut short, the way back with --restore, and the JSON documents for scripts.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "commands/vbflash/archive.h"
#include "commands/vbflash/exit_status.h"
#include "commands/vbflash/json_output.h"
#include "commands/vbflash/sha256.h"
#include "commands/vbflash/vbflash_run.h"
#include "platform/host/event_log.h"
#include "tests/platform/linux/device_tree.h"
#include "tests/support/hostile_entries.h"
#include "tests/support/sim_test.h"

namespace {

using linuxtest::DeviceTree;
using linuxtest::kCardWindow;
using linuxtest::kSyntheticImageCardId;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kImageSize = 131072;
// A second adapter at 02:00.0, its windows above the first one's.
constexpr std::uint32_t kSecondBar0 = 0x18000008;
constexpr std::uint32_t kSecondWindow = 0x1BFC0000;
constexpr std::uint32_t kSecondBar1 = 0x1C000000;
// The bytes the EEPROM commands leave in a window that is plain memory.
constexpr std::uint32_t kUnlock1 = 0x5555, kUnlock2 = 0x2AAA;

// An image as plain memory holds it after an upload: the last page's program command leaves
// its bytes at the unlock offsets. The initialisation part is cut to 8 KB, below both, so
// that the image holds together with the identification's bytes there as well.
Bytes AsUploaded(const Bytes& image) {
  return linuxtest::WithBytes(image, {{0x02, 0x10}, {kUnlock2, 0x55}, {kUnlock1, 0xA0}});
}
// As the identification leaves it: what the program's own backup then holds.
Bytes AsIdentified(const Bytes& image) {
  return linuxtest::WithBytes(image, {{0x02, 0x10}, {kUnlock2, 0x55}, {kUnlock1, 0xF0}});
}
Bytes Older() {
  return AsUploaded(linuxtest::OlderImage());
}
Bytes Newer() {
  return AsUploaded(linuxtest::SyntheticImage());
}

// The EEPROM work of a run as the platform tells it: pages begun and erases.
class EepromWrites final : public linuxpc::HardwareWatch {
 public:
  void Programming(std::uint32_t /*offset*/) override {
    if (pages_++ == 0 && atFirstPage)
      atFirstPage();
  }
  void Erasing() override { ++erases_; }
  int pages() const { return pages_; }
  int erases() const { return erases_; }
  void Reset() { pages_ = erases_ = 0; }
  std::function<void()> atFirstPage;

 private:
  int pages_ = 0;
  int erases_ = 0;
};

class ArchiveRunTest : public ::testing::Test {
 protected:
  ArchiveRunTest() {
    tree.AddCard(kSyntheticImageCardId);
    tree.PutMemory(kCardWindow, Older());
    testsupport::WriteHostFile(tree.cwd() / "NEW.ROM", Newer());
  }
  void AddSecondCard(const Bytes& eeprom) {
    tree.Add({2, 0, 0, kSyntheticImageCardId, 0x0300, kSecondBar0, kSecondBar1});
    tree.PutMemory(kSecondWindow, eeprom);
  }

  // A run as the executable makes it, with the document of --json in document and the
  // console's text then in console; errors holds what went to standard error.
  int Run(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "vbflash");
    const linuxpc::LongOptions options =
        linuxpc::ReadLongOptions(static_cast<int>(arguments.size()), arguments.data());
    ::ftruncate(tree.errorFd(), 0);
    ::lseek(tree.errorFd(), 0, SEEK_SET);
    screen.str("");
    console.str("");
    writes.Reset();
    const int answered = linuxpc::AnswerWithoutMachine(options, screen, tree.errorFd());
    if (answered >= 0)
      return answered;
    auto settings = tree.Settings(&screen);
    linuxpc::ApplyLongOptions(options, settings);
    std::ostream* document = linuxpc::RouteJsonOutput(options, settings, console);
    linuxpc::LinuxPlatform platform(settings);
    platform.AddWatch(&writes);
    return linuxpc::RunEntry(platform, options, document);
  }
  std::string Errors() const { return tree.ErrorText(); }
  std::string Screen() const { return screen.str(); }
  Bytes Card() const { return tree.Memory(kCardWindow, kImageSize); }
  std::filesystem::path Archive() const { return tree.state() / "archive"; }
  std::vector<std::string> ArchiveFiles() const { return Names(Archive()); }
  static std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<host::Json> History(const std::filesystem::path& folder) const {
    std::vector<host::Json> records;
    std::ifstream in(folder / "history.jsonl");
    for (std::string line; std::getline(in, line);)
      records.push_back(host::Json::parse(line));
    return records;
  }
  std::vector<host::Json> History() const { return History(tree.state()); }

  DeviceTree tree;
  std::ostringstream screen;
  std::ostringstream console;
  EepromWrites writes;
};

unsigned ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0xFFFF;
}

// Equal but for the bytes the identification's commands store in plain memory.
bool SameButUnlockBytes(Bytes a, Bytes b) {
  if (a.size() != kImageSize || b.size() != kImageSize)
    return false;
  for (const std::uint32_t offset : {kUnlock1, kUnlock2})
    a[offset] = b[offset] = 0;
  return a == b;
}

TEST_F(ArchiveRunTest, TheCardsBiosIsArchivedWholeBeforeTheFirstPageIsWritten) {
  std::vector<std::string> atFirstPage;
  Bytes archivedAtFirstPage;
  writes.atFirstPage = [&] {
    atFirstPage = ArchiveFiles();
    if (atFirstPage.size() == 1)
      archivedAtFirstPage = testsupport::ReadHostFile(Archive() / atFirstPage[0]);
  };
  EXPECT_EQ(Run({"--yes", "-f=NEW.ROM"}), linuxpc::kExitSuccess) << Errors();
  EXPECT_GT(writes.pages(), 0);
  ASSERT_EQ(atFirstPage.size(), 1u);
  const std::string name = atFirstPage[0];
  EXPECT_TRUE(std::regex_match(
      name, std::regex(R"(01-00\.0_104a-0010_AA55_rev01\.50_20\d{6}T\d{4}Z_[0-9a-f]{8}\.rom)")))
      << name;
  EXPECT_EQ(archivedAtFirstPage, Older());
  EXPECT_EQ(name.substr(name.size() - 12, 8), linuxpc::Sha256Hex(Older()).substr(0, 8));
  EXPECT_EQ(ArchiveFiles(), atFirstPage);  // nothing more, no new file left behind
  EXPECT_EQ(ModeOf(Archive() / name), 0600u);
  EXPECT_EQ(ModeOf(Archive()), 0700u);
  EXPECT_EQ(ModeOf(tree.state()), 0700u);
  EXPECT_EQ(Card(), Newer());

  const auto history = History();
  ASSERT_EQ(history.size(), 1u);
  const host::Json& record = history[0];
  EXPECT_EQ(record["card"], "01:00.0");
  EXPECT_EQ(record["identity"], "104a:0010");
  EXPECT_EQ(record["eeprom"], "AA55");
  EXPECT_EQ(record["job"], "program");
  EXPECT_EQ(record["image"], "NEW.ROM");
  EXPECT_EQ(record["before"]["revision"], "01.50");
  EXPECT_EQ(record["before"]["sha256"], linuxpc::Sha256Hex(Older()));
  EXPECT_EQ(record["after"]["revision"], "01.69");
  EXPECT_EQ(record["after"]["sha256"], linuxpc::Sha256Hex(Newer()));
  EXPECT_EQ(record["status"], 0);
  EXPECT_EQ(record["statusWord"], "0x00000000");
  EXPECT_EQ(record["meaning"], "the new BIOS installed and verified");
  EXPECT_EQ(record["archive"], name);
  EXPECT_EQ(record["backupKept"], false);
  EXPECT_TRUE(std::regex_match(record["time"].get<std::string>(),
                               std::regex(R"(20\d\d-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

  // The hardware log is never one of them.
  const std::string historyFile = tree.state() / "history.jsonl";
  for (const std::string& log :
       {"--log=" + (Archive() / "RUN.LOG").string(), "--log=" + historyFile}) {
    EXPECT_EQ(Run({"-i", log.c_str()}), linuxpc::kExitFailed) << log;
    EXPECT_NE(Errors().find("choose another file"), std::string::npos) << Errors();
  }
  EXPECT_EQ(History().size(), 1u);
  EXPECT_EQ(ArchiveFiles(), atFirstPage);
}

// An upload that does not verify, and an old BIOS that does not either: the record tells the
// status and what the card holds now, read from it.
TEST_F(ArchiveRunTest, AFailedRunRecordsItsStatusAndWhatTheCardHoldsNow) {
  // Without the command's bytes at the unlock offsets the window cannot verify.
  testsupport::WriteHostFile(tree.cwd() / "RAW.ROM", linuxtest::SyntheticImage());
  EXPECT_EQ(Run({"--yes", "-f=RAW.ROM"}), linuxpc::kExitFailed);
  EXPECT_GT(writes.pages(), 0);
  const auto history = History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["statusWord"], "0x80050013");
  EXPECT_EQ(history[0]["meaning"], "Data compare failure.");
  EXPECT_EQ(history[0]["after"]["sha256"], linuxpc::Sha256Hex(Card()));
  EXPECT_EQ(history[0]["after"]["revision"], "01.50");  // the old BIOS, written back
  EXPECT_TRUE(host::EntryExists(tree.cwd() / "VBXXXXXX"));
}

// What can stand where the archive or the history should be, and the disk that takes no more:
// the run ends before the program starts, saying why and how to go on.
TEST_F(ArchiveRunTest, ACopyThatCannotBeKeptStopsTheRunBeforeAnyWrite) {
  testsupport::TempFolder outside;
  std::filesystem::create_directory(tree.state());
  ::chmod(tree.state().c_str(), 0700);
  const auto archive = Archive();
  const auto history = tree.state() / "history.jsonl";
  const struct {
    const char* what;
    std::function<void()> plant;
    const char* why;
    bool needsRoot;
  } cases[] = {
      {"a link where the folder should be",
       [&] { std::filesystem::create_directory_symlink(outside.path(), archive); },
       "archive: is a symbolic link, not a folder", false},
      {"a file where the folder should be", [&] { testsupport::WriteHostFile(archive, {1}); },
       "archive: is a file, not a folder", false},
      {"a folder others may write in",
       [&] {
         std::filesystem::create_directory(archive);
         std::filesystem::permissions(archive, std::filesystem::perms::all);
       },
       "archive: others may write in it", false},
      {"a folder of another user",
       [&] {
         std::filesystem::create_directory(archive);
         ASSERT_EQ(::chown(archive.c_str(), 1000, 1000), 0);
       },
       "archive: belongs to user 1000", true},
      {"a link where the history should be",
       [&] {
         testsupport::WriteHostFile(outside.path() / "log", {'x'});
         std::filesystem::create_symlink(outside.path() / "log", history);
       },
       "history.jsonl: is a symbolic link, not a regular file", false},
  };
  const Bytes before = Card();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0)
      continue;
    std::filesystem::remove_all(archive);
    std::filesystem::remove(history);
    c.plant();
    const auto& where = host::EntryExists(history) ? history : archive;
    const std::string planted = testsupport::Describe(where);
    EXPECT_EQ(Run({"--yes", "-f=NEW.ROM"}), linuxpc::kExitFailed);
    EXPECT_NE(Errors().find(c.why), std::string::npos) << Errors();
    EXPECT_NE(Errors().find("nothing was written to any card; give --archive=DIR for a folder "
                            "where it can be kept, or --no-archive"),
              std::string::npos)
        << Errors();
    EXPECT_EQ(writes.pages() + writes.erases(), 0);
    EXPECT_TRUE(SameButUnlockBytes(Card(), before));
    EXPECT_FALSE(host::EntryExists(tree.cwd() / "VBXXXXXX"));  // the program never started
    EXPECT_EQ(testsupport::Describe(where), planted);
    EXPECT_EQ(Screen(), "");
  }

  // A disk that takes no more: the copy is not half there, and the card is not touched.
  std::filesystem::remove_all(archive);
  std::filesystem::remove(history);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  const rlimit full{kImageSize / 2, saved.rlim_max};
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &full);
  const int status = Run({"--yes", "-f=NEW.ROM"});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(status, linuxpc::kExitFailed);
  EXPECT_NE(Errors().find("the archive cannot keep the BIOS of 01:00.0: "), std::string::npos)
      << Errors();
  EXPECT_NE(Errors().find("cannot write"), std::string::npos) << Errors();
  EXPECT_EQ(writes.pages() + writes.erases(), 0);
  EXPECT_TRUE(ArchiveFiles().empty());

  // Knowingly without the copy, or with it elsewhere; the history goes beside the folder.
  std::filesystem::remove_all(archive);
  std::filesystem::create_directory_symlink(outside.path(), archive);
  EXPECT_EQ(Run({"--yes", "--no-archive", "-f=NEW.ROM"}), linuxpc::kExitSuccess) << Errors();
  EXPECT_EQ(Card(), Newer());
  EXPECT_EQ(Names(outside.path()), std::vector<std::string>{"log"});  // the link's target only
  EXPECT_TRUE(History().empty());
  // The card holds NEW.ROM now: under --yes only --force programs it again.
  EXPECT_EQ(Run({"--yes", "--force", "--archive=elsewhere/", "-f=NEW.ROM"}), linuxpc::kExitSuccess)
      << Errors();
  ASSERT_EQ(Names(tree.cwd() / "elsewhere").size(), 1u);
  EXPECT_NE(Names(tree.cwd() / "elsewhere")[0].find("_rev01.69_"), std::string::npos);
  EXPECT_EQ(History(tree.cwd()).size(), 1u);
}

// A read-only file system where the archive goes: made in a mount namespace of a child of the
// test's own, as only there root can be kept from writing.
TEST_F(ArchiveRunTest, AReadOnlyArchiveFolderStopsTheRunBeforeAnyWrite) {
  std::filesystem::create_directories(Archive());
  const Bytes before = Card();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      ::_exit(77);
    if (::mount("tmpfs", tree.state().c_str(), "tmpfs", MS_RDONLY, "mode=0700") != 0)
      ::_exit(77);
    const int status = Run({"--yes", "-f=NEW.ROM"});
    const bool said = Errors().find("Read-only file system") != std::string::npos &&
                      Errors().find("--no-archive") != std::string::npos;
    ::_exit(status == linuxpc::kExitFailed && said && writes.pages() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "no mount namespace here (it needs CAP_SYS_ADMIN)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << Errors();
  EXPECT_TRUE(SameButUnlockBytes(Card(), before));
  EXPECT_FALSE(host::EntryExists(tree.cwd() / "VBXXXXXX"));
}

// Declined runs (no key says yes) read and keep the cards all the same: one file for one
// content of one card, named again by each run's record.
TEST_F(ArchiveRunTest, TheSameContentOfACardIsKeptOnce) {
  const Bytes first = AsIdentified(linuxtest::OlderImage());
  const Bytes second = AsIdentified(linuxtest::WithBytes(linuxtest::OlderImage(), {{0x10000, 7}}));
  tree.PutMemory(kCardWindow, first);
  AddSecondCard(second);
  for (int run = 0; run < 2; ++run)
    EXPECT_EQ(Run({"-f=NEW.ROM"}), linuxpc::kExitDeclined) << Errors();
  const auto files = ArchiveFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].rfind("01-00.0_104a-0010_", 0), 0u) << files[0];
  EXPECT_EQ(files[1].rfind("02-00.0_104a-0010_", 0), 0u) << files[1];
  EXPECT_EQ(testsupport::ReadHostFile(Archive() / files[0]), first);
  EXPECT_EQ(testsupport::ReadHostFile(Archive() / files[1]), second);
  const auto history = History();
  ASSERT_EQ(history.size(), 4u);
  for (std::size_t i = 0; i < history.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(history[i]["archive"], files[i % 2]);
    EXPECT_EQ(history[i]["statusWord"], "0x00800061");
    EXPECT_EQ(history[i]["meaning"], "You have chosen not to upload a new BIOS.");
    EXPECT_EQ(history[i]["after"]["sha256"], history[i]["before"]["sha256"]);
    // VBXXXXXX holds the BIOS of the card declined last.
    EXPECT_EQ(history[i]["backupKept"], i % 2 == 1);
  }
}

TEST_F(ArchiveRunTest, ALineCutShortIsPassedOverAndTheNextRecordsBeginALineOfTheirOwn) {
  std::filesystem::create_directory(tree.state());
  ::chmod(tree.state().c_str(), 0700);
  const auto historyFile = tree.state() / "history.jsonl";
  const std::string kept =
      R"({"time":"2026-12-20T08:15:00Z","card":"01:00.0","identity":"104a:0010",)"
      R"("eeprom":"351F","before":{"revision":"01.40"},"after":{"revision":"01.50"},)"
      R"("statusWord":"0x00000000","meaning":"the new BIOS installed and verified",)"
      R"("archive":"01-00.0_104a-0010_351F_rev01.40_20261220T0815Z_0123abcd.rom"})";
  const std::string text = kept + "\n" + R"({"time":"2026-12-21T09:00:00Z","card":"01:0)";
  testsupport::WriteHostFile(historyFile, Bytes(text.begin(), text.end()));
  ::chmod(historyFile.c_str(), 0600);

  EXPECT_EQ(Run({"--history"}), linuxpc::kExitSuccess);
  EXPECT_EQ(Screen(),
            "TIME (UTC)           CARD     IDENTITY   EEPROM  BEFORE    AFTER     STATUS      "
            "OUTCOME\n"
            "2026-12-20 08:15:00  01:00.0  104a:0010  351F    01.40     01.50     0x00000000  "
            "the new BIOS installed and verified\n"
            "                     archive "
            "01-00.0_104a-0010_351F_rev01.40_20261220T0815Z_0123abcd.rom\n");
  EXPECT_EQ(Errors(), "");

  EXPECT_EQ(Run({"-f=NEW.ROM"}), linuxpc::kExitDeclined);
  EXPECT_EQ(Run({"--history", "--json"}), linuxpc::kExitSuccess);
  const host::Json document = host::Json::parse(Screen());
  ASSERT_EQ(document["records"].size(), 2u);
  EXPECT_EQ(document["records"][0]["time"], "2026-12-20T08:15:00Z");
  EXPECT_EQ(document["records"][1]["statusWord"], "0x00800061");
  EXPECT_EQ(document["unreadableLines"], 1);  // the cut line, now one of its own
  EXPECT_NE(Errors().find("1 line(s) hold no record, passed over"), std::string::npos) << Errors();
}

// Each restore also keeps what the card holds first. After A, B back to A, then C: the way
// back from C is A, the BIOS C replaced, though B was archived after A.
TEST_F(ArchiveRunTest, ARestoreTakesTheNewestArchivedBiosThatDiffersFromTheCards) {
  const Bytes a = Older();
  const Bytes b = Newer();
  const Bytes c = AsUploaded(linuxtest::WithBytes(linuxtest::OlderImage(), {{0x10000, 0x42}}));
  testsupport::WriteHostFile(tree.cwd() / "C.ROM", c);
  const std::string hashA = linuxpc::Sha256Hex(a).substr(0, 8);

  ASSERT_EQ(Run({"--yes", "-f=NEW.ROM"}), linuxpc::kExitSuccess) << Errors();
  ASSERT_EQ(Run({"--restore", "--yes"}), linuxpc::kExitSuccess) << Errors();
  EXPECT_EQ(Card(), a);
  EXPECT_NE(Errors().find("vbflash: 01:00.0 holds BIOS 01.69; it gets back BIOS 01.50, archived "),
            std::string::npos)
      << Errors();
  ASSERT_EQ(Run({"--yes", "-f=C.ROM"}), linuxpc::kExitSuccess) << Errors();
  ASSERT_EQ(ArchiveFiles().size(), 2u);  // A kept once

  ASSERT_EQ(Run({"--restore", "--yes"}), linuxpc::kExitSuccess) << Errors();
  EXPECT_EQ(Card(), a);
  EXPECT_NE(Errors().find(hashA + ".rom)"), std::string::npos) << Errors();
  const auto history = History();
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[3]["job"], "restore");
  EXPECT_EQ(history[3]["meaning"], "the archived BIOS installed and verified");
  EXPECT_NE(history[3]["image"].get<std::string>().find(hashA), std::string::npos);
  EXPECT_EQ(history[3]["before"]["sha256"], linuxpc::Sha256Hex(c));
  ASSERT_EQ(ArchiveFiles().size(), 3u);  // C as well now

  // A file named goes back as named.
  const auto files = ArchiveFiles();
  const auto bFile = std::find_if(files.begin(), files.end(),
                                  [](const auto& f) { return f.find("_rev01.69_") != f.npos; });
  ASSERT_NE(bFile, files.end());
  const std::string named = "--restore=" + (Archive() / *bFile).string();
  EXPECT_EQ(Run({named.c_str(), "--yes"}), linuxpc::kExitSuccess) << Errors();
  EXPECT_EQ(Card(), b);
}

TEST_F(ArchiveRunTest, ARestoreThatHasNothingSoundToWriteWritesNothing) {
  std::filesystem::create_directories(Archive());
  ::chmod(tree.state().c_str(), 0700);
  ::chmod(Archive().c_str(), 0700);
  const auto put = [this](const std::string& name, const Bytes& bytes) {
    testsupport::WriteHostFile(Archive() / name, bytes);
    ::chmod((Archive() / name).c_str(), 0600);
    return (Archive() / name).string();
  };
  const std::string hash = linuxpc::Sha256Hex(Newer()).substr(0, 8);
  const std::string foreign =
      put("01-00.0_1033-0067_AA55_rev01.69_20261224T1930Z_" + hash + ".rom", Newer());
  Bytes changed = Newer();
  changed[0x12345] ^= 1;
  const std::string damaged =
      put("01-00.0_104a-0010_AA55_rev01.69_20261224T1931Z_" + hash + ".rom", changed);
  const struct {
    std::vector<std::string> arguments;
    std::string why;
  } cases[] = {
      {{"--restore", "--yes"},
       "01:00.0: the archive " + Archive().string() +
           " holds no other working BIOS of this card than the one it holds now; " + damaged +
           ": its SHA-256 does not begin with the name's " + hash + ": damaged; nothing restored"},
      {{"--restore=" + foreign, "--yes"},
       "a BIOS of a 1033-0067 adapter, not of this 104a-0010 one; nothing restored"},
      {{"--restore=" + damaged, "--yes"}, "damaged; nothing restored"},
      {{"--restore=NEW.ROM", "--yes"}, "NEW.ROM: not an archive file"},
      {{"--restore", "-f=NEW.ROM"}, "--restore: takes its image from the archive: give no -f="},
  };
  const Bytes before = Card();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    std::vector<const char*> arguments;
    for (const auto& argument : c.arguments)
      arguments.push_back(argument.c_str());
    EXPECT_EQ(Run(arguments), linuxpc::kExitFailed);
    EXPECT_NE(Errors().find(c.why), std::string::npos) << Errors();
    EXPECT_EQ(writes.pages() + writes.erases(), 0);
    EXPECT_TRUE(SameButUnlockBytes(Card(), before));
  }
  AddSecondCard(Older());
  EXPECT_EQ(Run({"--restore", "--yes"}), linuxpc::kExitFailed);
  EXPECT_NE(Errors().find("vbflash: 2 adapters found: choose the one to restore with "
                          "--card=BB:DD.F (see vbflash --list)"),
            std::string::npos)
      << Errors();
  EXPECT_EQ(writes.pages() + writes.erases(), 0);
}

// Each document is one line of strict JSON on standard output (a parser that allows nothing
// else reads it); the console's text goes elsewhere, and the exit status is the same.
TEST_F(ArchiveRunTest, UnderJsonStandardOutputCarriesOneDocument) {
  const auto parse = [this] {
    const std::string text = Screen();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    return host::Json::parse(text);  // throws on anything but one strict document
  };
  EXPECT_EQ(Run({"--list", "--json"}), linuxpc::kExitSuccess);
  host::Json document = parse();
  ASSERT_EQ(document["cards"].size(), 1u);
  EXPECT_EQ(document["cards"][0]["card"], "01:00.0");
  EXPECT_EQ(document["cards"][0]["identity"], "104a:0010");
  EXPECT_EQ(document["cards"][0]["driver"], nullptr);
  EXPECT_EQ(document["cards"][0]["bios"]["revision"], "01.50");
  EXPECT_EQ(document["exitStatus"], 0);

  EXPECT_EQ(Run({"-i", "-f=NEW.ROM", "--json"}), linuxpc::kExitSuccess);
  document = parse();
  EXPECT_EQ(document["newImage"]["revision"], "01.69");
  EXPECT_EQ(document["newImage"]["file"], "NEW.ROM");
  EXPECT_EQ(document["cards"][0]["statusWord"], "0x00000000");
  EXPECT_NE(console.str().find("BIOS on card has a revision of 01.50."), std::string::npos);

  EXPECT_EQ(Run({"-f=NEW.ROM", "--json"}), linuxpc::kExitDeclined);  // no key says yes
  document = parse();
  EXPECT_EQ(document["exitStatus"], linuxpc::kExitDeclined);
  EXPECT_EQ(document["cards"][0]["status"], 0x00800061);

  EXPECT_EQ(Run({"--yes", "-f=NEW.ROM", "--json"}), linuxpc::kExitSuccess);
  document = parse();
  EXPECT_EQ(document["cards"][0]["after"]["revision"], "01.69");
  EXPECT_NE(document["cards"][0]["archive"], nullptr);
  EXPECT_NE(console.str().find("Programming of card complete."), std::string::npos);
  EXPECT_EQ(console.str().find('\x1b'), std::string::npos);

  EXPECT_EQ(Run({"--history", "--json"}), linuxpc::kExitSuccess);
  EXPECT_EQ(parse()["records"].size(), 2u);

  EXPECT_EQ(Run({"-c", "-f=NEW.ROM", "--json"}), linuxpc::kExitFailed);
  EXPECT_EQ(parse()["error"], "--json: goes with --list, -i, --history and a programming run only");

  // The executable's own run: standard output holds the document alone.
  const auto out = tree.root() / "out", err = tree.root() / "err";
  const std::string command = std::string(VBFLASH_TREE_VBFLASH_PATH) + " " + tree.root().string() +
                              " -i -f=NEW.ROM --json >" + out.string() + " 2>" + err.string() +
                              " </dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Bytes text = testsupport::ReadHostFile(out);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_EQ(host::Json::parse(text)["newImage"]["revision"], "01.69");
  const Bytes said = testsupport::ReadHostFile(err);
  EXPECT_NE(std::string(said.begin(), said.end()).find("BIOS on card has a revision of 01.69."),
            std::string::npos);

  // Bytes of a BIOS's texts that are no UTF-8, and control bytes, stay strict JSON.
  const std::string strict = linuxpc::JsonText({{"name", std::string("A\x01\xff\x1b"
                                                                     "B")}});
  EXPECT_EQ(strict, "{\"name\":\"A\\u0001\xEF\xBF\xBD\\u001bB\"}");
  EXPECT_EQ(host::Json::parse(strict)["name"],
            "A\x01\xEF\xBF\xBD\x1b"
            "B");
}

TEST(ArchiveNames, TellWhatTheyHoldAndNothingElseIsOne) {
  const auto name =
      linuxpc::ParseArchiveFileName("01-00.0_104a-0010_351F_rev01.50_20261224T1930Z_3f2a9c1e.rom");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->card, "01-00.0");
  EXPECT_EQ(name->identity, "104a-0010");
  EXPECT_EQ(name->eeprom, "351F");
  EXPECT_EQ(name->bios, "rev01.50");
  EXPECT_EQ(linuxpc::ShownTime(name->time), "2026-12-24 19:30 UTC");
  EXPECT_EQ(linuxpc::FileNameOf(*name),
            "01-00.0_104a-0010_351F_rev01.50_20261224T1930Z_3f2a9c1e.rom");
  for (const char* wrong : {
           "01-00.0_104a-0010_351F_rev01.50_20261224T1930Z_3f2a9c1e.bin",
           "01-00.0_104a-0010_351F_rev01.50_20261224T1930Z_3f2a9c1.rom",
           "01:00.0_104a-0010_351F_rev01.50_20261224T1930Z_3f2a9c1e.rom",
           "01-00.0_104a-0010_351f_rev01.50_20261224T1930Z_3f2a9c1e.rom",
           "01-00.0_104a-0010_351F_01.50_20261224T1930Z_3f2a9c1e.rom",
           "01-00.0_104a-0010_351F_rev01.50_x_20261224T1930Z_3f2a9c1e.rom",
           "01-00.0_104a-0010_351F_rev01.50_2026-12-24T1930Z_3f2a9c1e.rom",
           ".01-00.0_104a-0010_351F_rev01.50_20261224T1930Z_3f2a9c1e.rom.AbCdEf",
       }) {
    EXPECT_FALSE(linuxpc::ParseArchiveFileName(wrong)) << wrong;
  }
  // A revision's bytes that a file name must not hold.
  Bytes image = linuxtest::OlderImage();
  const auto named = linuxpc::NameOf({1, 0, 0}, 0x0010104A, 0x351F, image, 0);
  EXPECT_EQ(linuxpc::FileNameOf(named).substr(0, 47),
            "01-00.0_104a-0010_351F_rev01.50_19700101T0000Z_");
  EXPECT_EQ(linuxpc::NameOf({1, 0, 0}, 0x0010104A, 0x351F, Bytes(kImageSize, 0xFF), 0).bios,
            "blank");
}

TEST(Sha256, GivesTheDigestsOfTheStandardsExamples) {
  const auto digest = [](const std::string& text) {
    return linuxpc::Sha256Hex(Bytes(text.begin(), text.end()));
  };
  EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the block, a second one follows.
  EXPECT_EQ(digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(digest(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
