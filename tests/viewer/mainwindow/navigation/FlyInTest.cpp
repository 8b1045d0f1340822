// The fly-in's pace and its end, also where zoom 20 cannot be reached.
#include <gtest/gtest.h>

#include "viewer/mainwindow/navigation/FlyIn.h"

namespace tavra::viewer {
namespace {

TEST(FlyIn, PausesLongerWhereDetailedTilesLoad) {
  const std::pair<int, int> cases[] = {{3, 100}, {12, 100}, {13, 500}, {16, 500}, {17, 100}, {20, 100}};
  for (const auto& [zoom, ms] : cases) EXPECT_EQ(FlyInDelayMs(zoom), ms) << zoom;
}

TEST(FlyIn, EndsAtZoomTwenty) {
  FlyIn f;
  f.Start(3, 1'000'000);
  std::int32_t alt = 1'000'000;
  int zoom = 3;
  while (f.WantsStep()) {
    alt = alt * 5 / 6;
    zoom = std::min(20, zoom + 1);
    f.AfterStep(zoom, alt);
  }
  EXPECT_EQ(f.Zoom(), 20);
  EXPECT_EQ(f.Steps(), 17);
}

TEST(FlyIn, EndsWhenAStepNoLongerBringsTheViewCloser) {
  // Offline the view is held at an altitude floor far above zoom 20.
  constexpr std::int32_t kFloor = 217'138;
  FlyIn f;
  f.Start(3, 5'000'000);
  std::int32_t alt = 5'000'000;
  int steps = 0;
  while (f.WantsStep() && steps < 1000) {
    alt = std::max(kFloor, alt * 5 / 6);
    f.AfterStep(alt == kFloor ? 6 : 4, alt);
    ++steps;
  }
  EXPECT_FALSE(f.Running());
  EXPECT_LT(steps, 30);
  EXPECT_EQ(f.Zoom(), 6);
}

TEST(FlyIn, AlreadyAtZoomTwentyTakesNoStep) {
  FlyIn f;
  f.Start(20, 100);
  EXPECT_FALSE(f.WantsStep());
}

}  // namespace
}  // namespace tavra::viewer
