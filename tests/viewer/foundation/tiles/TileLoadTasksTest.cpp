#include "viewer/foundation/tiles/TileLoadTasks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/TavraError.h"

namespace tavra::viewer {
namespace {

// Loads that wait (downloads held by a slow server) all run at once, however
// few cores the machine has: with the arena bounded by the cores, the loads
// beyond them waited for a held one to end, and a cached tile behind a held
// download never came in on a two-core machine.
TEST(TileLoadTasks, AsManyLoadsAsTheCacheAsksForRunAtOnceWhateverTheCores) {
  constexpr int kLoads = TTileLoadTasks::kMaxLoadsAtOnce;
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  bool release = false;
  {
    TTileLoadTasks tasks(kLoads);
    for (int i = 0; i < kLoads; ++i) {
      tasks.Run([&] {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
      });
    }
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return started == kLoads; });
    EXPECT_EQ(started, kLoads);
    release = true;
    changed.notify_all();
  }  // the destructor waits for every task
  EXPECT_EQ(started, kLoads);
}

TEST(TileLoadTasks, ACountOfLoadsOutsideTheRangeIsRefused) {
  for (const int loads : {0, -1, TTileLoadTasks::kMaxLoadsAtOnce + 1}) {
    EXPECT_THROW(TTileLoadTasks tasks(loads), TavraError) << loads;
  }
}

}  // namespace
}  // namespace tavra::viewer
