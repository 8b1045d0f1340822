// The wheel: whole notches from added-up deltas, and the altitude of one step.
#include <gtest/gtest.h>

#include <vector>

#include "viewer/mainwindow/navigation/WheelZoom.h"

namespace tavra::viewer {
namespace {

struct DeltaCase {
  const char* name;
  std::vector<int> deltas;
  std::vector<int> steps;  // after each delta
};

TEST(WheelAccumulator, OneStepPerNotchOfAddedUpDeltas) {
  // {200, 40} gives 1 and keeps a rest of 80, then 80 + 40 fills the second notch of 120. {100,
  // -100, -20} loses its 100 at the turn, so -100 gives 0 and -20 completes -120.
  const DeltaCase cases[] = {
      {"mouse notches", {120, 120, -120}, {1, 1, -1}},
      {"two notches at once", {240}, {2}},
      {"touchpad quarters", {30, 30, 30, 30, 30}, {0, 0, 0, 1, 0}},
      {"touchpad towards the user", {-50, -50, -50}, {0, 0, -1}},
      {"a turn drops the other way's rest", {100, -100, -20}, {0, 0, -1}},
      {"rest kept past a notch", {200, 40}, {1, 1}},
      {"zero changes nothing", {0, 119, 0, 1}, {0, 0, 0, 1}},
  };
  for (const DeltaCase& c : cases) {
    WheelAccumulator wheel;
    for (std::size_t i = 0; i < c.deltas.size(); ++i)
      EXPECT_EQ(wheel.Add(c.deltas[i]), c.steps[i]) << c.name << ", delta " << i;
  }
}

TEST(WheelAccumulator, HugeDeltasDoNotOverflow) {
  WheelAccumulator wheel;
  // The result is that of a delta cut to a million units before the division by the notch:
  // 1,000,000 / 120 = 8333 steps.
  EXPECT_EQ(wheel.Add(2'000'000'000), 1'000'000 / kWheelStepUnits);
  EXPECT_EQ(wheel.Add(-2'000'000'000), -1'000'000 / kWheelStepUnits);
}

struct StepCase {
  std::int32_t altitude;
  bool towardsUser;
  std::int32_t expected;
};

TEST(WheelStepAltitude, MultipliesOrDividesByOnePointTwoWithinTheBounds) {
  constexpr std::int32_t kMin = 100, kMax = 10'000;
  // Towards the user the upper bound alone applies: 5 lies below kMin and still becomes 6. Away
  // from the user the lower bound holds: 15 / 1.2 = 12.5 is lifted to 100.
  const StepCase cases[] = {
      {1000, true, 1200},  {1000, false, 833},                      // 833.33
      {5, true, 6},        {9000, true, kMax},                      // 10800 clamped
      {kMax, true, kMax},                                           // at the top stays at the top
      {110, false, kMin},                                           // 91.67 below the bottom
      {kMin, false, kMin}, {125, true, 150},   {1005, true, 1206},  // 1206.0
      {15, false, kMin},
  };
  for (const StepCase& c : cases)
    EXPECT_EQ(WheelStepAltitude(c.altitude, c.towardsUser, kMin, kMax), c.expected)
        << c.altitude << (c.towardsUser ? " towards" : " away");
}

}  // namespace
}  // namespace tavra::viewer
