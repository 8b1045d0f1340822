/*
 * Checks how a chosen area is turned into rings and then used to pick tiles and cut them. Keys,
 * filters, the boundary index and the bounding box are tested alone, and the drawn-zone case runs
 * a request through BuildSelection and hands the resulting polygon to TestTileAgainstSelection.
 * Coordinates are whole numbers of 1e-7 degree, longitude first, and each ring passed to the tile
 * tests repeats its first point at the end. The index test writes its own folder under the build
 * tree, and removes it before and after.
 */
#include "Tavjoin/tiles/TileSelection.h"
#include "support/paths/BuildTreePaths.h"

#include <gtest/gtest.h>

#include "Tavjoin/ExtractError.h"
#include "Tavjoin/tiles/TileBox.h"
#include "UnitCommune/QrstKey.h"

namespace tavra::tavjoin {
namespace {

namespace fs = std::filesystem;

TEST(QRSTToBBox, GivesNamedBoundsOfTheKey) {
  // Key "t" is the whole map: 1800000000 is 180 degrees, and 850511288 is 85.0511288, the latitude
  // where square Web Mercator stops. Each further letter picks a quarter.
  const TTileBounds world = QRSTToBBox("t");
  EXPECT_EQ(world.West, -1800000000);
  EXPECT_EQ(world.East, 1800000000);
  EXPECT_EQ(world.North, 850511288);
  EXPECT_EQ(world.South, -850511288);
  const TTileBounds ne = QRSTToBBox("tr");  // north-east quarter
  EXPECT_EQ(ne.West, 0);
  EXPECT_EQ(ne.East, 1800000000);
  EXPECT_EQ(ne.North, 850511288);
  EXPECT_EQ(ne.South, 0);
  EXPECT_THROW(QRSTToBBox("tx"), pbf::EpbError);
}

TEST(ReadExtractFilters, SetsSwitchesMasksAndSortsLists) {
  pbf::TExtractionRequest request;
  EXPECT_EQ(ReadExtractFilters(request).relationMask, 0u);  // no filter line: nothing on
  request.Filters = pbf::StandardRelationTreeLeaves(false);
  request.Filters[0].Checked = true;  // nodes
  request.Filters[3].Checked = true;  // boundary relations
  request.Filters[6].Checked = true;  // road routes
  request.Filters.push_back(
      {true, pbf::ObjectsOSM::ObRelations, pbf::TTypeRelation::TNoneRelation, pbf::TTypeRelationRoute::Troutenone});
  request.AreaNumbers = {65535, 3, 12};
  const ExtractFilters f = ReadExtractFilters(request);
  EXPECT_TRUE(f.nodes);
  EXPECT_FALSE(f.lineWays);
  // Three relation entries are checked but only two bits are expected here; the pushed one, with
  // no relation type, adds no third.
  EXPECT_EQ(f.relationMask, (std::uint64_t{1} << 3) | (std::uint64_t{1} << 2));
  EXPECT_EQ(f.routeMask, 1u);
  EXPECT_EQ(f.areaNumbers, (std::vector<std::uint16_t>{3, 12, 65535}));
}

TEST(TestTileAgainstSelection, TellsMissInsideAndCut) {
  const TRings square = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}};
  struct Case {
    pbf::THeaderBBoxRecord box;  // Left, Right, Top, Bottom
    int expected;
  };
  // The last box spans x 50 to 150 and y -50 to 50, so only its part from (50, 0) to (100, 50)
  // lies in the square: cut, -1.
  for (const Case& c : {Case{{200, 300, 300, 200}, 0}, Case{{10, 20, 20, 10}, 1}, Case{{50, 150, 50, -50}, -1}}) {
    TRings part;
    EXPECT_EQ(TestTileAgainstSelection(c.box, square, &part), c.expected) << c.box.Left;
    EXPECT_EQ(part.empty(), c.expected == 0);
  }
}

TEST(BoundaryIndex, FindsRingsBySortedIdAndReadsAMissingIndexAsEmpty) {
  const fs::path dir = fs::path(::tavra::test::BuildDir()) / "test-out" / "tavjoin-boundary-index";
  fs::remove_all(dir);
  EXPECT_FALSE(BoundaryIndex(dir).TableFound());
  const TRings ring = {{{1, 2}, {3, 4}, {5, 6}, {1, 2}}};
  WriteBoundaryIndex(dir, {{900, ring}, {12, {}}, {7, ring}});  // unsorted, 12 without rings
  const BoundaryIndex index(dir);
  EXPECT_EQ(index.Count(), 3u);
  TRings out;
  EXPECT_TRUE(index.LoadBoundaryRings(7, out));
  EXPECT_EQ(out, ring);
  // An id stored without rings (12) and an id never stored (13) both answer false, though Count
  // includes the first.
  EXPECT_FALSE(index.LoadBoundaryRings(12, out));
  EXPECT_FALSE(index.LoadBoundaryRings(13, out));
  // A ring count past the file's end is refused before anything is allocated.
  fs::resize_file(dir / kBoundaryRingsFile, 4 + 4 + kRingPointSize);
  // The index was opened before the cut, so the load itself must notice that four points no longer
  // fit. This check comes last because the cut ruins the rings file.
  EXPECT_THROW(index.LoadBoundaryRings(7, out), EExtractError);
  fs::remove_all(dir);
}

TEST(TileMeetsSelection, KeyRectangleAgainstThePolygon) {
  Selection drawn;
  drawn.kind = SelectionKind::Drawn;
  drawn.polygon = {{{74000000, 437000000},
                    {74500000, 437000000},
                    {74500000, 437500000},
                    {74000000, 437500000},
                    {74000000, 437000000}}};
  // At zoom 8 column 133 runs from 7.03 to 8.44 degrees east, which holds the drawn 7.40 to 7.45.
  const pbf::TileXYZ monaco{133, 93, 8};
  EXPECT_TRUE(TileMeetsSelection(drawn, pbf::TileToQRST(monaco.Column, monaco.Row, 8)));
  EXPECT_FALSE(TileMeetsSelection(drawn, pbf::TileToQRST(0, 0, 8)));
  // With no polygon set, even the corner tile just refused is accepted.
  Selection relation;
  EXPECT_TRUE(TileMeetsSelection(relation, pbf::TileToQRST(0, 0, 8)));
}

TEST(SelectionBox, TakesRingsOfMoreThanThreePointsElseKeepsTheResetBox) {
  const TRing square = {{23500000, 10}, {24200000, 10}, {24200000, 90}, {23500000, 10}};
  const TRing triangle = {{-500, -500}, {900000000, -500}, {-500, -500}};  // 3 points: left out
  struct Case {
    TRings polygon;
    std::int64_t left, right, bottom, top;
  };
  // The reset box is inside out, Left above Right, so the first point taken replaces every side.
  // Counting the short ring would have pulled Left down to -500.
  for (const Case& c : {Case{{square, triangle}, 23500000, 24200000, 10, 90},
                        Case{{triangle}, 2147483647, -2147483647, 2147483647, -2147483647},
                        Case{{}, 2147483647, -2147483647, 2147483647, -2147483647}}) {
    const pbf::THeaderBBoxRecord box = SelectionBox(c.polygon);
    EXPECT_EQ(box.Left, c.left);
    EXPECT_EQ(box.Right, c.right);
    EXPECT_EQ(box.Bottom, c.bottom);
    EXPECT_EQ(box.Top, c.top);
  }
}

// A drawn zone of an outer ring with a hole and a second outer ring, joined
// in the request's one ring: the selection holds the three rings, and a box
// in the hole misses it while boxes in either outer ring meet it.
TEST(BuildSelection, DrawnZoneOfSeveralRingsKeepsItsHoles) {
  pbf::TExtractionRequest request;
  request.Drawn = true;
  request.Polygon = pbf::JoinRequestRings({{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}},
                                           {{300, 300}, {700, 300}, {700, 700}, {300, 700}, {300, 300}},
                                           {{2000, 0}, {3000, 0}, {3000, 1000}, {2000, 0}}});
  const Selection s =
      BuildSelection(request, BoundaryIndex(fs::path(::tavra::test::BuildDir()) / "test-out" / "no-index"));
  EXPECT_EQ(s.kind, SelectionKind::Drawn);
  ASSERT_EQ(s.polygon.size(), 3u);
  struct Case {
    pbf::THeaderBBoxRecord box;  // Left, Right, Top, Bottom
    int expected;
  };
  // The hole spans 300 to 700, so 400 to 600 misses, while 250 to 350 straddles its corner and is
  // cut. The third ring's slanted side is y = x - 2000, at 800 or more over x 2800 to 2900, so
  // that box lies fully inside.
  for (const Case& c : {Case{{400, 600, 600, 400}, 0}, Case{{100, 200, 200, 100}, 1}, Case{{250, 350, 350, 250}, -1},
                        Case{{2800, 2900, 200, 100}, 1}, Case{{1200, 1800, 800, 200}, 0}}) {
    EXPECT_EQ(TestTileAgainstSelection(c.box, s.polygon, nullptr), c.expected) << c.box.Left << "," << c.box.Bottom;
  }
}

}  // namespace
}  // namespace tavra::tavjoin
