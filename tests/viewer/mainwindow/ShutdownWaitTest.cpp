// The shutdown wait: it ends when the slots are idle, and after its bound
// when a task never ends (a clock the test moves, no real waiting).
#include <gtest/gtest.h>

#include "viewer/mainwindow/ShutdownWait.h"

namespace tavra::viewer {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  TShutdownWaitTiming Timing(std::chrono::milliseconds limit = kShutdownWaitLimit) {
    return TShutdownWaitTiming{limit, [this] { return now; }};
  }
};

TEST(ShutdownWait, EndsWhenEverySlotIsIdle) {
  FakeClock clock;
  int busyRounds = 3;
  int processed = 0;
  EXPECT_TRUE(WaitUntilIdle([&] { return busyRounds-- > 0; },
                            [&] {
                              ++processed;
                              clock.now += 20ms;
                            },
                            clock.Timing()));
  EXPECT_EQ(processed, 3);
}

TEST(ShutdownWait, ATaskThatNeverEndsEndsTheWaitAfterTenSeconds) {
  FakeClock clock;
  const auto start = clock.now;
  int processed = 0;
  EXPECT_FALSE(WaitUntilIdle([] { return true; },
                             [&] {
                               ++processed;
                               clock.now += 20ms;
                             },
                             clock.Timing()));
  EXPECT_EQ(clock.now - start, 10'000ms);
  EXPECT_EQ(processed, 500);
}

}  // namespace
}  // namespace tavra::viewer
