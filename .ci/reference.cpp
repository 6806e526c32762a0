// A fixed translation unit that .ci/speed compiles to time the machine: the heavy headers the
// project's sources and tests include, and a little of each instantiated, as a test file does.
// Changing it changes the figure, so the reference row of .ci/budgets must be measured again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Event {
  std::string ev;
  std::uint64_t t = 0;
  std::vector<std::uint8_t> bytes;
};

void to_json(nlohmann::ordered_json& json, const Event& event) {
  json = {{"ev", event.ev}, {"t", event.t}, {"bytes", event.bytes}};
}

void from_json(const nlohmann::ordered_json& json, Event& event) {
  json.at("ev").get_to(event.ev);
  json.at("t").get_to(event.t);
  json.at("bytes").get_to(event.bytes);
}

class Port {
 public:
  virtual ~Port() = default;
  virtual std::uint8_t In(std::uint16_t port) = 0;
  virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
};

class MockPort : public Port {
 public:
  MOCK_METHOD(std::uint8_t, In, (std::uint16_t port), (override));
  MOCK_METHOD(void, Out, (std::uint16_t port, std::uint8_t value), (override));
};

std::optional<Event> Parse(const std::string& text) {
  auto json = nlohmann::ordered_json::parse(text, nullptr, false);
  if (json.is_discarded())
    return std::nullopt;
  return json.get<Event>();
}

TEST(Reference, EventsRoundTrip) {
  Event event{"write", 42, {1, 2, 3}};
  const auto parsed = Parse(nlohmann::ordered_json(event).dump());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->ev, "write");
  EXPECT_THAT(parsed->bytes, ::testing::ElementsAre(1, 2, 3));
}

TEST(Reference, PortIsCalled) {
  MockPort port;
  EXPECT_CALL(port, In(0x3c4)).WillOnce(::testing::Return(7));
  EXPECT_CALL(port, Out(::testing::_, 9));
  port.Out(0x3c5, static_cast<std::uint8_t>(port.In(0x3c4) + 2));
}

class Sizes : public ::testing::TestWithParam<int> {};

TEST_P(Sizes, Sorted) {
  std::map<std::string, std::vector<int>> table;
  std::vector<int> values(static_cast<std::size_t>(GetParam()));
  std::iota(values.rbegin(), values.rend(), 0);
  std::sort(values.begin(), values.end());
  table[std::filesystem::path("a/b").filename().string()] = values;
  EXPECT_TRUE(std::is_sorted(table["b"].begin(), table["b"].end()));
}

INSTANTIATE_TEST_SUITE_P(Reference, Sizes, ::testing::Values(1, 64, 4096));

}  // namespace
