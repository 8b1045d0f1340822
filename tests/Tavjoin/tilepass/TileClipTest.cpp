// Line, box, point and closing-stretch clipping against a selection.
#include "Tavjoin/tilepass/TileClip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TileFixtureSupport.h"

namespace tavra::tavjoin {
namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

using fixture::Ring;

// Drops Z, so the expectations compare X and Y only and say nothing about what clipping leaves in
// Z.
std::vector<std::pair<std::int64_t, std::int64_t>> XY(const Path& p) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const IntPoint& q : p) out.emplace_back(q.X, q.Y);
  return out;
}

using Points = std::vector<std::pair<std::int64_t, std::int64_t>>;

Path FromXY(const Points& points) {
  Path p;
  for (const auto& [x, y] : points) p.emplace_back(x, y, 0);
  return p;
}

// One table row: clipping line against selection must give exactly pieces, and an empty pieces
// list means that nothing of the line remains.
struct LineCase {
  std::string name;
  Paths selection;
  Points line;
  std::vector<Points> pieces;  // expected, in order of their first point along the line
};

// Expected cut points are whole numbers found by linear interpolation: from (-50, 50) to (50, 60)
// the edge x = 0 lies half way, hence y = 55. The eastward and westward rows use the same line
// reversed, so a result that loses the line's own direction fails one of them.
TEST(ClipLineToSelection, PiecesKeepTheLineDirectionAndItsOwnVertices) {
  const Paths square = {Ring(0, 0, 100, 100)};
  // Taller than the lines that cross it, so only its west and east edges cut. The line from (0,
  // 10) to (100, 20) has both ends outside and still gives a piece, from (40, 14) to (60, 16).
  const Paths strip = {Ring(40, -100, 60, 200)};
  const Paths twoStrips = {Ring(10, -100, 20, 200), Ring(50, -100, 60, 200)};
  const std::vector<LineCase> cases = {
      {"inside, written exactly as given", square, {{10, 10}, {20, 30}, {90, 90}}, {{{10, 10}, {20, 30}, {90, 90}}}},
      {"one vertex inside, eastward", square, {{-50, 50}, {50, 60}, {150, 70}}, {{{0, 55}, {50, 60}, {100, 65}}}},
      {"one vertex inside, westward", square, {{150, 70}, {50, 60}, {-50, 50}}, {{{100, 65}, {50, 60}, {0, 55}}}},
      {"no vertex inside, eastward", strip, {{0, 10}, {100, 20}}, {{{40, 14}, {60, 16}}}},
      {"no vertex inside, westward", strip, {{100, 20}, {0, 10}}, {{{60, 16}, {40, 14}}}},
      {"no vertex inside, southward", {Ring(-100, 40, 200, 60)}, {{10, 100}, {20, 0}}, {{{14, 60}, {16, 40}}}},
      {"crossing two strips westward", twoStrips, {{100, 0}, {0, 100}}, {{{60, 40}, {50, 50}}, {{20, 80}, {10, 90}}}},
      {"horizontal first segment", square, {{-10, 50}, {90, 50}, {90, 150}}, {{{0, 50}, {90, 50}, {90, 100}}}},
      {"horizontal last segment", square, {{10, -50}, {10, 50}, {110, 50}}, {{{10, 0}, {10, 50}, {100, 50}}}},
      {"outside", square, {{200, 200}, {300, 300}}, {}},
      // The outline runs exactly through vertices: no point is made, yet the line is cut there.
      {"cut at a vertex on the outline", square, {{-50, 20}, {0, 30}, {50, 40}}, {{{0, 30}, {50, 40}}}},
      {"cut at two vertices on the outline",
       square,
       {{-50, 20}, {0, 30}, {100, 60}, {150, 70}},
       {{{0, 30}, {100, 60}}}},
      {"leaves through a vertex and comes back through another",
       {Ring(0, 0, 100, 100)},
       {{10, 10}, {100, 20}, {150, 50}, {100, 80}, {10, 90}},
       {{{10, 10}, {100, 20}}, {{100, 80}, {10, 90}}}},
      {"touches the outline at a vertex and stays inside",
       square,
       {{10, 10}, {100, 50}, {10, 90}},
       {{{10, 10}, {100, 50}, {10, 90}}}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClipCounters counters;
    const Paths pieces = ClipLineToSelection(FromXY(c.line), c.selection, counters);
    // A wrong count ends the test here, because the loop below uses the position in pieces to
    // index c.pieces.
    ASSERT_EQ(pieces.size(), c.pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(XY(pieces[i]), c.pieces[i]) << "piece " << i;
  }
}

// The first line lies inside and is only met, the second enters across x = 0 and is both met and
// cut, and the third stays outside and counts for neither. One counters object gathers all three
// calls, hence 2 and 1.
TEST(ClipLineToSelection, CountsLinesMetAndLinesCut) {
  const Paths square = {Ring(0, 0, 100, 100)};
  ClipCounters counters;
  ClipLineToSelection(FromXY({{10, 10}, {20, 20}}), square, counters);
  ClipLineToSelection(FromXY({{-10, 10}, {20, 20}}), square, counters);
  ClipLineToSelection(FromXY({{-10, -10}, {-20, -20}}), square, counters);
  EXPECT_EQ(counters.nbLine.load(), 2U);
  EXPECT_EQ(counters.nbClipLine.load(), 1U);
}

TEST(TestBoxInTilePart, InsideOutsideAndPartly) {
  const Paths part = {Ring(0, 0, 100, 100)};
  EXPECT_EQ(TestBoxInTilePart(WayBoxPath(FromXY({{10, 10}, {20, 30}}), true), part), BoxInPart::Inside);
  EXPECT_EQ(TestBoxInTilePart(WayBoxPath(FromXY({{110, 10}, {120, 30}}), true), part), BoxInPart::Outside);
  EXPECT_EQ(TestBoxInTilePart(WayBoxPath(FromXY({{90, 10}, {120, 30}}), true), part), BoxInPart::Partly);
  // A vertical way on the part's west edge: widened both ways it sticks out.
  EXPECT_EQ(TestBoxInTilePart(WayBoxPath(FromXY({{0, 10}, {0, 30}}), true), part), BoxInPart::Partly);
  // With false the box grows only toward larger x, from 0 to 1, and stays in the part. With true
  // it covers -1 to 1 and crosses the edge.
  EXPECT_EQ(TestBoxInTilePart(WayBoxPath(FromXY({{0, 10}, {0, 30}}), false), part), BoxInPart::Inside);
}

// With true the flat axis grows by one on both sides, so x = 5 becomes 4 to 6; with false only the
// upper side moves, so y = 7 becomes 7 to 8. The axis that already has an extent is left alone.
// The ring starts at the smallest x and largest y and repeats that point at the end.
TEST(WayBoxPath, WidensAFlatBox) {
  EXPECT_EQ(XY(WayBoxPath(FromXY({{5, 7}, {5, 9}}), true)), (Points{{4, 9}, {6, 9}, {6, 7}, {4, 7}, {4, 9}}));
  EXPECT_EQ(XY(WayBoxPath(FromXY({{5, 7}, {8, 7}}), false)), (Points{{5, 8}, {8, 8}, {8, 7}, {5, 7}, {5, 8}}));
}

// Both rings run in the same direction, so the hole follows from nesting and not from orientation:
// (50, 50) lies within both and is outside. Points on the hole's edge, such as (40, 50), still
// count as inside.
TEST(PointInTilePart, HolesAreOutsideAndOutlinesInside) {
  const Paths part = {Ring(0, 0, 100, 100), Ring(40, 40, 60, 60)};
  const std::vector<std::pair<IntPoint, bool>> cases = {
      {IntPoint(10, 10), true}, {IntPoint(50, 50), false},  {IntPoint(40, 50), true},
      {IntPoint(0, 50), true},  {IntPoint(150, 50), false}, {IntPoint(100, 100), true},
  };
  for (const auto& [point, inside] : cases) {
    EXPECT_EQ(PointInTilePart(point, part), inside) << point.X << "," << point.Y;
  }
}

TEST(ClosingStretches, OutlineInsideTheJoinedArea) {
  // The selection's east edge at x = 100 cuts a relation whose ring, made
  // of two member chains given in opposite directions, spans x 50 to 150.
  const Paths selection = {Ring(0, 0, 100, 100)};
  // Both chains start at (50, 20) and end at (150, 80), so one has to be walked backwards to close
  // the ring.
  const Paths members = {FromXY({{50, 20}, {150, 20}, {150, 80}}), FromXY({{50, 20}, {50, 80}, {150, 80}})};
  const Paths stretches = ClosingStretches(members, selection);
  ASSERT_EQ(stretches.size(), 1U);
  // Two points become three: the midpoint is inserted.
  ASSERT_EQ(stretches[0].size(), 3U);
  const IntPoint& a = stretches[0][0];
  const IntPoint& c = stretches[0][2];
  EXPECT_EQ(a.X, 100);
  EXPECT_EQ(c.X, 100);
  // Min and max leave the direction of the stretch open; only its ends are fixed, where x = 100
  // meets the ring at y = 20 and y = 80.
  EXPECT_EQ(std::min(a.Y, c.Y), 20);
  EXPECT_EQ(std::max(a.Y, c.Y), 80);
  EXPECT_EQ(XY({stretches[0][1]}), (Points{{100, 50}}));
  // Chains that close no ring give nothing.
  EXPECT_TRUE(ClosingStretches({FromXY({{50, 20}, {150, 20}})}, selection).empty());
}

// The selection's east edge x = 0 crosses the ring from y = -3 to y = 0. The sum must be odd and
// negative to tell truncation from flooring, which would give -2.
TEST(ClosingStretches, MidpointTruncatesTowardZero) {
  const Paths selection = {Ring(-101, -100, 0, 100)};
  const Paths members = {Ring(-50, -3, 50, 0)};
  const Paths stretches = ClosingStretches(members, selection);
  ASSERT_EQ(stretches.size(), 1U);
  ASSERT_EQ(stretches[0].size(), 3U);
  EXPECT_EQ(stretches[0][1].X, 0);
  EXPECT_EQ(stretches[0][1].Y, -1);  // (-3 + 0) / 2 truncated, not floored
}

}  // namespace
}  // namespace tavra::tavjoin
