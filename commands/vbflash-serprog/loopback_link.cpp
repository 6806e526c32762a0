/*
 * Carries a session's bytes over one loopback TCP connection, with every wait cut into short polls
 * so that a timeout or a stop request ends it. The listener must listen before it accepts, and it
 * hands over a non-blocking socket that the link then owns and closes. Input is read in large
 * chunks and handed out piecemeal; answers gather in a buffer that goes out before the link waits
 * for input, when it grows large, and on destruction. A failed send marks the link broken for
 * good.
 */
#include "commands/vbflash-serprog/loopback_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace serprog {

volatile std::sig_atomic_t stopRequested = 0;

namespace {

constexpr std::size_t kReceiveChunk = std::size_t{64} * 1024;
constexpr std::chrono::milliseconds kStopCheck{100};

// Polls in short slices so that a stop request is seen; false on timeout, stop or error.
bool PollFor(int fd, short events, std::chrono::milliseconds timeout) {
  // A 250 ms timeout is spent as slices of 100, 100 and 50 ms. Only slices that run out are
  // charged: a poll cut short by a signal leaves the time as it was and goes round to look at
  // stopRequested.
  auto left = timeout;
  while (stopRequested == 0) {
    const auto slice = std::min(left, kStopCheck);
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(slice.count()));
    if (ready > 0)
      return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
    if (ready < 0 && errno != EINTR)
      return false;
    if (ready == 0) {
      left -= slice;
      if (left.count() <= 0)
        return false;
    }
  }
  return false;
}

}  // namespace

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0)
    ::close(fd_);
}

std::string LoopbackListener::Listen(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0)
    return std::string("socket: ") + std::strerror(errno);
  const int yes = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never another interface
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
  if (::listen(fd_, 1) != 0)
    return std::string("listen: ") + std::strerror(errno);
  // With port 0 the system chose the port at bind, so the real number is read back from the
  // socket.
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  return {};
}

int LoopbackListener::Accept(std::chrono::milliseconds timeout) {
  if (fd_ < 0 || !PollFor(fd_, POLLIN, timeout))
    return -1;
  const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0)
    return -1;
  // Answers are small and a client waits for each: send them at once.
  const int yes = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  // Non-blocking, so that every wait goes through a bounded poll.
  ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);
  // One client only: nobody else may connect.
  ::close(fd_);
  // -1 keeps the destructor from closing the same number twice, and makes a later Accept return -1
  // at once.
  fd_ = -1;
  return client;
}

SocketLink::SocketLink(int fd, std::chrono::milliseconds idleTimeout)
    : fd_(fd), idleTimeout_(idleTimeout) {}

SocketLink::~SocketLink() {
  Flush();
  ::close(fd_);
}

bool SocketLink::WaitFor(short events) {
  if (!commandDeadline_)
    return PollFor(fd_, events, idleTimeout_);
  // Rounded up, so that 0.4 ms left still gives a 1 ms poll instead of counting as expired.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*commandDeadline_ -
                                                                 std::chrono::steady_clock::now());
  return left.count() > 0 && PollFor(fd_, events, left);
}

void SocketLink::CommandStarted() {
  commandDeadline_ = std::chrono::steady_clock::now() + idleTimeout_;
}

void SocketLink::CommandEnded() {
  commandDeadline_.reset();
}

bool SocketLink::Receive(std::span<std::uint8_t> data) {
  if (broken_)
    return false;
  for (std::size_t filled = 0; filled < data.size();) {
    // in_ is refilled only when used up; bytes left over from a chunk serve the next call without
    // a system call.
    if (inAt_ == in_.size()) {
      // The client waits for the answers so far before it sends more.
      if (!Flush() || !WaitFor(POLLIN))
        return false;
      in_.resize(kReceiveChunk);
      const ssize_t got = ::recv(fd_, in_.data(), in_.size(), 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The resized in_ holds no input after a failed read; emptying it makes the loop wait
        // again.
        in_.clear();
        inAt_ = 0;
        continue;
      }
      if (got <= 0)
        return false;
      in_.resize(static_cast<std::size_t>(got));
      inAt_ = 0;
    }
    const std::size_t take = std::min(data.size() - filled, in_.size() - inAt_);
    std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(inAt_), take,
                data.begin() + static_cast<std::ptrdiff_t>(filled));
    inAt_ += take;
    filled += take;
  }
  return true;
}

void SocketLink::Send(std::span<const std::uint8_t> data) {
  if (broken_)
    return;
  out_.insert(out_.end(), data.begin(), data.end());
  if (out_.size() >= kMaxPendingOutput)
    Flush();
}

bool SocketLink::Flush() {
  std::size_t sent = 0;
  while (!broken_ && sent < out_.size()) {
    const ssize_t wrote = ::send(fd_, out_.data() + sent, out_.size() - sent, MSG_NOSIGNAL);
    if (wrote > 0) {
      sent += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && (errno == EINTR ||
                             ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(POLLOUT)))) {
      continue;
    } else {
      broken_ = true;
    }
  }
  // Dropped even after a failure, since a broken link sends nothing more.
  out_.clear();
  return !broken_;
}

}  // namespace serprog
