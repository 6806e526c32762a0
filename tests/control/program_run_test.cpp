// Whole runs of the program on the simulated PC, up to the end of the run over the cards.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "control/program_main.h"
#include "image/embedded_image.h"
#include "tests/support/built_in_image.h"
#include "tests/support/program_texts.h"
#include "tests/support/sim_test.h"

namespace {

const std::string kBanner = testsupport::kBanner;

// The usage texts as a person reads them, written out here rather than taken from
// control/banner.cpp: a change to them there must show up as a failure here.
std::string ShortUsage(const std::string& name) {
  // The name is the one that option parsing makes from argv0: upper case, without folder or
  // extension.
  return "\n" + kBanner + "\n\nUsage: " + name +
         " <-f=filespec> <-i -? -h>\nOptions:\n"
         "-f=file  New BIOS sourced from this file (else from embedded image).\n"
         "-i       Retrieve version info on current BIOS and version\n"
         "         of the <filespec> (or embedded) image, but does not upload.\n"
         "-?, -h   Usage query. Prints this message.\n\n";
}

std::string FullUsage(const std::string& name) {
  return "\n" + kBanner + "\n\nUsage: " + name +
         " <-f=filespec> <-c -e -i -m -o -q -w -x -!>\nOptions:\n"
         "-c       Compare on-chip BIOS with new BIOS, but do not upload.\n"
         "-e       Erase EEPROM prior to upload (not required - specialist use only).\n"
         "-f=file  New BIOS sourced from this file (else from embedded image).\n"
         "-g       Ignore EEPROM hardware version check.\n"
         "-i       Retrieve version info on current BIOS and version\n"
         "         of the <filespec> (or embedded) image, but does not upload.\n"
         "-m       Multi-card programming. Update all cards with new BIOS.\n"
         "-n       Non-interactive mode. No user prompts (and no reboot).\n"
         "-o       Omit BIOS/card compatibility check.\n"
         "-q       Quiet mode - shortform error reporting.\n"
         "-w       Run under Windows. (may not work reliably - specialist use only).\n"
         "-x       Extended info.\n"
         "-!       Usage query. Prints this message.\n\n";
}

// Without the line break that comes before it on the screen: the error code of -x goes ahead of
// that break, so each expectation adds its own start.
const std::string kWindowsText =
    "Utility may not run reliably under Windows - please re-run in MSDOS mode.\n";
const std::string kNoDevicesText =
    "No devices with VTQ multimedia accelerator technology found in system.\n";
const std::string kSupport = testsupport::kSupportLine;
const std::string kHitToExit = "\nHit any key to exit ...\n ";

// A PC without any supported adapter.
void DescribeMachineWithoutCards(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // The PC has a PCI BIOS but an empty device list, so a run gets as far as the search for cards
  // and ends with the message that none were found.
  std::ofstream(folder / "machine.json")
      << R"({"windows": false, "pciBios": true, "devices": []})" << '\n';
}

// A simulated PC without cards, described in a folder of its own so that machine.json does not lie
// among the files of the program's current folder.
class ProgramRunTest : public testsupport::SimTest {
 protected:
  ProgramRunTest() {
    DescribeMachineWithoutCards(machineFolder_.path());
    options().machineFolder = machineFolder_.path();
  }

  // What a person or the disk saw, one line per event, in order (times left out).
  std::vector<std::string> Trace() {
    // A text line carries its colour and a key line its code, so the key k in white text's wake
    // reads "key 107" after "text 15 ...". File lines end in "ok" or "failed".
    std::vector<std::string> trace;
    for (const auto& event : machine().events().Events()) {
      const std::string ev = event["ev"];
      std::string line = ev;
      if (ev == "text") {
        line += " " + std::to_string(event["colour"].get<int>()) + " " +
                event["text"].get<std::string>();
      } else if (ev == "stdout") {
        line += " " + event["text"].get<std::string>();
      } else if (ev == "mode") {
        line += " " + std::to_string(event["mode"].get<int>());
      } else if (ev == "key" || ev == "exit") {
        // Both kinds carry one number, but under different names: "code" for a key and "status"
        // for an exit.
        line += " " + std::to_string(event[ev == "key" ? "code" : "status"].get<int>());
      } else if (ev == "file") {
        line += " " + event["op"].get<std::string>() + " " + event["name"].get<std::string>() +
                (event["ok"].get<bool>() ? " ok" : " failed");
      }
      trace.push_back(line);
    }
    return trace;
  }

  bool FontFileLeft() { return std::filesystem::exists(folder() / "VFXXXXXX"); }

 private:
  testsupport::TempFolder machineFolder_;
};

// The usage text comes before everything else: the row with Windows set still gets it instead of
// the refusal, and no font file is made. A bad option leads to the short text, unless -! came as
// well. Each row needs its own machine because argv0 and the Windows flag differ.
TEST_F(ProgramRunTest, UsagePathWritesBannerAndUsageAndNothingElse) {
  const struct {
    std::vector<std::string> arguments;
    bool builtInImage;
    bool windows;
    std::string argv0;
    std::string output;
  } cases[] = {
      {{"-?"}, true, false, "C:\\VBFLASH.EXE", ShortUsage("VBFLASH")},
      {{"/H"}, true, false, "C:\\VBFLASH.EXE", ShortUsage("VBFLASH")},
      {{"-i", "-z"}, true, false, "C:\\VBFLASH.EXE", ShortUsage("VBFLASH")},
      {{"-f", "-c"}, true, false, "C:\\VBFLASH.EXE", ShortUsage("VBFLASH")},
      {{"/"}, true, false, "C:\\VBFLASH.EXE", ShortUsage("VBFLASH")},
      {{}, false, false, "C:\\UTIL\\FLASH.EXE", ShortUsage("FLASH")},
      {{"word"}, false, false, "C:\\VBFLASH.EXE", ShortUsage("VBFLASH")},
      {{"-!"}, true, false, "C:\\VBFLASH.EXE", FullUsage("VBFLASH")},
      {{"-c", "-!", "-z"}, true, false, "C:\\VBFLASH.EXE", FullUsage("VBFLASH")},
      {{"-?"}, true, true, "C:\\VBFLASH.EXE", ShortUsage("VBFLASH")},
      {{"-h"}, true, false, "./build/vbflash-sim", ShortUsage("VBFLASH-SIM")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv0 + " with " + std::to_string(c.arguments.size()) + " arguments");
    // The slot has to live until the run of this row is over.
    testsupport::BuiltInImageSlot slot(c.builtInImage);
    testsupport::TempFolder dos;
    sim::MachineOptions options;
    options.currentFolder = dos.path();
    options.keys.script = "";
    options.windows = c.windows;
    options.argv0 = c.argv0;
    sim::Machine pc(options);
    // The exit status is 0 even for a bad option, so a calling batch file cannot tell it from a
    // good run by the status.
    EXPECT_EQ(pc.Run(c.arguments), 0);
    EXPECT_EQ(pc.screen().StandardOutput(), c.output);
    // No screen, key or file events are allowed, so the usage neither clears the screen nor waits
    // for a key.
    for (const auto& event : pc.events().Events()) {
      EXPECT_TRUE(event["ev"] == "stdout" || event["ev"] == "exit") << event.dump();
    }
    EXPECT_TRUE(std::filesystem::is_empty(dos.path()));
  }
}

// Neither -q nor -n shortens this message or skips the key; -x puts the error code in front, even
// with a later -q. The program stops before it writes the font file, but the common end still
// tries to delete it, hence the failed delete in the expected trace.
TEST_F(ProgramRunTest, WindowsRefusalShowsTheMessageInFullAndWaitsForAKey) {
  const struct {
    std::vector<std::string> arguments;
    std::string errorLine;
  } cases[] = {
      {{}, "\n" + kWindowsText},
      {{"-q"}, "\n" + kWindowsText},
      {{"-n"}, "\n" + kWindowsText},
      {{"-x", "-q"}, "Error FS0004. \n" + kWindowsText},
      {{"-q", "-n", "-c"}, "\n" + kWindowsText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    testsupport::TempFolder dos;
    sim::MachineOptions options;
    options.currentFolder = dos.path();
    // One key for the end prompt; k shows up as code 107 in the trace.
    options.keys.script = "k";
    options.windows = true;
    sim::Machine pc(options);
    EXPECT_EQ(pc.Run(c.arguments), 0);
    const std::vector<std::string> expected = {
        "text 12 " + c.errorLine,
        "text 12 " + kSupport,
        "text 15 " + kHitToExit,
        "key 107",
        "mode -1",
        "file delete VFXXXXXX failed",
        "exit 0",
    };
    // The same line format as in Trace(), which reads the fixture's own machine and not this local
    // one. A change to one format has to be made in both.
    std::vector<std::string> trace;
    for (const auto& event : pc.events().Events()) {
      std::string line = event["ev"];
      if (line == "text")
        line += " " + std::to_string(event["colour"].get<int>()) + " " +
                event["text"].get<std::string>();
      if (line == "key")
        line += " " + std::to_string(event["code"].get<int>());
      if (line == "mode")
        line += " " + std::to_string(event["mode"].get<int>());
      if (line == "exit")
        line += " " + std::to_string(event["status"].get<int>());
      if (line == "file")
        line += " " + event["op"].get<std::string>() + " " + event["name"].get<std::string>() +
                (event["ok"].get<bool>() ? " ok" : " failed");
      trace.push_back(line);
    }
    EXPECT_EQ(trace, expected);
  }
}

// The whole trace is compared, so it fixes the order: the font file is written, closed and has its
// attribute cleared before the screen is touched, and is deleted only after the key and the mode
// change.
TEST_F(ProgramRunTest, NoDeviceRunWritesAndRemovesTheFontFile) {
  options().keys.script = "k";
  EXPECT_EQ(Run({}), 0);
  const std::vector<std::string> expected = {
      "file create VFXXXXXX ok",
      "file close VFXXXXXX ok",
      "file clear-attr VFXXXXXX ok",
      "clear",
      "mode 3",
      "text 15 " + kBanner,
      "text 15 \n\n",
      "text 12 \n" + kNoDevicesText,
      "text 12 " + kSupport,
      "text 15 " + kHitToExit,
      "key 107",
      "mode -1",
      "file delete VFXXXXXX ok",
      "exit 0",
  };
  EXPECT_EQ(Trace(), expected);
  EXPECT_FALSE(FontFileLeft());
  // The banner must still be on the screen after the error and the prompt have been written below
  // it.
  EXPECT_EQ(machine().screen().Row(0), "Flash BIOS Programming Utility");
  EXPECT_EQ(machine().screen().Row(2), "Copyright (c) Quendril 2026");
}

TEST_F(ProgramRunTest, AFontFileThatCannotBeWrittenDoesNotStopTheRun) {
  // With the create refused, there is nothing to close and the delete fails too. With 100 bytes
  // left, the create succeeds and the file is cut short, yet it is closed and deleted as usual. In
  // both cases the user sees the ordinary message about the cards.
  const struct {
    const char* label;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*fault)(sim::DosFaults&);
    std::vector<std::string> fileEvents;
  } cases[] = {
      {"create refused",
       [](sim::DosFaults& f) {
         f.openFailures.push_back({"VFXXXXXX", 1, 0});
       },
       {"file create VFXXXXXX failed", "file delete VFXXXXXX failed"}},
      {"disk full",
       [](sim::DosFaults& f) { f.diskBytesLeft = 100; },
       {"file create VFXXXXXX ok", "file close VFXXXXXX ok", "file clear-attr VFXXXXXX ok",
        "file delete VFXXXXXX ok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::TempFolder dos;
    sim::MachineOptions options;
    options.currentFolder = dos.path();
    // The local variable hides the fixture's method of the same name, so this-> is needed to reach
    // it.
    options.machineFolder = this->options().machineFolder;
    options.keys.script = "k";
    sim::Machine pc(options);
    // The fault has to be in place before the run, because the font file is the first thing
    // written.
    c.fault(pc.dos().faults());
    EXPECT_EQ(pc.Run({}), 0);
    // Only the file events are compared; the rest of the trace is covered by the test above.
    std::vector<std::string> fileEvents;
    bool noDevicesShown = false;
    for (const auto& event : pc.events().Events()) {
      if (event["ev"] == "file") {
        fileEvents.push_back("file " + event["op"].get<std::string>() + " " +
                             event["name"].get<std::string>() +
                             (event["ok"].get<bool>() ? " ok" : " failed"));
      }
      if (event["ev"] == "text" && event["text"] == "\n" + kNoDevicesText)
        noDevicesShown = true;
    }
    EXPECT_EQ(fileEvents, c.fileEvents);
    EXPECT_TRUE(noDevicesShown);
    // Even a file that was cut short must not stay behind.
    EXPECT_TRUE(std::filesystem::is_empty(dos.path()));
  }
}

// Under -n a clean run ends without a prompt, but finding no cards is an error, and an error holds
// the screen until a key.
TEST_F(ProgramRunTest, NoDeviceRunWaitsForAKeyEvenWhenNonInteractive) {
  options().keys.script = "";
  EXPECT_EQ(Run({"-n", "-q"}), 0);
  const auto trace = Trace();
  // The last seven lines are the end of the run, from the error text to the exit. The trace must
  // hold at least that many, or the iterator would fall before its start.
  const std::vector<std::string> end(trace.end() - 7, trace.end());
  EXPECT_EQ(end,
            (std::vector<std::string>{"text 12 ", "text 12 " + kSupport, "text 15 " + kHitToExit,
                                      "key -1", "mode -1", "file delete VFXXXXXX ok", "exit 0"}));
}

// The -w option lifts the refusal.
TEST_F(ProgramRunTest, WindowsWithAllowWindowsRunsOn) {
  options().windows = true;
  options().keys.script = "k";
  EXPECT_EQ(Run({"-w", "-x"}), 0);
  const auto trace = Trace();
  // The font file comes first in the trace, so no Windows message was shown ahead of it.
  EXPECT_EQ(trace.front(), "file create VFXXXXXX ok");
  EXPECT_NE(std::find(trace.begin(), trace.end(), "text 12 Error FP0043. \n" + kNoDevicesText),
            trace.end());
  EXPECT_FALSE(FontFileLeft());
}

TEST_F(ProgramRunTest, RunsAgainFromAFreshStartInTheSameProcess) {
  // Each run stops at the end prompt, so the script must hold a key for both.
  options().keys.script = "abc";
  EXPECT_EQ(Run({"-x", "-q"}), 0);
  machine().events();  // the same machine, a second run
  // The event log goes on growing over both runs; this is where the second one starts.
  const auto before = machine().events().Events().size();
  EXPECT_EQ(Run({}), 0);
  const auto& events = machine().events().Events();
  std::vector<std::string> texts;
  for (auto i = before; i < events.size(); ++i) {
    if (events[i]["ev"] == "text")
      texts.push_back(events[i]["text"]);
  }
  // No -x and no -q are left over from the first run.
  ASSERT_GE(texts.size(), 3u);
  // The first two texts are the banner and the blank lines after it. A leftover -x would put
  // "Error FP0043." in front of this message, and a leftover -q would drop its wording.
  EXPECT_EQ(texts[2], "\n" + kNoDevicesText);
}

// vbflash-sim itself: its standard output and exit status, as a person sees them.
TEST(VbflashSim, RunsTheProgramOnTheSimulatedPc) {
  // The rows share both folders, so each row has to leave no font file for the next one.
  testsupport::TempFolder dos;
  testsupport::TempFolder pc;
  DescribeMachineWithoutCards(pc.path());
  const struct {
    std::string simOptions;
    std::string arguments;
    // The program's standard output and its screen text both arrive in this one stream. In the run
    // without cards, three line breaks follow the banner: two end it and one starts the error
    // message.
    std::string output;
  } cases[] = {
      {"", "-?", ShortUsage("VBFLASH")},
      {"'--argv0=A:\\TOOLS\\FLASH.EXE'", "-!", FullUsage("FLASH")},
      {"--keys=k", "", kBanner + "\n\n\n" + kNoDevicesText + kSupport + kHitToExit},
      {"--windows --keys=k", "-q", "\n" + kWindowsText + kSupport + kHitToExit},
  };
  for (const auto& c : cases) {
    // The command goes through a shell, which is why the argv0 with backslashes is in single
    // quotes. Options before "--" are for the simulator, those after it for the program. Input
    // comes from /dev/null, so a run cannot wait for the terminal.
    const std::string command = std::string(VBFLASH_SIM_PATH) + " --cwd=" + dos.path().string() +
                                " --machine=" + pc.path().string() + " " + c.simOptions + " -- " +
                                c.arguments + " </dev/null";
    SCOPED_TRACE(command);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // Reads until the program closes its end, as the output may come in several pieces. Stopping
    // sooner could leave the program writing to a closed pipe.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      output.append(buffer, n);
    }
    const int status = pclose(pipe);
    // pclose gives a wait status, not an exit code; the code may be taken from it only if the
    // program ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(output, c.output);
    EXPECT_FALSE(std::filesystem::exists(dos.path() / "VFXXXXXX"));
  }
}

}  // namespace
