#include "Tavjoin/selection/SelectionPolygon.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Tavjoin/selection/SelectionRingsSupport.h"

namespace tavra::tavjoin {
namespace {

using test::Rect;

TEST(SelectionOffsetDistance, IsTheLargerSideOver200CappedAtAFifthOfADegree) {
  const struct {
    const char* name;
    TRings rings;
    std::int64_t distance;
  } cases[] = {
      {"no rings", {}, 0},
      {"3 degrees wide", {Rect(0, 0, 30000000, 1000000)}, 150000},
      {"3 degrees tall, over two rings", {Rect(0, 0, 100, 100), Rect(5, 0, 10, 30000000)}, 150000},
      {"50 degrees: the cap", {Rect(0, 0, 500000000, 10)}, 2000000},
      {"199 units: nothing", {Rect(0, 0, 199, 199)}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SelectionOffsetDistance(c.rings), c.distance);
  }
}

TEST(UniteSelectionRings, UnitesTilePiecesWidensAndSetsTheBox) {
  // One relation's area cut by a tile border into two rings that share an
  // edge, plus an island of its own far off.
  const TRings pieces{Rect(0, 0, 10000000, 20000000), Rect(10000000, 0, 30000000, 20000000),
                      Rect(100000000, 0, 101000000, 1000000)};
  const SelectionPolygon selection = UniteSelectionRings(pieces);
  // The larger ring, 3 degrees wide, sets the distance; the gap between the
  // rings does not count.
  constexpr std::int64_t kD = 150000;
  EXPECT_EQ(selection.offsetDistance, kD);
  ASSERT_EQ(selection.rings.size(), 2u);
  for (const TRing& ring : pieces) {
    for (const TRingPoint& q : ring) EXPECT_TRUE(test::InsideRings(selection.rings, q)) << q.X << "," << q.Y;
  }
  EXPECT_TRUE(test::InsideRings(selection.rings, {10000000, 10000000}));  // the shared edge is gone
  EXPECT_FALSE(test::InsideRings(selection.rings, {60000000, 10000000}));
  EXPECT_LT(selection.box.Left, -4 * kD);
  EXPECT_GT(selection.box.Right, 101000000 + 4 * kD);
  EXPECT_LT(selection.box.Bottom, -4 * kD);
  EXPECT_GT(selection.box.Top, 20000000 + 4 * kD);

  // No inner edge of any ring but the last runs along a parallel; the last
  // ring keeps the widening's flat edges.
  for (std::size_t r = 0; r + 1 < selection.rings.size(); ++r) {
    const TRing& ring = selection.rings[r];
    for (std::size_t j = 1; j + 1 < ring.size(); ++j)
      EXPECT_NE(ring[j].Y, ring[j - 1].Y) << "ring " << r << " point " << j;
    EXPECT_NE(ring[ring.size() - 2].Y, ring.back().Y);
  }
}

TEST(KeepRingsOffParallels, RaisesPointsOnTheLatitudeOfThePointBeforeExceptInTheLastRing) {
  TRings rings{
      {{0, 0}, {10, 0}, {20, 0}, {20, 10}, {0, 10}, {0, 0}},  // a run of three along one parallel
      {{0, 5}, {10, 6}, {20, 7}, {30, 9}, {40, 9}},           // second-to-last on the last point's latitude
      {{0, 0}, {10, 0}, {10, 10}, {0, 0}},                    // the last ring stays as it is
  };
  KeepRingsOffParallels(rings);
  EXPECT_EQ(rings, (TRings{
                       {{0, 0}, {10, 1}, {20, 0}, {20, 10}, {0, 11}, {0, 0}},
                       {{0, 5}, {10, 6}, {20, 7}, {30, 10}, {40, 9}},
                       {{0, 0}, {10, 0}, {10, 10}, {0, 0}},
                   }));
}

TEST(UniteSelectionRings, NoRingsGiveAnEmptySelection) {
  const SelectionPolygon selection = UniteSelectionRings({});
  EXPECT_TRUE(selection.rings.empty());
  EXPECT_EQ(selection.offsetDistance, 0);
  EXPECT_EQ(selection.box, pbf::THeaderBBoxRecord{});
}

TEST(OutlineFromTiles, GathersEachTilesRingsInTileOrderAndUnitesThem) {
  // A 3 x 1 strip of tiles, each holding the part of one area inside it; the
  // middle tile also holds nothing of it on the second call.
  const auto strip = [](std::size_t i) {
    const auto x = static_cast<std::int64_t>(i) * 10000000;
    return TRings{Rect(x, 0, x + 10000000, 10000000)};
  };
  const SelectionPolygon whole = OutlineFromTiles(3, strip);
  EXPECT_EQ(whole, UniteSelectionRings({Rect(0, 0, 10000000, 10000000), Rect(10000000, 0, 20000000, 10000000),
                                        Rect(20000000, 0, 30000000, 10000000)}));
  ASSERT_EQ(whole.rings.size(), 1u);
  EXPECT_EQ(whole.offsetDistance, 150000);

  const SelectionPolygon split = OutlineFromTiles(3, [&](std::size_t i) { return i == 1 ? TRings{} : strip(i); });
  EXPECT_EQ(split.rings.size(), 2u);
  EXPECT_EQ(split.offsetDistance, 50000);

  EXPECT_TRUE(OutlineFromTiles(0, strip).rings.empty());
  EXPECT_THROW(OutlineFromTiles(4,
                                [&](std::size_t i) -> TRings {
                                  if (i == 2) throw std::runtime_error("tile 2 unreadable");
                                  return strip(i);
                                }),
               std::runtime_error);
}

}  // namespace
}  // namespace tavra::tavjoin
