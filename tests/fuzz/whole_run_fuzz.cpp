// A whole run of the program on the default simulated PC with a fuzzed new-image file, fuzzed
// answers at the keyboard, fuzzed options and one fault from a table, through the information,
// comparison and programming jobs. After each run nothing may be lost: the EEPROM holds the
// card's old BIOS or the new image, or the backup VBXXXXXX holds the old BIOS and the run said so.
//
// Input: byte 0 the options, byte 1 how the file is made and the fault, byte 2 the number of
// keys, then the keys, then the file. With "patch" the file is the built-in image with the rest
// of the input laid over it at the offset its first three bytes give, so that small inputs reach
// images that pass every check.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "image/embedded_image.h"
#include "image/image_layout.h"
#include "platform/sim/default_card_image.h"
#include "platform/sim/machine.h"
#include "tests/fuzz/fuzz_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte 0.
constexpr std::uint8_t kJobMask = 0x03;  // 0: -i, 1: -c, 2 and 3: programming
constexpr std::uint8_t kErase = 0x04;
constexpr std::uint8_t kSkipCompat = 0x08;
constexpr std::uint8_t kIgnoreEeprom = 0x10;
constexpr std::uint8_t kNonInteractive = 0x20;
constexpr std::uint8_t kExtendedInfo = 0x40;
constexpr std::uint8_t kQuiet = 0x80;
// Byte 1.
constexpr std::uint8_t kFixChecksum = 0x01;
constexpr std::uint8_t kPatchBuiltIn = 0x02;
constexpr std::uint8_t kPadToEeprom = 0x04;
constexpr std::uint8_t kBuiltInImage = 0x08;  // no -f=: the built-in image is the new one
constexpr int kFaultShift = 4;

constexpr std::size_t kMaxKeys = 24;
constexpr const char* kFileName = "NEW.BIN";
constexpr const char* kKeptNotice = "Old BIOS image has been stored in file VBXXXXXX.";

// "%s" stands for the old BIOS's byte at the stuck offset, so that the backup is still whole.
constexpr const char* kFaults[16] = {
    "",
    "",
    "page-fail:0x4000",
    "page-fail:0x4000:2",
    "page-fail:0x1FF80:always",
    "page-fail:0:always",
    "stuck:0x10000:%s",
    "write-protect",
    "disk-full:1000",
    "disk-full:131071",
    "open-fail:VBXXXXXX:1",
    "open-fail:VBXXXXXX:2",
    "open-fail:VBXXXXXX:3",
    "open-fail:NEW.BIN:2",
    "open-fail:NEW.BIN:3",
    "page-fail:0x8000:3",
};

void Fail(const char* what, const std::string& screen) {
  std::fprintf(stderr, "whole_run_fuzz: %s\n--- screen ---\n%s\n", what, screen.c_str());
  std::abort();
}

void FixChecksum(Bytes& file) {
  if (file.size() < image::kHeaderSize)
    return;
  const std::size_t length = std::size_t{file[image::kSizeByteOffset]} * image::kHeaderSize;
  if (length == 0 || length > file.size())
    return;
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (i != image::kChecksumByteOffset)
      sum = static_cast<std::uint8_t>(sum + file[i]);
  }
  file[image::kChecksumByteOffset] = static_cast<std::uint8_t>(0 - sum);
}

Bytes MakeFile(std::uint8_t how, const std::uint8_t* data, std::size_t size) {
  Bytes file;
  if ((how & kPatchBuiltIn) != 0) {
    file.assign(image::EmbeddedImage.bytes, image::EmbeddedImage.bytes + image::kImageSize);
    if (size >= 3) {
      std::size_t at = (data[0] | data[1] << 8 | data[2] << 16) % image::kImageSize;
      for (std::size_t i = 3; i < size && at < file.size(); ++i, ++at)
        file[at] = data[i];
    }
  } else {
    file.assign(data, data + size);
    if ((how & kPadToEeprom) != 0 && file.size() < image::kImageSize)
      file.resize(image::kImageSize, 0xFF);
  }
  if ((how & kFixChecksum) != 0)
    FixChecksum(file);
  return file;
}

std::vector<std::string> Arguments(std::uint8_t flags, bool fromFile) {
  std::vector<std::string> arguments;
  const int job = flags & kJobMask;
  if (job == 0)
    arguments.emplace_back("-i");
  if (job == 1)
    arguments.emplace_back("-c");
  const std::pair<std::uint8_t, const char*> kLetters[] = {
      {kErase, "-e"},          {kSkipCompat, "-o"},   {kIgnoreEeprom, "-g"},
      {kNonInteractive, "-n"}, {kExtendedInfo, "-x"}, {kQuiet, "-q"}};
  for (const auto& [bit, letter] : kLetters) {
    if ((flags & bit) != 0)
      arguments.emplace_back(letter);
  }
  if (fromFile)
    arguments.push_back(std::string("-f=") + kFileName);
  return arguments;
}

std::string KeyScript(const std::uint8_t* keys, std::size_t count) {
  std::string script;
  for (std::size_t i = 0; i < count; ++i) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02X", keys[i]);
    script += escape;
  }
  return script;
}

std::string FaultText(int index, const std::uint8_t* oldBios) {
  std::string text = kFaults[index];
  const auto mark = text.find("%s");
  if (mark != std::string::npos)
    text.replace(mark, 2, std::to_string(oldBios[0x10000]));
  return text;
}

bool Holds(const Bytes& bytes, const std::uint8_t* image) {
  return bytes.size() == image::kImageSize &&
         std::memcmp(bytes.data(), image, image::kImageSize) == 0;
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* oldBios = sim::DefaultCardImage();
  if (size < 3 || oldBios == nullptr)
    return 0;
  std::uint8_t flags = data[0];
  const std::uint8_t how = data[1];
  const std::size_t keyCount = std::min<std::size_t>(data[2] % (kMaxKeys + 1), size - 3);
  const std::uint8_t* keys = data + 3;
  const std::uint8_t* rest = keys + keyCount;
  const std::size_t restSize = size - 3 - keyCount;

  const bool fromFile = (how & kBuiltInImage) == 0;
  const Bytes file = MakeFile(how, rest, restSize);
  const std::uint8_t* newImage = fromFile ? file.data() : image::EmbeddedImage.bytes;
  const bool newImageWhole = !fromFile || file.size() >= image::kImageSize;

  fuzzing::EmptyScratchFolder();
  const std::filesystem::path& folder = fuzzing::ScratchFolder();
  if (fromFile) {
    std::ofstream(folder / kFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
  }

  sim::MachineOptions options;
  options.currentFolder = folder;
  options.keys.script = KeyScript(keys, keyCount);
  const std::string fault = FaultText(how >> kFaultShift, oldBios);
  if (!fault.empty())
    options.faults.push_back(fault);
  // A write-protected part shows its array, 0xAA55, to the identification, and its erase is
  // then polled for the whole bound of a part nobody knows, a minute of virtual time, which
  // the simulator takes some fifteen seconds of real time to poll through: that erase is the
  // flash protocol tests' (a part that never answers), and here the erase is left out.
  if (fault == "write-protect")
    flags = static_cast<std::uint8_t>(flags & ~kErase);

  sim::Machine machine(options);
  try {
    machine.Run(Arguments(flags, fromFile));
  } catch (const std::exception& error) {
    Fail(error.what(), machine.screen().Transcript());
  }

  const std::string& screen = machine.screen().Transcript();
  const Bytes eeprom = machine.hardware().adapter(0).chip().Contents();
  const bool keptOld = Holds(eeprom, oldBios);
  if ((flags & kJobMask) < 2 && !keptOld)
    Fail("an information or comparison run changed the EEPROM", screen);
  if (keptOld || (newImageWhole && Holds(eeprom, newImage)))
    return 0;
  if (Holds(ReadFile(folder / "VBXXXXXX"), oldBios) &&
      screen.find(kKeptNotice) != std::string::npos)
    return 0;
  Fail("the EEPROM holds neither BIOS and no kept backup was named", screen);
  return 0;
}
