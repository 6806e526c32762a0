// One client's conversation with a programmer of the serial flasher protocol, version 1, for a
// parallel-bus flash part: queries answered from fixed limits, reads done at once, stores and
// delays queued in the operation buffer and run in order when the client executes it. Every
// command the programmer does not know, or whose parameters it cannot honour, gets NAK, and
// the conversation goes on with the next byte.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace serprog {

// The programmer's side of the part: its address lines, data lines and a timer.
class Bus {
 public:
  virtual ~Bus() = default;
  virtual std::uint8_t Read(std::uint32_t address) = 0;
  virtual void Write(std::uint32_t address, std::uint8_t value) = 0;
  virtual void Wait(std::uint64_t ns) = 0;
};

// The byte stream from and to the client.
class Link {
 public:
  virtual ~Link() = default;
  // Fills all of data; false when the stream ended first.
  virtual bool Receive(std::span<std::uint8_t> data) = 0;
  virtual void Send(std::span<const std::uint8_t> data) = 0;
  // A command's first byte has come, and its answer has been given: a link with a time limit
  // bounds the whole of a command by it, not each byte, so a client cannot hold the session
  // by trickling one byte at a time.
  virtual void CommandStarted() {}
  virtual void CommandEnded() {}
};

struct SessionLimits {
  std::uint16_t serialBuffer = 0xFFFF;   // the link has flow control of its own
  std::uint16_t operationBuffer = 4096;  // bytes, counted as the protocol counts them
  std::uint32_t writeNMax = 1024;        // data bytes of one O_WRITEN
  std::uint32_t readNMax = 0x10000;      // bytes of one R_NBYTES
  std::uint8_t addressLines = 17;        // 128 KB
  std::uint64_t linkByteNs = 0;          // time of one byte on the link, either way
};

struct SessionCounts {
  std::uint64_t commands = 0;
  std::uint64_t naks = 0;
  std::uint64_t executed = 0;  // O_EXEC commands
};

class Session {
 public:
  Session(Bus& bus, Link& link, const SessionLimits& limits);

  // Answers commands until the stream ends.
  void Run();
  const SessionCounts& counts() const { return counts_; }

 private:
  struct Command {
    std::uint8_t code;
    std::uint8_t parameterBytes;
    // false: answer NAK. Parameters are complete; the handler sends what follows an ACK.
    bool (Session::*handle)(std::span<const std::uint8_t> parameters);
  };
  static const Command kCommands[];
  static const Command* Find(std::uint8_t code);
  void Answer(std::uint8_t code, std::array<std::uint8_t, 8>& parameters);

  bool Receive(std::span<std::uint8_t> data);
  void Send(std::span<const std::uint8_t> data);
  void SendAck();
  void SendNak();
  // Queues a whole operation (its command byte and parameters) if it fits.
  bool Queue(std::span<const std::uint8_t> operation);
  void Execute();

  bool Nop(std::span<const std::uint8_t> parameters);
  bool InterfaceVersion(std::span<const std::uint8_t> parameters);
  bool CommandMap(std::span<const std::uint8_t> parameters);
  bool ProgrammerName(std::span<const std::uint8_t> parameters);
  bool SerialBuffer(std::span<const std::uint8_t> parameters);
  bool BusTypes(std::span<const std::uint8_t> parameters);
  bool ChipSize(std::span<const std::uint8_t> parameters);
  bool OperationBuffer(std::span<const std::uint8_t> parameters);
  bool WriteNMax(std::span<const std::uint8_t> parameters);
  bool ReadNMax(std::span<const std::uint8_t> parameters);
  bool ReadByte(std::span<const std::uint8_t> parameters);
  bool ReadBytes(std::span<const std::uint8_t> parameters);
  bool InitOperations(std::span<const std::uint8_t> parameters);
  bool QueueWriteByte(std::span<const std::uint8_t> parameters);
  bool QueueDelay(std::span<const std::uint8_t> parameters);
  bool ExecuteOperations(std::span<const std::uint8_t> parameters);
  bool SetBusType(std::span<const std::uint8_t> parameters);
  // O_WRITEN carries its data after the parameters: taken here, whatever the answer.
  bool QueueWriteBytes(std::span<const std::uint8_t> parameters);

  Bus& bus_;
  Link& link_;
  SessionLimits limits_;
  SessionCounts counts_;
  bool ended_ = false;  // the stream ended inside a command
  std::vector<std::uint8_t> operations_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace serprog
