// The small parts of vbflash's run: the exit status for the shell and the one-instance lock.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>

#include "commands/vbflash/exit_status.h"
#include "commands/vbflash/instance_lock.h"
#include "tests/support/hostile_entries.h"
#include "tests/support/sim_test.h"

namespace {

TEST(ShellExitStatus, TellsTheOutcomesApart) {
  struct Case {
    int programStatus;
    std::uint32_t everyStatus;
    int expected;
  };
  const Case cases[] = {
      {0, 0x00000000, linuxpc::kExitSuccess},
      {1, 0x00000000, linuxpc::kExitNoReset},
      {0, 0x00800061, linuxpc::kExitDeclined},
      {0, 0x00900061, linuxpc::kExitFailed},  // a refusal and another card's failure
      {0, 0x00020003, linuxpc::kExitFailed},
      {0, 0x00090043, linuxpc::kExitFailed},
      {0, 0x00040013, linuxpc::kExitDiffers},  // -c: a difference, no failure
      {0, 0x00240033, linuxpc::kExitFailed},   // a difference and an image not opened
      {0, 0x80050012, linuxpc::kExitFailed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linuxpc::ShellExitStatus(c.programStatus, c.everyStatus), c.expected)
        << std::hex << c.everyStatus;
  }
}

TEST(InstanceLock, ASecondInstanceFindsTheLockTaken) {
  testsupport::TempFolder folder;
  const std::string path = (folder.path() / "vbflash.lock").string();
  linuxpc::InstanceLock first(path);
  ASSERT_EQ(first.Take(), linuxpc::InstanceLock::Outcome::kHeld);
  linuxpc::InstanceLock second(path);
  EXPECT_EQ(second.Take(), linuxpc::InstanceLock::Outcome::kTakenByAnother);
  // No /run: no folder for the lock folder.
  linuxpc::InstanceLock nowhere((folder.path() / "missing" / "lock" / "vbflash.lock").string());
  EXPECT_EQ(nowhere.Take(), linuxpc::InstanceLock::Outcome::kUnavailable);
}

// What a user who may write in the folder above plants where the lock goes: each is refused at
// once with what it is, never followed, waited on or skipped, and left as it was.
TEST(InstanceLock, WhatStandsInTheLocksPlaceIsRefusedByName) {
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path& lock)> plant;
    const char* problem;
  } cases[] = {
      {"link",
       [](const auto& lock) { std::filesystem::create_symlink(lock.string() + ".t", lock); },
       "is a symbolic link"},
      {"FIFO", [](const auto& lock) { ::mkfifo(lock.c_str(), 0666); }, "is a FIFO"},
      {"folder", [](const auto& lock) { std::filesystem::create_directory(lock); }, "is a folder"},
      {"socket",
       [](const auto& lock) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, lock.c_str(), sizeof address.sun_path - 1);
         ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
         ::close(s);
       },
       "is a socket"},
      {"another user's file",
       [](const auto& lock) {
         testsupport::WriteHostFile(lock, {});
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(lock.c_str(), 1000, 1000), 0);
         }
       },
       ::geteuid() == 0 ? "belongs to user 1000" : "no chown without root"},
      {"a folder others may write in",
       [](const auto& lock) {
         std::filesystem::permissions(lock.parent_path(), std::filesystem::perms::all);
       },
       "others may write in it"},
      // Its owner is root; what is wrong is the mode, and the line says so.
      {"a folder of root's own others may write in",
       [](const auto& lock) {
         std::filesystem::permissions(lock.parent_path(), std::filesystem::perms::all);
       },
       "(mode 0777)"},
      {"a regular file for the folder",
       [](const auto& lock) {
         std::filesystem::remove(lock.parent_path());
         testsupport::WriteHostFile(lock.parent_path(), {});
       },
       "is a regular file, not a folder"},
      // fchmod through a second name would change the mode of a file elsewhere.
      {"a second name of another file",
       [](const auto& lock) {
         const auto other = lock.parent_path().parent_path() / "other";
         testsupport::WriteHostFile(other, {});
         ::chmod(other.c_str(), 0644);
         ASSERT_EQ(::link(other.c_str(), lock.c_str()), 0);
       },
       "has more than one name"},
      {"a link for the folder",
       [](const auto& lock) {
         std::filesystem::remove(lock.parent_path());
         std::filesystem::create_symlink("/tmp", lock.parent_path());
       },
       "the lock folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::strcmp(c.problem, "no chown without root") == 0)
      continue;
    testsupport::TempFolder folder;
    const auto lock = folder.path() / "vbflash" / "vbflash.lock";
    std::filesystem::create_directory(lock.parent_path());
    c.plant(lock);
    const auto before = testsupport::Describe(lock);
    const auto start = std::chrono::steady_clock::now();
    linuxpc::InstanceLock taken(lock.string());
    EXPECT_EQ(taken.Take(), linuxpc::InstanceLock::Outcome::kRefused);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_NE(taken.problem().find(c.problem), std::string::npos) << taken.problem();
    EXPECT_EQ(testsupport::Describe(lock), before);
  }
}

TEST(InstanceLock, ALinkInThePlaceOfTheLockFileIsNotFollowed) {
  testsupport::TempFolder folder;
  const auto target = folder.path() / "target";
  std::filesystem::create_symlink(target, folder.path() / "vbflash.lock");
  linuxpc::InstanceLock lock((folder.path() / "vbflash.lock").string());
  EXPECT_EQ(lock.Take(), linuxpc::InstanceLock::Outcome::kRefused);
  EXPECT_FALSE(std::filesystem::exists(target));
}

// The lock of another process is reported with its holder, so that root can end it.
TEST(InstanceLock, ALockTakenIsReportedWithItsHolder) {
  testsupport::TempFolder folder;
  const std::string path = (folder.path() / "vbflash" / "vbflash.lock").string();
  const pid_t holder = ::fork();
  if (holder == 0) {
    linuxpc::InstanceLock held(path);
    if (held.Take() != linuxpc::InstanceLock::Outcome::kHeld)
      ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  linuxpc::InstanceLock second(path);
  linuxpc::InstanceLock::Outcome outcome = linuxpc::InstanceLock::Outcome::kHeld;
  for (int i = 0; i < 200 && outcome != linuxpc::InstanceLock::Outcome::kTakenByAnother; ++i) {
    ::usleep(5000);
    linuxpc::InstanceLock attempt(path);
    outcome = attempt.Take();
    if (outcome == linuxpc::InstanceLock::Outcome::kTakenByAnother) {
      EXPECT_EQ(attempt.problem().rfind("process " + std::to_string(holder) + " of user ", 0), 0u)
          << attempt.problem();
    }
  }
  EXPECT_EQ(outcome, linuxpc::InstanceLock::Outcome::kTakenByAnother);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(second.Take(), linuxpc::InstanceLock::Outcome::kHeld);
}

// A vbflash stopped while it holds the lock (put in the background, it stopped at the
// terminal) is reported as stopped, with what to do about it.
TEST(InstanceLock, AStoppedHolderIsReportedAsStoppedWithWhatToDo) {
  testsupport::TempFolder folder;
  const std::string path = (folder.path() / "vbflash" / "vbflash.lock").string();
  const pid_t holder = ::fork();
  if (holder == 0) {
    linuxpc::InstanceLock held(path);
    if (held.Take() != linuxpc::InstanceLock::Outcome::kHeld)
      ::_exit(1);
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
  ASSERT_TRUE(WIFSTOPPED(status));
  linuxpc::InstanceLock second(path);
  EXPECT_EQ(second.Take(), linuxpc::InstanceLock::Outcome::kTakenByAnother);
  EXPECT_EQ(second.holderPid(), holder);
  EXPECT_TRUE(second.holderStopped());
  const std::string message = linuxpc::LockTakenMessage(second);
  const std::string pid = std::to_string(holder);
  EXPECT_NE(message.find("another vbflash is stopped while it holds the lock"), std::string::npos)
      << message;
  EXPECT_NE(message.find("fg"), std::string::npos) << message;
  EXPECT_NE(message.find("kill -CONT " + pid + " then kill " + pid), std::string::npos) << message;
  ::kill(holder, SIGCONT);
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_EQ(second.Take(), linuxpc::InstanceLock::Outcome::kHeld);
}

}  // namespace
