// The end of a run: the summary, the end prompt with or without the reboot offer, and the
// reboot through the keyboard controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/options.h"
#include "control/reboot.h"
#include "control/run_sequence.h"
#include "platform/sim/machine_events.h"
#include "tests/support/console_bench.h"
#include "tests/support/forwarding_platform.h"
#include "tests/support/program_texts.h"
#include "ui/status_codes.h"

namespace {

using Bench = testsupport::ConsoleBench;

// The capital N in brackets marks the default: in the table below, Enter is echoed as N and does
// not reboot.
const std::string kRebootQuestion =
    "Changes will take effect after reboot.\n\nDo you wish to reboot now? (Y/[N]): ";
const std::string kHitToExit = "\nHit any key to exit ...\n ";

// The kinds of the events of a run, with the text of console writes.
std::vector<std::string> Trace(sim::Machine& pc) {
  // Key and mode events stay as bare kinds, so a trace shows that a key was read but not which
  // one. The echoed "Y" or "N" text carries the answer.
  std::vector<std::string> trace;
  for (const auto& event : pc.events().Events()) {
    std::string line = event["ev"];
    if (line == "text")
      line += " " + event["text"].get<std::string>();
    if (line == "file")
      line += " " + event["op"].get<std::string>();
    trace.push_back(line);
  }
  return trace;
}

// Each row sets the options and the summary by hand, as if the cards were done, and calls EndRun
// on a fresh bench. Only the first row resets: no compare, no information run, no -n, a summary of
// 0 and the answer y.
TEST(EndRun, TheRebootIsOfferedOnlyAfterACleanProgrammingRun) {
  const struct {
    const char* label;
    bool compareOnly;
    bool infoOnly;
    bool nonInteractive;
    ui::StatusCode summary;
    // The two characters backslash and r stand for the Enter key in a key script.
    std::string keys;
    bool reset;
    std::vector<std::string> trace;
  } cases[] = {
      {"clean, yes",
       false,
       false,
       false,
       0,
       "y",
       true,
       {"text " + kRebootQuestion, "key", "text Y\n\n", "mode", "file delete", "flush", "reset"}},
      {"clean, Enter",
       false,
       false,
       false,
       0,
       "\\r",
       false,
       {"text " + kRebootQuestion, "key", "text N\n\n", "mode", "file delete"}},
      {"compare",
       true,
       false,
       false,
       0,
       "y",
       false,
       {"text " + kHitToExit, "key", "mode", "file delete"}},
      {"information",
       false,
       true,
       false,
       0,
       "y",
       false,
       {"text " + kHitToExit, "key", "mode", "file delete"}},
      {"user declined",
       false,
       false,
       false,
       ui::kUserDeclined,
       "y",
       false,
       {"text " + kHitToExit, "key", "mode", "file delete"}},
      {"clean, -n", false, false, true, 0, "y", false, {"mode", "file delete"}},
      // An error in the summary keeps the end on the screen until a key, even under -n.
      {"failed, -n",
       false,
       false,
       true,
       ui::kImagesDiffer,
       "",
       false,
       {std::string("text ") + testsupport::kSupportLine, "text " + kHitToExit, "key", "mode",
        "file delete"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bench bench(c.keys);
    // The reset has to come before the row's own values, or it could undo them.
    control::ResetRunState();
    control::options.compareOnly = c.compareOnly;
    control::options.infoOnly = c.infoOnly;
    control::options.nonInteractive = c.nonInteractive;
    control::runSummary = c.summary;
    bool reset = false;
    try {
      EXPECT_EQ(control::EndRun(control::ChosenReportForm()), 0);
    } catch (const sim::MachineReset&) {
      // The simulated PC reports a reset by throwing, so EndRun does not return in that case and
      // its result is not compared.
      reset = true;
    }
    EXPECT_EQ(reset, c.reset);
    EXPECT_EQ(Trace(bench.machine()), c.trace);
  }
}

// A keyboard controller that ignores the reset command, and one whose input buffer never
// empties.
class DeafController : public testsupport::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  void Out8(std::uint16_t port, std::uint8_t value) override {
    // Command 0xFE on port 0x64 asks the keyboard controller to pulse the reset line. It is held
    // back here, so the machine never throws and RebootMachine has to come back to its caller.
    if (port == 0x64 && value == 0xFE) {
      ignored = true;
      return;
    }
    ForwardingPlatform::Out8(port, value);
  }
  bool ignored = false;
};

class BusyController : public testsupport::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  std::uint8_t In8(std::uint16_t port) override {
    // Bit 1 of the status port says that the input buffer is still full. With 0x02 on every read,
    // a loop waiting for it to clear can only end by its own limit.
    return port == 0x64 ? 0x02 : ForwardingPlatform::In8(port);
  }
};

TEST(RebootMachine, AResetThatDoesNotHappenEndsTheRunWithStatus1) {
  Bench bench("y");
  DeafController deaf(bench.machine());
  platform::Install(&deaf);
  control::ResetRunState();
  EXPECT_EQ(control::EndRun(control::ChosenReportForm()), 1);
  EXPECT_TRUE(deaf.ignored);
  // deaf is destroyed before bench, so the machine is installed again while deaf still exists and
  // no pointer to a dead object stays behind.
  platform::Install(&bench.machine());
}

TEST(RebootMachine, AStuckControllerStillGetsTheCommandAfterAWhile) {
  Bench bench;
  BusyController busy(bench.machine());
  platform::Install(&busy);
  // The wait is measured on the simulated clock, so the test does not depend on the speed of the
  // host.
  const auto start = bench.machine().clock().Now();
  EXPECT_THROW(control::RebootMachine(), sim::MachineReset);
  const auto waitedNs = bench.machine().clock().Now() - start;
  // The wait must give up between one and two seconds after the start, and the command must still
  // go out.
  EXPECT_GE(waitedNs, 1'000'000'000u);
  EXPECT_LT(waitedNs, 2'000'000'000u);
  platform::Install(&bench.machine());
}

TEST(RebootMachine, WritesOutTheDiskBuffersFirst) {
  Bench bench;
  EXPECT_THROW(control::RebootMachine(), sim::MachineReset);
  // A reset before the flush could lose data that a disk cache has not yet written.
  EXPECT_EQ(Trace(bench.machine()), (std::vector<std::string>{"flush", "reset"}));
}

}  // namespace
