// vbflash --info=FILE and the build's check of an image to build in: what a ROM file is,
// without any card, for the images of the build, a real option ROM that is not ours (SeaBIOS's
// VGA BIOS), a random file and a short one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "commands/vbflash/exit_status.h"
#include "commands/vbflash/rom_info.h"
#include "commands/vbflash/vbflash_run.h"
#include "image/embedded_image.h"
#include "tests/platform/linux/device_tree.h"

namespace {

using linuxpc::DescribeRomImage;

// Found through VBFLASH_SOURCE_DIR, so the working folder does not matter. The file is also in the
// fuzzing corpus, and replacing it there would upset the size and identity expected below.
std::vector<std::uint8_t> SeaBiosVgaRom() {
  return testsupport::ReadHostFile(std::filesystem::path(VBFLASH_SOURCE_DIR) /
                                   "tests/fuzz/corpus/fuzz_image_file/vgabios-stdvga.bin");
}

// The fixed seed gives the same bytes on every run, since the standard sets the sequence of
// mt19937. The first two bytes are then overwritten, so that the signature is there or missing by
// choice and not by chance; size must therefore be at least 2.
std::vector<std::uint8_t> RandomBytes(std::size_t size, bool romSignature) {
  std::mt19937 random(26);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes)
    byte = static_cast<std::uint8_t>(random());
  bytes[0] = romSignature ? 0x55 : 0x12;
  bytes[1] = romSignature ? 0xAA : 0x34;
  return bytes;
}

bool Has(const linuxpc::RomFileInfo& info, const std::string& text) {
  return info.text.find(text) != std::string::npos;
}

TEST(RomInfo, TheImagesOfTheBuildAreBiosImagesForTheirAdapter) {
  const std::vector<std::uint8_t> builtIn(std::begin(image::EmbeddedImage.bytes),
                                          std::end(image::EmbeddedImage.bytes));
  // The built-in row holds only while the embedded image is of revision 01.69.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* revision;
  } images[] = {
      {"NEW.ROM", linuxtest::SyntheticImage(), "01.69"},
      {"OLD.ROM", linuxtest::OlderImage(), "01.50"},
      {"built-in", builtIn, "01.69"},
  };
  for (const auto& image : images) {
    const auto info = DescribeRomImage(image.name, image.bytes);
    EXPECT_TRUE(info.programmable) << info.text;
    // rfind from position 0 can match only at the very start, so this tests for a prefix: the
    // verdict has to be the first line.
    EXPECT_EQ(info.text.rfind(std::string(image.name) + ": a BIOS image for 104a:0010, revision " +
                                  image.revision + "\n",
                              0),
              0u)
        << info.text;
    // These lines are the same for all three images; the revision differs and is checked
    // separately. The memory line can be worked out by hand: 4210h masked with 70h, which is bits
    // 4-6, leaves 10h.
    for (const char* line :
         {"  size           131,072 bytes (a whole EEPROM)\n",
          "  signature      55 AA (a PC expansion ROM)\n",
          "  checksum       right: 81 blocks of 512 bytes, checksum byte 53h\n",
          "  class          030000h, VGA-compatible display controller\n",
          "  code type      0 (x86, PC-compatible)\n", "  chip type      104Ah\n",
          "  memory         4210h (bits 4-6: 10h)\n",
          "  104a:0010      yes, if chip type and memory bits match the card's BIOS (or -o)\n",
          "  1033:0067      no: the image is for 104a:0010\n",
          "  1033:00bd      no: the image is for 104a:0010\n"}) {
      EXPECT_TRUE(Has(info, line)) << line << info.text;
    }
    EXPECT_TRUE(Has(info, std::string("  BIOS           revision ") + image.revision +
                              ", name \"Quendril VTQ\"\n"))
        << info.text;
    std::istringstream lines(info.text);
    for (std::string line; std::getline(lines, line);)
      EXPECT_LE(line.size(), 80u) << line;
  }
}

TEST(RomInfo, AFileThatIsNoBiosImageIsSaidToBeNone) {
  auto broken = linuxtest::SyntheticImage();
  // 0x300 is 768, in the second block of 512 bytes, and the checked part runs to 81 * 512 =
  // 41,472. Flipping the lowest bit moves the byte sum by 1, so it no longer comes out right
  // modulo 256.
  broken[0x300] ^= 0x01;  // inside the 81 blocks
  auto shortImage = linuxtest::SyntheticImage();
  // The size byte still claims 81 blocks, or 41,472 bytes, while 1,000 are left.
  shortImage.resize(1000);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // Compared as a prefix. NOISE.BIN has the right signature and length, so its random bytes
    // decide which check stops it, and the row leaves the reason open. An empty file counts as one
    // without the signature, so the length must be looked at before the first bytes.
    const char* first;
  } files[] = {
      {"vgabios-stdvga.bin", SeaBiosVgaRom(),
       "vgabios-stdvga.bin: an expansion ROM, but no BIOS image that vbflash programs: it is "
       "not a whole EEPROM of 131,072 bytes\n"},
      {"RANDOM.BIN", RandomBytes(131072, false),
       "RANDOM.BIN: no BIOS image: it does not begin with the expansion-ROM signature 55 AA\n"},
      {"NOISE.BIN", RandomBytes(131072, true), "NOISE.BIN: no BIOS image: "},
      {"SHORT.ROM", shortImage,
       "SHORT.ROM: no BIOS image: its size byte names no initialisation part inside the file\n"},
      {"BROKEN.ROM", broken,
       "BROKEN.ROM: no BIOS image: the checksum of its initialisation part is wrong\n"},
      {"EMPTY", {}, "EMPTY: no BIOS image: it does not begin with the expansion-ROM signature"},
  };
  for (const auto& file : files) {
    const auto info = DescribeRomImage(file.name, file.bytes);
    EXPECT_FALSE(info.programmable) << info.text;
    EXPECT_EQ(info.text.rfind(file.first, 0), 0u) << info.text;
    EXPECT_FALSE(Has(info, "yes")) << info.text;
  }
  const auto sea = DescribeRomImage("vgabios-stdvga.bin", SeaBiosVgaRom());
  EXPECT_TRUE(Has(sea, "  size           39,936 bytes (an EEPROM holds 131,072)\n")) << sea.text;
  EXPECT_TRUE(Has(sea, ": 1234:1111, ")) << sea.text;
  EXPECT_TRUE(Has(sea, "  104a:0010      no: no BIOS image\n")) << sea.text;
  // The details are still printed after a bad verdict, with the block count that the image claims.
  EXPECT_TRUE(Has(DescribeRomImage("BROKEN.ROM", broken), "  checksum       WRONG: 81 blocks"));
}

// The whole command: --info needs no card, no rights and no lock; -i -f=FILE on a machine
// without a supported card tells what the file is instead of failing on the missing card.
TEST(RomInfo, InfoAndTheInformationJobWithoutACardTellWhatTheFileIs) {
  linuxtest::DeviceTree tree;
  testsupport::WriteHostFile(tree.cwd() / "NEW.ROM", linuxtest::SyntheticImage());
  testsupport::WriteHostFile(tree.cwd() / "VGA.BIN", SeaBiosVgaRom());
  // Runs a command in two steps: first what the options alone can answer, then, if that gives a
  // negative status, a run on a machine. argv points into words, so it is built after the program
  // name is inserted, which may move the strings. The output is new for each call, while the error
  // file of tree gathers text over all of them.
  const auto run = [&](std::vector<std::string> words, std::string& shown) {
    words.insert(words.begin(), "vbflash");
    std::vector<const char*> argv;
    for (const auto& word : words)
      argv.push_back(word.c_str());
    const auto options = linuxpc::ReadLongOptions(static_cast<int>(argv.size()), argv.data());
    std::ostringstream out;
    int status = linuxpc::AnswerWithoutMachine(options, out, tree.errorFd());
    if (status < 0) {
      tree.Add({0, 0, 0, 0x12378086, 0x0600});  // a host bridge, and no adapter
      linuxpc::LinuxPlatform platform(tree.Settings(&out));
      status = linuxpc::RunEntry(platform, options);
    }
    shown = out.str();
    return status;
  };
  std::string shown;
  // The full path is given because this answer comes before there is a platform whose settings
  // could name tree.cwd() as the folder. The -f=NEW.ROM further down can be relative.
  EXPECT_EQ(run({"--info=" + (tree.cwd() / "NEW.ROM").string()}, shown), linuxpc::kExitSuccess);
  EXPECT_NE(shown.find("NEW.ROM: a BIOS image for 104a:0010, revision 01.69\n"), std::string::npos)
      << shown;
  // The report is shown, yet the status is a failure, so a script can tell from it alone whether
  // the file is programmable.
  EXPECT_EQ(run({"--info", (tree.cwd() / "VGA.BIN").string()}, shown), linuxpc::kExitFailed);
  EXPECT_NE(shown.find("but no BIOS image that vbflash programs"), std::string::npos) << shown;
  EXPECT_EQ(run({"--info=" + (tree.cwd() / "MISSING").string()}, shown), linuxpc::kExitFailed);
  EXPECT_NE(tree.ErrorText().find("MISSING: cannot read: No such file or directory"),
            std::string::npos)
      << tree.ErrorText();

  ::ftruncate(tree.errorFd(), 0);
  ::lseek(tree.errorFd(), 0, SEEK_SET);
  EXPECT_EQ(run({"-i", "-f=NEW.ROM"}, shown), linuxpc::kExitSuccess);
  EXPECT_EQ(shown.rfind("NEW.ROM: a BIOS image for 104a:0010, revision 01.69\n", 0), 0u) << shown;
  // Equality works here because the error file was emptied above, which removed the message about
  // MISSING. Without the seek, the next write could land at the old offset and leave zero bytes in
  // front of the text.
  EXPECT_EQ(tree.ErrorText(), "vbflash: no supported adapter found; what NEW.ROM is:\n");
  EXPECT_EQ(run({"-c", "-f=NEW.ROM"}, shown), linuxpc::kExitFailed);  // no card to compare
  EXPECT_NE(shown.find("No devices with VTQ"), std::string::npos) << shown;
}

// The build takes only a BIOS image into its slot, by the same check.
TEST(RomInfo, TheBuildRefusesToBuildInAFileThatIsNoBiosImage) {
  testsupport::TempFolder folder;
  // The signature is in place, so the tool has to look further than the first two bytes to refuse
  // this file.
  testsupport::WriteHostFile(folder.path() / "RANDOM.BIN", RandomBytes(131072, true));
  testsupport::WriteHostFile(folder.path() / "NEW.ROM", linuxtest::SyntheticImage());
  const std::string tool = std::string(VBFLASH_BINARY_DIR) + "/tools/make_bios_image ";
  const std::string out = (folder.path() / "out.cpp").string();
  const std::string refused = tool + (folder.path() / "RANDOM.BIN").string() + " embedded " + out +
                              " 2>" + (folder.path() / "why").string();
  // A tool that could not be started would give a nonzero status too. The text that 2> catches in
  // the file why is what proves a refusal.
  EXPECT_NE(std::system(refused.c_str()), 0);
  const auto why = testsupport::ReadHostFile(folder.path() / "why");
  EXPECT_NE(std::string(why.begin(), why.end()).find("is no BIOS image: "), std::string::npos);
  // The good image goes to the same output path, and its exit status is checked but not the file
  // written.
  EXPECT_EQ(std::system((tool + (folder.path() / "NEW.ROM").string() + " embedded " + out).c_str()),
            0);
}

}  // namespace
