// What the DOS file services of both platforms do when the name is not a plain file: links, a
// folder, a FIFO, a device, a read-only file, a second name of a file outside the folder. The
// file a link or a second name leads to is never changed, and nothing blocks. The same for the
// files vbflash keeps in a folder of root's own (its archive and history).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/host/dos_files.h"
#include "platform/host/host_file_system.h"
#include "tests/support/hostile_entries.h"
#include "tests/support/sim_test.h"

namespace {

using testsupport::Describe;
using testsupport::Hostile;
using testsupport::HostileTarget;

// One service on the name "VBXXXXXX"; true when it succeeded.
using Service = bool (*)(host::DosFiles&);

bool Opened(host::DosFiles& dos, platform::FileHandle file) {
  if (file == platform::kNoFile)
    return false;
  dos.Close(file);
  return true;
}

struct ServiceCase {
  const char* op;
  Service service;
  // Per kind, in the order of kHostileCases: whether the service succeeds.
  std::vector<bool> succeeds;
};

const ServiceCase kServices[] = {
    // link, dangling, folder, FIFO, device, read-only, hard link
    {"open-read",
     [](host::DosFiles& dos) { return Opened(dos, dos.OpenRead("VBXXXXXX")); },
     {true, false, false, false, false, true, true}},
    {"open-write",
     [](host::DosFiles& dos) { return Opened(dos, dos.OpenWrite("VBXXXXXX")); },
     {false, false, false, false, false, false, false}},
    {"create",
     [](host::DosFiles& dos) { return Opened(dos, dos.Create("VBXXXXXX")); },
     {false, false, false, false, false, false, false}},
    {"clear-attr",
     [](host::DosFiles& dos) { return dos.ClearReadOnly("VBXXXXXX"); },
     {false, false, false, false, false, true, false}},
    // Removing a second name leaves the file and its other name as they are.
    {"delete",
     [](host::DosFiles& dos) { return dos.Delete("VBXXXXXX"); },
     {false, false, false, false, false, false, true}},
};

TEST(HostFileRules, OnlyAPlainFileIsWrittenAndNothingALinkLeadsToChanges) {
  testsupport::TempFolder folder;
  testsupport::TempFolder outside;
  const HostileTarget target{outside.path() / "precious", {'k', 'e', 'e', 'p'}};
  const auto name = folder.path() / "VBXXXXXX";
  host::DosFiles dos(folder.path(), nullptr);
  for (const auto& service : kServices) {
    for (std::size_t i = 0; i < testsupport::kHostileCases.size(); ++i) {
      const auto& hostile = testsupport::kHostileCases[i];
      SCOPED_TRACE(std::string(service.op) + " on a " + hostile.label);
      if (!testsupport::MakeHostile(hostile.kind, name, target))
        continue;  // a device needs the right to make device nodes
      const std::string before = Describe(name);
      const std::string targetBefore = Describe(target.path);
      EXPECT_EQ(service.service(dos), service.succeeds[i]);
      EXPECT_EQ(Describe(target.path), targetBefore);
      if (!service.succeeds[i] || std::string(service.op) == "open-read") {
        EXPECT_EQ(Describe(name), before);
      }
      EXPECT_EQ(dos.openFileCount(), 0);
    }
  }
}

TEST(HostFileRules, ClearingTheAttributeOfAPlainFileKeepsItsOtherBits) {
  testsupport::TempFolder folder;
  testsupport::WriteHostFile(folder.path() / "VFXXXXXX", {1, 2});
  ::chmod((folder.path() / "VFXXXXXX").c_str(), 0440);
  host::DosFiles dos(folder.path(), nullptr);
  EXPECT_TRUE(dos.ClearReadOnly("VFXXXXXX"));
  struct stat status {};
  ASSERT_EQ(::stat((folder.path() / "VFXXXXXX").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(HostFileRules, AFileIsPutWholeInPlaceOfALinkWithoutFollowingIt) {
  testsupport::TempFolder folder;
  testsupport::TempFolder outside;
  const HostileTarget target{outside.path() / "precious", {'k', 'e', 'e', 'p'}};
  const std::vector<std::uint8_t> bytes(300, 0x5A);
  for (const auto& hostile : testsupport::kHostileCases) {
    SCOPED_TRACE(hostile.label);
    const auto name = folder.path() / "card0.rom";
    if (!testsupport::MakeHostile(hostile.kind, name, target))
      continue;
    const std::string before = Describe(name);
    const std::string targetBefore = Describe(target.path);
    // Without replace, whatever has the name stays.
    EXPECT_EQ(host::PutFileWhole(folder.path(), "card0.rom", bytes, false), "");
    EXPECT_EQ(Describe(name), before);
    const std::string error = host::PutFileWhole(folder.path(), "card0.rom", bytes, true);
    if (hostile.kind == Hostile::kFolder) {
      EXPECT_NE(error.find("card0.rom"), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(testsupport::ReadHostFile(name), bytes);
    }
    EXPECT_EQ(Describe(target.path), targetBefore);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
      ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
  }
}

TEST(HostFileRules, AWholeFileIsReadOnlyFromAPlainFileOfBoundedSize) {
  testsupport::TempFolder folder;
  testsupport::TempFolder outside;
  const HostileTarget target{outside.path() / "image", std::vector<std::uint8_t>(64, 7)};
  const auto name = folder.path() / "card0.rom";
  for (const auto& hostile : testsupport::kHostileCases) {
    SCOPED_TRACE(hostile.label);
    if (!testsupport::MakeHostile(hostile.kind, name, target))
      continue;
    std::vector<std::uint8_t> bytes;
    const std::string error = host::ReadRegularFile(name, 64, false, bytes);
    const bool plain = hostile.kind == Hostile::kReadOnly || hostile.kind == Hostile::kHardLink;
    EXPECT_EQ(error.empty(), plain) << error;
    if (plain) {
      EXPECT_EQ(bytes, target.bytes);
    } else {
      EXPECT_NE(error.find(name.string()), std::string::npos) << error;
    }
  }
  std::filesystem::remove(name);
  testsupport::WriteHostFile(name, std::vector<std::uint8_t>(65, 0));
  std::vector<std::uint8_t> bytes;
  EXPECT_NE(host::ReadRegularFile(name, 64, false, bytes), "");
  std::filesystem::remove(name);
  std::filesystem::create_symlink(target.path, name);
  EXPECT_EQ(host::ReadRegularFile(name, 64, true, bytes), "");
}

// The archive's folder, its files and the history: whatever stands where one should be is
// refused with what it is, left as it was, and never followed; only what is root's own passes.
TEST(HostFileRules, AFolderOfOnesOwnAndItsFilesAreNeverSomethingElse) {
  testsupport::TempFolder folder;
  testsupport::TempFolder outside;
  const HostileTarget target{outside.path() / "precious", {'k', 'e', 'e', 'p'}};
  const auto name = folder.path() / "entry";
  int own = -1;
  ASSERT_EQ(host::OpenOwnFolder(folder.path(), false, own), "");
  for (const auto& hostile : testsupport::kHostileCases) {
    SCOPED_TRACE(hostile.label);
    if (!testsupport::MakeHostile(hostile.kind, name, target))
      continue;
    const std::string before = Describe(name);
    const std::string targetBefore = Describe(target.path);
    int descriptor = -1;
    const std::string asFolder = host::OpenOwnFolder(name, true, descriptor);
    EXPECT_EQ(asFolder.empty(), hostile.kind == Hostile::kFolder) << asFolder;
    if (descriptor >= 0)
      ::close(descriptor);
    // Appended to only when it is a plain file of one name that is not read-only: none here.
    EXPECT_NE(host::OpenOwnFileToAppend(own, folder.path(), "entry", descriptor), "");
    EXPECT_EQ(descriptor, -1);
    EXPECT_NE(host::PutNewFileAt(own, folder.path(), "entry", {1, 2, 3}, 0600).find("exists"),
              std::string::npos);
    std::vector<std::uint8_t> bytes;
    const std::string read = host::ReadOwnFileAt(own, folder.path(), "entry", 64, bytes);
    const bool plain = hostile.kind == Hostile::kReadOnly || hostile.kind == Hostile::kHardLink;
    EXPECT_EQ(read.empty(), plain) << read;
    EXPECT_EQ(Describe(name), before);
    EXPECT_EQ(Describe(target.path), targetBefore);
  }
  // A link to a folder, and a folder others may write in, are no folders of one's own.
  std::filesystem::remove_all(name);
  std::filesystem::create_directory_symlink(outside.path(), name);
  int descriptor = -1;
  EXPECT_NE(host::OpenOwnFolder(name, true, descriptor).find("is a symbolic link"),
            std::string::npos);
  std::filesystem::remove(name);
  std::filesystem::create_directory(name);
  std::filesystem::permissions(name, std::filesystem::perms::all);
  EXPECT_NE(host::OpenOwnFolder(name, true, descriptor).find("others may write in it"),
            std::string::npos);
  EXPECT_EQ(descriptor, -1);
  ::close(own);
}

TEST(HostFileRules, ANewFileOfOnesOwnIsWrittenWholeWithItsModeAndAppendedToAtItsEnd) {
  testsupport::TempFolder folder;
  const auto own = folder.path() / "own";
  int descriptor = -1;
  ASSERT_EQ(host::OpenOwnFolder(own, true, descriptor), "");
  struct stat status {};
  ASSERT_EQ(::stat(own.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  // A file whose name looks like a killed run's new file is the user's, and stays.
  testsupport::WriteHostFile(own / ".a.rom.Xy12Zq", {9});
  const std::vector<std::uint8_t> bytes(1000, 0x3C);
  EXPECT_EQ(host::PutNewFileAt(descriptor, own, "a.rom", bytes, 0600), "");
  EXPECT_EQ(testsupport::ReadHostFile(own / "a.rom"), bytes);
  ASSERT_EQ(::stat((own / "a.rom").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(testsupport::ReadHostFile(own / ".a.rom.Xy12Zq"), std::vector<std::uint8_t>{9});
  EXPECT_NE(host::PutNewFileAt(descriptor, own, "a.rom", bytes, 0600).find("exists"),
            std::string::npos);
  std::vector<std::uint8_t> read;
  int kept = -1;
  EXPECT_EQ(host::ReadOwnFileAt(descriptor, own, "a.rom", 1000, read, &kept), "");
  EXPECT_EQ(read, bytes);
  EXPECT_GE(kept, 0);
  ::close(kept);
  EXPECT_NE(host::ReadOwnFileAt(descriptor, own, "a.rom", 999, read), "");  // beyond its bound

  int history = -1;
  ASSERT_EQ(host::OpenOwnFileToAppend(descriptor, own, "h.jsonl", history), "");
  EXPECT_EQ(host::WriteHostFile(history, "ab\n", 3), 3u);
  ::close(history);
  ASSERT_EQ(host::OpenOwnFileToAppend(descriptor, own, "h.jsonl", history), "");
  EXPECT_EQ(host::WriteHostFile(history, "cd\n", 3), 3u);
  ::close(history);
  const auto text = testsupport::ReadHostFile(own / "h.jsonl");
  EXPECT_EQ(std::string(text.begin(), text.end()), "ab\ncd\n");
  ASSERT_EQ(::stat((own / "h.jsonl").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((own / "h.jsonl").c_str(), 1000, 1000), 0);
    EXPECT_NE(
        host::OpenOwnFileToAppend(descriptor, own, "h.jsonl", history).find("belongs to user 1000"),
        std::string::npos);
    ASSERT_EQ(::chown((own / "a.rom").c_str(), 1000, 1000), 0);
    EXPECT_NE(host::ReadOwnFileAt(descriptor, own, "a.rom", 1000, read).find("user 1000"),
              std::string::npos);
  }
  ::close(descriptor);
}

}  // namespace

namespace {

// The new file of a write has a name of its own length, or none: a name of 250 bytes (NAME_MAX
// is 255) is written, and no other file of the folder is touched, whatever its name.
TEST(HostFileRules, ALongNameIsPutWholeAndOnlyTheWritesOwnFileGoes) {
  testsupport::TempFolder folder;
  const std::string name = std::string(246, 'n') + ".ROM";
  // A name like the new files of a write: the user's, as no new file of a write keeps its name.
  testsupport::WriteHostFile(folder.path() / ".vbflash-new.abcdef", {9});
  const std::vector<std::uint8_t> bytes(300, 0x5A);
  for (const bool replace : {false, true}) {
    EXPECT_EQ(host::PutFileWhole(folder.path(), name, bytes, replace), "");
    EXPECT_EQ(testsupport::ReadHostFile(folder.path() / name), bytes);
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
    ++entries;
  EXPECT_EQ(entries, 2u) << "the file and the user's";
  EXPECT_EQ(testsupport::ReadHostFile(folder.path() / ".vbflash-new.abcdef"),
            std::vector<std::uint8_t>{9});

  // A new file of one's own folder (the archive's) takes a long name too.
  int own = -1;
  ASSERT_EQ(host::OpenOwnFolder(folder.path() / "own", true, own), "");
  EXPECT_EQ(host::PutNewFileAt(own, folder.path() / "own", name, bytes, 0600), "");
  EXPECT_EQ(testsupport::ReadHostFile(folder.path() / "own" / name), bytes);
  ::close(own);
}

// With onlyOverRegular, what is not a file keeps its name.
TEST(HostFileRules, AFileReplacesOnlyAFileWhenAskedSo) {
  testsupport::TempFolder folder;
  const auto fifo = folder.path() / "K.ROM";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string error = host::PutFileWhole(folder.path(), "K.ROM", {1, 2}, true, true);
  EXPECT_NE(error.find("is a FIFO, not a regular file"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
    ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
