#include <gtest/gtest.h>

#include "tests/support/sim_test.h"

namespace {

class MachineTest : public testsupport::SimTest {};

TEST_F(MachineTest, RunEndsWithAnExitEvent) {
  EXPECT_EQ(Run({}), 0);
  const auto exits = machine().events().OfKind("exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0]["status"], 0);
}

}  // namespace
