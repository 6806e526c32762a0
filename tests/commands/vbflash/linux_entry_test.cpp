// The Linux entry around the program, over machines of the tests' own: the listing of the
// cards, the choice of cards, the saving of an EEPROM, and the lines that say which file failed
// and why.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "commands/vbflash/card_survey.h"
#include "commands/vbflash/exit_status.h"
#include "commands/vbflash/script_guards.h"
#include "commands/vbflash/terminal_kind.h"
#include "commands/vbflash/vbflash_run.h"
#include "image/embedded_image.h"
#include "platform/host/event_log.h"
#include "tests/platform/linux/device_tree.h"

namespace {

using linuxtest::DeviceTree;
using linuxtest::kCardBar0;
using linuxtest::kCardBar1;
using linuxtest::kCardId;
using linuxtest::kCardWindow;

// A second adapter of the same kind at 02:00.0, its windows above the first one's.
constexpr std::uint32_t kSecondBar0 = 0x18000008;
// The window lies inside the second card's first range, which starts at 0x18000000 (the low 8 in
// kSecondBar0 is a flag, not address). It begins 0x40000 bytes below kSecondBar1, room enough for
// an image of 0x20000 bytes.
constexpr std::uint32_t kSecondWindow = 0x1BFC0000;
constexpr std::uint32_t kSecondBar1 = 0x1C000000;
constexpr std::uint32_t kImageSize = 131072;

// Each test starts with a fresh tree that holds one card at 01:00.0 with OlderImage in its EEPROM.
// A test may call Run several times on the same tree; the screen and the error text then add up,
// so a test that compares them exactly has to empty them between runs.
class LinuxEntryTest : public ::testing::Test {
 protected:
  LinuxEntryTest() {
    tree.AddCard();
    tree.PutMemory(kCardWindow, linuxtest::OlderImage());
  }
  // The caller chooses the contents, so that a test can tell from the bytes which of the two cards
  // was read.
  void AddSecondCard(const std::vector<std::uint8_t>& eeprom) {
    tree.Add({2, 0, 0, kCardId, 0x0300, kSecondBar0, kSecondBar1});
    tree.PutMemory(kSecondWindow, eeprom);
  }

  // Takes a command line through the same steps in order: the long options are read, questions
  // that need no machine are answered, and only then are settings and a platform made and the
  // entry run. The result is the exit status; the text for the user gathers in screen and in the
  // tree's error file.
  int Run(std::vector<const char*> arguments,
          const std::function<void(linuxpc::LinuxSettings&)>& adjust = {}) {
    // The option reader gets the arguments in the form of argv, with the program's name in front.
    arguments.insert(arguments.begin(), "vbflash");
    const linuxpc::LongOptions options =
        linuxpc::ReadLongOptions(static_cast<int>(arguments.size()), arguments.data());
    std::ostringstream answer;
    // A negative result means that the command line was not settled here and the run goes on. Zero
    // or more is already the exit status, and no platform is built for it.
    const int answered = linuxpc::AnswerWithoutMachine(options, answer, tree.errorFd());
    if (answered >= 0) {
      screen << answer.str();
      return answered;
    }
    auto settings = tree.Settings(&screen);
    if (adjust)
      adjust(settings);
    // The options come after the test's adjustment and so have the last word: --plain still counts
    // when the adjustment has turned ansi on.
    linuxpc::ApplyLongOptions(options, settings);
    // The platform stays alive after Run returns, until the next one replaces it or the test ends.
    // A test that reads a log right after Run therefore needs its records to be in the file before
    // the platform is destroyed.
    platform = std::make_unique<linuxpc::LinuxPlatform>(settings);
    return linuxpc::RunEntry(*platform, options);
  }
  std::string Screen() const { return screen.str(); }
  std::filesystem::path File(const std::string& name) const { return tree.cwd() / name; }

  // Members are destroyed in reverse order, so the platform goes before the screen and the tree
  // that its settings were made from. Keep it last.
  DeviceTree tree;
  std::ostringstream screen;
  std::unique_ptr<linuxpc::LinuxPlatform> platform;
};

// Three cards cover three cases: one with an image, one filled with 0xFF that is listed as blank,
// and one bound to a driver, whose EEPROM and BIOS have to stay unknown because reading them would
// mean touching it.
TEST_F(LinuxEntryTest, TheListNamesEveryCardByItsAddressAndTouchesNoneHeldByADriver) {
  AddSecondCard(std::vector<std::uint8_t>(kImageSize, 0xFF));
  tree.Add({3, 0, 0, kCardId, 0x0300, 0x08000008, 0x0C000000});
  tree.Bind(3, 0, 0, "quendrilfb");
  const auto heldConfig = tree.Config(3, 0, 0);

  EXPECT_EQ(Run({"--list"}), linuxpc::kExitSuccess);
  // The identification is two bytes with the low one first: an image that begins 55 AA is shown as
  // AA55h, the blank card as FFFFh.
  EXPECT_EQ(Screen(),
            "01:00.0  1033:0067  EEPROM AA55h (unknown)  BIOS 01.50\n"
            "02:00.0  1033:0067  EEPROM FFFFh (unknown)  BIOS blank\n"
            "03:00.0  1033:0067  EEPROM unknown  BIOS unknown  [driver: quendrilfb]\n");
  EXPECT_NE(tree.ErrorText().find("the adapter 03:00.0 is held by the kernel driver quendrilfb"),
            std::string::npos)
      << tree.ErrorText();
  EXPECT_EQ(tree.Config(3, 0, 0), heldConfig);
  // The command word found at discovery is back.
  EXPECT_EQ(tree.ConfigDword(1, 0, 0, 0x04), 0x00000007u);
}

// The fixture's own tree has a card, so this test builds a second tree with just a host bridge
// (class 0600h) and calls RunEntry itself. The error text is read from that second tree too.
TEST_F(LinuxEntryTest, AListWithoutASupportedCardFails) {
  DeviceTree empty;
  empty.Add({0, 0, 0, 0x12378086, 0x0600});
  linuxpc::LinuxPlatform machine(empty.Settings(&screen));
  const char* argv[] = {"vbflash", "--list"};
  EXPECT_EQ(linuxpc::RunEntry(machine, linuxpc::ReadLongOptions(2, argv)), linuxpc::kExitFailed);
  EXPECT_EQ(Screen(), "");
  EXPECT_EQ(empty.ErrorText(), "vbflash: no supported adapter found\n");
}

// The number is a card's place among all adapters found, not among those chosen: 02:00.0 alone is
// still Card 1.
TEST_F(LinuxEntryTest, ACardChosenIsTheOnlyOneTreatedAndKeepsItsNumber) {
  AddSecondCard(linuxtest::SyntheticImage());
  const auto firstConfig = tree.Config(1, 0, 0);

  EXPECT_EQ(Run({"--card=02:00.0", "-i"}), linuxpc::kExitSuccess);
  EXPECT_NE(Screen().find("Single-card information mode"), std::string::npos) << Screen();
  EXPECT_NE(Screen().find("(Card 1)"), std::string::npos) << Screen();
  EXPECT_EQ(Screen().find("(Card 0)"), std::string::npos) << Screen();
  EXPECT_EQ(tree.Config(1, 0, 0), firstConfig);  // the other card: not one register written
  // Register 0x30 is the expansion ROM address and its bit 0 the enable bit. The value 0x1BFC0001
  // left there shows that the second card was the one opened.
  EXPECT_EQ(tree.ConfigDword(2, 0, 0, 0x30), kSecondWindow | 1);
}

TEST_F(LinuxEntryTest, ACardNamedThatIsNotThereOrNotSupportedStopsTheRunFirst) {
  // The identification dword has the vendor in its low half, so 0x11111234 is reported as
  // 1234:1111.
  tree.Add({0, 2, 0, 0x11111234, 0x0300});
  const auto config = tree.Config(1, 0, 0);
  const struct {
    const char* argument;
    const char* line;
  } cases[] = {
      {"--card=05:00.0", "vbflash: --card=05:00.0: no such PCI function\n"},
      {"--card=00:02.0", "vbflash: --card=00:02.0: 1234:1111 is not a supported adapter\n"},
  };
  for (const auto& c : cases) {
    ::ftruncate(tree.errorFd(), 0);
    ::lseek(tree.errorFd(), 0, SEEK_SET);
    // A good card comes first in each command line. It must stay untouched all the same, so every
    // --card has to be checked before work on any of them starts.
    EXPECT_EQ(Run({"--card=01:00.0", c.argument, "-i"}), linuxpc::kExitFailed);
    EXPECT_EQ(tree.ErrorText(), c.line);
  }
  EXPECT_EQ(Screen(), "");
  EXPECT_EQ(tree.Config(1, 0, 0), config);
}

// The program finds adapters at function 0 only: one chosen at another function would be
// chosen and never treated, and the run would end as if it had done its work.
TEST_F(LinuxEntryTest, ACardChosenAtAFunctionTheProgramNeverLooksAtIsRefusedFirst) {
  // The function has the identification of a supported card, so only its function number can be
  // the ground for the refusal.
  tree.Add({1, 0, 1, kCardId, 0x0300, kSecondBar0, kSecondBar1});
  const auto config = tree.Config(1, 0, 1);
  // NEW.ROM does not exist in this test. Since the error text is compared whole, the refusal also
  // has to come before any complaint about the missing file.
  EXPECT_EQ(Run({"--card=01:00.1", "-f=NEW.ROM"}), linuxpc::kExitFailed);
  EXPECT_EQ(tree.ErrorText(),
            "vbflash: --card=01:00.1: an adapter at function 1, where the program never looks "
            "(only function 0 of a device)\n");
  EXPECT_EQ(Screen(), "");
  EXPECT_EQ(tree.Config(1, 0, 1), config);
}

// Before the first card a kept VBXXXXXX is looked for on the cards: only on those chosen, as a
// card left out is never opened, mapped or read.
TEST_F(LinuxEntryTest, TheKeptBackupIsLookedForOnlyOnTheCardsChosen) {
  AddSecondCard(linuxtest::SyntheticImage());
  auto kept = linuxtest::OlderImage();
  kept[0x8000] ^= 0xFF;  // on neither card: the only copy of some BIOS
  testsupport::WriteHostFile(File("VBXXXXXX"), kept);
  testsupport::WriteHostFile(File("NEW.ROM"), linuxtest::SyntheticImage());
  const auto firstConfig = tree.Config(1, 0, 0);
  // The exit status is left open on purpose of the two checks that follow: the first card's
  // registers and the kept file must be unchanged however the run ends.
  Run({"--card=02:00.0", "-o", "-f=NEW.ROM"});
  EXPECT_EQ(tree.Config(1, 0, 0), firstConfig) << Screen();
  EXPECT_EQ(testsupport::ReadHostFile(File("VBXXXXXX")), kept);
}

// Three saves in a row: to a new name, over an existing file without --force, and over the same
// file with it. The three bytes of KEEP.ROM make it plain whether the file was replaced.
TEST_F(LinuxEntryTest, TheSavedFileIsTheCardsEepromAndNeverReplacesOneUnasked) {
  EXPECT_EQ(Run({"--save=OLD.ROM"}), linuxpc::kExitSuccess);
  EXPECT_EQ(testsupport::ReadHostFile(File("OLD.ROM")), linuxtest::OlderImage());
  EXPECT_EQ(Screen(),
            "vbflash: the EEPROM of 01:00.0 is saved in OLD.ROM (131,072 bytes, read twice "
            "alike)\n");

  testsupport::WriteHostFile(File("KEEP.ROM"), {1, 2, 3});
  EXPECT_EQ(Run({"--save=KEEP.ROM"}), linuxpc::kExitFailed);
  EXPECT_EQ(testsupport::ReadHostFile(File("KEEP.ROM")), std::vector<std::uint8_t>({1, 2, 3}));
  EXPECT_NE(tree.ErrorText().find("KEEP.ROM: exists; --force replaces it"), std::string::npos)
      << tree.ErrorText();

  EXPECT_EQ(Run({"--save=KEEP.ROM", "--force"}), linuxpc::kExitSuccess);
  EXPECT_EQ(testsupport::ReadHostFile(File("KEEP.ROM")), linuxtest::OlderImage());
}

// With two cards and no --card the save must stop before it creates a file. The cards hold
// different images, so the bytes in NEW.ROM prove that the second run read the chosen card and not
// the first.
TEST_F(LinuxEntryTest, SavingNeedsOneCard) {
  AddSecondCard(linuxtest::SyntheticImage());
  EXPECT_EQ(Run({"--save=OLD.ROM"}), linuxpc::kExitFailed);
  EXPECT_NE(tree.ErrorText().find("2 adapters found: choose the one to save with --card"),
            std::string::npos)
      << tree.ErrorText();
  EXPECT_FALSE(std::filesystem::exists(File("OLD.ROM")));

  EXPECT_EQ(Run({"--save=NEW.ROM", "--card=02:00.0"}), linuxpc::kExitSuccess);
  EXPECT_EQ(testsupport::ReadHostFile(File("NEW.ROM")), linuxtest::SyntheticImage());
}

TEST_F(LinuxEntryTest, AFileThatFailsIsNamedWithTheReasonAfterTheProgramsMessage) {
  auto shortImage = linuxtest::SyntheticImage();
  // Half an image: 65,536 of the 131,072 bytes that the message asks for.
  shortImage.resize(65536);
  testsupport::WriteHostFile(File("SHORT.ROM"), shortImage);
  testsupport::WriteHostFile(File("NEW.ROM"), linuxtest::SyntheticImage());
  // A folder under the backup's name makes creating the backup fail, even for root, whom file
  // permissions would not stop.
  std::filesystem::create_directory(File("VBXXXXXX"));
  // The adapter the image is made for, so that the run gets as far as the backup.
  tree.Add({2, 0, 0, linuxtest::kSyntheticImageCardId, 0x0300, kSecondBar0, kSecondBar1});
  tree.PutMemory(kSecondWindow, linuxtest::OlderImage());
  const struct {
    std::vector<const char*> arguments;
    const char* line;
  } cases[] = {
      {{"-i", "-f=MISSING.ROM"}, "vbflash: MISSING.ROM: No such file or directory\n"},
      {{"-o", "-f=SHORT.ROM"},
       "vbflash: SHORT.ROM: 65,536 bytes, short of the 131,072 bytes of a BIOS image\n"},
      {{"--card=02:00.0", "-n", "-f=NEW.ROM"}, "vbflash: VBXXXXXX: is a folder\n"},
  };
  for (const auto& c : cases) {
    ::ftruncate(tree.errorFd(), 0);
    ::lseek(tree.errorFd(), 0, SEEK_SET);
    // Emptied for each case, so that the check after the loop sees the screen of the last case
    // alone, the one that fails at the backup.
    screen.str("");
    EXPECT_EQ(Run(c.arguments), linuxpc::kExitFailed) << c.arguments.back();
    // Compared whole, so that the reason is given once and nothing else is written beside it.
    EXPECT_EQ(tree.ErrorText(), c.line);
  }
  EXPECT_NE(Screen().find("Can't create backup BIOS file image."), std::string::npos) << Screen();
}

TEST_F(LinuxEntryTest, WithoutAnImageProgrammingAndComparisonStopBeforeAnyCard) {
  const auto config = tree.Config(1, 0, 0);
  // The embedded image is one global object shared by all tests in the process. Its flag is saved
  // here and put back below; the checks in between are EXPECT and not ASSERT, since a failed
  // ASSERT would return early and leave later tests without a built-in image.
  const std::uint16_t present = image::EmbeddedImage.builtInImagePresent;
  image::EmbeddedImage.builtInImagePresent = 0;
  for (const char* option : {"-c", "-o"}) {
    ::ftruncate(tree.errorFd(), 0);
    ::lseek(tree.errorFd(), 0, SEEK_SET);
    EXPECT_EQ(Run({option}), linuxpc::kExitFailed);
    EXPECT_EQ(tree.ErrorText(), "vbflash: no BIOS image given: use -f=FILE\n");
  }
  // This run adds its line about the EEPROM to the error file, which is not compared again in this
  // test.
  EXPECT_EQ(Run({"-i"}), linuxpc::kExitSuccess);  // the information job needs none
  screen.str("");
  EXPECT_EQ(Run({"-!"}), linuxpc::kExitSuccess);
  EXPECT_NE(Screen().find("-f=file  New BIOS sourced from this file (none is built in).\n"),
            std::string::npos)
      << Screen();
  EXPECT_EQ(Screen().find("embedded"), std::string::npos) << Screen();
  image::EmbeddedImage.builtInImagePresent = present;
  screen.str("");
  // With the flag back in place the usage offers the embedded image again, the counterpart of the
  // text checked above.
  EXPECT_EQ(Run({"-?"}), linuxpc::kExitSuccess);
  EXPECT_NE(Screen().find("(else from embedded image)"), std::string::npos) << Screen();
  EXPECT_EQ(tree.Config(1, 0, 0).size(), config.size());
}

// Needs no tree: it looks only at what ReadLongOptions and ApplyLongOptions make of --yes. Keys
// are switched on first, so that the check proves they were switched off.
TEST_F(LinuxEntryTest, YesAsksNothingAndWaitsForNoKey) {
  const char* argv[] = {"vbflash", "--yes", "-f=NEW.ROM"};
  const auto options = linuxpc::ReadLongOptions(3, argv);
  linuxpc::LinuxSettings settings;
  settings.terminalKeys = true;
  linuxpc::ApplyLongOptions(options, settings);
  EXPECT_FALSE(settings.terminalKeys);
  // The program itself knows no --yes; it is handed -n as its last argument instead.
  EXPECT_EQ(options.programArguments.back(), "-n");
}

TEST_F(LinuxEntryTest, HelpAndVersionNeedNoMachine) {
  EXPECT_EQ(Run({"--version"}), linuxpc::kExitSuccess);
  EXPECT_NE(Screen().find("vbflash 2.9.0\nbuilt for "), std::string::npos) << Screen();
  EXPECT_NE(Screen().find("BIOS image built in: yes\n"), std::string::npos) << Screen();
  screen.str("");
  EXPECT_EQ(Run({"--help"}), linuxpc::kExitSuccess);
  EXPECT_NE(Screen().find("--save=FILE"), std::string::npos);
  // An unknown option outweighs --help, whatever is asked for after it: the run fails and the
  // error text holds the complaint and the usage line.
  EXPECT_EQ(Run({"--nope", "--help"}), linuxpc::kExitFailed);
  EXPECT_EQ(tree.ErrorText(), "vbflash: --nope: unknown option\n" + linuxpc::UsageLine() + "\n");
}

TEST_F(LinuxEntryTest, OnATerminalEmulatorTheScreenStaysTheUsersAndPlainMeansNoEscapes) {
  // Run applies this before the long options. It describes a terminal with colours but without
  // full-screen use, 40 columns wide.
  const auto emulator = [](linuxpc::LinuxSettings& settings) {
    settings.ansi = true;
    settings.fullScreen = false;
    settings.lineWidth = 40;
  };
  EXPECT_EQ(Run({"-i"}, emulator), linuxpc::kExitSuccess);
  const std::string shown = Screen();
  // ESC [2J would clear the user's screen and must not be sent, while the bold colour sequence ESC
  // [0;1m shows that escapes are otherwise in use.
  EXPECT_EQ(shown.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(shown.find("\x1b[0;1m"), std::string::npos);
  std::istringstream lines(shown);
  for (std::string line; std::getline(lines, line);) {
    std::string visible;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // Escape sequences take no column, so they are left out of the width. The index jumps to the
      // m that ends a colour sequence, and the loop's own step then passes it.
      if (line[i] == '\x1b')
        i = line.find('m', i);
      else
        visible += line[i];
    }
    EXPECT_LE(visible.size(), 40u) << visible;
  }

  screen.str("");
  // The same terminal with --plain: the text has to be there still, without a single escape byte.
  EXPECT_EQ(Run({"-i", "--plain"}, emulator), linuxpc::kExitSuccess);
  EXPECT_NE(Screen().find("Single-card information mode"), std::string::npos);
  EXPECT_EQ(Screen().find('\x1b'), std::string::npos);
}

// A number directly after /dev/tty makes a virtual console. The bare /dev/tty, serial lines such
// as ttyS0 and ttyUSB0, pseudo-terminals and an empty name must all be turned down.
TEST(TerminalKind, OnlyTheVirtualConsolesAreTheLinuxConsole) {
  for (const char* name : {"/dev/tty1", "/dev/tty0", "/dev/tty63", "/dev/console", "/dev/vc/2"})
    EXPECT_TRUE(linuxpc::IsLinuxConsole(name)) << name;
  for (const char* name : {"/dev/pts/3", "/dev/ttyS0", "/dev/tty", "/dev/ttyUSB0", ""})
    EXPECT_FALSE(linuxpc::IsLinuxConsole(name)) << name;
  // A null pointer and an empty text both count as not asked.
  EXPECT_FALSE(linuxpc::NoColourAsked(nullptr));
  EXPECT_FALSE(linuxpc::NoColourAsked(""));
  EXPECT_TRUE(linuxpc::NoColourAsked("1"));
}

// Reads a log with one JSON record to a line, in file order. A file that cannot be opened gives an
// empty vector, which is why callers check for that before they use front or back.
std::vector<host::Json> LogRecords(const std::filesystem::path& path) {
  std::vector<host::Json> records;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    records.push_back(host::Json::parse(line));
  return records;
}

// The log of a run, replayed: its configuration writes rebuild the configuration the run left,
// its window reads cover the EEPROM in each pass, and its last record is the exit.
TEST_F(LinuxEntryTest, TheLogOfARunReplaysItByItsRecords) {
  // The same bytes go to the card and into SAME.ROM, so the comparison finds no difference and has
  // to end with kExitSuccess.
  const auto onCard =
      linuxtest::WithBytes(linuxtest::OlderImage(), {{0x2AAA, 0x55}, {0x5555, 0xF0}});
  tree.PutMemory(kCardWindow, onCard);
  testsupport::WriteHostFile(File("SAME.ROM"), onCard);
  // A copy from before the run, not const: the loop below writes the logged values into it, to be
  // compared with the card afterwards.
  auto config = tree.Config(1, 0, 0);

  EXPECT_EQ(Run({"-c", "-f=SAME.ROM", "--log=RUN.LOG"}), linuxpc::kExitSuccess);
  const auto records = LogRecords(File("RUN.LOG"));
  ASSERT_FALSE(records.empty());
  std::uint64_t time = 0;
  std::uint32_t bytesRead = 0;
  bool imageOpened = false;
  for (const auto& record : records) {
    // ASSERT, because the lines that follow read both fields from the record.
    ASSERT_TRUE(record.contains("ev") && record.contains("t")) << record.dump();
    // Times may repeat but not go back.
    EXPECT_GE(record["t"].get<std::uint64_t>(), time);
    time = record["t"];
    const std::string ev = record["ev"];
    // The card is on bus 1; writes to devices on other buses are no part of its configuration.
    if (ev == "cfg-write" && record["bus"] == 1) {
      // A record without a width stands for a full dword.
      const int width = record.value("width", 4);
      const std::uint32_t value = record["value"];
      // Configuration space has the low byte first: 0x1BFC0001 written at 0x30 becomes 01 00 FC 1B
      // in bytes 0x30 to 0x33. A width of 2 changes only the first two of them.
      for (int i = 0; i < width; ++i)
        config.at(record["reg"].get<std::size_t>() + i) = static_cast<std::uint8_t>(value >> 8 * i);
    }
    // Not every rom-read record carries a byte count; those without one add nothing to the sum.
    if (ev == "rom-read" && record.contains("bytes"))
      bytesRead += record["bytes"].get<std::uint32_t>();
    if (ev == "file" && record["name"] == "SAME.ROM" && record["op"] == "open-read")
      imageOpened = record["ok"];
    if (ev == "map") {
      EXPECT_EQ(record["card"], "01:00.0") << record.dump();
    }
  }
  // Equal only if the log has the card's lasting register writes in their order and with their
  // right widths; a write left out would show here as a differing byte.
  EXPECT_EQ(config, tree.Config(1, 0, 0));
  // At least one whole EEPROM of 131,072 bytes; more is allowed because it may be read in several
  // passes.
  EXPECT_GE(bytesRead, kImageSize);
  EXPECT_TRUE(imageOpened);
  EXPECT_EQ(records.back()["ev"], "exit");
  EXPECT_EQ(records.back()["exitStatus"], 0);
  EXPECT_EQ(tree.ErrorText(), "");
}

// Opening a log empties the file, so a log that is also the image or the backup would destroy it.
// The cases differ in how the clash can be noticed: names apart only in case, another path to the
// same file, and a hard link whose name gives no hint.
TEST_F(LinuxEntryTest, TheLogIsNeverAFileTheRunUses) {
  testsupport::WriteHostFile(File("NEW.ROM"), linuxtest::OlderImage());
  const auto config = tree.Config(1, 0, 0);
  const struct {
    const char* argument;
    const char* why;
  } cases[] = {
      {"--log=new.rom", "is NEW.ROM, which the run uses: choose another file"},  // by its name
      {"--log=./NEW.ROM", "which the run uses: choose another file"},  // by device and inode
      {"--log=vbxxxxxx", "is VBXXXXXX, which the run uses: choose another file"},
      {"--log=ALIAS.LOG", "which the run uses: choose another file"},  // NEW.ROM's second name
  };
  for (const auto& c : cases) {
    ::ftruncate(tree.errorFd(), 0);
    ::lseek(tree.errorFd(), 0, SEEK_SET);
    // The link is made only when its case comes up. It shares the inode of NEW.ROM, so comparing
    // names alone would let it pass.
    if (std::string(c.argument) == "--log=ALIAS.LOG")
      std::filesystem::create_hard_link(File("NEW.ROM"), File("ALIAS.LOG"));
    EXPECT_EQ(Run({"-i", "-f=NEW.ROM", c.argument}), linuxpc::kExitFailed) << c.argument;
    EXPECT_NE(tree.ErrorText().find(c.why), std::string::npos) << tree.ErrorText();
  }
  // The image is intact and no vbxxxxxx was made: the refusal comes before the log is opened for
  // writing.
  EXPECT_EQ(testsupport::ReadHostFile(File("NEW.ROM")), linuxtest::OlderImage());
  EXPECT_FALSE(std::filesystem::exists(File("vbxxxxxx")));
  EXPECT_EQ(tree.Config(1, 0, 0), config);
  EXPECT_EQ(Screen(), "");
}

}  // namespace

namespace {

// --log never takes a file of the user's for its own: an existing file that is not an earlier
// log of vbflash is refused before anything is touched, unless --force.
TEST_F(LinuxEntryTest, TheLogReplacesOnlyAnEarlierLog) {
  // OLD.ROM is an EEPROM image and so has no first record of vbflash; the run must refuse it and
  // leave its bytes alone.
  testsupport::WriteHostFile(File("OLD.ROM"), linuxtest::OlderImage());
  const auto config = tree.Config(1, 0, 0);
  EXPECT_EQ(Run({"--log=OLD.ROM", "-i"}), linuxpc::kExitFailed);
  EXPECT_EQ(testsupport::ReadHostFile(File("OLD.ROM")), linuxtest::OlderImage());
  EXPECT_EQ(tree.ErrorText(),
            "vbflash: " + File("OLD.ROM").string() +
                ": exists and is no vbflash log (its first record is not vbflash's); --force "
                "replaces it\n");
  EXPECT_EQ(tree.Config(1, 0, 0), config);
  EXPECT_EQ(Screen(), "");

  // An earlier log is replaced, and so is an empty file; the first record says whose it is.
  EXPECT_EQ(Run({"--log=RUN.LOG", "-i"}), linuxpc::kExitSuccess);
  const auto first = LogRecords(File("RUN.LOG"));
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front()["ev"], "start");
  EXPECT_EQ(first.front()["program"], "vbflash");
  // The second run meets the log of the first, recognises it by its first record and needs no
  // --force.
  EXPECT_EQ(Run({"--log=RUN.LOG", "-i"}), linuxpc::kExitSuccess);
  EXPECT_EQ(LogRecords(File("RUN.LOG")).front()["ev"], "start");
  testsupport::WriteHostFile(File("EMPTY.LOG"), {});
  EXPECT_EQ(Run({"--log=EMPTY.LOG", "-i"}), linuxpc::kExitSuccess);

  ::ftruncate(tree.errorFd(), 0);
  ::lseek(tree.errorFd(), 0, SEEK_SET);
  EXPECT_EQ(Run({"--log=OLD.ROM", "--force", "-i"}), linuxpc::kExitSuccess);
  EXPECT_EQ(LogRecords(File("OLD.ROM")).front()["ev"], "start");
  // The text is searched and not compared with "", because -i writes its line about the EEPROM
  // there even when all goes well.
  EXPECT_EQ(tree.ErrorText().find("log"), std::string::npos) << tree.ErrorText();
}

// --save looks at where the file goes before it reads the EEPROM: the card is not touched.
TEST_F(LinuxEntryTest, TheSavedFilesPlaceIsCheckedBeforeTheEepromIsRead) {
  std::filesystem::create_directory(File("FOLDER"));
  const auto config = tree.Config(1, 0, 0);
  // Two places that cannot take the file: one in a folder that does not exist, and one whose name
  // is already taken by a folder.
  const struct {
    const char* argument;
    const char* why;
  } cases[] = {
      {"--save=MISSING/OLD.ROM", "MISSING/OLD.ROM: "},
      {"--save=FOLDER", "FOLDER: exists; --force replaces it"},
  };
  for (const auto& c : cases) {
    ::ftruncate(tree.errorFd(), 0);
    ::lseek(tree.errorFd(), 0, SEEK_SET);
    // The run's own log serves as witness: it must hold no rom-read record. The second case writes
    // over the log of the first, which is allowed as it is an earlier log.
    EXPECT_EQ(Run({c.argument, "--log=SAVE.LOG"}), linuxpc::kExitFailed) << c.argument;
    EXPECT_NE(tree.ErrorText().find(c.why), std::string::npos) << tree.ErrorText();
    for (const auto& record : LogRecords(File("SAVE.LOG")))
      EXPECT_NE(record["ev"], "rom-read") << c.argument;
  }
  ::ftruncate(tree.errorFd(), 0);
  ::lseek(tree.errorFd(), 0, SEEK_SET);
  // --force lifts the objection that the name exists, but a folder is still not replaced; only the
  // reason given changes.
  EXPECT_EQ(Run({"--save=FOLDER", "--force"}), linuxpc::kExitFailed);
  EXPECT_EQ(tree.ErrorText(), "vbflash: FOLDER: is a folder\n");
  EXPECT_TRUE(std::filesystem::is_directory(File("FOLDER")));
  EXPECT_EQ(tree.Config(1, 0, 0), config);
}

}  // namespace

namespace {

// A card a kernel driver holds ends the run before anything is touched, with the driver and
// the command that releases it as the error itself; --card leaves it out.
TEST_F(LinuxEntryTest, ACardADriverHoldsIsTheRunsErrorWithTheUnbindCommand) {
  // The first card is bound and the second is free, yet a run without --card must stop altogether
  // and not go on with the free one.
  tree.Bind(1, 0, 0, "quendrilfb");
  AddSecondCard(linuxtest::OlderImage());
  const auto config = tree.Config(1, 0, 0);
  for (const char* job : {"-i", "-c"}) {
    ::ftruncate(tree.errorFd(), 0);
    ::lseek(tree.errorFd(), 0, SEEK_SET);
    EXPECT_EQ(Run({job}), linuxpc::kExitFailed) << job;
    // The command names the device with its PCI domain, 0000:01:00.0, and a path below the tree's
    // own devices folder, so the expected text is built from that folder.
    const std::string folder = (tree.devices() / "0000:01:00.0").string();
    EXPECT_EQ(tree.ErrorText(),
              "vbflash: 01:00.0: held by the kernel driver quendrilfb, so vbflash leaves it alone "
              "(nothing is touched); release it first with: echo 0000:01:00.0 > " +
                  folder + "/driver/unbind\n");
    EXPECT_EQ(Screen(), "");
  }
  EXPECT_EQ(tree.Config(1, 0, 0), config);
  // Choosing the free card lets the run go ahead; the held card's registers are compared once more
  // after it.
  EXPECT_EQ(Run({"--card=02:00.0", "-i"}), linuxpc::kExitSuccess);
  EXPECT_NE(Screen().find("(Card 1)"), std::string::npos) << Screen();
  EXPECT_EQ(tree.Config(1, 0, 0), config);
}

}  // namespace

namespace {

// Empties the error file for the next run. Truncating does not move the descriptor's offset, so
// without the seek the next write would land at the old position and leave a gap of zero bytes in
// front of the text.
void ClearErrors(const linuxtest::DeviceTree& tree) {
  ::ftruncate(tree.errorFd(), 0);
  ::lseek(tree.errorFd(), 0, SEEK_SET);
}

// The guards of --yes: a card that holds the image already is left alone, an image older than
// the card's BIOS is refused; --force and --allow-older let the program run.
TEST_F(LinuxEntryTest, UnderYesACardThatHoldsTheImageIsLeftAloneAndAnOlderImageRefused) {
  // SAME.ROM is the image that the fixture has put on the card, so the guard finds nothing to
  // program and reports success.
  testsupport::WriteHostFile(File("SAME.ROM"), linuxtest::OlderImage());
  EXPECT_EQ(Run({"--yes", "-f=SAME.ROM"}), linuxpc::kExitSuccess);
  EXPECT_EQ(Screen(),
            "vbflash: 01:00.0 already holds SAME.ROM byte for byte: left alone (--force programs "
            "it again)\n");
  EXPECT_EQ(tree.ErrorText(), "");
  EXPECT_EQ(tree.Memory(kCardWindow, kImageSize), linuxtest::OlderImage());

  screen.str("");
  // The program's banner is the sign that --force got past the guard. The run behind it still ends
  // with kExitFailed on this tree.
  EXPECT_EQ(Run({"--yes", "--force", "-f=SAME.ROM"}), linuxpc::kExitFailed);
  EXPECT_NE(Screen().find("Flash BIOS Programming Utility"), std::string::npos) << Screen();

  // The card holds 01.69; the file 01.50.
  tree.PutMemory(kCardWindow, linuxtest::SyntheticImage());
  testsupport::WriteHostFile(File("OLD.ROM"), linuxtest::OlderImage());
  screen.str("");
  ClearErrors(tree);
  EXPECT_EQ(Run({"--yes", "-f=OLD.ROM"}), linuxpc::kExitFailed);
  EXPECT_EQ(tree.ErrorText(),
            "vbflash: 01:00.0: OLD.ROM holds revision 01.50, older than the 01.69 on the card: "
            "nothing is programmed (--allow-older programs it)\n");
  EXPECT_EQ(Screen(), "");
  // Together with the empty screen this shows that the guard stopped the run before the program
  // began.
  EXPECT_EQ(tree.Memory(kCardWindow, kImageSize), linuxtest::SyntheticImage());
  ClearErrors(tree);
  // The status is not looked at: the banner, and no word of an older image, are what show that
  // --allow-older took effect.
  Run({"--yes", "--allow-older", "-f=OLD.ROM"});
  EXPECT_NE(Screen().find("Flash BIOS Programming Utility"), std::string::npos) << Screen();
  EXPECT_EQ(tree.ErrorText().find("older than"), std::string::npos) << tree.ErrorText();
}

// Each part between the dots is compared as a number: 1.100 is above 1.99 because 100 is above 99,
// though as text it would sort below, and 01.69 equals 1.69. With equal parts the longer revision
// is the later one.
TEST(ScriptGuards, RevisionsCompareAsNumbers) {
  EXPECT_LT(linuxpc::CompareRevisions("01.50", "01.69"), 0);
  EXPECT_GT(linuxpc::CompareRevisions("02.00", "01.69"), 0);
  EXPECT_GT(linuxpc::CompareRevisions("1.100", "1.99"), 0);
  EXPECT_EQ(linuxpc::CompareRevisions("01.69", "1.69"), 0);
  // An empty revision counts as equal, so it makes neither side the older one.
  EXPECT_EQ(linuxpc::CompareRevisions("", "01.69"), 0);
  EXPECT_LT(linuxpc::CompareRevisions("1.6", "1.6.1"), 0);
}

// The comparison job's difference: its own exit status, and how many bytes and where.
TEST_F(LinuxEntryTest, AComparisonThatDiffersSaysHowManyBytesAndWhere) {
  testsupport::WriteHostFile(File("OTHER.ROM"), linuxtest::SyntheticImage());
  EXPECT_EQ(Run({"-c", "-f=OTHER.ROM"}), linuxpc::kExitDiffers);
  // The expected line comes from DifferenceLine itself, over the card's memory after the run. This
  // ties the entry to that function; the fixed texts below then check its counting and wording.
  const std::string line = linuxpc::DifferenceLine(tree.Memory(kCardWindow, kImageSize),
                                                   linuxtest::SyntheticImage(), "OTHER.ROM");
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(tree.ErrorText(), "vbflash: 01:00.0: " + line + "\n");
  // Equal contents give an empty line.
  EXPECT_EQ(linuxpc::DifferenceLine(std::vector<std::uint8_t>(kImageSize, 1),
                                    std::vector<std::uint8_t>(kImageSize, 1), "X"),
            "");
  auto changed = std::vector<std::uint8_t>(kImageSize, 1);
  // Two bytes changed side by side: both are counted, and the lower offset, 0x4000, is the one
  // reported, padded to five digits.
  changed[0x4000] = changed[0x4001] = 2;
  EXPECT_EQ(linuxpc::DifferenceLine(changed, std::vector<std::uint8_t>(kImageSize, 1), "X"),
            "2 of 131,072 bytes differ from X, the first at offset 0x04000");
}

}  // namespace

namespace {

// The EEPROM by name where the table of parts knows it: --list and -i.
TEST_F(LinuxEntryTest, TheEepromIsNamedWhereTheTableKnowsIt) {
  // The number is written with four digits, so 08BFh keeps its zero. One that the table does not
  // have is still shown, with "unknown" in place of a name and size.
  EXPECT_EQ(linuxpc::EepromDescription(0x351F), "351Fh (AT29LV010A, 128 KB)");
  EXPECT_EQ(linuxpc::EepromDescription(0x2320), "2320h (M29W010B, 128 KB)");
  EXPECT_EQ(linuxpc::EepromDescription(0x08BF), "08BFh (SST29LE010, 128 KB)");
  EXPECT_EQ(linuxpc::EepromDescription(0x9FDF), "9FDFh (unknown)");
  EXPECT_EQ(linuxpc::EepromDescription(0x1234), "1234h (unknown)");
  // Plain memory answers the identification with the image's own first bytes.
  EXPECT_EQ(Run({"-i"}), linuxpc::kExitSuccess);
  // The information job writes this line to the error text, apart from the program's own screen.
  EXPECT_EQ(tree.ErrorText(), "vbflash: 01:00.0: EEPROM AA55h (unknown)\n");
}

}  // namespace

namespace {

// Every word that the program would read by its first letter, or pass over, ends the run with
// 2 before anything is touched: no screen, no file, the card as it was.
TEST_F(LinuxEntryTest, AMistypedCommandLineEndsWithTwoAndTouchesNothing) {
  testsupport::WriteHostFile(File("NEW.ROM"), linuxtest::SyntheticImage());
  testsupport::WriteHostFile(File("OLD.ROM"), linuxtest::OlderImage());
  const auto config = tree.Config(1, 0, 0);
  // Each line has one flaw: a path with a leading slash, a long option with a single dash, an
  // option without its equals sign or value, a stray word, or a log over a file that is no log.
  // Several also carry a valid -f=NEW.ROM, which must not be acted on.
  const std::vector<std::vector<const char*>> lines = {
      {"-f=NEW.ROM", "/nfs/backup/OLD.ROM"},
      {"-f=NEW.ROM", "/export/roms"},
      {"/path/NEW.ROM"},
      {"NEW.ROM"},
      {"-card=01:00.0", "-f=NEW.ROM"},
      {"-save=x"},
      {"-v"},
      {"-quiet", "-f=NEW.ROM"},
      {"-fNEW.ROM"},
      {"-f"},
      {"--lst"},
      {"--log=OLD.ROM", "-i"},
      {"--", "--yes", "-f=NEW.ROM"},
      {"--yes", "-f=NEW.ROM", "extra"},
      {"/?"},
  };
  for (const auto& line : lines) {
    ::ftruncate(tree.errorFd(), 0);
    ::lseek(tree.errorFd(), 0, SEEK_SET);
    screen.str("");
    EXPECT_EQ(Run(line), linuxpc::kExitFailed) << line.front();
    EXPECT_EQ(Screen(), "") << line.front();
    // The position 0 makes this a test of the beginning: whatever the complaint says, it starts
    // with the program's name.
    EXPECT_EQ(tree.ErrorText().rfind("vbflash: ", 0), 0u) << tree.ErrorText();
  }
  EXPECT_EQ(tree.Config(1, 0, 0), config);
  EXPECT_EQ(tree.Memory(kCardWindow, kImageSize), linuxtest::OlderImage());
  EXPECT_EQ(testsupport::ReadHostFile(File("OLD.ROM")), linuxtest::OlderImage());
  // No backup was begun, and -save=x was not taken for --save=x, which would have left a file
  // named x.
  EXPECT_FALSE(std::filesystem::exists(File("VBXXXXXX")));
  EXPECT_FALSE(std::filesystem::exists(File("x")));
}

// The usage that the program prints when it has nothing to do names vbflash's own help.
TEST_F(LinuxEntryTest, TheProgramsUsageNamesTheHelp) {
  // Both forms of the usage have to carry the pointer to --help, on a line of its own.
  for (const char* usage : {"-?", "-!"}) {
    screen.str("");
    EXPECT_EQ(Run({usage}), linuxpc::kExitSuccess);
    EXPECT_NE(Screen().find("Usage: VBFLASH"), std::string::npos) << Screen();
    EXPECT_NE(Screen().find("\nvbflash --help lists every option: --list, --card, --save and "
                            "more.\n"),
              std::string::npos)
        << Screen();
  }
}

}  // namespace
