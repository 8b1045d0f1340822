// New style rules wait until no tile task runs.
#include <gtest/gtest.h>

#include <stdexcept>

#include "viewer/mainwindow/navigation/RuleSwapGate.h"

namespace tavra::viewer {
namespace {

TEST(RuleSwapGate, SwapsOnlyWhenNoTaskRunsAndTheNewestWins) {
  RuleSwapGate gate;
  int applied = 0;
  EXPECT_FALSE(gate.Apply(false));  // nothing waits
  gate.Request([&] { applied = 1; });
  EXPECT_FALSE(gate.Apply(true));
  EXPECT_EQ(applied, 0);
  // A second request arrives while the first still waits. The one swap below leaves 2, so the
  // newest request is the one put in force.
  gate.Request([&] { applied = 2; });
  EXPECT_TRUE(gate.Waiting());
  EXPECT_TRUE(gate.Apply(false));
  EXPECT_EQ(applied, 2);
  EXPECT_FALSE(gate.Waiting());
  EXPECT_FALSE(gate.Apply(false));
}

TEST(RuleSwapGate, AFailedSwapIsNotRetried) {
  RuleSwapGate gate;
  gate.Request([] { throw std::runtime_error("damaged"); });
  // The exception reaches the caller of Apply, yet the request is gone afterwards, so a later call
  // cannot throw it again.
  EXPECT_THROW(gate.Apply(false), std::runtime_error);
  EXPECT_FALSE(gate.Waiting());
}

}  // namespace
}  // namespace tavra::viewer
