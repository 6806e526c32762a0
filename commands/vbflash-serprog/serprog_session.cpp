/*
 * Runs the programmer's side of the serial flasher protocol: it reads a command byte, looks it up
 * in a table, reads the fixed number of parameter bytes and calls the handler. A handler that
 * accepts sends ACK and its answer itself; one that returns false gets a NAK sent for it. Reads
 * reach the bus at once, while writes and delays gather in an operation buffer until the execute
 * command plays them in order. Bytes in both directions also advance the bus's time. A failed
 * receive ends the session.
 */
#include "commands/vbflash-serprog/serprog_session.h"

#include <algorithm>

namespace serprog {
namespace {

constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;

constexpr std::uint8_t kNop = 0x00;
constexpr std::uint8_t kQueryInterface = 0x01;
constexpr std::uint8_t kQueryCommandMap = 0x02;
constexpr std::uint8_t kQueryName = 0x03;
constexpr std::uint8_t kQuerySerialBuffer = 0x04;
constexpr std::uint8_t kQueryBusTypes = 0x05;
constexpr std::uint8_t kQueryChipSize = 0x06;
constexpr std::uint8_t kQueryOperationBuffer = 0x07;
constexpr std::uint8_t kQueryWriteNMax = 0x08;
constexpr std::uint8_t kReadByte = 0x09;
constexpr std::uint8_t kReadBytes = 0x0A;
constexpr std::uint8_t kInitOperations = 0x0B;
constexpr std::uint8_t kWriteByte = 0x0C;
constexpr std::uint8_t kWriteBytes = 0x0D;
constexpr std::uint8_t kDelay = 0x0E;
constexpr std::uint8_t kExecute = 0x0F;
constexpr std::uint8_t kSyncNop = 0x10;
constexpr std::uint8_t kQueryReadNMax = 0x11;
constexpr std::uint8_t kSetBusType = 0x12;

constexpr std::uint16_t kInterfaceVersion = 1;
constexpr std::uint8_t kParallelBus = 0x01;
// Fifteen characters and the closing NUL fill the 16 bytes, all of which are sent; a longer name
// would not compile.
constexpr char kName[16] = "vbflash-serprog";

constexpr std::uint32_t Le24(std::span<const std::uint8_t> bytes) {
  // Bytes 34 12 01 give 0x011234. The span must hold at least three bytes.
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16);
}

constexpr std::uint32_t Le32(std::span<const std::uint8_t> bytes) {
  return Le24(bytes) | (std::uint32_t{bytes[3]} << 24);
}

// An answer after ACK: the value's low bytes first.
template <std::size_t N>
std::array<std::uint8_t, N> LittleEndian(std::uint32_t value) {
  std::array<std::uint8_t, N> bytes{};
  // For 0x1234 and N = 2 the bytes are 34 12; bits above the N bytes are dropped.
  for (std::size_t i = 0; i < N; ++i)
    bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

}  // namespace

// The middle number is how many parameter bytes are read before the handler runs. It must match
// what the handler indexes and stay within the 8 bytes of Run's array. kSyncNop is missing because
// Answer deals with it, so CommandMap adds it by hand.
const Session::Command Session::kCommands[] = {
    {kNop, 0, &Session::Nop},
    {kQueryInterface, 0, &Session::InterfaceVersion},
    {kQueryCommandMap, 0, &Session::CommandMap},
    {kQueryName, 0, &Session::ProgrammerName},
    {kQuerySerialBuffer, 0, &Session::SerialBuffer},
    {kQueryBusTypes, 0, &Session::BusTypes},
    {kQueryChipSize, 0, &Session::ChipSize},
    {kQueryOperationBuffer, 0, &Session::OperationBuffer},
    {kQueryWriteNMax, 0, &Session::WriteNMax},
    {kReadByte, 3, &Session::ReadByte},
    {kReadBytes, 6, &Session::ReadBytes},
    {kInitOperations, 0, &Session::InitOperations},
    {kWriteByte, 4, &Session::QueueWriteByte},
    {kWriteBytes, 6, &Session::QueueWriteBytes},
    {kDelay, 4, &Session::QueueDelay},
    {kExecute, 0, &Session::ExecuteOperations},
    {kQueryReadNMax, 0, &Session::ReadNMax},
    {kSetBusType, 1, &Session::SetBusType},
};

const Session::Command* Session::Find(std::uint8_t code) {
  for (const Command& command : kCommands) {
    if (command.code == code)
      return &command;
  }
  return nullptr;
}

Session::Session(Bus& bus, Link& link, const SessionLimits& limits)
    : bus_(bus), link_(link), limits_(limits) {
  // Queue keeps the buffer within this size, so it does not grow again.
  operations_.reserve(limits_.operationBuffer);
}

void Session::Run() {
  std::array<std::uint8_t, 8> parameters{};
  std::uint8_t code = 0;
  while (!ended_ && Receive({&code, 1})) {
    ++counts_.commands;
    // Called once the command byte is in, so that the wait for a next command and the time a
    // command may take are bounded separately.
    link_.CommandStarted();
    Answer(code, parameters);
    link_.CommandEnded();
  }
}

void Session::Answer(std::uint8_t code, std::array<std::uint8_t, 8>& parameters) {
  if (code == kSyncNop) {
    // Its own answer, NAK then ACK, lets a client find the start of an answer.
    Send({&kNak, 1});
    SendAck();
    return;
  }
  const Command* command = Find(code);
  if (command == nullptr) {
    // The length of an unknown command cannot be known, so the bytes after it are taken as new
    // commands.
    SendNak();
    return;
  }
  const std::span<std::uint8_t> given(parameters.data(), command->parameterBytes);
  if (!Receive(given))
    return;
  // The handler sends ACK itself, followed by its answer, when it has one.
  if (!(this->*command->handle)(given) && !ended_)
    SendNak();
}

bool Session::Receive(std::span<std::uint8_t> data) {
  if (!link_.Receive(data)) {
    ended_ = true;
    return false;
  }
  bus_.Wait(limits_.linkByteNs * data.size());
  return true;
}

void Session::Send(std::span<const std::uint8_t> data) {
  bus_.Wait(limits_.linkByteNs * data.size());
  link_.Send(data);
}

void Session::SendAck() {
  Send({&kAck, 1});
}

void Session::SendNak() {
  ++counts_.naks;
  Send({&kNak, 1});
}

bool Session::Nop(std::span<const std::uint8_t>) {
  SendAck();
  return true;
}

bool Session::InterfaceVersion(std::span<const std::uint8_t>) {
  SendAck();
  Send(LittleEndian<2>(kInterfaceVersion));
  return true;
}

bool Session::CommandMap(std::span<const std::uint8_t>) {
  std::array<std::uint8_t, 32> map{};
  // Code c is bit c % 8 of byte c / 8, so 0x12 is bit 2 of byte 2. With the table as it stands the
  // map begins FF FF 07.
  map[kSyncNop / 8] |= 1u << (kSyncNop % 8);
  for (const Command& command : kCommands)
    map[command.code / 8] |= static_cast<std::uint8_t>(1u << (command.code % 8));
  SendAck();
  Send(map);
  return true;
}

bool Session::ProgrammerName(std::span<const std::uint8_t>) {
  SendAck();
  Send({reinterpret_cast<const std::uint8_t*>(kName), sizeof kName});
  return true;
}

bool Session::SerialBuffer(std::span<const std::uint8_t>) {
  SendAck();
  Send(LittleEndian<2>(limits_.serialBuffer));
  return true;
}

bool Session::BusTypes(std::span<const std::uint8_t>) {
  SendAck();
  Send({&kParallelBus, 1});
  return true;
}

bool Session::ChipSize(std::span<const std::uint8_t>) {
  SendAck();
  Send({&limits_.addressLines, 1});
  return true;
}

bool Session::OperationBuffer(std::span<const std::uint8_t>) {
  SendAck();
  Send(LittleEndian<2>(limits_.operationBuffer));
  return true;
}

bool Session::WriteNMax(std::span<const std::uint8_t>) {
  SendAck();
  Send(LittleEndian<3>(limits_.writeNMax));
  return true;
}

bool Session::ReadNMax(std::span<const std::uint8_t>) {
  SendAck();
  Send(LittleEndian<3>(limits_.readNMax));
  return true;
}

bool Session::SetBusType(std::span<const std::uint8_t> parameters) {
  // A set of buses leaves the choice to the programmer; it can only choose the parallel one.
  if ((parameters[0] & kParallelBus) == 0)
    return false;
  SendAck();
  return true;
}

bool Session::ReadByte(std::span<const std::uint8_t> parameters) {
  const std::uint8_t value = bus_.Read(Le24(parameters));
  SendAck();
  Send({&value, 1});
  return true;
}

bool Session::ReadBytes(std::span<const std::uint8_t> parameters) {
  const std::uint32_t address = Le24(parameters.first(3));
  const std::uint32_t length = Le24(parameters.subspan(3));
  if (length == 0 || length > limits_.readNMax)
    return false;
  scratch_.resize(length);
  // The address wraps within 24 bits, so 0xFFFFFF is followed by 0. All bytes are read before ACK
  // goes out.
  for (std::uint32_t i = 0; i < length; ++i)
    scratch_[i] = bus_.Read((address + i) & 0xFFFFFF);
  SendAck();
  Send(scratch_);
  return true;
}

bool Session::InitOperations(std::span<const std::uint8_t>) {
  operations_.clear();
  SendAck();
  return true;
}

bool Session::Queue(std::span<const std::uint8_t> operation) {
  // The code byte counts too. An operation that does not fit leaves the buffer as it was, and what
  // was queued earlier can still be executed.
  if (operations_.size() + operation.size() > limits_.operationBuffer)
    return false;
  operations_.insert(operations_.end(), operation.begin(), operation.end());
  SendAck();
  return true;
}

bool Session::QueueWriteByte(std::span<const std::uint8_t> parameters) {
  std::array<std::uint8_t, 5> operation{kWriteByte};
  std::copy(parameters.begin(), parameters.end(), operation.begin() + 1);
  return Queue(operation);
}

bool Session::QueueDelay(std::span<const std::uint8_t> parameters) {
  std::array<std::uint8_t, 5> operation{kDelay};
  std::copy(parameters.begin(), parameters.end(), operation.begin() + 1);
  return Queue(operation);
}

bool Session::QueueWriteBytes(std::span<const std::uint8_t> parameters) {
  const std::uint32_t length = Le24(parameters.first(3));
  // The data follows whatever the answer, and is read in bounded pieces so that a length the
  // programmer refuses costs no memory.
  const bool fits = length != 0 && length <= limits_.writeNMax;
  // This fills all 7 bytes with the code, and the copy then overwrites all but the first: code,
  // length, address, with the data appended after.
  scratch_.assign(1 + parameters.size(), kWriteBytes);
  std::copy(parameters.begin(), parameters.end(), scratch_.begin() + 1);
  std::array<std::uint8_t, 256> piece{};
  for (std::uint32_t left = length; left > 0;) {
    const std::uint32_t take = std::min<std::uint32_t>(left, piece.size());
    // ended_ is set by then, so Answer sends no NAK for this false.
    if (!Receive({piece.data(), take}))
      return false;
    if (fits)
      scratch_.insert(scratch_.end(), piece.begin(), piece.begin() + take);
    left -= take;
  }
  // The refusal comes after the data has been drained, so the next byte read is a command again.
  return fits && Queue(scratch_);
}

bool Session::ExecuteOperations(std::span<const std::uint8_t>) {
  // ACK goes out after the last queued write and delay, so a client that waits for it reads the
  // part no earlier.
  Execute();
  ++counts_.executed;
  SendAck();
  return true;
}

void Session::Execute() {
  const std::span<const std::uint8_t> queued(operations_);
  for (std::size_t at = 0; at < queued.size();) {
    const std::uint8_t code = queued[at];
    const auto rest = queued.subspan(at + 1);
    if (code == kWriteByte) {
      bus_.Write(Le24(rest), rest[3]);
      at += 5;
    } else if (code == kDelay) {
      // Microseconds to nanoseconds, in 64 bits: 5,000,000 us would be 5,000,000,000 ns, past 32
      // bits.
      bus_.Wait(std::uint64_t{Le32(rest)} * 1000);
      at += 5;
    } else {  // kWriteBytes: only what Queue took is here
      const std::uint32_t length = Le24(rest);
      const std::uint32_t address = Le24(rest.subspan(3));
      for (std::uint32_t i = 0; i < length; ++i)
        bus_.Write((address + i) & 0xFFFFFF, rest[6 + i]);
      // Code, length and address take 7 bytes, so an operation with 2 data bytes moves at by 9.
      at += 7 + length;
    }
  }
  // Executing empties the buffer, whatever the outcome.
  operations_.clear();
}

}  // namespace serprog
