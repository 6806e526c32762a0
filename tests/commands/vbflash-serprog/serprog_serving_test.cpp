// The programmer's command line and its listener: one client on the loopback address, every
// wait bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <fstream>
#include <thread>
#include <vector>

#include "commands/vbflash-serprog/loopback_link.h"
#include "commands/vbflash-serprog/serprog_options.h"
#include "tests/support/printed_name.h"

namespace {

using namespace std::chrono_literals;

struct OptionCase {
  std::vector<std::string> arguments;
  const char* error;  // a part of the error, or empty
};

void PrintTo(const OptionCase& c, std::ostream* out) {
  for (const auto& argument : c.arguments)
    *out << argument << ' ';
}

class ServeOptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ServeOptionsTest, AreReadOrRefused) {
  const auto options = serprog::ParseServeOptions(GetParam().arguments);
  if (*GetParam().error == '\0') {
    EXPECT_EQ(options.error, "");
  } else {
    EXPECT_NE(options.error.find(GetParam().error), std::string::npos) << options.error;
  }
}

const OptionCase kOptionCases[] = {
    {{"--port=0"}, ""},
    {{"--port=65535", "--card=01:1f.7", "--baud=0", "--timeout=5", "--fault=write-protect"}, ""},
    {{"--help"}, ""},
    {{}, "--port=PORT is needed"},
    {{"--port=65536"}, "--port= needs"},
    {{"--port=-1"}, "--port= needs"},
    {{"--port="}, "--port needs =VALUE"},
    {{"--port=1", "--card=1:20.0"}, "--card= needs"},
    {{"--port=1", "--card=01.00:0"}, "--card= needs"},
    {{"--port=1", "--timeout=0"}, "--timeout= needs"},
    {{"--port=1", "--help=x"}, "takes no value"},
    {{"--port=1", "extra"}, "unexpected argument"},
    {{"--port=1", "--serprog"}, "unknown option"},
};

INSTANTIATE_TEST_SUITE_P(Serprog, ServeOptionsTest, ::testing::ValuesIn(kOptionCases),
                         testsupport::PrintedName());

TEST(ServeOptions, TheCardIsReadInHexadecimal) {
  const auto options = serprog::ParseServeOptions({"--port=7", "--card=1a:1f.7"});
  ASSERT_TRUE(options.card.has_value());
  EXPECT_EQ(*options.card, (sim::PciLocation{0x1A, 0x1F, 7}));
  EXPECT_EQ(options.port, 7);
}

// A client socket connected to 127.0.0.1:port, or -1 when refused.
int Connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A listener on a free loopback port with one client connected: the client's end and the end
// the listener handed out (-1 when either failed). The client's end is the test's to close.
struct ConnectedClient {
  serprog::LoopbackListener listener;
  int client = -1;
  int served = -1;
  ConnectedClient() {
    if (listener.Listen(0).empty()) {
      client = Connect(listener.port());
      served = listener.Accept(1s);
    }
  }
};

TEST(LoopbackListener, ServesOneClientOnTheLoopbackAddressOnly) {
  serprog::LoopbackListener listener;
  ASSERT_EQ(listener.Listen(0), "");
  ASSERT_NE(listener.port(), 0);
  const int client = Connect(listener.port());
  ASSERT_GE(client, 0);
  const int served = listener.Accept(1s);
  ASSERT_GE(served, 0);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ::getsockname(served, reinterpret_cast<sockaddr*>(&local), &length);
  EXPECT_EQ(ntohl(local.sin_addr.s_addr), INADDR_LOOPBACK);
  // The listener is gone once the client is taken: a second one is refused.
  EXPECT_EQ(Connect(listener.port()), -1);

  {
    serprog::SocketLink link(served, 200ms);
    const std::uint8_t nop = 0x00;
    ASSERT_EQ(::send(client, &nop, 1, 0), 1);
    std::uint8_t got = 0xFF;
    EXPECT_TRUE(link.Receive({&got, 1}));
    EXPECT_EQ(got, 0x00);
    // A silent client ends the stream at the idle bound.
    EXPECT_FALSE(link.Receive({&got, 1}));
  }
  ::close(client);
}

TEST(LoopbackListener, NoClientEndsTheWaitAtItsBound) {
  serprog::LoopbackListener listener;
  ASSERT_EQ(listener.Listen(0), "");
  EXPECT_EQ(listener.Accept(100ms), -1);
}

// The time limit bounds a whole command: a client that sends one byte just inside the limit
// after another cannot hold the session for ever.
TEST(SocketLink, ACommandTricklingInEndsAtTheBoundOfTheWholeCommand) {
  const ConnectedClient connection;
  ASSERT_GE(connection.served, 0);
  const int client = connection.client;
  const int served = connection.served;
  std::thread trickle([client] {
    for (int i = 0; i < 6; ++i) {
      const std::uint8_t byte = 0x09;
      ::send(client, &byte, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(120ms);
    }
  });
  {
    serprog::SocketLink link(served, 300ms);
    std::uint8_t code = 0;
    ASSERT_TRUE(link.Receive({&code, 1}));
    link.CommandStarted();
    const auto start = std::chrono::steady_clock::now();
    std::array<std::uint8_t, 5> rest{};
    EXPECT_FALSE(link.Receive(rest));  // 600 ms of bytes, each within 300 ms of the last
    EXPECT_LT(std::chrono::steady_clock::now() - start, 450ms);
  }
  trickle.join();
  ::close(client);
}

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A client that pipelines reads and never takes the answers: what waits to be sent stays
// bounded, and the session ends at the time limit.
TEST(SocketLink, AnswersNobodyTakesAreNotHeldWithoutBound) {
  const ConnectedClient connection;
  ASSERT_GE(connection.served, 0);
  const int client = connection.client;
  const int served = connection.served;
  const std::vector<std::uint8_t> answer(1 << 20, 0xA5);
  const std::size_t before = ResidentBytes();
  {
    serprog::SocketLink link(served, 100ms);
    for (int i = 0; i < 256; ++i)
      link.Send(answer);
    EXPECT_LT(ResidentBytes(), before + (std::size_t{64} << 20));
    std::uint8_t code = 0;
    EXPECT_FALSE(link.Receive({&code, 1}));
  }
  ::close(client);
}

// Stopped by a signal, the server writes the EEPROM back and tells the shell which signal.
TEST(ServeProcess, ASignalEndsItWith128PlusTheSignal) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execl(VBFLASH_SERPROG_PATH, VBFLASH_SERPROG_PATH, "--port=0", "--timeout=10",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  char line[256] = {};
  ASSERT_GT(::read(out[0], line, sizeof line - 1), 0);  // "listening on ..."
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(out[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

}  // namespace
