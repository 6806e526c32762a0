// The serial flasher protocol as a client speaks it, byte for byte: the answers to each
// command, NAK for whatever the programmer cannot do (and the conversation going on after
// it), and the operation buffer run in order on the bus when executed. The last tests run the
// session over the simulator's own flash part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/vbflash-serprog/chip_bus.h"
#include "commands/vbflash-serprog/serprog_session.h"
#include "platform/sim/flash_chip.h"
#include "tests/support/printed_name.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds scripted byte streams to serprog::Session and checks the bytes it answers together with
// the bus cycles it runs. ScriptLink hands out the commands and collects the answers, RecordingBus
// logs each cycle with its virtual time, and the free Converse joins them with a new session for
// each call. OverThePart puts a ChipBus over a FlashChip in the recording bus's place. Its chip
// and clock belong to the fixture, so a second Converse within one test meets the part as the
// first one left it, at the time it had reached.
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;

class ScriptLink final : public serprog::Link {
 public:
  explicit ScriptLink(Bytes in) : in_(std::move(in)) {}
  bool Receive(std::span<std::uint8_t> data) override {
    // All or nothing: when fewer bytes remain than are asked for, none is consumed and false ends
    // the conversation. at_ never passes in_.size(), so the unsigned subtraction cannot wrap.
    if (in_.size() - at_ < data.size())
      return false;
    std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(at_), data.size(), data.begin());
    at_ += data.size();
    return true;
  }
  void Send(std::span<const std::uint8_t> data) override {
    out.insert(out.end(), data.begin(), data.end());
  }
  Bytes out;

 private:
  Bytes in_;
  std::size_t at_ = 0;
};

// Records each bus cycle with the time it happened at.
class RecordingBus final : public serprog::Bus {
 public:
  struct Cycle {
    char kind;  // 'r' or 'w'
    std::uint32_t address;
    std::uint8_t value;
    std::uint64_t atNs;
    // The time takes part in the comparison, so comparing two lists of cycles checks order, data
    // and delays at once.
    bool operator==(const Cycle&) const = default;
  };
  std::uint8_t Read(std::uint32_t address) override {
    cycles.push_back({'r', address, static_cast<std::uint8_t>(address), nowNs});
    // The answer thus shows which addresses were read: three bytes from 0xFFFFFE come back as FE,
    // FF, 00.
    return static_cast<std::uint8_t>(address);  // each byte reads its low address bits
  }
  void Write(std::uint32_t address, std::uint8_t value) override {
    cycles.push_back({'w', address, value, nowNs});
  }
  // Moves only the virtual time: a delay costs the test nothing, and the cycles after it carry the
  // later stamp.
  void Wait(std::uint64_t ns) override { nowNs += ns; }
  std::vector<Cycle> cycles;
  std::uint64_t nowNs = 0;
};

struct Outcome {
  Bytes answer;
  std::vector<RecordingBus::Cycle> cycles;
  serprog::SessionCounts counts;
};

// Copies the results out before the bus, link and session go. Without limits given, the session's
// defaults apply, and the sizes in kAnswerCases are those defaults.
Outcome Converse(const Bytes& commands, serprog::SessionLimits limits = {}) {
  RecordingBus bus;
  ScriptLink link(commands);
  serprog::Session session(bus, link, limits);
  session.Run();
  return {link.out, bus.cycles, session.counts()};
}

struct AnswerCase {
  const char* what;
  Bytes commands;
  Bytes answer;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << c.what;
}

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, AreTheProtocolsBytes) {
  EXPECT_EQ(Converse(GetParam().commands).answer, GetParam().answer);
}

// Numbers travel low byte first: 00 04 00 is a write-n maximum of 1024, 00 00 01 a read-n maximum
// of 65536, and the overlong read asks for 65537. The refused reads are followed by a nop, whose
// single ACK after the NAK shows that the address and length were consumed and not taken for
// commands. The cut-off write-n is already too long by its length, yet gets no answer, because the
// NAK comes only after the data.
const AnswerCase kAnswerCases[] = {
    {"nop", {0x00}, {kAck}},
    {"interface version 1", {0x01}, {kAck, 0x01, 0x00}},
    {"name padded with zeros",
     {0x03},
     {kAck, 'v', 'b', 'f', 'l', 'a', 's', 'h', '-', 's', 'e', 'r', 'p', 'r', 'o', 'g', 0x00}},
    {"serial buffer", {0x04}, {kAck, 0xFF, 0xFF}},
    {"parallel bus only", {0x05}, {kAck, 0x01}},
    {"17 address lines", {0x06}, {kAck, 17}},
    {"operation buffer", {0x07}, {kAck, 0x00, 0x10}},
    {"write-n maximum", {0x08}, {kAck, 0x00, 0x04, 0x00}},
    {"read-n maximum", {0x11}, {kAck, 0x00, 0x00, 0x01}},
    {"sync nop", {0x10}, {kNak, kAck}},
    {"bus set including parallel", {0x12, 0x09}, {kAck}},
    {"SPI bus refused", {0x12, 0x08}, {kNak}},
    {"read byte", {0x09, 0x34, 0x12, 0xFE}, {kAck, 0x34}},
    {"read n bytes", {0x0A, 0xFE, 0xFF, 0xFF, 0x03, 0x00, 0x00}, {kAck, 0xFE, 0xFF, 0x00}},
    {"read of no bytes", {0x0A, 0, 0, 0, 0, 0, 0, 0x00}, {kNak, kAck}},
    {"read longer than the maximum", {0x0A, 0, 0, 0, 0x01, 0x00, 0x01, 0x00}, {kNak, kAck}},
    {"SPI operation unknown", {0x13, 0x00}, {kNak, kAck}},
    {"unknown commands, then a nop", {0x55, 0xFF, 0x00}, {kNak, kNak, kAck}},
    {"stream ends inside the data of a write-n",
     {0x0D, 0x01, 0x04, 0x00, 0, 0, 0, /* 1025 bytes follow */},
     {}},
    {"stream ends inside a command", {0x09, 0x00}, {}},
};

INSTANTIATE_TEST_SUITE_P(Serprog, Answers, ::testing::ValuesIn(kAnswerCases),
                         testsupport::PrintedName());

TEST(SerprogSession, TheCommandMapNamesExactlyTheCommandsAnswered) {
  const Outcome outcome = Converse({0x02});
  // The ACK, then 32 bytes holding one bit for each of the 256 command codes.
  ASSERT_EQ(outcome.answer.size(), 33u);
  EXPECT_EQ(outcome.answer[0], kAck);
  for (int command = 0; command < 256; ++command) {
    // The lowest bit of a byte is its first command: 0x12, which is 18, sits in bit 2 of map byte
    // 2, answer[3] here.
    const bool mapped = (outcome.answer[1 + command / 8] >> (command % 8)) & 1;
    EXPECT_EQ(mapped, command <= 0x12) << command;
  }
}

TEST(SerprogSession, AnOverlongWriteNIsSkippedWholeAndTheNextCommandAnswered) {
  Bytes commands = {0x0D, 0x01, 0x04, 0x00, 0, 0, 0};  // 1025 bytes at 0
  // 0x5A is no known command, so any data byte left in the stream would bring a NAK of its own and
  // raise the count above one.
  commands.insert(commands.end(), 1025, 0x5A);
  // The execute shows that nothing of the refused write was queued, and the nop that the stream is
  // still in step.
  commands.insert(commands.end(), {0x0F, 0x00});
  const Outcome outcome = Converse(commands);
  EXPECT_EQ(outcome.answer, (Bytes{kNak, kAck, kAck}));
  EXPECT_TRUE(outcome.cycles.empty());
  EXPECT_EQ(outcome.counts.naks, 1u);
}

TEST(SerprogSession, TheOperationBufferRunsInOrderOnlyWhenExecuted) {
  const Bytes commands = {
      0x0B,                                      // init
      0x0C, 0x55, 0x55, 0xFE, 0xAA,              // write 0xAA at 0xFE5555
      0x0E, 0x0A, 0x00, 0x00, 0x00,              // 10 us
      0x0D, 0x02, 0x00, 0x00, 0x00, 0x10, 0xFE,  // write 2 bytes at 0xFE1000
      0x11, 0x22,                                //
      0x09, 0x00, 0x00, 0x00,                    // a read before the execution
      0x0F,                                      // execute
      0x0F,                                      // executing again runs nothing
  };
  const Outcome outcome = Converse(commands);
  EXPECT_EQ(outcome.answer, (Bytes{kAck, kAck, kAck, kAck, kAck, 0x00, kAck, kAck}));
  using Cycle = RecordingBus::Cycle;
  // The read comes first although it was sent last, since reads go straight to the bus while the
  // writes wait. The queued 10 us separates the writes: 0 ns before it, 10'000 ns after it. Bytes
  // on the link take no time under the default limits.
  const std::vector<Cycle> expected = {{'r', 0x000000, 0x00, 0},
                                       {'w', 0xFE5555, 0xAA, 0},
                                       {'w', 0xFE1000, 0x11, 10'000},
                                       {'w', 0xFE1001, 0x22, 10'000}};
  EXPECT_EQ(outcome.cycles, expected);
}

TEST(SerprogSession, AnOperationThatDoesNotFitIsRefusedAndTheBufferKeepsTheRest) {
  serprog::SessionLimits limits;
  // Room for two operations: a byte write or a delay takes 5 bytes, its command code included.
  limits.operationBuffer = 10;
  const Bytes commands = {0x0C, 0x01, 0x00, 0x00, 0x11,  // 5 bytes: fits
                          0x0C, 0x02, 0x00, 0x00, 0x22,  // 10: fits
                          0x0E, 0x01, 0x00, 0x00, 0x00,  // 15: refused
                          0x0F};
  const Outcome outcome = Converse(commands, limits);
  EXPECT_EQ(outcome.answer, (Bytes{kAck, kAck, kNak, kAck}));
  ASSERT_EQ(outcome.cycles.size(), 2u);
  EXPECT_EQ(outcome.cycles[1].value, 0x22);
}

TEST(SerprogSession, EveryByteOnTheLinkTakesItsTime) {
  serprog::SessionLimits limits;
  limits.linkByteNs = 100;
  // 4 bytes in, then the read at 400 ns; 2 bytes out.
  const Outcome outcome = Converse({0x09, 0x00, 0x00, 0x00}, limits);
  ASSERT_EQ(outcome.cycles.size(), 1u);
  // The session charges the received bytes through Bus::Wait before it reads. The two answer bytes
  // come later and so do not show in this stamp.
  EXPECT_EQ(outcome.cycles[0].atNs, 400u);
}

// The session over the simulator's byte-program part: what the bus sees is the part's.
class OverThePart : public ::testing::Test {
 protected:
  // chip_ and bus_ are built from clock_, and bus_ from chip_, so the members must stay declared
  // in that order. The part starts erased because programming needs bits that are still 1.
  OverThePart() : chip_(*sim::FindFlashVariant("0x2320"), clock_), bus_(chip_, clock_) {
    chip_.SetContents(Bytes(sim::kFlashSize, 0xFF));
  }
  Bytes Converse(const Bytes& commands) {
    ScriptLink link(commands);
    serprog::Session session(bus_, link, {});
    session.Run();
    return link.out;
  }
  // A write of value at the 24-bit address, queued.
  static Bytes WriteB(std::uint32_t address, std::uint8_t value) {
    // Low address byte first: 0xFE0555 goes out as 55 05 FE. The command only queues, so a caller
    // must add 0x0F to run it.
    return {0x0C, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address >> 16), value};
  }
  static Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts)
      all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  sim::Clock clock_;
  sim::FlashChip chip_;
  serprog::ChipBus bus_;
};

TEST_F(OverThePart, TheIdentifierComesFromTheModelAtTheChipsOffset) {
  // Addresses as a client maps the part: at the top of the 24-bit space.
  const Bytes answer = Converse(Join({WriteB(0xFE0555, 0xAA),
                                      WriteB(0xFE02AA, 0x55),
                                      WriteB(0xFE0555, 0x90),
                                      {0x0F},
                                      {0x0A, 0x00, 0x00, 0xFE, 0x02, 0x00, 0x00}}));
  // Three ACKs for the queued writes, one for the execute and one for the read, then the
  // identifier 0x2320 with its low byte first. The part is 0x20000 bytes, so its offset 0 lies at
  // 0xFE0000.
  EXPECT_EQ(answer, (Bytes{kAck, kAck, kAck, kAck, kAck, 0x20, 0x23}));
  // No reset was sent, and the end of the session does not send one either.
  EXPECT_TRUE(chip_.InIdentifierMode());
}

TEST_F(OverThePart, AReadDuringAProgramShowsStatusAndADelayLetsItEnd) {
  const Bytes program = Join({WriteB(0xFE0555, 0xAA),
                              WriteB(0xFE02AA, 0x55),
                              WriteB(0xFE0555, 0xA0),
                              WriteB(0xFE1234, 0x12),
                              {0x0F}});
  const Bytes busy = Converse(Join({program, {0x09, 0x34, 0x12, 0xFE}}));
  ASSERT_EQ(busy.size(), 7u);
  // Index 6 follows four write ACKs, the execute's and the read's. Bit 7 of 0x12 is 0, so the busy
  // part shows it as 1.
  EXPECT_EQ(busy[6] & 0x80, ~0x12 & 0x80);  // DQ7: the complement of the bit being written
  // A new session, but the same clock and part: the program begun above is still running until the
  // delay is executed. 0x14 is 20 us.
  const Bytes done = Converse(Join({{0x0E, 0x14, 0x00, 0x00, 0x00},
                                    {0x0F},  // 20 us
                                    {0x09, 0x34, 0x12, 0xFE}}));
  EXPECT_EQ(done, (Bytes{kAck, kAck, kAck, 0x12}));
  EXPECT_EQ(chip_.Contents()[0x1234], 0x12);
}

}  // namespace
