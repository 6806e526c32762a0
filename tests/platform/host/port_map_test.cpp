/*
 * Exercises host::PortMap by registering Recorder objects for port ranges and sending reads and
 * writes through the map. Each Recorder logs the accesses that reach it and answers with its own
 * tag, so both the returned value and the log show which handler was picked. The tests cover
 * routing, ports with no handler, and refused overlaps.
 */
#include "platform/host/port_map.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/host/floating_bus.h"

namespace {

// Answers its own tag in every byte and remembers what it was given.
class Recorder final : public host::PortHandler {
 public:
  explicit Recorder(std::uint8_t tag) : tag_(tag) {}
  std::uint32_t In(std::uint16_t port, int width) override {
    accesses.push_back({port, width, 0});
    // The multiplication copies the tag into all four bytes and the mask keeps the bytes of the
    // access. Tag 0x3C at width 2 gives 0x3C3C3C3C & 0xFFFF = 0x3C3C.
    return tag_ * 0x01010101u & host::AllOnes(width);
  }
  void Out(std::uint16_t port, std::uint32_t value, int width) override {
    accesses.push_back({port, width, value});
  }

  struct Access {
    std::uint16_t port;
    int width;
    std::uint32_t value;
    bool operator==(const Access&) const = default;
  };
  std::vector<Access> accesses;

 private:
  std::uint8_t tag_;
};

TEST(PortMap, RoutesEachPortToItsHandler) {
  Recorder bus(0xB0);
  Recorder vga(0x3C);
  host::PortMap ports;
  ports.Map(0x0CF8, 0x0CFF, bus);
  ports.Map(0x3C4, 0x3C5, vga);
  ports.Map(0x3DA, vga);

  EXPECT_EQ(ports.In(0x0CF8, 4), 0xB0B0B0B0u);
  EXPECT_EQ(ports.In(0x0CFF, 1), 0xB0u);
  // This access runs one byte past the mapped range, yet it goes whole to the handler of its first
  // port.
  EXPECT_EQ(ports.In(0x3C5, 2), 0x3C3Cu);
  ports.Out(0x3DA, 0x12, 1);
  ports.Out(0x0CFC, 0xDEADBEEF, 4);
  EXPECT_EQ(bus.accesses, (std::vector<Recorder::Access>{
                              {0x0CF8, 4, 0}, {0x0CFF, 1, 0}, {0x0CFC, 4, 0xDEADBEEF}}));
  EXPECT_EQ(vga.accesses, (std::vector<Recorder::Access>{{0x3C5, 2, 0}, {0x3DA, 1, 0x12}}));
  EXPECT_EQ(ports.Decoder(0x3C4), &vga);
  EXPECT_EQ(ports.Decoder(0x3C6), nullptr);
}

TEST(PortMap, APortThatNothingDecodesFloatsHighAndDropsWrites) {
  Recorder bus(0xB0);
  host::PortMap ports;
  ports.Map(0x0CF8, 0x0CFF, bus);
  // 0x0CF7 and 0x0D00 are the direct neighbours of the range, so an error of one at either end
  // shows here.
  EXPECT_EQ(ports.In(0x0CF7, 1), 0xFFu);
  EXPECT_EQ(ports.In(0x0D00, 2), 0xFFFFu);
  EXPECT_EQ(ports.In(0x0080, 4), 0xFFFFFFFFu);
  ports.Out(0x0D00, 0, 4);
  EXPECT_TRUE(bus.accesses.empty());
}

TEST(PortMap, RefusesASecondHandlerForAPort) {
  Recorder first(1);
  Recorder second(2);
  host::PortMap ports;
  ports.Map(0x60, first);
  ports.Map(0x3C4, 0x3C5, first);
  EXPECT_THROW(ports.Map(0x60, second), std::logic_error);
  // This range shares only its last port with the existing one, the next only its first.
  EXPECT_THROW(ports.Map(0x3C0, 0x3C4, second), std::logic_error);
  EXPECT_THROW(ports.Map(0x3C5, 0x3DA, second), std::logic_error);
  EXPECT_NO_THROW(ports.Map(0x64, second));
  EXPECT_EQ(ports.Decoder(0x64), &second);
}

}  // namespace
