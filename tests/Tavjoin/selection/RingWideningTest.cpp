/*
 * Runs ring simplification, closing and widening on small hand-made rings of integer points.
 * Simplification and closing edit their argument in place, so the tests pass a local variable and
 * then inspect it, while widening returns new rings. The widened vertices are not compared one by
 * one: the tests check the ring count, closure, how far the bounding box moved and whether the
 * input points are still covered.
 */
#include "Tavjoin/selection/RingWidening.h"

#include <gtest/gtest.h>

#include "Tavjoin/selection/SelectionPolygon.h"
#include "Tavjoin/selection/SelectionRingsSupport.h"

namespace tavra::tavjoin {
namespace {

struct RingCase {
  const char* name;
  std::int64_t tolerance;
  TRing ring;
  TRing simplified;
};

// A square whose bottom edge carries a point 100 units off the line from
// (0, 0) to (2000, 0); in the second ring a spike rises through that line, so
// dropping the point would make the ring cross itself.
const TRing kBump{{0, 0}, {1000, 100}, {2000, 0}, {2000, -1000}, {0, -1000}, {0, 0}};
// The spike's tip at (1000, 50) lies below the point at y 100 but above the line y = 0, so the
// ring is free of crossings only while that point stays.
const TRing kBumpOverSpike{{0, 0},     {1000, 100},  {2000, 0},  {2000, -1000}, {1000, -1000},
                           {1000, 50}, {700, -1000}, {0, -1000}, {0, 0}};

TEST(SimplifyRingNoCross, DropsNearPointsUnlessTheRingWouldCrossItself) {
  const RingCase cases[] = {
      {"two equal points vanish", 10, {{5, 5}, {5, 5}}, {}},
      {"two distinct points stay", 10, {{5, 5}, {6, 5}}, {{5, 5}, {6, 5}}},
      {"inner points within the tolerance: the ends stay", 10, {{0, 0}, {1, 0}, {2, 1}, {3, 0}}, {{0, 0}, {3, 0}}},
      {"a tiny closed ring shrinks to nothing", 100, {{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}}, {}},
      {"a point near the line through its neighbours goes",
       150,
       kBump,
       {{0, 0}, {2000, 0}, {2000, -1000}, {0, -1000}, {0, 0}}},
      {"the same point stays when the shortcut would cross the spike", 150, kBumpOverSpike, kBumpOverSpike},
      {"points farther than the tolerance stay", 50, kBump, kBump},
      {"consecutive equal points are reduced to one",
       0,
       {{0, 0}, {0, 0}, {10, 10}, {10, 10}, {20, 0}},
       {{0, 0}, {10, 10}, {20, 0}}},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TRing ring = c.ring;
    EXPECT_EQ(SimplifyRingNoCross(c.tolerance, ring), c.simplified.size());
    EXPECT_EQ(ring, c.simplified);
  }
}

TEST(SimplifyRingNoCross, KeepsARingRoundTheWorld) {
  // Edges 3.6e9 units long: their squared lengths overflow 64 bits, which read
  // as negative would drop every corner. Only the point 10 units off the
  // bottom edge goes.
  constexpr std::int64_t kW = 1800000000;
  constexpr std::int64_t kH = 850000000;
  // Dropping the second point joins corners 3.6e9 apart; that squared is about 1.3e19, while a
  // signed 64-bit integer ends near 9.2e18.
  TRing ring{{-kW, -kH}, {0, -kH + 10}, {kW, -kH}, {kW, kH}, {-kW, kH}, {-kW, -kH}};
  EXPECT_EQ(SimplifyRingNoCross(1000, ring), 5u);
  EXPECT_EQ(ring, (TRing{{-kW, -kH}, {kW, -kH}, {kW, kH}, {-kW, kH}, {-kW, -kH}}));
}

TEST(CloseRing, AppendsTheFirstPointOnlyWhenMissing) {
  TRings rings{{}, {{1, 1}, {2, 1}, {2, 2}}, {{1, 1}, {2, 1}, {1, 1}}};
  CloseRings(rings);
  EXPECT_EQ(rings, (TRings{{}, {{1, 1}, {2, 1}, {2, 2}, {1, 1}}, {{1, 1}, {2, 1}, {1, 1}}}));
}

TRing Square(std::int64_t x, std::int64_t y, std::int64_t side) {
  return test::Rect(x, y, x + side, y + side);
}

TEST(WidenSelectionRings, GrowsUnitesAndCutsAtTheWorld) {
  // Six passes of about 10000 move each side by some 60000. Two facing sides thus close the 100000
  // gap of the third case, but not the 4000000 gap of the fourth.
  constexpr std::int64_t kD = 10000;
  EXPECT_TRUE(WidenSelectionRings({}, kD).empty());

  struct Case {
    const char* name;
    TRings rings;
    std::size_t ringsOut;
  };
  const Case cases[] = {
      {"one ring", {Square(0, 0, 1000000)}, 1},
      {"overlapping rings merge", {Square(0, 0, 1000000), Square(500000, 500000, 1000000)}, 1},
      {"rings that the widening makes meet merge", {Square(0, 0, 1000000), Square(1100000, 0, 1000000)}, 1},
      {"distant rings stay apart", {Square(0, 0, 1000000), Square(5000000, 0, 1000000)}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TRings widened = WidenSelectionRings(c.rings, kD);
    EXPECT_EQ(widened.size(), c.ringsOut);
    for (const TRing& ring : widened) {
      // A closed triangle has four points. The assertion also ends the test before front() and
      // back() could touch an empty ring.
      ASSERT_GE(ring.size(), 4u);
      EXPECT_EQ(ring.front(), ring.back());
    }
    const pbf::THeaderBBoxRecord in = BoxOfRings(c.rings);
    const pbf::THeaderBBoxRecord out = BoxOfRings(widened);
    // Six passes of about d each; simplification cuts corners and may take
    // back part of a pass.
    for (const std::int64_t grown :
         {in.Left - out.Left, out.Right - in.Right, in.Bottom - out.Bottom, out.Top - in.Top}) {
      EXPECT_GE(grown, 4 * kD);
      EXPECT_LE(grown, 7 * kD);
    }
    for (const TRing& ring : c.rings) {
      for (const TRingPoint& q : ring) EXPECT_TRUE(test::InsideRings(widened, q)) << q.X << "," << q.Y;
    }
  }
}

TEST(WidenSelectionRings, CutsRingsGrowingPastTheWorldsEdge) {
  // Uncut, a growth of some 12000000 would take the right edge from 1800000000 to about
  // 1812000000. The left side has room, so it must still move by more than 8000000, to below
  // 1787000000.
  const TRings widened = WidenSelectionRings({Square(1795000000, 890000000, 5000000)}, 2000000);
  ASSERT_EQ(widened.size(), 1u);
  const pbf::THeaderBBoxRecord out = BoxOfRings(widened);
  EXPECT_EQ(out.Right, kWorldHalfWidth);
  EXPECT_EQ(out.Top, kWorldHalfHeight);
  EXPECT_LT(out.Left, 1795000000 - 4 * 2000000);
}

}  // namespace
}  // namespace tavra::tavjoin
