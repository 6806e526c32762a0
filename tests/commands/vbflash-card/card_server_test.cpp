// vbflash-card's server driven as QEMU's proxy device drives it: messages over a socket pair,
// configuration and BAR accesses at the physical addresses the guest uses, on a clock the test
// sets.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "commands/vbflash-card/card_options.h"
#include "commands/vbflash-card/card_server.h"
#include "platform/sim/default_card_image.h"
#include "tests/support/sim_test.h"

namespace {

using card::BarAccess;
using card::ConfigAccess;
using card::RemoteCommand;
using card::RemoteMessage;

// Where the guest's firmware puts the default adapter's apertures, and the EEPROM window the
// program places 0x03FC0000 above BAR0.
constexpr std::uint32_t kBar0 = 0xF0000000;
constexpr std::uint32_t kRomWindow = kBar0 + 0x03FC0000;
constexpr std::uint64_t kNsPerUs = 1000;

RemoteMessage ConfigRead(std::uint32_t address, int length) {
  return card::EncodeConfigAccess(RemoteCommand::kConfigRead, {address, 0, length});
}
RemoteMessage ConfigWrite(std::uint32_t address, std::uint32_t value, int length) {
  return card::EncodeConfigAccess(RemoteCommand::kConfigWrite, {address, value, length});
}
RemoteMessage BarRead(std::uint64_t address, std::uint32_t size) {
  return card::EncodeBarAccess(RemoteCommand::kBarRead, {address, 0, size, true});
}
RemoteMessage BarWrite(std::uint64_t address, std::uint64_t value, std::uint32_t size) {
  return card::EncodeBarAccess(RemoteCommand::kBarWrite, {address, value, size, true});
}

class CardServerTest : public ::testing::Test {
 protected:
  // The default machine in a fresh folder, served with these faults; every message costs
  // stepNs of the test's clock.
  card::CardServer& Server(std::vector<std::string> faults = {}) {
    card::CardOptions options;
    options.machineFolder = folder_.path();
    options.faults = std::move(faults);
    options.keepEvents = true;
    server_ = std::make_unique<card::CardServer>(options, [this] { return nowNs_ += stepNs_; });
    return *server_;
  }

  std::uint64_t Ask(const RemoteMessage& message) {
    const auto answer = server_->Answer(message);
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(0);
  }

  // What the guest's firmware and the program do: BAR0 at kBar0, the ROM BAR at the window,
  // memory decoding on.
  void PlaceWindow() {
    Ask(ConfigWrite(0x10, kBar0, 4));
    Ask(ConfigWrite(0x30, kRomWindow | 1, 4));
    Ask(ConfigWrite(0x04, 0x0007, 2));
  }
  void Store(std::uint32_t offset, std::uint8_t value) {
    Ask(BarWrite(kRomWindow + offset, value, 1));
  }
  std::uint8_t Load(std::uint32_t offset) {
    return static_cast<std::uint8_t>(Ask(BarRead(kRomWindow + offset, 1)));
  }
  // The protected page write of 0x351F: the unlock, A0, then the sector's 128 bytes.
  void WritePage(std::uint32_t sector, std::uint8_t value) {
    Store(0x5555, 0xAA);
    Store(0x2AAA, 0x55);
    Store(0x5555, 0xA0);
    for (std::uint32_t i = 0; i < 128; ++i)
      Store(sector + i, value);
  }
  std::vector<std::uint8_t> ImageFile() {
    return testsupport::ReadHostFile(folder() / "card0.rom");
  }
  const std::filesystem::path& folder() const { return folder_.path(); }

  testsupport::TempFolder folder_;
  std::unique_ptr<card::CardServer> server_;
  std::uint64_t nowNs_ = 1'000'000'000;
  std::uint64_t stepNs_ = 50 * kNsPerUs;
};

// Fields near the top of their types: in 32 bits address + length wraps to a small number and
// reached far outside the configuration space or the physical space.
TEST_F(CardServerTest, AccessesThatWrapRoundTheirFieldsAreNoDevices) {
  Server();
  PlaceWindow();
  const auto configBefore = server_->adapter().ConfigSpace();
  const auto eepromBefore = server_->adapter().chip().Contents();
  for (const std::uint32_t address : {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFCu, 0x80000000u}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(Ask(ConfigRead(address, 4)), ~std::uint64_t{0});
    EXPECT_EQ(Ask(ConfigRead(address, 1)), ~std::uint64_t{0});
    Ask(ConfigWrite(address, 0, 4));
  }
  for (const std::uint64_t address : {~std::uint64_t{0}, ~std::uint64_t{0} - 3,
                                      ~std::uint64_t{0} - 7, std::uint64_t{0xFFFFFFFE}}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(Ask(BarRead(address, 4)), ~std::uint64_t{0});
    EXPECT_EQ(Ask(BarRead(address, 8)), ~std::uint64_t{0});
    Ask(BarWrite(address, 0, 8));
  }
  EXPECT_EQ(server_->adapter().ConfigSpace(), configBefore);
  EXPECT_EQ(server_->adapter().chip().Contents(), eepromBefore);
}

// A server runs as long as the guest does: without a log it keeps no history of the accesses.
TEST_F(CardServerTest, NoEventHistoryIsKeptUnlessAsked) {
  card::CardOptions options;
  options.machineFolder = folder();
  card::CardServer server(options, [this] { return nowNs_ += stepNs_; });
  for (int i = 0; i < 1000; ++i)
    server.Answer(ConfigWrite(0x04, 0x0007, 2));
  EXPECT_TRUE(server.events().Events().empty());
  EXPECT_EQ(server.counts().configWrites, 1000u);
}

TEST(CardOptions, AnOptionNobodyKnowsIsCalledUnknown) {
  EXPECT_EQ(card::ParseCardCommandLine({"--x"}).error, "unknown option --x (see --help)");
  EXPECT_EQ(card::ParseCardCommandLine({"--x=1"}).error, "unknown option --x (see --help)");
  EXPECT_EQ(card::ParseCardCommandLine({"--machine"}).error, "--machine needs =VALUE");
}

TEST_F(CardServerTest, ConfigurationSpaceIsTheAdapters) {
  Server();
  EXPECT_EQ(Ask(ConfigRead(0x00, 4)), 0x0010104Au);
  EXPECT_EQ(Ask(ConfigRead(0x02, 2)), 0x0010u);
  EXPECT_EQ(Ask(ConfigRead(0x0B, 1)), 0x03u);    // display controller
  EXPECT_EQ(Ask(ConfigRead(0x34, 1)), 0x40u);    // the AGP capability
  EXPECT_EQ(Ask(ConfigRead(0x40, 2)), 0x6002u);  // then power management
  EXPECT_EQ(Ask(ConfigRead(0x60, 4)), 0x00020001u);
  // The proxy's sizing of BAR0 and BAR1: all ones written, the size read back, the value
  // restored.
  Ask(ConfigWrite(0x10, 0xFFFFFFFF, 4));
  EXPECT_EQ(Ask(ConfigRead(0x10, 4)), 0xF8000008u);  // 128 MB, prefetchable
  Ask(ConfigWrite(0x14, 0xFFFFFFFF, 4));
  EXPECT_EQ(Ask(ConfigRead(0x14, 4)), 0xFFF80008u);  // 512 KB, prefetchable
  Ask(ConfigWrite(0x18, 0xFFFFFFFF, 4));
  EXPECT_EQ(Ask(ConfigRead(0x18, 4)), 0xFFFFFF01u);  // 256 I/O ports
  EXPECT_EQ(Ask(ConfigRead(0x1C, 4)), 0u);           // no further BAR
  // The identity is read-only; accesses past the header's 256 bytes or of odd lengths are
  // not the device's.
  Ask(ConfigWrite(0x00, 0x12345678, 4));
  EXPECT_EQ(Ask(ConfigRead(0x00, 4)), 0x0010104Au);
  EXPECT_EQ(Ask(ConfigRead(0xFE, 4)), ~std::uint64_t{0});
  EXPECT_EQ(Ask(ConfigRead(0x00, 3)), ~std::uint64_t{0});
  // Each write is in the event log as the simulated bus records it.
  const auto writes = server_->events().OfKind("cfg-write");
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0]["reg"], 0x10);
  EXPECT_EQ(writes[0]["bus"], 1);
  EXPECT_FALSE(writes[0].contains("width"));
}

// QEMU 7.2's proxy sizes slot 6, its ROM slot, at 0x28: only that probe's read-back shows the
// ROM BAR's mask there. A firmware then sizes and places the ROM BAR itself at 0x30, and
// copies the ROM from wherever it put it.
TEST_F(CardServerTest, ProxyRomProbeAtCisPointerAndTheRomBarAsFirmwareUsesIt) {
  Server();
  EXPECT_EQ(Ask(ConfigRead(0x28, 4)), 0u);
  Ask(ConfigWrite(0x28, 0xFFFFFFFF, 4));
  EXPECT_EQ(Ask(ConfigRead(0x28, 4)), 0xFFFE0000u);
  EXPECT_EQ(Ask(ConfigRead(0x28, 4)), 0u) << "one read answers the probe";
  Ask(ConfigWrite(0x28, 0xFFFFFFFF, 4));
  Ask(ConfigWrite(0x28, 0, 4));  // the proxy puts the value back before any read
  EXPECT_EQ(Ask(ConfigRead(0x28, 4)), 0u);
  Ask(ConfigWrite(0x28, 0xFFFFFFFF, 4));
  EXPECT_EQ(Ask(ConfigRead(0x28, 2)), 0u) << "a narrower read is the register's";

  Ask(ConfigWrite(0x30, 0xFFFFFFFE, 4));
  EXPECT_EQ(Ask(ConfigRead(0x30, 4)), 0xFFFE0000u);
  constexpr std::uint32_t kFirmwarePlace = 0xFEB00000;
  Ask(ConfigWrite(0x10, kBar0, 4));
  Ask(ConfigWrite(0x30, kFirmwarePlace | 1, 4));
  Ask(ConfigWrite(0x04, 0x0007, 2));
  EXPECT_EQ(Ask(BarRead(kFirmwarePlace, 2)), 0xAA55u);
  EXPECT_EQ(Ask(BarRead(kFirmwarePlace + 0x1FFFF, 1)), sim::DefaultCardImage()[0x1FFFF]);
  Ask(BarWrite(kFirmwarePlace + 0x5555, 0xAA, 1));
  Ask(BarWrite(kFirmwarePlace + 0x2AAA, 0x55, 1));
  Ask(BarWrite(kFirmwarePlace + 0x5555, 0x90, 1));
  EXPECT_EQ(Ask(BarRead(kFirmwarePlace, 2)), 0xAA55u) << "stores there reach no part";
}

TEST_F(CardServerTest, RomWindowInsideBar0ReadsTheEepromAndOnlyWhileEnabled) {
  Server();
  PlaceWindow();
  const std::uint8_t* image = sim::DefaultCardImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Ask(BarRead(kRomWindow, 2)), 0xAA55u);
  EXPECT_EQ(Ask(BarRead(kRomWindow + 0x100, 8)), [&] {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
      value = (value << 8) | image[0x100 + i];
    return value;
  }());
  Ask(ConfigWrite(0x30, kRomWindow, 4));  // enable bit off: BAR0's frame buffer again
  Ask(BarWrite(kRomWindow, 0x5A, 1));
  EXPECT_EQ(Ask(BarRead(kRomWindow, 1)), 0x5Au);
  EXPECT_EQ(Ask(card::EncodeBarAccess(RemoteCommand::kBarRead, {kRomWindow, 0, 1, false})),
            ~std::uint64_t{0});  // no I/O BAR
}

TEST_F(CardServerTest, PageWriteHoldsAcrossGuestPacedStoresAndReachesTheImageFile) {
  // 200 us from store to store: beyond the part's own 150 us window, well inside the widened
  // one.
  stepNs_ = 200 * kNsPerUs;
  Server();
  EXPECT_EQ(server_->variant().loadWindowNs, 150 * 1000 * card::kLoadWindowFactor);
  PlaceWindow();
  WritePage(0x200, 0x3C);
  // The first read ends the loads; the write then runs 10 ms on the clock, the part showing
  // the complement of bit 7 while it does.
  EXPECT_EQ(Load(0x27F) & 0x80, 0x80);  // 0x3C has bit 7 clear
  stepNs_ = 20'000 * kNsPerUs;
  EXPECT_EQ(Load(0x27F), 0x3C);
  server_->Save();
  const auto saved = ImageFile();
  for (std::uint32_t i = 0x200; i < 0x280; ++i)
    ASSERT_EQ(saved[i], 0x3C) << i;
  EXPECT_EQ(saved[0x280], sim::DefaultCardImage()[0x280]);
  const auto flash = server_->events().OfKind("flash");
  ASSERT_FALSE(flash.empty());
  EXPECT_EQ(flash.back()["op"], "program");
  EXPECT_EQ(flash.back()["offset"], 0x200);
  EXPECT_EQ(flash.back()["ok"], true);
}

TEST_F(CardServerTest, PageFailFaultInTheSimulatorsNotation) {
  Server({"page-fail:0x200:1"});
  PlaceWindow();
  // Loads 50 us apart; the first read ends them, the second comes 30 ms later, past the
  // part's 20 ms limit.
  const auto writeAndWait = [&](std::uint8_t value) {
    stepNs_ = 50 * kNsPerUs;
    WritePage(0x200, value);
    Load(0x200);
    stepNs_ = 30'000 * kNsPerUs;
    return Load(0x200);
  };
  // The write ends in its normal time and leaves the page erased.
  EXPECT_EQ(writeAndWait(0x00), 0xFF);
  const auto faults = server_->events().OfKind("fault");
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0]["kind"], "page-fail");
  EXPECT_EQ(writeAndWait(0x00), 0x00);  // the second write succeeds
}

TEST_F(CardServerTest, DeviceResetRestoresConfigurationAndKeepsTheArray) {
  Server();
  PlaceWindow();
  WritePage(0x000, 0x11);
  Ask(card::RemoteMessage{.command = static_cast<std::int32_t>(RemoteCommand::kDeviceReset)});
  EXPECT_EQ(Ask(ConfigRead(0x10, 4)), 0xE0000008u);  // machine.json's power-on value
  EXPECT_EQ(Ask(ConfigRead(0x30, 4)), 0u);
  PlaceWindow();
  EXPECT_EQ(Load(0x000), 0x11);
  EXPECT_EQ(server_->counts().resets, 1u);
}

// The part's data protection is non-volatile: read from beside the image, kept through a bus
// reset, written back with the image.
TEST_F(CardServerTest, DataProtectionLastsThroughAResetAndIsWrittenBack) {
  sim::Json machine = sim::DefaultMachineDescription();
  for (auto& device : machine["devices"]) {
    if (device.contains("eeprom"))
      device["eeprom"]["chip"] = "0x08BF";
  }
  std::ofstream(folder() / "machine.json") << machine.dump(2);
  const auto state = folder() / "card0.rom.protection";
  testsupport::WriteHostFile(state, std::vector<std::uint8_t>{'o', 'n', '\n'});
  Server();
  PlaceWindow();
  const std::uint8_t old = Load(0x100);
  const auto plainStoreWrites = [&] {
    Store(0x100, static_cast<std::uint8_t>(~old));
    stepNs_ = 30'000 * kNsPerUs;
    const bool wrote = Load(0x100) != old && Load(0x100) != old;
    stepNs_ = 50 * kNsPerUs;
    return wrote;
  };
  EXPECT_FALSE(plainStoreWrites());
  Ask(card::RemoteMessage{.command = static_cast<std::int32_t>(RemoteCommand::kDeviceReset)});
  PlaceWindow();
  EXPECT_FALSE(plainStoreWrites());
  server_->Save();
  EXPECT_EQ(testsupport::ReadHostFile(state), (std::vector<std::uint8_t>{'o', 'n', '\n'}));
  testsupport::WriteHostFile(state, std::vector<std::uint8_t>{'o', 'f', 'f', '\n'});
  Server();
  PlaceWindow();
  EXPECT_TRUE(plainStoreWrites());
}

TEST_F(CardServerTest, RefusesWhatItCannotServe) {
  const std::vector<std::vector<std::string>> refused = {
      {"disk-full:10"}, {"power-off:3"}, {"page-fail:0x100@02:00.0"}, {"page-fail:x"}};
  for (const auto& faults : refused)
    EXPECT_THROW(Server(faults), std::invalid_argument) << faults[0];
  card::CardOptions options;
  options.machineFolder = folder();
  options.card = sim::PciLocation{0, 1, 0};  // the AGP bridge: no EEPROM
  EXPECT_THROW(card::CardServer(options, [] { return std::uint64_t{0}; }), std::invalid_argument);
  EXPECT_NO_THROW(Server({"page-fail:0x100@01:00.0", "stuck:5:0x12", "write-protect"}));
}

// The socket as QEMU uses it: messages QEMU waits on are answered in order with RET, the
// others are taken silently with their descriptors closed; the image is written back when
// QEMU closes its end.
TEST_F(CardServerTest, ServesTheSocketUntilQemuClosesIt) {
  Server();
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);

  // A memory table with one descriptor, sent as QEMU's memory listener sends it.
  RemoteMessage table;
  table.command = static_cast<std::int32_t>(RemoteCommand::kSyncSystemMemory);
  table.size = card::kMaxPayload;
  std::uint8_t header[16] = {};
  std::memcpy(header + 8, &table.size, 8);
  iovec io[2] = {{header, 16}, {table.payload.data(), static_cast<std::size_t>(table.size)}};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = io;
  message.msg_iovlen = 2;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
  cmsg->cmsg_level = SOL_SOCKET;
  cmsg->cmsg_type = SCM_RIGHTS;
  cmsg->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(cmsg), &pipeFds[1], sizeof(int));
  ASSERT_GT(::sendmsg(pair[1], &message, 0), 0);
  ::close(pipeFds[1]);

  ASSERT_TRUE(card::SendMessage(pair[1], ConfigRead(0x00, 4)));
  ASSERT_TRUE(card::SendMessage(pair[1], ConfigWrite(0x10, kBar0, 4)));
  ASSERT_TRUE(card::SendMessage(pair[1], ConfigRead(0x10, 4)));
  ::shutdown(pair[1], SHUT_WR);
  EXPECT_TRUE(server_->Serve(pair[0]));
  ::close(pair[0]);

  std::vector<std::uint64_t> answers;
  RemoteMessage reply;
  while (card::ReceiveMessage(pair[1], reply) == card::ReceiveResult::kMessage) {
    EXPECT_EQ(reply.command, static_cast<std::int32_t>(RemoteCommand::kReturn));
    std::uint64_t value = 0;
    std::memcpy(&value, reply.payload.data(), 8);
    answers.push_back(value);
  }
  EXPECT_THAT(answers, ::testing::ElementsAre(0x0010104Au, 0u, 0xF0000008u));
  EXPECT_EQ(server_->counts().other, 1u);
  EXPECT_EQ(server_->counts().DeviceAccesses(), 3u);
  // The server's copy of the descriptor is closed: the pipe's reader sees its end.
  char byte;
  EXPECT_EQ(::read(pipeFds[0], &byte, 1), 0);
  EXPECT_EQ(ImageFile().size(), sim::kFlashSize);
  ::close(pipeFds[0]);
  ::close(pair[1]);
}

TEST_F(CardServerTest, CutOrOversizedMessageBreaksTheChannelButSavesTheImage) {
  for (const std::uint64_t size : {std::uint64_t{card::kMaxPayload + 1}, std::uint64_t{12}}) {
    Server();
    std::filesystem::remove(folder() / "card0.rom");
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::uint8_t header[16] = {3};
    std::memcpy(header + 8, &size, 8);
    ASSERT_EQ(::write(pair[1], header, 16), 16);
    ASSERT_EQ(::write(pair[1], header, 4), 4);  // a payload cut short
    ::shutdown(pair[1], SHUT_WR);
    EXPECT_FALSE(server_->Serve(pair[0])) << size;
    EXPECT_TRUE(std::filesystem::exists(folder() / "card0.rom"));
    ::close(pair[0]);
    ::close(pair[1]);
  }
}

TEST(CardOptionsTest, CommandLine) {
  const auto line = card::ParseCardCommandLine(
      {"--machine=m", "--fd=5", "--card=01:1f.7", "--fault=write-protect", "--log=l"});
  EXPECT_EQ(line.error, "");
  EXPECT_EQ(line.socket, 5);
  ASSERT_TRUE(line.card.card.has_value());
  EXPECT_EQ(*line.card.card, (sim::PciLocation{1, 0x1F, 7}));
  EXPECT_THAT(line.card.faults, ::testing::ElementsAre("write-protect"));
  EXPECT_EQ(line.card.logPath, "l");

  const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
      {{"--fd=5"}, "--machine=DIR is needed"},
      {{"--machine=m"}, "--fd=N is needed"},
      {{"--machine=m", "--fd=x"}, "--fd= takes a descriptor number"},
      {{"--machine=m", "--fd=3", "--card=1:20.0"},
       "--card= takes BB:DD.F in hexadecimal (bus up to ff, device up to 1f, function 0-7)"},
      {{"--machine"}, "--machine needs =VALUE"},
      {{"--speed=2"}, "unknown option --speed (see --help)"},
      {{"serve"}, "unexpected argument serve (see --help)"},
  };
  for (const auto& [arguments, error] : bad)
    EXPECT_EQ(card::ParseCardCommandLine(arguments).error, error) << arguments.back();
  EXPECT_TRUE(card::ParseCardCommandLine({"--help"}).help);
}

}  // namespace
