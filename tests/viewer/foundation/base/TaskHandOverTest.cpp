// What ThreadSanitizer still sees of work handed to oneTBB's workers under
// the project's suppressions (tests/tsan-suppressions.txt): the task plumbing
// of the uninstrumented library is kept quiet, a race in our own code run by a
// worker is reported. Each case runs in a child process started with those
// suppressions and the checker's exit code; built in ThreadSanitizer builds only.
#include "viewer/foundation/base/TaskHandOver.h"

#include <gtest/gtest.h>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/paths/BuildTreePaths.h"

namespace tavra::viewer {
namespace {

constexpr int kTsanExitCode = 66;
constexpr int kTasks = 64;

// Runs `loop` on four workers and leaves the process with 0 when the checker
// said nothing (it ends the process with kTsanExitCode at its first report).
template <class Loop>
[[noreturn]] void RunOnWorkers(const Loop& loop) {
  tbb::task_arena arena(4);
  arena.execute(loop);
  std::exit(0);
}

class TaskHandOverUnderTsan : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh and reads the options below
    const std::filesystem::path suppressions =
        std::filesystem::path(::tavra::test::SourceDir()) / "tests" / "tsan-suppressions.txt";
    ASSERT_TRUE(std::filesystem::exists(suppressions)) << suppressions;
    const std::string options = "halt_on_error=1 history_size=7 exitcode=" + std::to_string(kTsanExitCode) +
                                " suppressions=" + suppressions.string();
    setenv("TSAN_OPTIONS", options.c_str(), 1);
  }
};

// One counter written by every task: a race in our code, whichever worker runs it.
TEST_F(TaskHandOverUnderTsan, ARaceOnWorkersIsReported) {
  EXPECT_EXIT(RunOnWorkers([] {
                static int counter = 0;
                tbb::parallel_for(0, kTasks, [](int) {
                  for (int k = 0; k < 1000; ++k) counter = counter + 1;
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));  // lets the other workers take tasks
                });
              }),
              ::testing::ExitedWithCode(kTsanExitCode), "ThreadSanitizer: data race");
}

// Cells of their own, handed back to the caller through THandOver: the
// library's hand-over of the tasks themselves is no report.
TEST_F(TaskHandOverUnderTsan, SeparateCellsHandedBackAreNoRace) {
  EXPECT_EXIT(RunOnWorkers([] {
                std::vector<int> cells(kTasks, 0);
                HandedOverParallelFor(0, kTasks, [&](int i) {
                  for (int k = 0; k < 1000; ++k) cells[static_cast<std::size_t>(i)] += 1;
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                });
                long sum = 0;
                for (const int c : cells) sum += c;
                if (sum != kTasks * 1000) std::exit(1);
              }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavra::viewer
