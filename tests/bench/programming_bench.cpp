// A whole single-card programming run on the default simulated PC, with no options: real time
// per run, and as counters the run's virtual time against the floor that the hardware protocol
// sets, the time spent in the waits it demands (page delays, identification waits, vertical
// retraces around quiescing) and in polls while the chip is busy.
#include <benchmark/benchmark.h>

#include <chrono>

#include <cstdint>
#include <vector>

#include "control/program_main.h"
#include "platform/sim/machine.h"
#include "tests/support/forwarding_platform.h"
#include "tests/support/sim_test.h"

namespace {

constexpr std::uint16_t kInputStatusPort = 0x3DA;

// Hands every call on to the machine and adds up the virtual time of the waits: DelayMs, runs
// of input-status reads (retrace waits) and runs of two or more reads of one EEPROM address
// (data polls that found the chip busy).
class WaitMeter final : public testsupport::ForwardingPlatform {
 public:
  explicit WaitMeter(sim::Machine& pc) : ForwardingPlatform(pc), pc_(pc) {}

  std::uint64_t waitNs() {
    Close();
    return waitNs_;
  }

  void DelayMs(std::uint32_t ms) override {
    Close();
    const std::uint64_t start = pc_.clock().Now();
    pc_.DelayMs(ms);
    waitNs_ += pc_.clock().Now() - start;
  }
  std::uint8_t In8(std::uint16_t port) override {
    if (port != kInputStatusPort) {
      Close();
      return pc_.In8(port);
    }
    Begin(Run::kRetrace, 0);
    const std::uint8_t value = pc_.In8(port);
    End();
    return value;
  }
  std::uint8_t Load8(platform::LinearAddress address) override {
    Begin(Run::kPoll, address);
    const std::uint8_t value = pc_.Load8(address);
    End();
    return value;
  }
  std::uint32_t Load32(platform::LinearAddress address) override {
    Close();
    return pc_.Load32(address);
  }
  void Store8(platform::LinearAddress address, std::uint8_t value) override {
    Close();
    pc_.Store8(address, value);
  }
  void Store32(platform::LinearAddress address, std::uint32_t value) override {
    Close();
    pc_.Store32(address, value);
  }
  void Out8(std::uint16_t port, std::uint8_t value) override {
    Close();
    pc_.Out8(port, value);
  }
  std::int32_t ReadFile(platform::FileHandle file, void* buffer, std::uint32_t count) override {
    Close();
    return pc_.ReadFile(file, buffer, count);
  }
  std::int32_t WriteFile(platform::FileHandle file, const void* buffer,
                         std::uint32_t count) override {
    Close();
    return pc_.WriteFile(file, buffer, count);
  }

 private:
  enum class Run { kNone, kRetrace, kPoll };

  void Begin(Run kind, platform::LinearAddress address) {
    if (run_ == kind && address == address_)
      return;
    Close();
    run_ = kind;
    address_ = address;
    start_ = pc_.clock().Now();
    reads_ = 0;
  }
  void End() {
    ++reads_;
    end_ = pc_.clock().Now();
  }

  void Close() {
    // A single read of an address is an access, not a wait; every retrace read is a wait.
    if (run_ == Run::kRetrace || (run_ == Run::kPoll && reads_ > 1))
      waitNs_ += end_ - start_;
    run_ = Run::kNone;
  }

  sim::Machine& pc_;
  std::uint64_t waitNs_ = 0;
  Run run_ = Run::kNone;
  platform::LinearAddress address_ = 0;
  std::uint64_t start_ = 0;
  std::uint64_t end_ = 0;
  int reads_ = 0;
};

void BM_ProgramOneCard(benchmark::State& state) {
  testsupport::TempFolder folder;
  double virtualSeconds = 0;
  double floorSeconds = 0;
  const auto realStart = std::chrono::steady_clock::now();
  for (auto _ : state) {
    sim::MachineOptions options;
    options.currentFolder = folder.path();
    options.keys.script = "Y N";  // update, the upload key, no reboot
    sim::Machine pc(options);
    WaitMeter meter(pc);
    platform::Install(&meter);
    const std::uint64_t start = pc.clock().Now();
    const char* argv[] = {"C:\\VBFLASH.EXE", nullptr};
    control::ProgramMain(1, argv);
    virtualSeconds = static_cast<double>(pc.clock().Now() - start) / 1e9;
    floorSeconds = static_cast<double>(meter.waitNs()) / 1e9;
    platform::Install(nullptr);
    if (pc.screen().Transcript().find("Programming of card complete.") == std::string::npos)
      state.SkipWithError("the run did not program the card");
  }
  const double realSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
  state.counters["virtual_s"] = virtualSeconds;
  state.counters["floor_s"] = floorSeconds;
  state.counters["over_floor_pct"] = 100.0 * (virtualSeconds - floorSeconds) / floorSeconds;
  // Virtual seconds per real second, as a plain ratio.
  state.counters["speedup"] =
      virtualSeconds * static_cast<double>(state.iterations()) / realSeconds;
}
BENCHMARK(BM_ProgramOneCard)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
