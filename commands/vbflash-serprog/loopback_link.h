// The programmer's end of a TCP connection on the loopback address: a listener that takes one
// client, and the client's byte stream. Every wait is bounded: a client that connects too late
// or falls silent too long ends the session, and so does a stop request (a signal).
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/vbflash-serprog/serprog_session.h"

namespace serprog {

// Set by a signal handler to the signal's number: every wait ends soon after.
extern volatile std::sig_atomic_t stopRequested;

// Answers waiting to be sent are sent once they reach this much, whatever the client has sent
// meanwhile: a client that pipelines reads without taking the answers cannot make the server
// hold them all.
constexpr std::size_t kMaxPendingOutput = std::size_t{64} * 1024;

class LoopbackListener {
 public:
  LoopbackListener() = default;
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Listens on 127.0.0.1:port (0: a free port the system picks). Empty on success, else why not.
  std::string Listen(std::uint16_t port);
  std::uint16_t port() const { return port_; }
  // The connected socket of the first client, or -1 when none came within timeout.
  int Accept(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class SocketLink final : public Link {
 public:
  SocketLink(int fd, std::chrono::milliseconds idleTimeout);
  ~SocketLink() override;
  SocketLink(const SocketLink&) = delete;
  SocketLink& operator=(const SocketLink&) = delete;

  bool Receive(std::span<std::uint8_t> data) override;
  void Send(std::span<const std::uint8_t> data) override;
  void CommandStarted() override;
  void CommandEnded() override;
  // Sends what is still buffered; false when the client is gone.
  bool Flush();

 private:
  // Waits for the socket to be ready for events; false on timeout, stop or error.
  bool WaitFor(short events);

  int fd_;
  std::chrono::milliseconds idleTimeout_;
  // While a command runs: when it must be done; else none, and a wait gets idleTimeout_.
  std::optional<std::chrono::steady_clock::time_point> commandDeadline_;
  std::vector<std::uint8_t> in_;
  std::size_t inAt_ = 0;
  std::vector<std::uint8_t> out_;
  bool broken_ = false;
};

}  // namespace serprog
