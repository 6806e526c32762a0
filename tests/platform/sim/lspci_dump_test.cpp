// The bus's dump read back by pciutils' lspci, an independent reader of configuration space.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/sim/hardware_fixture.h"
#include "tests/support/sim_test.h"

namespace {

using simtest::HardwareFixture;

// The shell returns a nonzero status when the command cannot be found, so zero means that lspci is
// there and ran.
bool HaveLspci() {
  return std::system("lspci --version > /dev/null 2>&1") == 0;
}

// Returns standard output only. Error text and exit status are dropped, so a failed command shows
// up as empty or short output, and callers must look for something that has to be present.
std::string Shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr)
    return output;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    output.append(buffer, got);
  pclose(pipe);
  return output;
}

// The block of lspci's output that begins with this address.
std::string Block(const std::string& output, const std::string& address) {
  // The newline in front ties the address to the start of a line. The first block has none before
  // it, so the next line tests for the address at position 0.
  const auto start = output.find("\n" + address);
  const auto from = output.rfind(address, 0) == 0 ? 0 : start;
  if (from == std::string::npos)
    return {};
  // Blocks are separated by an empty line, and the last may run to the end of the text. Except for
  // the first block, the result begins with the newline before its address.
  const auto end = output.find("\n\n", from);
  return output.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The hex lines ("xx: xx xx ..."), which lspci -xxx prints as it read them.
std::vector<std::string> HexLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The space after the colon tells "00: 78 56" from a device line such as "01:00.0 VGA", which
    // also has a colon at index 2. The length test comes first to keep the indexing in range.
    if (line.size() > 3 && line[2] == ':' && line[3] == ' ' &&
        std::isxdigit(static_cast<unsigned char>(line[0]))) {
      lines.push_back(line);
    }
  }
  return lines;
}

class LspciDump : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!HaveLspci())
      GTEST_SKIP() << "lspci (pciutils) is not installed";
  }
  std::string Dump(HardwareFixture& machine) {
    std::ostringstream out;
    machine.hardware.DumpPci(out);
    const auto path = folder_.path() / "pci.dump";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // lspci opens it.
    std::ofstream(path) << out.str();
    dump_ = out.str();
    return path.string();
  }
  testsupport::TempFolder folder_;
  std::string dump_;
};

TEST_F(LspciDump, NamesTheDefaultAdapterAsAVgaControllerWithItsIdentityAndAgp) {
  HardwareFixture machine(sim::DefaultMachineDescription());
  const std::string file = Dump(machine);
  // With -F lspci reads the dump instead of the host's own bus, and -nn adds the numeric codes
  // that the checks look for.
  const std::string output = Shell("lspci -F " + file + " -vv -nn");
  const std::string adapter = Block(output, "01:00.0");
  EXPECT_NE(adapter.find("01:00.0 VGA compatible controller [0300]"), std::string::npos) << output;
  EXPECT_NE(adapter.find("[104a:0010]"), std::string::npos) << adapter;
  // The layout real cards of this identity show (the sources are in default_machine.cpp).
  for (const char* line :
       {"Subsystem: ", "[104a:4990]", "Latency: 64",
        "Status: Cap+ 66MHz+ UDF- FastB2B+ ParErr- DEVSEL=medium",
        "Region 0: Memory at e0000000 (32-bit, prefetchable)",
        "Region 1: Memory at dff80000 (32-bit, prefetchable)", "Region 2: I/O ports at dc00",
        "Capabilities: [40] AGP version 2.0", "Capabilities: [60] Power Management version 2"}) {
    EXPECT_NE(adapter.find(line), std::string::npos) << line << "\n" << adapter;
  }
  EXPECT_NE(Block(output, "00:00.0").find("Host bridge [0600]"), std::string::npos) << output;
  EXPECT_NE(Block(output, "00:01.0").find("secondary=01"), std::string::npos) << output;
}

TEST_F(LspciDump, ReadsBackEveryByteAndTheRegistersAsProgrammed) {
  HardwareFixture machine(sim::DefaultMachineDescription());
  machine.ConfigWrite(1, 0, 0, 0x30, 0xE3FC0001);
  // The low half, 0x0002, leaves memory decoding on and turns I/O and bus mastering off, hence the
  // "I/O- Mem+ BusMaster-" below. The high half is the status register, and 0x02B0 has none of its
  // write-one-to-clear error bits set.
  machine.ConfigWrite(1, 0, 0, 0x04, 0x02B00002);
  const std::string file = Dump(machine);
  EXPECT_EQ(HexLines(Shell("lspci -F " + file + " -xxx")), HexLines(dump_));
  // Three functions of 256 bytes, 16 to a line. This also rules out that the comparison above
  // matched two empty lists.
  EXPECT_EQ(HexLines(dump_).size(), 3u * 16);
  const std::string adapter = Block(Shell("lspci -F " + file + " -vv"), "01:00.0");
  const auto rom = adapter.find("Expansion ROM at e3fc0000");
  // Must stop here on failure, since substr would throw if given npos as its start.
  ASSERT_NE(rom, std::string::npos) << adapter;
  // Only the rest of the ROM's line is searched, because other regions may be marked disabled now
  // that I/O decoding is off.
  EXPECT_EQ(adapter.substr(rom, adapter.find('\n', rom) - rom).find("[disabled]"),
            std::string::npos)
      << adapter;
  EXPECT_NE(adapter.find("Control: I/O- Mem+ BusMaster-"), std::string::npos) << adapter;
}

TEST_F(LspciDump, VbflashSimDumpsAMachineFolderThatLspciReads) {
  // Two adapters, one of them at a function other than 0, and a device of another class.
  sim::Json description = {{"devices", sim::Json::array()}};
  description["devices"].push_back(simtest::AdapterMachine()["devices"][0]);
  sim::Json second = simtest::AdapterMachine("0x2320")["devices"][0];
  second["bus"] = 0;
  second["dev"] = 9;
  second["fn"] = 1;
  // The high half is the device and the low half the vendor, so lspci shows this as [1033:00bd].
  second["id"] = "0x00BD1033";
  second["agp"] = false;
  second["bar0"] = "0xD0000008";
  second["bar1"] = "0xCFFFC000";
  // Its own file name, so that the two adapters do not share one image.
  second["eeprom"]["image"] = "second.rom";
  description["devices"].push_back(second);
  // Gives no bus or function and is found at 00:09.0, which makes it function 0 of the second
  // adapter's device.
  description["devices"].push_back({{"dev", 9}, {"id", "0x12345678"}, {"class", "0x020000"}});
  const auto pc = folder_.path() / "pc";
  std::filesystem::create_directories(pc);
  std::ofstream(pc / "machine.json") << description.dump(2);
  const auto file = (folder_.path() / "dump.txt").string();
  const std::string command =
      std::string(VBFLASH_SIM_PATH) + " --machine=" + pc.string() + " --dump-pci > " + file;
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string output = Shell("lspci -F " + file + " -nn -v");
  EXPECT_NE(Block(output, "01:00.0").find("VGA compatible controller [0300]"), std::string::npos)
      << output;
  EXPECT_NE(Block(output, "00:09.1").find("[1033:00bd]"), std::string::npos) << output;
  // This would also hold for an empty block; the check before it proves that the block was found.
  EXPECT_EQ(Block(output, "00:09.1").find("AGP"), std::string::npos) << output;
  EXPECT_NE(Block(output, "00:09.0").find("[0200]"), std::string::npos) << output;
  // Function 0 says its device has more functions; lspci lists all three.
  const std::string header = "00: 78 56 34 12 07 00 00 02 00 00 00 02 00 00 80";
  // In byte order: id 0x12345678, command 0x0007, status 0x0200, revision 0, class 0x020000, then
  // the header type 0x80, whose top bit marks a device with several functions.
  EXPECT_NE(Shell("lspci -F " + file + " -s 00:09.0 -xxx").find(header), std::string::npos);
  EXPECT_EQ(HexLines(Shell("lspci -F " + file + " -xxx")).size(), 3u * 16);
}

}  // namespace
