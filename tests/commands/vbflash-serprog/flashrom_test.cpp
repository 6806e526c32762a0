// Debian's flashrom drives the simulator's flash parts through vbflash-serprog: an independent
// reading of the same datasheets (its chip database and its JEDEC command sequences) against
// our models. Each part is probed, read, erased, written and verified; a full probe leaves a
// part with its data protection on as it was; a write-protected part must make the write fail;
// a page that never programs ends in flashrom's own verification error; and flashrom's write is
// set beside vbflash-sim's of the same image.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>

#include "platform/sim/flash_chip.h"
#include "tests/commands/vbflash-serprog/flashrom_run.h"
#include "tests/support/sim_process.h"
#include "tests/update/card_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using serprogtest::FlashromRun;

struct Part {
  const char* chip;      // as machine.json names it
  const char* flashrom;  // flashrom's name for it
};

void PrintTo(const Part& part, std::ostream* out) {
  *out << part.chip;
}

const Part kParts[] = {{"0x08BF", "SST29LE010"}, {"0x2320", "M29W010B"}};

// A machine with one adapter carrying the part, its EEPROM holding image.
void WriteMachine(const std::filesystem::path& folder, const char* chip, const Bytes& image) {
  std::filesystem::create_directories(folder);
  testsupport::WriteHostFile(folder / "card0.rom", image);
  const sim::Json adapter = {{"bus", 0},
                             {"dev", 2},
                             {"fn", 0},
                             {"id", "0x0010104A"},
                             {"class", "0x030000"},
                             {"command", "0x0007"},
                             {"bar0", "0xE0000008"},
                             {"bar1", "0xDFFFC000"},
                             {"eeprom", {{"chip", chip}, {"image", "card0.rom"}}}};
  std::ofstream(folder / "machine.json")
      << sim::Json{{"pciBios", true}, {"devices", sim::Json::array({adapter})}}.dump(2);
}

std::vector<sim::Json> FlashEvents(const std::vector<sim::Json>& events, const char* op) {
  std::vector<sim::Json> found;
  for (const auto& event : events) {
    if (event["ev"] == "flash" && event["op"] == op)
      found.push_back(event);
  }
  return found;
}

// Virtual time of a write, in seconds: from the first erase or program operation to the start
// of the last program operation. Each writer erases as it chooses (a page-write part needs
// no erase), so the erases are part of its write.
double WriteSeconds(const std::vector<sim::Json>& events) {
  std::vector<std::uint64_t> times;
  for (const auto& event : events) {
    if (event["ev"] == "flash" && (event["op"] == "erase" || event["op"] == "program"))
      times.push_back(event["t"].get<std::uint64_t>());
  }
  const auto programs = FlashEvents(events, "program");
  if (programs.empty())
    return 0;
  return static_cast<double>(programs.back()["t"].get<std::uint64_t>() - times.front()) / 1e9;
}

class Flashrom : public ::testing::TestWithParam<Part> {
 protected:
  void SetUp() override {
    if (serprogtest::FlashromPath().empty())
      GTEST_SKIP() << "flashrom is not installed (scripts/ensure-deps.sh --ci installs it)";
    WriteMachine(machine(), GetParam().chip, updatetest::OldImage());
  }
  const std::filesystem::path& folder() const { return folder_.path(); }
  std::filesystem::path machine() const { return folder_.path() / "pc"; }
  Bytes Eeprom() const { return testsupport::ReadHostFile(machine() / "card0.rom"); }

  // flashrom with the part named, as one names it where probing every part is not wanted.
  FlashromRun RunOnPart(std::vector<std::string> arguments,
                        const std::vector<std::string>& serverOptions = {}) {
    arguments.insert(arguments.begin(), {"-c", GetParam().flashrom});
    return serprogtest::RunFlashrom(folder(), machine(), serverOptions, arguments);
  }
  static void ExpectServed(const FlashromRun& run) {
    EXPECT_EQ(run.serverStatus, 0) << run.serverOutput;
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.back()["ev"], "exit");
    EXPECT_EQ(run.events.back()["naks"], 0) << "flashrom sent what the programmer refused";
  }

 private:
  testsupport::TempFolder folder_;
};

INSTANTIATE_TEST_SUITE_P(Parts, Flashrom, ::testing::ValuesIn(kParts),
                         [](const auto& info) { return std::string(info.param.flashrom); });

TEST_P(Flashrom, ItsProbeNamesThePartFromTheIdentifierMode) {
  // Every parallel part of flashrom's database is probed, each with its own sequence.
  const FlashromRun run = serprogtest::RunFlashrom(folder(), machine(), {}, {});
  EXPECT_EQ(run.flashromStatus, 0) << run.flashromOutput;
  EXPECT_NE(run.flashromOutput.find(std::string("flash chip \"") + GetParam().flashrom + "\""),
            std::string::npos)
      << run.flashromOutput;
  ExpectServed(run);
  EXPECT_FALSE(FlashEvents(run.events, "id-mode").empty());
  // A byte-program part takes no plain store as data. (A page-write part fresh from the factory,
  // its data protection off, takes any store as a page load, as its datasheet says, and the
  // other parts' probes store at addresses of their own: that part is not checked here.)
  if (sim::FindFlashVariant(GetParam().chip)->method == sim::ProgramMethod::kByteProgram) {
    EXPECT_EQ(Eeprom(), updatetest::OldImage());
  }
}

// flashrom's full probe sends every part's sequences, plain stores among them. A page-write part
// whose data protection is on (as the program's own write leaves it, for good) takes none of
// them as data; a byte-program part never does.
TEST_P(Flashrom, ItsFullProbeLeavesAProtectedPartAsItWas) {
  const sim::FlashVariant& variant = *sim::FindFlashVariant(GetParam().chip);
  if (variant.protection == sim::DataProtection::kOnFirstUse) {
    testsupport::WriteHostFile(machine() / "card0.rom.protection",
                               std::vector<std::uint8_t>{'o', 'n', '\n'});
  }
  const Bytes before = Eeprom();
  const FlashromRun run = serprogtest::RunFlashrom(folder(), machine(), {}, {});
  EXPECT_EQ(run.flashromStatus, 0) << run.flashromOutput;
  ExpectServed(run);
  EXPECT_EQ(Eeprom(), before) << "the probe wrote into a protected part";
  EXPECT_TRUE(FlashEvents(run.events, "program").empty());
}

TEST_P(Flashrom, ReadsWhatTheMachineFolderHolds) {
  const FlashromRun run = RunOnPart({"-r", "read.rom"});
  EXPECT_EQ(run.flashromStatus, 0) << run.flashromOutput;
  ExpectServed(run);
  EXPECT_EQ(testsupport::ReadHostFile(folder() / "read.rom"), updatetest::OldImage());
  EXPECT_EQ(Eeprom(), updatetest::OldImage());
}

TEST_P(Flashrom, ErasesThenWritesAndVerifiesANewImage) {
  const FlashromRun erase = RunOnPart({"-E"});
  EXPECT_EQ(erase.flashromStatus, 0) << erase.flashromOutput;
  ExpectServed(erase);
  EXPECT_EQ(Eeprom(), Bytes(sim::kFlashSize, 0xFF));
  EXPECT_FALSE(FlashEvents(erase.events, "erase").empty());

  testsupport::WriteHostFile(folder() / "NEW.ROM", updatetest::NewImage());
  const FlashromRun write = RunOnPart({"-w", "NEW.ROM"});
  EXPECT_EQ(write.flashromStatus, 0) << write.flashromOutput;
  EXPECT_NE(write.flashromOutput.find("VERIFIED"), std::string::npos) << write.flashromOutput;
  ExpectServed(write);
  EXPECT_EQ(Eeprom(), updatetest::NewImage());
}

TEST_P(Flashrom, AWriteProtectedPartMakesTheWriteFail) {
  testsupport::WriteHostFile(folder() / "NEW.ROM", updatetest::NewImage());
  const FlashromRun run = RunOnPart({"-w", "NEW.ROM"}, {"--fault=write-protect"});
  EXPECT_NE(run.flashromStatus, 0) << run.flashromOutput;
  // The part takes no command, the identifier mode's neither: flashrom finds no part, and
  // writes to none it has not found.
  EXPECT_NE(run.flashromOutput.find("No EEPROM/flash device found"), std::string::npos)
      << run.flashromOutput;
  ExpectServed(run);
  EXPECT_EQ(Eeprom(), updatetest::OldImage());
  bool fired = false;
  for (const auto& event : run.events)
    fired = fired || (event["ev"] == "fault" && event["kind"] == "write-protect");
  EXPECT_TRUE(fired);
}

// The same image written over the same old one, by flashrom and by vbflash-sim, each on its own
// copy of the machine: the same content at the end, and their virtual times side by side.
TEST_P(Flashrom, WritesTheSameContentAsVbflashSim) {
  testsupport::WriteHostFile(folder() / "NEW.ROM", updatetest::NewImage());
  const FlashromRun flashrom = RunOnPart({"-w", "NEW.ROM"});
  EXPECT_EQ(flashrom.flashromStatus, 0) << flashrom.flashromOutput;
  ExpectServed(flashrom);
  EXPECT_EQ(Eeprom(), updatetest::NewImage());

  const auto simMachine = folder() / "pc-sim";
  WriteMachine(simMachine, GetParam().chip, updatetest::OldImage());
  // -o: the image's chip-type word names the default part, not this one.
  const auto ours = testsupport::RunSimulator(
      folder(), {"--machine=" + simMachine.string(), "--keys= ", "--", "-f=NEW.ROM", "-n", "-o"});
  EXPECT_EQ(ours.status, 0) << ours.out << ours.err;
  EXPECT_NE(ours.out.find("Programming of card complete."), std::string::npos) << ours.out;
  EXPECT_EQ(testsupport::ReadHostFile(simMachine / "card0.rom"), Eeprom());
  // Both writers use the protected write: a part that can turn its protection on has it on.
  if (sim::FindFlashVariant(GetParam().chip)->protection == sim::DataProtection::kOnFirstUse) {
    const Bytes on = {'o', 'n', '\n'};
    EXPECT_EQ(testsupport::ReadHostFile(simMachine / "card0.rom.protection"), on);
    EXPECT_EQ(testsupport::ReadHostFile(machine() / "card0.rom.protection"), on);
  }

  const double theirs = WriteSeconds(flashrom.events);
  const double mine = WriteSeconds(ours.events);
  ASSERT_GT(mine, 0);
  EXPECT_GT(theirs, 0);
  std::cout << GetParam().flashrom << ": virtual write time, flashrom " << theirs << " s ("
            << FlashEvents(flashrom.events, "erase").size() << " erases, "
            << FlashEvents(flashrom.events, "program").size() << " program events), vbflash-sim "
            << mine << " s (" << FlashEvents(ours.events, "erase").size() << " erases, "
            << FlashEvents(ours.events, "program").size()
            << " program events), ratio flashrom/vbflash-sim " << theirs / mine << '\n';
  RecordProperty("flashrom_s", std::to_string(theirs));
  RecordProperty("vbflash_sim_s", std::to_string(mine));
}

// A page that never programs: the page-write part ends each write cycle in its normal time and
// leaves the page erased, so flashrom's toggle-bit wait ends and its own verification finds the
// page. (The byte-program part shows DQ5 with DQ6 still toggling until a reset, as its datasheet
// says; flashrom's toggle wait does not look at DQ5 and waits out its own bound of reads, far
// too long for a test.)
class FlashromPageFail : public Flashrom {};

INSTANTIATE_TEST_SUITE_P(PageWritePart, FlashromPageFail, ::testing::Values(kParts[0]),
                         [](const auto& info) { return std::string(info.param.flashrom); });

TEST_P(FlashromPageFail, EndsInFlashromsOwnVerificationError) {
  testsupport::WriteHostFile(folder() / "NEW.ROM", updatetest::NewImage());
  const auto start = std::chrono::steady_clock::now();
  const FlashromRun run = RunOnPart({"-w", "NEW.ROM"}, {"--fault=page-fail:0x1000:always"});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_NE(run.flashromStatus, 0) << run.flashromOutput;
  // Its read-back of the page finds it erased.
  EXPECT_NE(run.flashromOutput.find("FAILED at 0x00001000! Expected="), std::string::npos)
      << run.flashromOutput;
  EXPECT_LT(took, std::chrono::seconds(30));
  ExpectServed(run);
  const Bytes eeprom = Eeprom();
  EXPECT_EQ(Bytes(eeprom.begin() + 0x1000, eeprom.begin() + 0x1080), Bytes(0x80, 0xFF));
}

// The part's power goes as the first program of page 3 begins; the programmer stays up and reads
// the floating bus. flashrom's verification fails and it gives up; the folder keeps what the
// part held, the three pages before it written. (Only on the page-write part: on the byte-program
// part flashrom tries each byte of the block 16 times, minutes of real time.)
class FlashromPowerLoss : public Flashrom {};

INSTANTIATE_TEST_SUITE_P(PageWritePart, FlashromPowerLoss, ::testing::Values(kParts[0]),
                         [](const auto& info) { return std::string(info.param.flashrom); });

TEST_P(FlashromPowerLoss, StopsTheWriteAndKeepsWhatWasWritten) {
  testsupport::WriteHostFile(folder() / "NEW.ROM", updatetest::NewImage());
  const FlashromRun run = RunOnPart({"-w", "NEW.ROM"}, {"--fault=power-off:3"});
  EXPECT_NE(run.flashromStatus, 0) << run.flashromOutput;
  EXPECT_EQ(run.serverStatus, 0) << run.serverOutput;
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.back()["powerLoss"], true);
  const Bytes eeprom = Eeprom();
  const Bytes image = updatetest::NewImage();
  constexpr std::size_t kWritten = 3 * sim::kFlashSectorSize;
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + kWritten, eeprom.begin()));
  EXPECT_NE(eeprom, image);
}

}  // namespace
