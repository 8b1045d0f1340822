// Clipping the land to a relief tile for its coast file, and the tile grids
// taken from the height lattice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestFolders.h"
#include "tools/make-start-data/relief/HeightField.h"
#include "tools/make-start-data/StartDataError.h"
#include "tools/make-start-data/relief/ReliefBaseSet.h"
#include "viewer/layers/relief/ReliefTileFiles.h"

namespace tavra::startdata {
namespace {

using viewer::CoastPoint;

LandRings Ring(std::initializer_list<GeoPoint> points) {
  std::vector<GeoPoint> ring(points);
  ring.push_back(ring.front());
  return {ring};
}

// GeoPoint units (1e-7 degree) of a whole number of degrees; global units are 0.54 of them.
constexpr std::int32_t Deg(int d) {
  return d * 10'000'000;
}
constexpr std::int64_t Units(int d) {
  return static_cast<std::int64_t>(d) * 5'400'000;
}

TEST(ClipLandToBox, CrossingsLieExactlyOnTheEdgeAndPassersByGiveNothing) {
  const std::int64_t w = Units(0), s = Units(0), e = Units(10), n = Units(10);
  // A square over the box's east edge.
  auto lines =
      ClipLandToBox(Ring({{Deg(5), Deg(2)}, {Deg(15), Deg(2)}, {Deg(15), Deg(7)}, {Deg(5), Deg(7)}}), w, s, e, n);
  ASSERT_EQ(lines.size(), 1u);
  int onEdge = 0;
  for (const CoastPoint& p : lines[0]) {
    EXPECT_TRUE(p.lon >= w && p.lon <= e && p.lat >= s && p.lat <= n);
    onEdge += p.lon == e;
  }
  EXPECT_GE(onEdge, 2);
  EXPECT_EQ(lines[0].front(), lines[0].back());

  // A ring round the whole box gives the box.
  lines =
      ClipLandToBox(Ring({{Deg(-5), Deg(-5)}, {Deg(20), Deg(-5)}, {Deg(20), Deg(20)}, {Deg(-5), Deg(20)}}), w, s, e, n);
  ASSERT_EQ(lines.size(), 1u);
  for (const CoastPoint& p : lines[0]) EXPECT_TRUE((p.lon == w || p.lon == e) && (p.lat == s || p.lat == n));

  // Clear of the box, and a U whose arms pass either side of it.
  EXPECT_TRUE(ClipLandToBox(Ring({{Deg(20), Deg(20)}, {Deg(30), Deg(20)}, {Deg(30), Deg(30)}}), w, s, e, n).empty());
  const auto u = Ring({{Deg(-5), Deg(-5)},
                       {Deg(15), Deg(-5)},
                       {Deg(15), Deg(20)},
                       {Deg(12), Deg(20)},
                       {Deg(12), Deg(-2)},
                       {Deg(-2), Deg(-2)},
                       {Deg(-2), Deg(20)},
                       {Deg(-5), Deg(20)}});
  EXPECT_TRUE(ClipLandToBox(u, w, s, e, n).empty());
}

TEST(ClipLandToBox, ARingEnteringTwiceGivesTwoRingsAndNoTieAlongTheEdge) {
  // A U whose arms reach up into the box from below, joined south of it: the
  // coast file must hold the two arms apart. Tied together along the south
  // edge, the tie fills as a line of land across the sea between them.
  const std::int64_t w = Units(0), s = Units(0), e = Units(10), n = Units(10);
  const auto u = Ring({{Deg(1), Deg(-5)},
                       {Deg(9), Deg(-5)},
                       {Deg(9), Deg(5)},
                       {Deg(7), Deg(5)},
                       {Deg(7), Deg(-2)},
                       {Deg(3), Deg(-2)},
                       {Deg(3), Deg(5)},
                       {Deg(1), Deg(5)}});
  const auto lines = ClipLandToBox(u, w, s, e, n);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.front(), line.back());
    // Each arm stays on its own side: no point between the arms.
    bool west = false, east = false;
    for (const CoastPoint& p : line) {
      EXPECT_TRUE(p.lon <= Units(3) || p.lon >= Units(7)) << p.lon;
      west |= p.lon <= Units(3);
      east |= p.lon >= Units(7);
    }
    EXPECT_NE(west, east);
  }
}

// A ring that runs along the box's edge to a point and straight back (as
// the polar tiles' clip left the world's coast where it is cut at the
// antimeridian, the tiles' edge x = 0: out to the tile's corner and back)
// loses that spike of no width, which filled as a line of land across the
// sea; the land's own stretch of the edge stays.
TEST(ClipLandToBox, ASpikeAlongTheBoxsEdgeIsTakenOut) {
  const std::int64_t w = Units(0), s = Units(0), e = Units(10), n = Units(10);
  const auto lines = ClipLandToBox(
      Ring({{Deg(4), Deg(2)}, {Deg(4), Deg(6)}, {Deg(0), Deg(6)}, {Deg(0), Deg(10)}, {Deg(0), Deg(2)}}), w, s, e, n);
  ASSERT_EQ(lines.size(), 1u);
  bool alongTheEdge = false;
  for (const CoastPoint& p : lines[0]) {
    EXPECT_LE(p.lat, Units(6)) << "the spike's point at " << static_cast<double>(p.lat) / Units(1);
    alongTheEdge |= p.lon == w && p.lat == Units(2);
  }
  EXPECT_TRUE(alongTheEdge);
}

TEST(HeightField, LandRisesInlandAndTheSeaDeepensOffshore) {
  // One continent 60 degrees square in the middle of an ocean.
  const LandRings land = Ring({{Deg(-30), Deg(-30)}, {Deg(30), Deg(-30)}, {Deg(30), Deg(30)}, {Deg(-30), Deg(30)}});
  const HeightField field(land, 3600, kHeightSeed);  // one sample a degree
  EXPECT_TRUE(field.LandAt(0, 0));
  EXPECT_FALSE(field.LandAt(100, 0));
  EXPECT_GT(field.Near(0, 0), field.Near(28, 0));
  EXPECT_GT(field.Near(28, 0), 0);
  EXPECT_LE(field.Near(33, 0), 0);
  EXPECT_LT(field.Near(120, 0), field.Near(33, 0));
  EXPECT_GT(field.Near(0, -90), 0) << "Antarctica at the pole";
  for (std::int64_t m = -90; m <= 90; ++m)
    for (std::int64_t k = -180; k < 180; ++k) {
      ASSERT_GE(field.At(k, m), kMinHeight);
      ASSERT_LE(field.At(k, m), kMaxHeight);
    }
  EXPECT_EQ(field.At(-180, 0), field.At(180, 0)) << "longitudes wrap";
  EXPECT_THROW(HeightField(land, 7, 1), StartDataError);
}

// Near the pole the sea deepens with the distance from the coast on the
// ground, as much east as north: counted in samples of longitude, an island
// at 80 degrees had its shelf stretched six times north and south.
TEST(HeightField, TheShelfRoundAnIslandNearThePoleIsRoundOnTheGround) {
  // Land on the samples from 79 to 81 degrees north and 5 west to 5 east
  // (its edges half a sample beyond them, a sample being half a degree).
  const auto units = [](double degrees) { return static_cast<std::int32_t>(degrees * 1e7); };
  const LandRings land = Ring({{units(-5.25), units(78.75)},
                               {units(5.25), units(78.75)},
                               {units(5.25), units(81.25)},
                               {units(-5.25), units(81.25)}});
  const HeightField field(land, 1800, kHeightSeed);
  // 167 km off the last land sample: 1.5 degrees north, and 8.5 degrees east.
  const std::int16_t north = field.Near(0, 82.5), east = field.Near(13.5, 80);
  const std::int16_t far = field.Near(0, 87);  // 670 km north
  EXPECT_LT(north, 0);
  EXPECT_LT(east, 0);
  EXPECT_LT(std::abs(north - east), 400) << "north " << north << ", east " << east;
  EXPECT_LT(far, std::min(north, east) - 1000) << "the abyss beyond the shelf";
}

// The polar tiles' land is cut at the 60th parallel into rings of their own:
// a continent whose bay opens north across the parallel (Hudson Bay's shape)
// keeps the parallel across the bay's mouth free. Its pieces were tied
// together along the parallel there, a line of land across the sea.
TEST(PolarBaseSet, LandCutAtTheParallelLeavesABaysMouthOpen) {
  const LandRings land = Ring({{Deg(-100), Deg(50)},
                               {Deg(-60), Deg(50)},
                               {Deg(-60), Deg(70)},
                               {Deg(-80), Deg(70)},
                               {Deg(-80), Deg(55)},
                               {Deg(-90), Deg(55)},
                               {Deg(-90), Deg(70)},
                               {Deg(-100), Deg(70)}});
  const HeightField field(land, 3600, kHeightSeed);
  const std::filesystem::path root = tavra::testing::FreshTestFolder("polar-base-bay");
  const PolarFamily& north = kPolarFamilies[0];
  ASSERT_FALSE(north.south);
  MakePolarBaseSet(field, land, root, north);
  std::size_t onTheParallel = 0, points = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / north.coastFolder)) {
    if (!entry.is_regular_file()) continue;
    for (const viewer::CoastPolyline& line : viewer::ReadCoastFile(entry.path()))
      for (const CoastPoint& p : line) {
        ++points;
        if (std::abs(p.lat - Units(60)) > Units(1) / 100) continue;
        ++onTheParallel;
        EXPECT_FALSE(p.lon > Units(-90) + Units(1) / 10 && p.lon < Units(-80) - Units(1) / 10)
            << "a point of the parallel in the bay's mouth, at " << static_cast<double>(p.lon) / Units(1);
      }
  }
  EXPECT_GT(points, 0u);
  EXPECT_GT(onTheParallel, 0u) << "the land is cut on the parallel";
}

}  // namespace
}  // namespace tavra::startdata
