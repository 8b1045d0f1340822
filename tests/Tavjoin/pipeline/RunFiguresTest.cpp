// The figures line of the extractor's window and the memory figure under it.
#include "Tavjoin/pipeline/RunFigures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace tavra::tavjoin {
namespace {

// Seconds round to nearest with ties to even: 2500 ms gives 2 and 3500 ms gives 4. Disk is cut
// down instead, so 1535 KiB still shows 1, and memory is printed unchanged.
TEST(RunFigures, TextRoundsSecondsHalvesToEvenAndShowsDiskInMiB) {
  struct Case {
    std::int64_t ms, memoryMB, diskKiB;
    const char* text;
  };
  for (const Case& c :
       {Case{0, 0, 0, "Elapsed time 0 s  0 Mo Disk 0 Mo"}, Case{1499, 85, 1023, "Elapsed time 1 s  85 Mo Disk 0 Mo"},
        Case{2500, 85, 1024, "Elapsed time 2 s  85 Mo Disk 1 Mo"},
        Case{3500, 1200, 1535, "Elapsed time 4 s  1200 Mo Disk 1 Mo"},
        Case{3600000, 4, 5 * 1024 * 1024, "Elapsed time 3600 s  4 Mo Disk 5120 Mo"}}) {
    EXPECT_EQ(RunFiguresText(c.ms, c.memoryMB, c.diskKiB), c.text) << c.ms;
  }
}

TEST(RunFigures, MemoryInUseFollowsWhatIsAllocated) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own figures";
#else
  const std::int64_t before = MemoryInUseMB();
  constexpr std::size_t kTouchedBlock = 64 * 1024 * 1024;
  auto block = std::make_unique<char[]>(kTouchedBlock);
  // Writing every byte makes the system back the pages with real memory instead of merely
  // reserving them.
  std::memset(block.get(), 1, kTouchedBlock);
  EXPECT_GE(MemoryInUseMB(), before + 63);
  block.reset();
  // The strict bound fails if the freed 64 MiB still counts.
  EXPECT_LT(MemoryInUseMB(), before + 63);
#endif
}

}  // namespace
}  // namespace tavra::tavjoin
