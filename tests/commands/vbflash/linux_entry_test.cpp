// The Linux entry around the program, over machines of the tests' own: the listing of the
// cards, the choice of cards, the saving of an EEPROM, and the lines that say which file failed
// and why.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "commands/vbflash/exit_status.h"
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
constexpr std::uint32_t kSecondWindow = 0x1BFC0000;
constexpr std::uint32_t kSecondBar1 = 0x1C000000;
constexpr std::uint32_t kImageSize = 131072;

class LinuxEntryTest : public ::testing::Test {
 protected:
  LinuxEntryTest() {
    tree.AddCard();
    tree.PutMemory(kCardWindow, linuxtest::OlderImage());
  }
  void AddSecondCard(const std::vector<std::uint8_t>& eeprom) {
    tree.Add({2, 0, 0, kCardId, 0x0300, kSecondBar0, kSecondBar1});
    tree.PutMemory(kSecondWindow, eeprom);
  }

  int Run(std::vector<const char*> arguments,
          const std::function<void(linuxpc::LinuxSettings&)>& adjust = {}) {
    arguments.insert(arguments.begin(), "vbflash");
    const linuxpc::LongOptions options =
        linuxpc::ReadLongOptions(static_cast<int>(arguments.size()), arguments.data());
    std::ostringstream answer;
    const int answered = linuxpc::AnswerWithoutMachine(options, answer, tree.errorFd());
    if (answered >= 0) {
      screen << answer.str();
      return answered;
    }
    auto settings = tree.Settings(&screen);
    if (adjust)
      adjust(settings);
    linuxpc::ApplyLongOptions(options, settings);
    platform = std::make_unique<linuxpc::LinuxPlatform>(settings);
    return linuxpc::RunEntry(*platform, options);
  }
  std::string Screen() const { return screen.str(); }
  std::filesystem::path File(const std::string& name) const { return tree.cwd() / name; }

  DeviceTree tree;
  std::ostringstream screen;
  std::unique_ptr<linuxpc::LinuxPlatform> platform;
};

TEST_F(LinuxEntryTest, TheListNamesEveryCardByItsAddressAndTouchesNoneHeldByADriver) {
  AddSecondCard(std::vector<std::uint8_t>(kImageSize, 0xFF));
  tree.Add({3, 0, 0, kCardId, 0x0300, 0x08000008, 0x0C000000});
  tree.Bind(3, 0, 0, "quendrilfb");
  const auto heldConfig = tree.Config(3, 0, 0);

  EXPECT_EQ(Run({"--list"}), linuxpc::kExitSuccess);
  EXPECT_EQ(Screen(),
            "01:00.0  1033:0067  EEPROM AA55h  BIOS 01.50\n"
            "02:00.0  1033:0067  EEPROM unknown  BIOS blank\n"
            "03:00.0  1033:0067  EEPROM unknown  BIOS unknown  [driver: quendrilfb]\n");
  EXPECT_NE(tree.ErrorText().find("the adapter 03:00.0 is held by the kernel driver quendrilfb"),
            std::string::npos)
      << tree.ErrorText();
  EXPECT_EQ(tree.Config(3, 0, 0), heldConfig);
  // The command word found at discovery is back.
  EXPECT_EQ(tree.ConfigDword(1, 0, 0, 0x04), 0x00000007u);
}

TEST_F(LinuxEntryTest, AListWithoutASupportedCardFails) {
  DeviceTree empty;
  empty.Add({0, 0, 0, 0x12378086, 0x0600});
  linuxpc::LinuxPlatform machine(empty.Settings(&screen));
  const char* argv[] = {"vbflash", "--list"};
  EXPECT_EQ(linuxpc::RunEntry(machine, linuxpc::ReadLongOptions(2, argv)), linuxpc::kExitFailed);
  EXPECT_EQ(Screen(), "");
  EXPECT_EQ(empty.ErrorText(), "vbflash: no supported adapter found\n");
}

TEST_F(LinuxEntryTest, ACardChosenIsTheOnlyOneTreatedAndKeepsItsNumber) {
  AddSecondCard(linuxtest::SyntheticImage());
  const auto firstConfig = tree.Config(1, 0, 0);

  EXPECT_EQ(Run({"--card=02:00.0", "-i"}), linuxpc::kExitSuccess);
  EXPECT_NE(Screen().find("Single-card information mode"), std::string::npos) << Screen();
  EXPECT_NE(Screen().find("(Card 1)"), std::string::npos) << Screen();
  EXPECT_EQ(Screen().find("(Card 0)"), std::string::npos) << Screen();
  EXPECT_EQ(tree.Config(1, 0, 0), firstConfig);  // the other card: not one register written
  EXPECT_EQ(tree.ConfigDword(2, 0, 0, 0x30), kSecondWindow | 1);
}

TEST_F(LinuxEntryTest, ACardNamedThatIsNotThereOrNotSupportedStopsTheRunFirst) {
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
    EXPECT_EQ(Run({"--card=01:00.0", c.argument, "-i"}), linuxpc::kExitFailed);
    EXPECT_EQ(tree.ErrorText(), c.line);
  }
  EXPECT_EQ(Screen(), "");
  EXPECT_EQ(tree.Config(1, 0, 0), config);
}

// The program finds adapters at function 0 only: one chosen at another function would be
// chosen and never treated, and the run would end as if it had done its work.
TEST_F(LinuxEntryTest, ACardChosenAtAFunctionTheProgramNeverLooksAtIsRefusedFirst) {
  tree.Add({1, 0, 1, kCardId, 0x0300, kSecondBar0, kSecondBar1});
  const auto config = tree.Config(1, 0, 1);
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
  Run({"--card=02:00.0", "-o", "-f=NEW.ROM"});
  EXPECT_EQ(tree.Config(1, 0, 0), firstConfig) << Screen();
  EXPECT_EQ(testsupport::ReadHostFile(File("VBXXXXXX")), kept);
}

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
  shortImage.resize(65536);
  testsupport::WriteHostFile(File("SHORT.ROM"), shortImage);
  testsupport::WriteHostFile(File("NEW.ROM"), linuxtest::SyntheticImage());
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
    screen.str("");
    EXPECT_EQ(Run(c.arguments), linuxpc::kExitFailed) << c.arguments.back();
    EXPECT_EQ(tree.ErrorText(), c.line);
  }
  EXPECT_NE(Screen().find("Can't create backup BIOS file image."), std::string::npos) << Screen();
}

TEST_F(LinuxEntryTest, WithoutAnImageProgrammingAndComparisonStopBeforeAnyCard) {
  const auto config = tree.Config(1, 0, 0);
  const std::uint16_t present = image::EmbeddedImage.builtInImagePresent;
  image::EmbeddedImage.builtInImagePresent = 0;
  for (const char* option : {"-c", "-o"}) {
    ::ftruncate(tree.errorFd(), 0);
    ::lseek(tree.errorFd(), 0, SEEK_SET);
    EXPECT_EQ(Run({option}), linuxpc::kExitFailed);
    EXPECT_EQ(tree.ErrorText(), "vbflash: no BIOS image given: use -f=FILE\n");
  }
  EXPECT_EQ(Run({"-i"}), linuxpc::kExitSuccess);  // the information job needs none
  screen.str("");
  EXPECT_EQ(Run({"-!"}), linuxpc::kExitSuccess);
  EXPECT_NE(Screen().find("-f=file  New BIOS sourced from this file (none is built in).\n"),
            std::string::npos)
      << Screen();
  EXPECT_EQ(Screen().find("embedded"), std::string::npos) << Screen();
  image::EmbeddedImage.builtInImagePresent = present;
  screen.str("");
  EXPECT_EQ(Run({"-?"}), linuxpc::kExitSuccess);
  EXPECT_NE(Screen().find("(else from embedded image)"), std::string::npos) << Screen();
  EXPECT_EQ(tree.Config(1, 0, 0).size(), config.size());
}

TEST_F(LinuxEntryTest, YesAsksNothingAndWaitsForNoKey) {
  const char* argv[] = {"vbflash", "--yes", "-f=NEW.ROM"};
  const auto options = linuxpc::ReadLongOptions(3, argv);
  linuxpc::LinuxSettings settings;
  settings.terminalKeys = true;
  linuxpc::ApplyLongOptions(options, settings);
  EXPECT_FALSE(settings.terminalKeys);
  EXPECT_EQ(options.programArguments.back(), "-n");
}

TEST_F(LinuxEntryTest, HelpAndVersionNeedNoMachine) {
  EXPECT_EQ(Run({"--version"}), linuxpc::kExitSuccess);
  EXPECT_NE(Screen().find("vbflash 2.9.0\nbuilt for "), std::string::npos) << Screen();
  EXPECT_NE(Screen().find("BIOS image built in: yes\n"), std::string::npos) << Screen();
  screen.str("");
  EXPECT_EQ(Run({"--help"}), linuxpc::kExitSuccess);
  EXPECT_NE(Screen().find("--save=FILE"), std::string::npos);
  EXPECT_EQ(Run({"--nope", "--help"}), linuxpc::kExitFailed);
  EXPECT_EQ(tree.ErrorText(), "vbflash: unknown option '--nope'\n" + linuxpc::UsageLine() + "\n");
}

TEST_F(LinuxEntryTest, OnATerminalEmulatorTheScreenStaysTheUsersAndPlainMeansNoEscapes) {
  const auto emulator = [](linuxpc::LinuxSettings& settings) {
    settings.ansi = true;
    settings.fullScreen = false;
    settings.lineWidth = 40;
  };
  EXPECT_EQ(Run({"-i"}, emulator), linuxpc::kExitSuccess);
  const std::string shown = Screen();
  EXPECT_EQ(shown.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(shown.find("\x1b[0;1m"), std::string::npos);
  std::istringstream lines(shown);
  for (std::string line; std::getline(lines, line);) {
    std::string visible;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\x1b')
        i = line.find('m', i);
      else
        visible += line[i];
    }
    EXPECT_LE(visible.size(), 40u) << visible;
  }

  screen.str("");
  EXPECT_EQ(Run({"-i", "--plain"}, emulator), linuxpc::kExitSuccess);
  EXPECT_NE(Screen().find("Single-card information mode"), std::string::npos);
  EXPECT_EQ(Screen().find('\x1b'), std::string::npos);
}

TEST(TerminalKind, OnlyTheVirtualConsolesAreTheLinuxConsole) {
  for (const char* name : {"/dev/tty1", "/dev/tty0", "/dev/tty63", "/dev/console", "/dev/vc/2"})
    EXPECT_TRUE(linuxpc::IsLinuxConsole(name)) << name;
  for (const char* name : {"/dev/pts/3", "/dev/ttyS0", "/dev/tty", "/dev/ttyUSB0", ""})
    EXPECT_FALSE(linuxpc::IsLinuxConsole(name)) << name;
  EXPECT_FALSE(linuxpc::NoColourAsked(nullptr));
  EXPECT_FALSE(linuxpc::NoColourAsked(""));
  EXPECT_TRUE(linuxpc::NoColourAsked("1"));
}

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
  const auto onCard =
      linuxtest::WithBytes(linuxtest::OlderImage(), {{0x2AAA, 0x55}, {0x5555, 0xF0}});
  tree.PutMemory(kCardWindow, onCard);
  testsupport::WriteHostFile(File("SAME.ROM"), onCard);
  auto config = tree.Config(1, 0, 0);

  EXPECT_EQ(Run({"-c", "-f=SAME.ROM", "--log=RUN.LOG"}), linuxpc::kExitSuccess);
  const auto records = LogRecords(File("RUN.LOG"));
  ASSERT_FALSE(records.empty());
  std::uint64_t time = 0;
  std::uint32_t bytesRead = 0;
  bool imageOpened = false;
  for (const auto& record : records) {
    ASSERT_TRUE(record.contains("ev") && record.contains("t")) << record.dump();
    EXPECT_GE(record["t"].get<std::uint64_t>(), time);
    time = record["t"];
    const std::string ev = record["ev"];
    if (ev == "cfg-write" && record["bus"] == 1) {
      const int width = record.value("width", 4);
      const std::uint32_t value = record["value"];
      for (int i = 0; i < width; ++i)
        config.at(record["reg"].get<std::size_t>() + i) = static_cast<std::uint8_t>(value >> 8 * i);
    }
    if (ev == "rom-read" && record.contains("bytes"))
      bytesRead += record["bytes"].get<std::uint32_t>();
    if (ev == "file" && record["name"] == "SAME.ROM" && record["op"] == "open-read")
      imageOpened = record["ok"];
    if (ev == "map") {
      EXPECT_EQ(record["card"], "01:00.0") << record.dump();
    }
  }
  EXPECT_EQ(config, tree.Config(1, 0, 0));
  EXPECT_GE(bytesRead, kImageSize);
  EXPECT_TRUE(imageOpened);
  EXPECT_EQ(records.back()["ev"], "exit");
  EXPECT_EQ(records.back()["exitStatus"], 0);
  EXPECT_EQ(tree.ErrorText(), "");
}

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
    if (std::string(c.argument) == "--log=ALIAS.LOG")
      std::filesystem::create_hard_link(File("NEW.ROM"), File("ALIAS.LOG"));
    EXPECT_EQ(Run({"-i", "-f=NEW.ROM", c.argument}), linuxpc::kExitFailed) << c.argument;
    EXPECT_NE(tree.ErrorText().find(c.why), std::string::npos) << tree.ErrorText();
  }
  EXPECT_EQ(testsupport::ReadHostFile(File("NEW.ROM")), linuxtest::OlderImage());
  EXPECT_FALSE(std::filesystem::exists(File("vbxxxxxx")));
  EXPECT_EQ(tree.Config(1, 0, 0), config);
  EXPECT_EQ(Screen(), "");
}

}  // namespace
