/*
 * Carries messages over a stream socket as a 16-byte header, holding the command and payload size,
 * followed by the payload. ReceiveMessage reads one message, and the Decode functions then pick
 * its fields from fixed offsets; the Encode functions and SendReturn fill a message the same way
 * for SendMessage. Fields are copied in the host's own byte order, so both ends must share it.
 * Descriptors that arrive with the bytes are closed and only counted.
 */
#include "commands/vbflash-card/remote_pci_link.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace card {
namespace {

constexpr std::size_t kHeaderBytes = 16;
constexpr int kMaxFds = 8;

void PutHeader(std::uint8_t* header, std::int32_t command, std::uint64_t size) {
  // The command fills bytes 0 to 3 and the size bytes 8 to 15; clearing first keeps stray stack
  // bytes out of the gap between them.
  std::memset(header, 0, kHeaderBytes);
  std::memcpy(header, &command, sizeof command);
  std::memcpy(header + 8, &size, sizeof size);
}

// The kernel has already opened the passed descriptors in this process, so each must be closed
// here or it would leak.
void CloseDescriptors(msghdr& header, int& count) {
  for (cmsghdr* cmsg = CMSG_FIRSTHDR(&header); cmsg != nullptr; cmsg = CMSG_NXTHDR(&header, cmsg)) {
    if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS)
      continue;
    // cmsg_len counts its own header too: with a 16-byte header, a length of 24 leaves 8 bytes,
    // which is two descriptors.
    const std::size_t n = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < n; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(cmsg) + i * sizeof(int), sizeof fd);
      ::close(fd);
      ++count;
    }
  }
}

// Reads exactly size bytes. Returns the bytes read before the peer closed, or -1 on error.
long ReadAll(int socket, std::uint8_t* buffer, std::size_t size, int& fds) {
  std::size_t done = 0;
  while (done < size) {
    iovec io{buffer + done, size - done};
    // Set up afresh on each pass, because recvmsg overwrites the header's lengths and flags.
    alignas(cmsghdr) char control[CMSG_SPACE(kMaxFds * sizeof(int))];
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return -1;
    // Done before the truncation test, so that the descriptors which did arrive are closed on that
    // path too.
    CloseDescriptors(header, fds);
    if ((header.msg_flags & MSG_CTRUNC) != 0)
      return -1;  // descriptors were lost: the stream can no longer be trusted
    if (got == 0)
      return static_cast<long>(done);
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

template <typename T>
void Take(const std::uint8_t* from, T& field) {
  // The field's type decides how many bytes are copied, so changing a type in the access
  // structures changes the wire layout. memcpy also copes with unaligned offsets.
  std::memcpy(&field, from, sizeof field);
}

template <typename T>
void Give(std::uint8_t* to, const T& field) {
  std::memcpy(to, &field, sizeof field);
}

}  // namespace

// Only the payload size is checked; whether the address and length make sense is left to the
// caller. On false, access is untouched.
bool DecodeConfigAccess(const RemoteMessage& message, ConfigAccess& access) {
  if (message.size != kConfigAccessBytes)
    return false;
  Take(&message.payload[0], access.address);
  Take(&message.payload[4], access.value);
  Take(&message.payload[8], access.length);
  return true;
}

bool DecodeBarAccess(const RemoteMessage& message, BarAccess& access) {
  if (message.size != kBarAccessBytes)
    return false;
  Take(&message.payload[0], access.address);
  Take(&message.payload[8], access.value);
  Take(&message.payload[16], access.size);
  // Any nonzero byte counts as memory, whereas the encoder writes exactly 1.
  access.memory = message.payload[20] != 0;
  return true;
}

RemoteMessage EncodeConfigAccess(RemoteCommand command, const ConfigAccess& access) {
  RemoteMessage message;
  message.command = static_cast<std::int32_t>(command);
  message.size = kConfigAccessBytes;
  Give(&message.payload[0], access.address);
  Give(&message.payload[4], access.value);
  Give(&message.payload[8], access.length);
  return message;
}

RemoteMessage EncodeBarAccess(RemoteCommand command, const BarAccess& access) {
  RemoteMessage message;
  message.command = static_cast<std::int32_t>(command);
  message.size = kBarAccessBytes;
  Give(&message.payload[0], access.address);
  Give(&message.payload[8], access.value);
  Give(&message.payload[16], access.size);
  message.payload[20] = access.memory ? 1 : 0;
  return message;
}

ReceiveResult ReceiveMessage(int socket, RemoteMessage& message) {
  // Clears the fields of an earlier message, so fdsReceived counts only the descriptors of this
  // header and body.
  message = RemoteMessage{};
  std::uint8_t header[kHeaderBytes];
  const long got = ReadAll(socket, header, kHeaderBytes, message.fdsReceived);
  // A close before the first header byte is a normal end; after 1 to 15 bytes, or on an error, the
  // channel counts as broken.
  if (got == 0)
    return ReceiveResult::kClosed;
  if (got != static_cast<long>(kHeaderBytes))
    return ReceiveResult::kBroken;
  Take(&header[0], message.command);
  Take(&header[8], message.size);
  // The size comes from the peer, so it must be checked before the body is read into the payload.
  if (message.size > kMaxPayload)
    return ReceiveResult::kBroken;
  if (message.size == 0)
    return ReceiveResult::kMessage;
  const long body = ReadAll(socket, message.payload.data(), message.size, message.fdsReceived);
  return body == static_cast<long>(message.size) ? ReceiveResult::kMessage : ReceiveResult::kBroken;
}

bool SendMessage(int socket, const RemoteMessage& message) {
  std::uint8_t bytes[kHeaderBytes + kMaxPayload];
  // The header gets the limited size, so it agrees with the bytes that follow it.
  const std::size_t size = message.size > kMaxPayload ? kMaxPayload : message.size;
  PutHeader(bytes, message.command, size);
  std::memcpy(bytes + kHeaderBytes, message.payload.data(), size);
  std::size_t done = 0;
  const std::size_t total = kHeaderBytes + size;
  while (done < total) {
    // send may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL turns a
    // closed peer into an error and a false return instead of SIGPIPE.
    const ssize_t sent = ::send(socket, bytes + done, total - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent <= 0)
      return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

bool SendReturn(int socket, std::uint64_t value) {
  RemoteMessage message;
  message.command = static_cast<std::int32_t>(RemoteCommand::kReturn);
  message.size = sizeof value;
  Give(&message.payload[0], value);
  return SendMessage(socket, message);
}

}  // namespace card
