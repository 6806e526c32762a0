// What the host layer makes of names and small files from outside, in a scratch folder: the
// input's first byte picks how, the rest (cut at the first NUL) is a name and what follows it
// the bytes.
// - IMAGE.protection: any content reads as on or off, or is refused; never anything else.
// - DOS names: whatever the name, the host path it stands for stays inside the current folder
//   or one it names by an absolute path, and resolving it touches nothing.
// - The write-whole-file helper: the bytes land under the name whole, and no other entry of the
//   folder appears or goes, whatever the name and whatever stands beside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "platform/host/dos_names.h"
#include "platform/host/host_file_system.h"
#include "platform/sim/hardware.h"
#include "tests/fuzz/fuzz_folder.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "host_files_fuzz: %s\n", what);
    std::abort();
  }
}

std::set<std::string> Entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

std::vector<std::uint8_t> Read(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  const std::string error = host::ReadRegularFile(path, 1 << 20, false, bytes);
  Check(error.empty(), "a file just written cannot be read");
  return bytes;
}

void ProtectionState(const std::vector<std::uint8_t>& bytes) {
  const auto path = fuzzing::ScratchFolder() / "card0.rom.protection";
  Write(path, bytes);
  const std::string text(bytes.begin(), bytes.end());
  try {
    const bool on = sim::ReadProtectionState(path);
    Check(text == (on ? "on\n" : "off\n"), "a protection state read from other text");
  } catch (const std::invalid_argument&) {
    Check(text != "on\n" && text != "off\n", "a good protection state refused");
  } catch (const std::runtime_error&) {
    Check(bytes.size() > sim::kMaxProtectionStateBytes,
          "a small protection state file could not be read");
  }
}

void DosName(const std::string& name) {
  const auto folder = fuzzing::ScratchFolder();
  const auto before = Entries(folder);
  const std::filesystem::path path = host::HostPathOf(folder, name.c_str());
  Check(Entries(folder) == before, "resolving a name changed the folder");
  const bool absolute =
      !name.empty() && (name[0] == '\\' || name[0] == '/' ||
                        (name.size() > 2 && name[1] == ':' && (name[2] == '\\' || name[2] == '/')));
  if (!absolute && name.find("..") == std::string::npos) {
    const std::string text = path.lexically_normal().string();
    Check(text.rfind(folder.string(), 0) == 0, "a relative name left its folder");
  }
}

void PutWhole(const std::string& name, const std::vector<std::uint8_t>& bytes, bool replace) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
      name.find('/') != std::string::npos) {
    return;
  }
  const auto folder = fuzzing::ScratchFolder();
  // A user's files that look like the write's own new files stay.
  const std::vector<std::string> users = {"." + name + ".backup", ".vbflash-new.abcdef"};
  for (const auto& user : users) {
    if (user.size() <= 255)
      Write(folder / user, {1});
  }
  auto before = Entries(folder);
  const bool existed = before.count(name) != 0;
  const std::string error = host::PutFileWhole(folder, name, bytes, replace);
  Check(error.empty(), "a plain name was not written");
  const std::vector<std::uint8_t> expected =
      existed && !replace ? std::vector<std::uint8_t>{1} : bytes;
  Check(Read(folder / name) == expected, "the file does not hold what it should");
  before.insert(name);
  Check(Entries(folder) == before, "an entry of the folder came or went");
  for (const auto& user : users) {
    if (user.size() <= 255 && user != name)
      Check(Read(folder / user) == std::vector<std::uint8_t>{1}, "a user's file changed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  fuzzing::EmptyScratchFolder();
  const std::uint8_t how = data[0];
  std::string name;
  std::size_t at = 1;
  for (; at < size && data[at] != 0; ++at)
    name += static_cast<char>(data[at]);
  const std::vector<std::uint8_t> bytes(data + (at < size ? at + 1 : size), data + size);
  switch (how % 4) {
    case 0:
      ProtectionState(bytes);
      break;
    case 1:
      DosName(name);
      break;
    default:
      PutWhole(name, bytes, how % 4 == 3);
      break;
  }
  return 0;
}
