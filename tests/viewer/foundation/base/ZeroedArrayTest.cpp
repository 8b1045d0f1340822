#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "viewer/foundation/base/ZeroedArray.h"

using tavra::viewer::TZeroedArray;

// A layer filled again after use holds only the new value, also when that
// value is zero and the block comes from calloc unwritten; an empty one holds
// nothing.
TEST(ZeroedArrayTest, EveryAssignGivesTheValueInEveryCell) {
  TZeroedArray<std::uint32_t> layer;
  EXPECT_TRUE(layer.empty());
  EXPECT_EQ(layer.data(), nullptr);
  struct Case {
    std::size_t count;
    std::uint32_t value;
  };
  for (const Case c : {Case{1 << 20, 0xFEFEFEFEu}, Case{1 << 20, 0u}, Case{3, 7u}, Case{1 << 21, 0u}, Case{0, 5u}}) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << c.value);
    if (!layer.empty()) std::fill(layer.begin(), layer.end(), 0xABCDEF01u);  // drawn on
    layer.assign(c.count, c.value);
    ASSERT_EQ(layer.size(), c.count);
    EXPECT_EQ(layer.empty(), c.count == 0);
    EXPECT_EQ(std::count(layer.begin(), layer.end(), c.value), static_cast<std::ptrdiff_t>(c.count));
  }
  TZeroedArray<std::int16_t> heights(5, 0);
  heights[4] = -3;
  EXPECT_EQ(heights[0], 0);
  EXPECT_EQ(heights.end() - heights.begin(), 5);
  EXPECT_EQ(heights[4], -3);
}

// Drawing objects keep pointers into the canvas layers: a layer sized again to
// its own size, or a smaller one, keeps its block (and is filled anew).
TEST(ZeroedArrayTest, AssigningNoMoreThanTheBlockHoldsKeepsTheBlock) {
  TZeroedArray<std::uint32_t> layer(1000, 0u);
  std::uint32_t* const block = layer.data();
  std::fill(layer.begin(), layer.end(), 0xABCDEF01u);
  for (const std::size_t count : {std::size_t{1000}, std::size_t{10}, std::size_t{1000}}) {
    SCOPED_TRACE(count);
    layer.assign(count, 0u);
    EXPECT_EQ(layer.data(), block);
    ASSERT_EQ(layer.size(), count);
    EXPECT_EQ(std::count(layer.begin(), layer.end(), 0u), static_cast<std::ptrdiff_t>(count));
  }
}
