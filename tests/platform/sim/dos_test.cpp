/*
 * Checks the simulated DOS file services against a temporary host folder and the event log they
 * report to. The fixture builds a sim::Dos over both; a test arms faults through dos_.faults()
 * before the calls they should hit, makes the calls, then compares results, logged events and host
 * files.
 */
#include "platform/sim/dos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/sim_test.h"

namespace {

using testsupport::ReadHostFile;
using testsupport::WriteHostFile;

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

class DosTest : public ::testing::Test {
 protected:
  std::filesystem::path Host(const std::string& name) const { return folder_.path() / name; }
  std::vector<sim::Json> FileEvents() const { return events_.OfKind("file"); }

  // Declaration order matters: the log takes the clock, and the Dos takes the folder's path and
  // the log, so each must be built before its user.
  testsupport::TempFolder folder_;
  sim::Clock clock_;
  sim::EventLog events_{clock_};
  sim::Dos dos_{folder_.path(), events_};
};

TEST_F(DosTest, EveryFileServiceIsLogged) {
  const auto file = dos_.Create("VFXXXXXX");
  dos_.Write(file, "font", 4);
  dos_.Close(file);
  dos_.OpenRead("MISSING");
  dos_.OpenWrite("VFXXXXXX");
  dos_.ClearReadOnly("VFXXXXXX");
  dos_.DiskReset();
  dos_.Delete("VFXXXXXX");
  // Eight calls give six rows: the write logs no "file" event, and the disk reset is logged under
  // "flush".
  const struct {
    const char* op;
    const char* name;
    bool ok;
  } expected[] = {
      {"create", "VFXXXXXX", true},     {"close", "VFXXXXXX", true},
      {"open-read", "MISSING", false},  {"open-write", "VFXXXXXX", true},
      {"clear-attr", "VFXXXXXX", true}, {"delete", "VFXXXXXX", true},
  };
  const auto events = FileEvents();
  ASSERT_EQ(events.size(), std::size(expected));
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["op"], expected[i].op) << i;
    EXPECT_EQ(events[i]["name"], expected[i].name) << i;
    EXPECT_EQ(events[i]["ok"], expected[i].ok) << i;
  }
  EXPECT_EQ(events_.OfKind("flush").size(), 1u);
}

TEST_F(DosTest, AFullDiskCutsWritesShort) {
  // The first 64 bytes leave 36, the second write gets those 36 and the third gets 0. Only the two
  // short writes log a fault.
  dos_.faults().diskBytesLeft = 100;
  const auto file = dos_.Create("VBXXXXXX");
  const std::string block(64, 'b');
  EXPECT_EQ(dos_.Write(file, block.data(), 64), 64);
  EXPECT_TRUE(events_.OfKind("fault").empty());
  EXPECT_EQ(dos_.Write(file, block.data(), 64), 36);
  EXPECT_EQ(dos_.Write(file, block.data(), 64), 0);
  dos_.Close(file);
  EXPECT_EQ(std::filesystem::file_size(Host("VBXXXXXX")), 100u);
  const auto faults = events_.OfKind("fault");
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[0]["kind"], "disk-full");
  EXPECT_EQ(faults[0]["name"], "VBXXXXXX");
}

TEST_F(DosTest, TheNthOpenOfANameFails) {
  WriteHostFile(Host("NEW.ROM"), Bytes("image"));
  WriteHostFile(Host("OTHER.ROM"), Bytes("image"));
  // Matching ignores case. The second open fails and the third works again, so the rule fires
  // once; the event keeps the name as the caller passed it.
  dos_.faults().openFailures.push_back({"new.rom", 2});
  // The drive and folder do not matter: the file-name part names the file.
  const char* opens[] = {"NEW.ROM", "C:NEW.ROM", "NEW.ROM", "OTHER.ROM"};
  std::vector<bool> opened;
  for (const char* name : opens) {
    const auto file = dos_.OpenRead(name);
    opened.push_back(file != platform::kNoFile);
    if (file != platform::kNoFile)
      dos_.Close(file);
  }
  EXPECT_EQ(opened, (std::vector<bool>{true, false, true, true}));
  const auto faults = events_.OfKind("fault");
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0]["kind"], "open-fail");
  EXPECT_EQ(faults[0]["name"], "C:NEW.ROM");

  // Creating counts as an open too.
  dos_.faults().openFailures = {{"VBXXXXXX", 1}};
  // A refused create must also leave no file on the host.
  EXPECT_EQ(dos_.Create("vbxxxxxx"), platform::kNoFile);
  EXPECT_FALSE(std::filesystem::exists(Host("vbxxxxxx")));
}

}  // namespace
