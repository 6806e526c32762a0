/*
 * Exercises host::DosFiles, which resolves DOS names inside a host folder and serves file
 * operations through small integer handles. A name is first mapped to a host path, then opened or
 * created, and the handle is used for reads and writes until it is closed. Tests prepare and
 * inspect files directly on the host, so results are not judged through the class alone. The table
 * of open handles is the state that calls on one object share.
 */
#include "platform/host/dos_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/sim_test.h"

namespace {

using testsupport::ReadHostFile;
using testsupport::WriteHostFile;

// The iterators select the range constructor, so the vector holds the characters of the text,
// without a terminating zero.
std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and no
// open handles.
class DosFilesTest : public ::testing::Test {
 protected:
  std::filesystem::path Host(const std::string& name) const { return folder_.path() / name; }
  // The DOS spelling of a host path: drive letter, backslashes.
  static std::string DosAbsolute(const std::filesystem::path& path) {
    std::string text = "C:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
  }

  // Declared before dos_, whose initializer needs the folder's path.
  testsupport::TempFolder folder_;
  host::DosFiles dos_{folder_.path(), nullptr};
};

TEST_F(DosFilesTest, MapsDosNamesOntoTheHostFolder) {
  std::filesystem::create_directories(Host("Sub"));
  WriteHostFile(Host("Sub/Data.Bin"), Bytes("x"));
  WriteHostFile(Host("a.txt"), Bytes("lower"));
  WriteHostFile(Host("A.TXT"), Bytes("upper"));
  // Parts that exist take their host spelling and a missing last part keeps the caller's, so
  // "sub\missing.rom" becomes Sub/missing.rom. The pair a.txt and A.TXT needs a host file system
  // that distinguishes case.
  const struct {
    std::string dosName;
    std::filesystem::path host;
  } cases[] = {
      {"NEW.ROM", Host("NEW.ROM")},             // missing: kept as spelt
      {"C:NEW.ROM", Host("NEW.ROM")},           // drive dropped, still relative
      {"sub\\data.bin", Host("Sub/Data.Bin")},  // each part matched without case
      {"SUB/DATA.BIN", Host("Sub/Data.Bin")},   // forward slashes too
      {"Sub\\..\\new.rom", Host("new.rom")},    // parent folder
      {".\\Sub\\.\\Data.Bin", Host("Sub/Data.Bin")},
      {"sub\\missing.rom", Host("Sub/missing.rom")},
      {"a.txt", Host("a.txt")},  // an exact match wins over the case match
      {"A.TXT", Host("A.TXT")},
      {DosAbsolute(folder_.path()) + "\\SUB\\DATA.BIN", Host("Sub/Data.Bin")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_.HostPath(c.dosName.c_str()), c.host) << c.dosName;
  }
}

TEST_F(DosFilesTest, OpenWriteOverwritesFromTheStartWhereCreateTruncates) {
  // Writing "xy" over ten bytes leaves the other eight after open-write but nothing else after
  // create. Both make a missing file.
  const struct {
    const char* op;
    bool existing;
    std::string after;
  } cases[] = {
      {"open-write", true, "xyCDEFGHIJ"},
      {"open-write", false, "xy"},
      {"create", true, "xy"},
      {"create", false, "xy"},
  };
  for (const auto& c : cases) {
    // Each row starts without the file; removing a missing one is no error.
    std::filesystem::remove(Host("BACKUP.BIN"));
    if (c.existing)
      WriteHostFile(Host("BACKUP.BIN"), Bytes("ABCDEFGHIJ"));
    // An existing file is reached whatever the case of its DOS name.
    const char* name = c.existing ? "backup.bin" : "BACKUP.BIN";
    const auto file = std::string(c.op) == "create" ? dos_.Create(name) : dos_.OpenWrite(name);
    ASSERT_NE(file, platform::kNoFile) << c.op;
    EXPECT_EQ(dos_.Write(file, "xy", 2), 2);
    EXPECT_TRUE(dos_.Close(file));
    EXPECT_EQ(ReadHostFile(Host("BACKUP.BIN")), Bytes(c.after)) << c.op << " " << c.existing;
    // A single entry proves that "backup.bin" reached BACKUP.BIN instead of making a second file
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST_F(DosFilesTest, ReadAndWriteReturnTheBytesTransferred) {
  WriteHostFile(Host("IMAGE.ROM"), Bytes("0123456789"));
  const auto in = dos_.OpenRead("image.rom");
  ASSERT_NE(in, platform::kNoFile);
  char buffer[8] = {};
  // Ten bytes read through an 8-byte buffer give 8, then 2, then 0. The end of the file is 0,
  // while -1 is kept for failures.
  EXPECT_EQ(dos_.Read(in, buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(dos_.Read(in, buffer, 8), 2);  // short at the end of the file
  EXPECT_EQ(dos_.Read(in, buffer, 8), 0);
  EXPECT_EQ(dos_.Write(in, "x", 1), -1);  // not open for writing
  EXPECT_TRUE(dos_.Close(in));

  EXPECT_EQ(dos_.Read(in, buffer, 1), -1);  // closed handle
  EXPECT_EQ(dos_.Write(in, "x", 1), -1);
  EXPECT_FALSE(dos_.Close(in));
  EXPECT_EQ(dos_.Read(12345, buffer, 1), -1);
  EXPECT_EQ(dos_.OpenRead("NOFILE.ROM"), platform::kNoFile);
  EXPECT_EQ(dos_.OpenRead("."), platform::kNoFile);  // a folder is no file
}

TEST_F(DosFilesTest, HandlesAreSmallIntegersUpToTheFileLimit) {
  std::vector<platform::FileHandle> handles;
  for (int i = 0; i < host::DosFiles::kMaxOpenFiles; ++i) {
    handles.push_back(dos_.Create(("F" + std::to_string(i)).c_str()));
    // Handles are handed out in sequence without gaps, which the reuse check below relies on.
    ASSERT_EQ(handles.back(), host::DosFiles::kFirstFileHandle + i);
  }
  EXPECT_EQ(dos_.Create("ONEMORE"), platform::kNoFile);
  EXPECT_TRUE(dos_.Close(handles[3]));
  // F0 is still open through handles[0], so one file may hold two handles; handles[3] is the only
  // free one.
  EXPECT_EQ(dos_.OpenRead("F0"), handles[3]);  // the freed handle comes back
}

TEST_F(DosFilesTest, ReadOnlyFilesRefuseWritingAndDeletionUntilTheAttributeIsCleared) {
  WriteHostFile(Host("VBXXXXXX"), Bytes("saved"));
  // Without the owner's write bit the file counts as read-only in the DOS sense.
  std::filesystem::permissions(
      Host("VBXXXXXX"), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  EXPECT_EQ(dos_.OpenWrite("VBXXXXXX"), platform::kNoFile);
  EXPECT_EQ(dos_.Create("VBXXXXXX"), platform::kNoFile);
  // On a POSIX host, removing a file depends on the folder's permissions, not the file's, so this
  // refusal has to come from DosFiles itself.
  EXPECT_FALSE(dos_.Delete("vbxxxxxx"));
  const auto in = dos_.OpenRead("VBXXXXXX");
  EXPECT_NE(in, platform::kNoFile);
  dos_.Close(in);
  EXPECT_EQ(ReadHostFile(Host("VBXXXXXX")), Bytes("saved"));

  EXPECT_TRUE(dos_.ClearReadOnly("vbxxxxxx"));
  EXPECT_TRUE(dos_.Delete("vbxxxxxx"));
  EXPECT_FALSE(std::filesystem::exists(Host("VBXXXXXX")));
  // Once the file is gone, both calls report failure for the missing name.
  EXPECT_FALSE(dos_.Delete("VBXXXXXX"));
  EXPECT_FALSE(dos_.ClearReadOnly("VBXXXXXX"));
}

}  // namespace
