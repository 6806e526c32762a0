// vbflash-serprog's conversation with a client: the input is what the client sends, answered by
// the session on the default machine's flash part. Nothing may crash; every command gets an
// answer that starts with ACK or NAK, and no command's answer is longer than the largest the
// limits allow.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "commands/vbflash-serprog/chip_bus.h"
#include "commands/vbflash-serprog/serprog_session.h"
#include "platform/sim/machine.h"

namespace {

constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
// Reads kept short so that an input of a few kilobytes stays a few milliseconds of work.
constexpr std::uint32_t kReadNMax = 512;
// The longest answer besides a read: the 32-byte command map after its ACK, or the sync NOP's
// NAK and ACK.
constexpr std::size_t kLongestFixedAnswer = 33;

class InputLink final : public serprog::Link {
 public:
  explicit InputLink(std::span<const std::uint8_t> input) : input_(input) {}

  bool Receive(std::span<std::uint8_t> data) override {
    if (input_.size() - at_ < data.size())
      return false;
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(at_), data.size(), data.begin());
    at_ += data.size();
    return true;
  }
  void Send(std::span<const std::uint8_t> data) override {
    if (answer_ == 0 && !data.empty() && data[0] != kAck && data[0] != kNak)
      std::abort();  // an answer begins with ACK or NAK
    answer_ += data.size();
  }
  void CommandStarted() override {
    if (inCommand_)
      std::abort();
    inCommand_ = true;
    answer_ = 0;
  }
  void CommandEnded() override {
    if (!inCommand_ || answer_ > std::max<std::size_t>(kLongestFixedAnswer, 1 + kReadNMax))
      std::abort();
    inCommand_ = false;
  }

 private:
  std::span<const std::uint8_t> input_;
  std::size_t at_ = 0;
  std::size_t answer_ = 0;
  bool inCommand_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::Machine machine(sim::MachineOptions{});
  serprog::ChipBus bus(machine.hardware().adapter(0).chip(), machine.clock());
  serprog::SessionLimits limits;
  limits.readNMax = kReadNMax;
  InputLink link({data, size});
  serprog::Session session(bus, link, limits);
  session.Run();
  if (session.counts().commands > size || session.counts().naks > session.counts().commands)
    std::abort();
  return 0;
}
