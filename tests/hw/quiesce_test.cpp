// Stopping and restarting the adapter around EEPROM access: the stores of each register
// profile in order, the retrace waits, and the screen.
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "hw/quiesce.h"
#include "hw/rom_window.h"
#include "tests/hw/hw_machine.h"

namespace hwtest {
namespace {

constexpr std::uint16_t kSequencerIndex = 0x3C4;
constexpr std::uint16_t kSequencerData = 0x3C5;
constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr std::uint64_t kFrameUs = 1000000 / 70;  // mode 3 refreshes at 70 Hz
constexpr std::uint64_t kSlackUs = 1000;

class QuiesceTest : public HwMachineTest {
 protected:
  // The port accesses from `from` on, without the retrace polls.
  std::vector<Access> SequencerAccesses(std::size_t from) {
    std::vector<Access> result;
    for (std::size_t i = from; i < recorder().accesses.size(); ++i) {
      const Access& access = recorder().accesses[i];
      if (access.kind != Access::kIn && access.kind != Access::kOut)
        continue;
      if (access.address != kInputStatus)
        result.push_back(access);
    }
    return result;
  }

  // The register window accesses from `from` on, as (offset, value) with loads marked.
  struct RegisterAccess {
    bool store;
    std::uint32_t offset;
    std::uint32_t value;
    bool operator==(const RegisterAccess&) const = default;
  };
  std::vector<RegisterAccess> RegisterAccesses(std::size_t from, platform::LinearAddress regs) {
    std::vector<RegisterAccess> result;
    for (std::size_t i = from; i < recorder().accesses.size(); ++i) {
      const Access& access = recorder().accesses[i];
      if (access.kind != Access::kLoad && access.kind != Access::kStore)
        continue;
      EXPECT_EQ(access.width, 4);
      result.push_back({access.kind == Access::kStore,
                        static_cast<std::uint32_t>(access.address - regs), access.value});
    }
    return result;
  }

  // Expects the screen triple: index 1, read the clocking mode, write it back changed.
  void ExpectScreenSwitch(const std::vector<Access>& ports, std::size_t at, bool off) {
    ASSERT_GE(ports.size(), at + 3);
    EXPECT_EQ(ports[at].kind, Access::kOut);
    EXPECT_EQ(ports[at].address, kSequencerIndex);
    EXPECT_EQ(ports[at].value, 0x01u);
    EXPECT_EQ(ports[at + 1].kind, Access::kIn);
    EXPECT_EQ(ports[at + 1].address, kSequencerData);
    EXPECT_EQ(ports[at + 2].kind, Access::kOut);
    EXPECT_EQ(ports[at + 2].address, kSequencerData);
    const std::uint32_t mode = ports[at + 1].value;
    EXPECT_EQ(ports[at + 2].value, off ? (mode | 0x20) : (mode & ~0x20u));
    for (std::size_t i = at; i < at + 3; ++i)
      EXPECT_EQ(ports[i].width, 1);
  }

  // The state the last event reported; the screen is on and the adapter runs at power-on.
  bool LastScreenOn() { return LastFlag("screen", "on"); }
  bool LastRunning() { return LastFlag("adapter", "running"); }
  bool LastFlag(const std::string& kind, const char* field) {
    const auto events = Events(kind);
    return events.empty() || events.back()[field].get<bool>();
  }
  bool ScreenOffBit() {
    platform::Host().Out8(kSequencerIndex, 0x01);
    return (platform::Host().In8(kSequencerData) & 0x20) != 0;
  }
};

struct ProfileCase {
  const char* name;
  std::uint32_t pciId;
  bool registerSteps;
};

// The test's name shows the case's name, not the record's bytes.
void PrintTo(const ProfileCase& c, std::ostream* out) {
  *out << c.name;
}

class QuiesceProfileTest : public QuiesceTest, public testing::WithParamInterface<ProfileCase> {};

TEST_P(QuiesceProfileTest, StopsAndRestartsTheAdapterInOrder) {
  const ProfileCase& c = GetParam();
  Build(sim::Json::array({Adapter(1, 0, c.pciId)}));
  OpenAdapter();
  const platform::LinearAddress regs = hw::romWindow.regs;
  EXPECT_EQ(regs != platform::kNoMapping, c.registerSteps);

  std::size_t from = recorder().accesses.size();
  std::uint64_t start = NowUs();
  hw::QuiesceCard(hw::romWindow);
  std::uint64_t took = NowUs() - start;
  auto ports = SequencerAccesses(from);
  ASSERT_EQ(ports.size(), 3u);
  ExpectScreenSwitch(ports, 0, true);
  EXPECT_FALSE(LastScreenOn());
  if (c.registerSteps) {
    const auto registers = RegisterAccesses(from, regs);
    ASSERT_EQ(registers.size(), 4u);
    const std::uint32_t gate = registers[0].value;
    EXPECT_EQ(registers, (std::vector<RegisterAccess>{{false, 0x1480, gate},
                                                      {true, 0x1480, gate & ~1u},
                                                      {true, 0x0000, 0},
                                                      {true, 0x0004, 0}}));
    EXPECT_FALSE(LastRunning());
    // Five retrace ends after closing the gate, five more after stopping.
    EXPECT_GT(took, 9 * kFrameUs);
    EXPECT_LE(took, 10 * kFrameUs + kSlackUs);
  } else {
    EXPECT_EQ(recorder().accesses.size() - from, 3u) << "only the sequencer is touched";
    EXPECT_LT(took, 100u) << "no retrace wait";
  }

  from = recorder().accesses.size();
  start = NowUs();
  hw::ResumeCard(hw::romWindow);
  took = NowUs() - start;
  ports = SequencerAccesses(from);
  ASSERT_EQ(ports.size(), 3u);
  ExpectScreenSwitch(ports, 0, false);
  EXPECT_TRUE(LastScreenOn());
  if (c.registerSteps) {
    const auto registers = RegisterAccesses(from, regs);
    ASSERT_EQ(registers.size(), 4u);
    const std::uint32_t gate = registers[2].value;
    EXPECT_EQ(registers, (std::vector<RegisterAccess>{{true, 0x0004, 1},
                                                      {true, 0x0000, 1},
                                                      {false, 0x1480, gate},
                                                      {true, 0x1480, gate | 1u}}));
    EXPECT_TRUE(LastRunning());
    EXPECT_GT(took, 4 * kFrameUs);
    EXPECT_LE(took, 5 * kFrameUs + kSlackUs);
    // The screen comes back only after the adapter is running again.
    EXPECT_EQ(recorder().accesses.back().address, kSequencerData);
  } else {
    EXPECT_EQ(recorder().accesses.size() - from, 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, QuiesceProfileTest,
                         testing::Values(ProfileCase{"Adapter104A", 0x0010104A, true},
                                         ProfileCase{"Adapter00BD", 0x00BD1033, true},
                                         ProfileCase{"Adapter0067", 0x00671033, false}),
                         [](const testing::TestParamInfo<ProfileCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(QuiesceTest, OneResumeEndsAnyNumberOfQuiesces) {
  Build(sim::Json::array({Adapter(1, 0)}));
  OpenAdapter();
  hw::QuiesceCard(hw::romWindow);
  hw::QuiesceCard(hw::romWindow);
  EXPECT_FALSE(LastRunning());
  EXPECT_TRUE(ScreenOffBit());
  hw::ResumeCard(hw::romWindow);
  EXPECT_TRUE(LastRunning());
  EXPECT_TRUE(LastScreenOn());
  EXPECT_FALSE(ScreenOffBit());
  EXPECT_EQ(platform::Host().Load32(hw::romWindow.regs + 0x1480) & 1, 1u) << "gate left closed";
}

TEST_F(QuiesceTest, WithoutARegisterWindowOnlyTheScreenIsBlanked) {
  // The adapter's BAR1 is 0xDFFFC000: the host will not map its register window.
  Build(sim::Json::array({Adapter(1, 0)}),
        {{"refuseMappings", sim::Json::array({sim::Json::array({0xDFFFC000u, 0x2000})})}});
  OpenAdapter();
  EXPECT_EQ(hw::romWindow.regs, platform::kNoMapping);
  const std::size_t from = recorder().accesses.size();
  hw::QuiesceCard(hw::romWindow);
  hw::ResumeCard(hw::romWindow);
  const auto ports = SequencerAccesses(from);
  EXPECT_EQ(recorder().accesses.size() - from, 6u);
  ExpectScreenSwitch(ports, 0, true);
  ExpectScreenSwitch(ports, 3, false);
  EXPECT_TRUE(LastRunning()) << "the adapter was never stopped";
  // Nothing was mapped, so nothing is released.
  const std::size_t closedAt = recorder().accesses.size();
  EXPECT_EQ(hw::CloseCard(0, hw::romWindow), 0);
  EXPECT_TRUE(recorder().Of(Access::kUnmap, closedAt).empty());
}

struct RetraceCase {
  const char* name;
  int n;
  sim::Json vga;
  std::uint64_t minUs;
  std::uint64_t maxUs;
};

// The test's name shows the case's name, not the record's bytes.
void PrintTo(const RetraceCase& c, std::ostream* out) {
  *out << c.name;
}

class WaitRetracesTest : public QuiesceTest, public testing::WithParamInterface<RetraceCase> {};

TEST_P(WaitRetracesTest, EndsAtTheRetraceEndOrAtItsTimeLimit) {
  const RetraceCase& c = GetParam();
  Build(sim::Json::array(), {{"vga", c.vga}});
  const std::uint64_t start = NowUs();
  hw::WaitRetraces(c.n);
  const std::uint64_t took = NowUs() - start;
  EXPECT_GE(took, c.minUs);
  EXPECT_LE(took, c.maxUs);
}

constexpr std::uint64_t kSlowFrameUs = 1000000 / 43;

INSTANTIATE_TEST_SUITE_P(
    Waits, WaitRetracesTest,
    testing::Values(
        RetraceCase{"FiveFrames", 4, {{"refreshHz", 70}}, 4 * kFrameUs, 5 * kFrameUs + kSlackUs},
        RetraceCase{"OneFrame", 0, {{"refreshHz", 70}}, 0, kFrameUs + kSlackUs},
        RetraceCase{"FiveSlowFrames",
                    4,
                    {{"refreshHz", 43}},
                    4 * kSlowFrameUs,
                    5 * kSlowFrameUs + kSlackUs},
        // A missing or frozen retrace ends the wait after a second, not never.
        RetraceCase{"NoRetrace", 4, {{"retrace", "none"}}, 1000000, 1000000 + kSlackUs},
        RetraceCase{"StuckRetrace", 4, {{"retrace", "stuck"}}, 1000000, 1000000 + kSlackUs}),
    [](const testing::TestParamInfo<RetraceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hwtest
