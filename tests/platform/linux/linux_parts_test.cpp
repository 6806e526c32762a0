// The small parts of the Linux platform: the rights check, the Windows subsystem check, the
// delay and the retrace stand-in.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>

#include "platform/linux/kernel_release.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/privileges.h"
#include "platform/linux/vga_ports.h"
#include "tests/support/hostile_entries.h"
#include "tests/support/sim_test.h"

namespace {

TEST(Privileges, RootWithRawIoOrTheCapabilityWithAccessToTheDevices) {
  struct Case {
    linuxpc::PrivilegeFacts facts;
    bool enough;
  };
  const Case cases[] = {
      {{true, true, false, false}, true},   // root (even on a kernel without /dev/mem)
      {{false, true, true, true}, true},    // the capability and both devices
      {{false, true, true, false}, false},  // no configuration files
      {{false, false, true, true}, false},  // no capability
      {{true, false, true, true}, false},   // root in a container without CAP_SYS_RAWIO
      {{false, false, false, false}, false},
  };
  for (const auto& c : cases) {
    const std::string line = linuxpc::MissingPrivileges(c.facts);
    EXPECT_EQ(line.empty(), c.enough) << line;
    if (!c.enough) {
      EXPECT_NE(line.find("root"), std::string::npos);
      EXPECT_NE(line.find("CAP_SYS_RAWIO"), std::string::npos);
      EXPECT_EQ(line.find('\n'), std::string::npos);
    }
  }
}

TEST(KernelRelease, TheWindowsSubsystemNamesItself) {
  EXPECT_TRUE(linuxpc::IsWindowsSubsystemRelease("4.4.0-19041-Microsoft"));
  EXPECT_TRUE(linuxpc::IsWindowsSubsystemRelease("5.15.153.1-microsoft-standard-WSL2"));
  EXPECT_FALSE(linuxpc::IsWindowsSubsystemRelease("6.1.0-18-686-pae"));
  EXPECT_FALSE(linuxpc::IsWindowsSubsystemRelease(""));
}

TEST(MonotonicClock, ADelayIsNeverShorterThanAsked) {
  for (std::uint32_t ms : {0u, 1u, 10u}) {
    const std::uint64_t start = linuxpc::MonotonicMicroseconds();
    linuxpc::DelayMs(ms);
    EXPECT_GE(linuxpc::MonotonicMicroseconds() - start, ms * 1000u);
  }
}

TEST(VgaPorts, WithoutTheRealPortsFiveRetracesTakeFiveFrames) {
  std::uint64_t now = 0;
  linuxpc::VgaPorts vga(false, [&] { return now += 50; });
  // Five ends of a retrace, as the program waits for them.
  int ends = 0;
  bool inRetrace = false;
  const std::uint64_t start = now;
  while (ends < 5) {
    const bool bit = (vga.In(0x3DA, 1) & 0x08) != 0;
    if (inRetrace && !bit)
      ++ends;
    inRetrace = bit;
  }
  EXPECT_GE(now - start, 4 * linuxpc::kFrameUs);
  EXPECT_LE(now - start, 6 * linuxpc::kFrameUs);
  // The sequencer keeps what was written, so that a read-modify-write reads back its value.
  vga.Out(0x3C4, 0x01, 1);
  vga.Out(0x3C5, 0x21, 1);
  EXPECT_EQ(vga.In(0x3C5, 1), 0x21u);
  EXPECT_TRUE(vga.screenOff());
}

}  // namespace
