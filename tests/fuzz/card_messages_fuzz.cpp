// vbflash-card's side of QEMU's proxy channel: the input is the byte stream QEMU would send
// (headers, payloads of any size and command), read by the server's own message decoder from a
// socket and answered by its answer path on the default machine's adapter. Nothing may crash or
// read outside a field; an access the device does not decode reads as all ones; the
// configuration space keeps its size and identity.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "commands/vbflash-card/card_server.h"
#include "commands/vbflash-card/remote_pci_link.h"
#include "platform/sim/hardware.h"
#include "tests/fuzz/fuzz_folder.h"

namespace {

// What one socket buffer takes without a reader; the channel carries one message at a time.
constexpr std::size_t kMaxInput = 64 * 1024;
constexpr std::uint64_t kStepNs = 50'000;

const std::filesystem::path& MachineFolder() {
  static const std::filesystem::path folder = [] {
    const auto path = fuzzing::ScratchFolder() / "pc";
    sim::WriteDefaultMachine(path);
    return path;
  }();
  return folder;
}

bool Undecoded(const card::RemoteMessage& message) {
  card::ConfigAccess config{};
  card::BarAccess bar{};
  switch (static_cast<card::RemoteCommand>(message.command)) {
    case card::RemoteCommand::kConfigRead:
      return !card::DecodeConfigAccess(message, config) ||
             !(config.length == 1 || config.length == 2 || config.length == 4) ||
             std::uint64_t{config.address} + static_cast<std::uint64_t>(config.length) > 256;
    case card::RemoteCommand::kBarRead:
      return !card::DecodeBarAccess(message, bar) || !bar.memory ||
             !(bar.size == 1 || bar.size == 2 || bar.size == 4 || bar.size == 8) ||
             bar.address > 0x100000000ull - bar.size;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  card::CardOptions options;
  options.machineFolder = MachineFolder();
  std::uint64_t now = 0;
  card::CardServer server(options, [&now] { return now += kStepNs; });
  const std::uint32_t identity =
      server.adapter().ConfigSpace()[0] | (server.adapter().ConfigSpace()[1] << 8);

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
    std::abort();
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::write(ends[1], data + sent, size - sent);
    if (n <= 0)
      std::abort();
    sent += static_cast<std::size_t>(n);
  }
  ::close(ends[1]);
  for (;;) {
    card::RemoteMessage message;
    if (card::ReceiveMessage(ends[0], message) != card::ReceiveResult::kMessage)
      break;
    if (message.size > card::kMaxPayload)
      std::abort();
    const auto answer = server.Answer(message);
    if (Undecoded(message) && (!answer || *answer != ~std::uint64_t{0}))
      std::abort();
  }
  ::close(ends[0]);
  const std::uint32_t after =
      server.adapter().ConfigSpace()[0] | (server.adapter().ConfigSpace()[1] << 8);
  if (after != identity)
    std::abort();
  return 0;
}
