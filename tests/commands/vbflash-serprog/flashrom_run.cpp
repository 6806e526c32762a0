/*
 * Finds flashrom and runs it once against a newly started serprog server, gathering both exit
 * statuses, both outputs and the server's events. The server is forked with its output going to a
 * file, and that file is polled for the port it listens on. flashrom then runs to its end through
 * the shell, and the server is waited for last. The event log is read only after that wait, so
 * that it is complete.
 */
#include "tests/commands/vbflash-serprog/flashrom_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/sim_process.h"

namespace serprogtest {
namespace {

using namespace std::chrono_literals;

// Each step has a bound, so that a fault on either side fails the test instead of hanging it.
constexpr auto kListenBound = 10s;
constexpr auto kServerExitBound = 60s;
// Text, because it is pasted into the shell command.
constexpr const char* kFlashromBoundSeconds = "120";

pid_t StartServer(const std::vector<std::string>& arguments, const std::filesystem::path& out) {
  std::vector<char*> argv;
  for (const auto& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // argv is filled before the fork, so the child has only system calls left to make.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    const int none = ::open("/dev/null", O_RDONLY);
    ::dup2(none, STDIN_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// The exit status, or -1 when the process had to be killed at the bound.
int WaitFor(pid_t pid, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int raw = 0;
  while (::waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  // Death by a signal also gives -1.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The port from the server's "listening on 127.0.0.1:PORT", once it is written.
std::string ListeningPort(const std::filesystem::path& out, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kListenBound;
  constexpr std::string_view kMarker = "listening on 127.0.0.1:";
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = testsupport::ReadTextFile(out);
    const auto at = text.find(kMarker);
    // The line counts only once its newline is there, so a half-written port is not taken. With
    // the 23-character marker at 0 and the newline at 28, the five characters from 23 are the
    // port.
    const auto end = at == std::string::npos ? at : text.find('\n', at);
    if (end != std::string::npos)
      return text.substr(at + kMarker.size(), end - at - kMarker.size());
    int raw = 0;
    if (::waitpid(pid, &raw, WNOHANG) != 0)
      return {};
    std::this_thread::sleep_for(10ms);
  }
  return {};
}

}  // namespace

std::filesystem::path FlashromPath() {
  // The sbin folders are often missing from an ordinary user's PATH.
  std::vector<std::filesystem::path> folders = {"/usr/sbin", "/sbin"};
  if (const char* path = std::getenv("PATH")) {
    std::stringstream list(path);
    for (std::string folder; std::getline(list, folder, ':');)
      folders.emplace_back(folder);
  }
  for (const auto& folder : folders) {
    const auto candidate = folder / "flashrom";
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

FlashromRun RunFlashrom(const std::filesystem::path& folder,
                        const std::filesystem::path& machineFolder,
                        const std::vector<std::string>& serverOptions,
                        const std::vector<std::string>& flashromArguments) {
  const auto log = folder / "serprog.jsonl";
  const auto serverOut = folder / "serprog.out";
  // Port 0 lets the system pick a free port, which is why it is read back from the output.
  std::vector<std::string> server = {VBFLASH_SERPROG_PATH, "--port=0",
                                     "--machine=" + machineFolder.string(), "--log=" + log.string(),
                                     "--timeout=30"};
  server.insert(server.end(), serverOptions.begin(), serverOptions.end());

  // Nothing of an earlier run in this folder may be taken for this one's.
  std::filesystem::remove(log);
  // The child truncates this file only after the fork, so ListeningPort could otherwise read an
  // old port first.
  std::filesystem::remove(serverOut);
  FlashromRun run;
  const pid_t pid = StartServer(server, serverOut);
  const std::string port = ListeningPort(serverOut, pid);
  // Without a port flashrom is not started and its status stays -1, but the server's output and
  // events are still collected.
  if (!port.empty()) {
    std::string command = "cd " + testsupport::ShellQuoted(folder.string()) + " && timeout " +
                          kFlashromBoundSeconds + " " +
                          testsupport::ShellQuoted(FlashromPath().string()) +
                          " -p serprog:ip=127.0.0.1:" + port;
    for (const auto& argument : flashromArguments)
      command += " " + testsupport::ShellQuoted(argument);
    command += " </dev/null >flashrom.out 2>&1";
    const int raw = std::system(command.c_str());
    // timeout exits with 124 when it has to stop flashrom at the bound.
    run.flashromStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.flashromOutput = testsupport::ReadTextFile(folder / "flashrom.out");
  }
  run.serverStatus = WaitFor(pid, kServerExitBound);
  run.serverOutput = testsupport::ReadTextFile(serverOut);
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    run.events.push_back(sim::Json::parse(line));
  return run;
}

}  // namespace serprogtest
