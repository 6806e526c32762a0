// The message channel of QEMU's multi-process PCI device (x-pci-proxy-dev): QEMU sends every
// configuration access and every BAR access of the device over a UNIX stream socket and waits
// for the answer. A message is a header {int32 command; int32 padding; uint64 size} and size
// bytes of payload, laid out as on the x86-64 host both processes run on. Some messages carry
// file descriptors (guest memory, interrupt notifiers) as SCM_RIGHTS; this device uses none of
// them and closes them as they arrive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace card {

enum class RemoteCommand : std::int32_t {
  kSyncSystemMemory = 0,  // the guest's memory regions, as file descriptors
  kReturn = 1,            // the answer to any command that waits for one
  kConfigWrite = 2,
  kConfigRead = 3,
  kBarWrite = 4,
  kBarRead = 5,
  kSetInterruptFds = 6,
  kDeviceReset = 7,
};

// The largest payload QEMU sends (the memory table of kSyncSystemMemory).
constexpr std::size_t kMaxPayload = 192;

struct RemoteMessage {
  std::int32_t command = 0;
  std::uint64_t size = 0;
  std::array<std::uint8_t, kMaxPayload> payload{};
  int fdsReceived = 0;  // descriptors that came with it (already closed)
};

// Payload of kConfigRead and kConfigWrite.
struct ConfigAccess {
  std::uint32_t address;
  std::uint32_t value;
  std::int32_t length;
};

// Payload of kBarRead and kBarWrite: the physical address the guest used (the BAR's base
// plus the offset), the value of a write, the access size in bytes, memory or I/O space.
struct BarAccess {
  std::uint64_t address;
  std::uint64_t value;
  std::uint32_t size;
  bool memory;
};

constexpr std::size_t kConfigAccessBytes = 12;
constexpr std::size_t kBarAccessBytes = 24;

// Decode a payload of the right size; false when the size is not the command's.
bool DecodeConfigAccess(const RemoteMessage& message, ConfigAccess& access);
bool DecodeBarAccess(const RemoteMessage& message, BarAccess& access);
// Encode the payloads, as QEMU's side does (for tests that play QEMU's part).
RemoteMessage EncodeConfigAccess(RemoteCommand command, const ConfigAccess& access);
RemoteMessage EncodeBarAccess(RemoteCommand command, const BarAccess& access);

enum class ReceiveResult { kMessage, kClosed, kBroken };

// Reads one whole message from the socket, closing any descriptors that come with it.
// kClosed when the peer closed the socket between messages; kBroken for a cut or malformed
// message or a socket error.
ReceiveResult ReceiveMessage(int socket, RemoteMessage& message);
// Sends a message (header and payload) in full; false on a socket error.
bool SendMessage(int socket, const RemoteMessage& message);
// The answer QEMU waits for: kReturn carrying a 64-bit value.
bool SendReturn(int socket, std::uint64_t value);

}  // namespace card
