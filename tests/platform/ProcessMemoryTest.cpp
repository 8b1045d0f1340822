#include "platform/ProcessMemory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;

// The mappings of [begin, end) that carry the large-page advice ("hg" in
// their VmFlags), as (start, end) pairs.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> AdvisedStretches(std::uintptr_t begin, std::uintptr_t end) {
  std::ifstream smaps("/proc/self/smaps");
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> advised;
  std::string line;
  std::uintptr_t start = 0;
  std::uintptr_t stop = 0;
  while (std::getline(smaps, line)) {
    std::uintptr_t a = 0;
    std::uintptr_t b = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> a >> dash >> b && dash == '-') {
      start = a;
      stop = b;
    } else if (line.rfind("VmFlags:", 0) == 0 && start < end && stop > begin && line.find(" hg") != std::string::npos) {
      advised.emplace_back(start, stop);
    }
  }
  return advised;
}

class MappedRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    room_ = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(room_, MAP_FAILED);
    base_ = (reinterpret_cast<std::uintptr_t>(room_) + kLarge - 1) & ~(kLarge - 1);
  }
  void TearDown() override {
    if (room_ != MAP_FAILED) ::munmap(room_, kBytes);
  }
  static constexpr std::size_t kBytes = 12 * kLarge;
  void* room_ = MAP_FAILED;
  std::uintptr_t base_ = 0;  // a 2 MiB boundary inside the room, with 9 large pages after it
};

TEST_F(MappedRoom, LargePageAdviceCoversOnlyTheWholeStretchesInside) {
  if (std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").fail()) GTEST_SKIP() << "no large pages here";
  struct Case {
    std::uintptr_t from;  // offsets from base_
    std::size_t bytes;
    std::uintptr_t advisedFrom;  // expected advised stretch; equal bounds: none
    std::uintptr_t advisedTo;
  };
  const Case cases[] = {
      {1, 4 * kLarge, kLarge, 4 * kLarge},          // both ends rounded inward
      {0, 2 * kLarge, 0, 2 * kLarge},               // aligned both ends
      {kLarge + 1, kLarge, 0, 0},                   // no whole stretch inside
      {3 * kLarge - kLarge / 2, kLarge + 1, 0, 0},  // longer than a large page, one boundary inside
      {3 * kLarge - 5, kLarge + 10, 3 * kLarge, 4 * kLarge},
      {5 * kLarge, kLarge - 1, 0, 0},  // smaller than a large page
      {6 * kLarge - 1, 2 * kLarge + 2, 6 * kLarge, 8 * kLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " bytes " << c.bytes);
    // Fresh mapping flags for every case.
    ASSERT_EQ(::madvise(reinterpret_cast<void*>(base_), 9 * kLarge, MADV_NOHUGEPAGE), 0);
    tavra::platform::PreferLargePages(reinterpret_cast<const void*>(base_ + c.from), c.bytes);
    const auto advised = AdvisedStretches(base_, base_ + 9 * kLarge);
    if (c.advisedFrom == c.advisedTo) {
      EXPECT_TRUE(advised.empty());
    } else {
      ASSERT_EQ(advised.size(), 1u);
      EXPECT_EQ(advised[0].first, base_ + c.advisedFrom);
      EXPECT_EQ(advised[0].second, base_ + c.advisedTo);
    }
  }
  tavra::platform::PreferLargePages(nullptr, 4 * kLarge);  // nothing to advise, no failure
}

TEST(ReserveOnLargePages, KeepsTheVectorsContentsAndRoom) {
  std::vector<std::uint64_t> v{1, 2, 3};
  tavra::platform::ReserveOnLargePages(v, 1u << 20);
  EXPECT_GE(v.capacity(), 1u << 20);
  EXPECT_EQ(v, (std::vector<std::uint64_t>{1, 2, 3}));
}

}  // namespace
