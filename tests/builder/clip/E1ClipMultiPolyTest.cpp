// Clipping closed rings and multipolygons to a tile rectangle.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "builder/clip/E1ClipMultiPoly.h"
#include "support/builder/ClipTestShapes.h"

namespace tavra::builder {
namespace {

using cliptest::BoxOf;
using cliptest::ClippedArea;
using cliptest::InBox;
using cliptest::Pt;
using cliptest::ShapeRandom;
using cliptest::SignedArea;
using cliptest::StarRing;

const ClipBox kBox{0, 0, 100, 100};

std::vector<std::pair<int, int>> XYOf(const Path& path) {
  std::vector<std::pair<int, int>> xy;
  for (const CPoint& p : path) xy.emplace_back(p.X, p.Y);
  return xy;
}

bool SameRing(const Path& a, const Path& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const CPoint &p = a[i], &q = b[i];
    if (p.X != q.X || p.Y != q.Y || p.RefIO != q.RefIO || p.OldRefIO != q.OldRefIO || p.InnerOuter != q.InnerOuter ||
        p.Inverse != q.Inverse) {
      return false;
    }
  }
  return true;
}

// A square ring numbered RefIO 1.. in walk order.
Path Square(int x0, int y0, int x1, int y1, std::int32_t innerOuter = 0) {
  return {Pt(x0, y0, 1, innerOuter), Pt(x1, y0, 2, innerOuter), Pt(x1, y1, 3, innerOuter), Pt(x0, y1, 4, innerOuter),
          Pt(x0, y0, 1, innerOuter)};
}

TEST(CrossVertical, InterpolatesFromTheSmallerEndWithHalvesAwayFromZero) {
  struct Case {
    CPoint p, q;
    std::int32_t a;
    std::int32_t y;
  };
  const Case cases[] = {
      {Pt(-1, 0), Pt(1, 1), 0, 1},    // 0.5 rounds up
      {Pt(-1, 0), Pt(1, -1), 0, -1},  // -0.5 rounds down
      {Pt(-10, 0), Pt(20, 30), 0, 10},
      {Pt(0, 7), Pt(3, 8), 1, 7},  // 7.33
      {Pt(0, 7), Pt(3, 9), 1, 8},  // 7.67
      // Differences beyond 2^31: a line across the whole world.
      {Pt(-1'800'000'000, -900'000'000), Pt(1'800'000'000, 900'000'000), 0, 0},
      {Pt(-1'800'000'000, -900'000'000), Pt(1'800'000'000, 900'000'000), 1'799'999'999, 900'000'000},  // .5 up
      {Pt(-1'800'000'000, 850'000'000), Pt(1'800'000'000, -850'000'000), -1'000'000'000, 472'222'222},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.X << "," << c.p.Y << " - " << c.q.X << "," << c.q.Y << " at " << c.a);
    for (const auto& [p, q] : {std::pair{c.p, c.q}, std::pair{c.q, c.p}}) {
      const CPoint v = CrossVertical(p, q, c.a);
      EXPECT_EQ(v.X, c.a);
      EXPECT_EQ(v.Y, c.y);
      // The same segment with the axes swapped meets the horizontal line there too.
      const CPoint h = CrossHorizontal(Pt(p.Y, p.X), Pt(q.Y, q.X), c.a);
      EXPECT_EQ(h.Y, c.a);
      EXPECT_EQ(h.X, c.y);
    }
  }
}

TEST(SortPathBy, EqualValuesKeepTheirOrder) {
  Path byY{Pt(0, 5, 1), Pt(0, 3, 2), Pt(0, 5, 3), Pt(0, 3, 4), Pt(0, -1, 5)};
  SortPathByY(byY);
  std::vector<int> order;
  for (const CPoint& p : byY) order.push_back(p.RefIO);
  EXPECT_EQ(order, (std::vector<int>{5, 2, 4, 1, 3}));
  Path byX{Pt(2, 0, 1), Pt(2, 9, 2), Pt(1, 0, 3)};
  SortPathByX(byX);
  order.clear();
  for (const CPoint& p : byX) order.push_back(p.RefIO);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
}

TEST(BoxTests, AxisDegenerateAndInsideRect) {
  EXPECT_TRUE(IsAxisDegenerate({Pt(3, 4)}));
  EXPECT_TRUE(IsAxisDegenerate({Pt(0, 4), Pt(0, 9), Pt(0, -2), Pt(0, 4)}));
  EXPECT_TRUE(IsAxisDegenerate({Pt(1, 4), Pt(7, 4), Pt(1, 4)}));
  EXPECT_FALSE(IsAxisDegenerate({Pt(0, 0), Pt(0, 5), Pt(1, 5), Pt(0, 0)}));

  const struct {
    TBox box;
    bool inside;
  } cases[] = {
      {{0, 0, 100, 100}, true},   {{10, 10, 20, 20}, true},   {{-1, 10, 20, 20}, false},    {{10, -1, 20, 20}, false},
      {{10, 10, 101, 20}, false}, {{10, 10, 20, 101}, false}, {{100, 100, 100, 100}, true}, {{-5, -5, 105, 105}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(BoxInsideRect(c.box, kBox), c.inside) << c.box.MinLo << "," << c.box.MaxLo;
}

TEST(ClipRingToBox, InsideOrNotReachingAnyEdgeComesBackUnchanged) {
  const Path inside = Square(10, 10, 90, 90);
  Paths result;
  ClipRingToBox(BoxOf(inside), inside, result, kBox);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_TRUE(SameRing(result[0], inside));

  // On the border is inside.
  const Path border = Square(0, 0, 100, 100);
  ClipRingToBox(BoxOf(border), border, result, kBox);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_TRUE(SameRing(result[0], border));

  // Only the input box decides which edges are cut.
  const Path wide = Square(-50, 10, 90, 90);
  ClipRingToBox(TBox{10, 10, 90, 90}, wide, result, kBox);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_TRUE(SameRing(result[0], wide));
}

TEST(ClipRingToBox, RingOutsideGivesNoRing) {
  for (const Path& ring : {Square(110, 10, 150, 90), Square(-60, -60, -10, 200), Square(10, 101, 20, 120)}) {
    Paths result{{Pt(1, 1)}};
    ClipRingToBox(BoxOf(ring), ring, result, kBox);
    EXPECT_TRUE(result.empty());
  }
}

TEST(ClipRingToBox, SquareCrossingOneEdgeIsClosedAlongIt) {
  const Path ring = Square(-50, 20, 50, 80);  // RefIO 1..4
  Paths result;
  ClipRingToBox(BoxOf(ring), ring, result, kBox);
  ASSERT_EQ(result.size(), 1u);
  const Path& r = result[0];
  EXPECT_EQ(XYOf(r), (std::vector<std::pair<int, int>>{{0, 20}, {50, 20}, {50, 80}, {0, 80}, {0, 80}, {0, 20}}));
  // Entry crossing from the segment starting at vertex 1, exit crossing from vertex 3.
  EXPECT_EQ(r[0].RefIO, 1);
  EXPECT_EQ(r[3].RefIO, 3);
  // The edge segment, turned to close the ring: marked, with the former tags kept.
  EXPECT_EQ(r[4].RefIO, kBorderRefIO);
  EXPECT_EQ(r[4].OldRefIO, 3);
  EXPECT_EQ(r[5].RefIO, kBorderRefIO);
  EXPECT_EQ(r[5].OldRefIO, 1);
  EXPECT_TRUE(r[4].Inverse && r[5].Inverse);
  EXPECT_FALSE(r[0].Inverse || r[3].Inverse);
}

TEST(ClipRingToBox, RingTouchingAnEdgeFromOutsideCollapsesOntoIt) {
  const Path diamond{Pt(-50, 50), Pt(-25, 25), Pt(0, 50), Pt(-25, 75), Pt(-50, 50)};
  Paths result;
  ClipRingToBox(BoxOf(diamond), diamond, result, kBox);
  ASSERT_FALSE(result.empty());
  for (const Path& r : result) {
    EXPECT_TRUE(IsAxisDegenerate(r));
    for (const CPoint& p : r) EXPECT_EQ(p.X, 0);
  }
}

TEST(ClipRingToBox, UShapedRingGivesOneRingPerArm) {
  // Arms at x 10..30 and 70..90 reaching up into the box, joined below it.
  const Path u{Pt(10, -50), Pt(90, -50), Pt(90, 50), Pt(70, 50), Pt(70, -20),
               Pt(30, -20), Pt(30, 50),  Pt(10, 50), Pt(10, -50)};
  Paths result;
  ClipRingToBox(BoxOf(u), u, result, kBox);
  ASSERT_EQ(result.size(), 2u);
  for (const Path& r : result) {
    EXPECT_TRUE(SamePosition(r.front(), r.back()));
    EXPECT_DOUBLE_EQ(std::fabs(SignedArea(r)), 20.0 * 50.0);
  }
}

TEST(ClipRingToBox, RingEnclosingTheBoxBecomesItsOutline) {
  const Path ring = Square(-10, -20, 130, 150);
  Paths result;
  ClipRingToBox(BoxOf(ring), ring, result, kBox);
  ASSERT_EQ(result.size(), 1u);
  std::set<std::pair<int, int>> corners;
  for (const CPoint& p : result[0]) {
    EXPECT_TRUE(p.X == 0 || p.X == 100 || p.Y == 0 || p.Y == 100);
    EXPECT_TRUE(InBox(p, kBox));
    corners.insert({p.X, p.Y});
  }
  EXPECT_EQ(corners, (std::set<std::pair<int, int>>{{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
  EXPECT_DOUBLE_EQ(std::fabs(SignedArea(result[0])), 100.0 * 100.0);
}

TEST(HalfPlaneClipRing, CrossingsAtTheSamePlaceKeepTheWalkOrder) {
  // Vertex 3 lies on the left edge between two outside vertices: the walk
  // meets the crossing at (0, 50) twice, first from vertex 2, then from 3.
  const Path ring{Pt(10, 10, 1), Pt(-10, 10, 2), Pt(0, 50, 3), Pt(-10, 90, 4), Pt(10, 90, 5), Pt(10, 10, 1)};
  Paths out;
  HalfPlaneClipRing(ring, ClipEdge::Left, 0, out);
  std::vector<std::pair<int, int>> edges;
  for (const Path& path : out) {
    for (const CPoint& p : path) EXPECT_GE(p.X, 0);
    if (path.size() == 2 && path[0].RefIO == kBorderRefIO) edges.emplace_back(path[0].OldRefIO, path[1].OldRefIO);
  }
  // Sorted by y: (0,10) from 1, (0,50) from 2, (0,50) from 3, (0,90) from 4.
  EXPECT_EQ(edges, (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}}));
  ASSERT_EQ(out.size(), 4u);  // two pieces, then the two edge segments
  EXPECT_EQ(XYOf(out[0]), (std::vector<std::pair<int, int>>{{0, 50}, {0, 50}, {0, 50}}));
  EXPECT_EQ(XYOf(out[1]), (std::vector<std::pair<int, int>>{{0, 90}, {10, 90}, {10, 10}, {10, 10}, {0, 10}}));
}

TEST(ClipMultiRingsToBox, HoleOpenedByTheEdgeJoinsTheOutline) {
  const Path outer = Square(-50, 10, 90, 90, 0);
  const Path hole = Square(-20, 40, 20, 60, 1);
  const Path innerHole = Square(50, 20, 60, 30, 1);
  const TBox box = BoxOf(outer);
  Paths result;
  ASSERT_TRUE(ClipMultiRingsToBox(box, {outer, hole, innerHole}, result, kBox));
  ASSERT_EQ(result.size(), 2u);
  int outers = 0;
  double area = 0;
  for (const Path& r : result) {
    EXPECT_TRUE(SamePosition(r.front(), r.back()));
    const bool allOuter = std::all_of(r.begin(), r.end(), [](const CPoint& p) { return p.InnerOuter == 0; });
    const bool allInner = std::all_of(r.begin(), r.end(), [](const CPoint& p) { return p.InnerOuter == 1; });
    EXPECT_TRUE(allOuter || allInner);
    if (allOuter) {
      ++outers;
      area += std::fabs(SignedArea(r));
      // The outline follows the hole's cut part.
      EXPECT_TRUE(std::any_of(r.begin(), r.end(), [](const CPoint& p) { return p.X == 20 && p.Y == 40; }));
    } else {
      EXPECT_TRUE(SameRing(r, innerHole));
    }
  }
  EXPECT_EQ(outers, 1);
  EXPECT_DOUBLE_EQ(area, 90.0 * 80 - 20.0 * 20);

  Paths none{{Pt(1, 1)}};
  EXPECT_FALSE(ClipMultiRingsToBox(BoxOf(Square(200, 0, 300, 50)), {Square(200, 0, 300, 50)}, none, kBox));
  EXPECT_TRUE(none.empty());
}

// Rings cut apart and joined again report no problem: the count only grows
// for chains that stay open (see the joining tests), never for sound input.
TEST(ClipMultiRingsToBox, SoundRingsReportNoJoiningProblem) {
  JoinProblems problems;
  Paths result;
  ASSERT_TRUE(ClipMultiRingsToBox(BoxOf(Square(-50, 10, 90, 90)), {Square(-50, 10, 90, 90), Square(-20, 40, 20, 60, 1)},
                                  result, kBox, &problems));
  ClipRingToBox(BoxOf(Square(-50, -50, 150, 150)), Square(-50, -50, 150, 150), result, kBox, &problems);
  EXPECT_EQ(result.size(), 1u);
  EXPECT_FALSE(problems.Any());
  EXPECT_EQ(problems.droppedPieces, 0u);
}

// Random star polygons (simple, often partly outside): every output point lies
// in the box, every ring is closed, and the clipped area matches an
// independent clipping in floating point; polygons inside come back unchanged.
TEST(ClipRingToBox, RandomPolygonsAgainstReferenceArea) {
  ShapeRandom rnd(7321);
  const ClipBox box{-400'000, 200'000, 600'000, 900'000};
  int clipped = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const double cx = rnd.Between(-900'000, 1'100'000), cy = rnd.Between(-300'000, 1'400'000);
    const double rMax = rnd.Between(50'000, 900'000);
    const Path ring = StarRing(rnd, cx, cy, rMax * 0.2, rMax, static_cast<int>(rnd.Between(4, 40)));
    const TBox inputBox = BoxOf(ring);
    Paths result;
    ClipRingToBox(inputBox, ring, result, box);
    if (BoxInsideRect(inputBox, box)) {
      ASSERT_EQ(result.size(), 1u);
      EXPECT_TRUE(SameRing(result[0], ring));
      continue;
    }
    double area = 0;
    for (const Path& r : result) {
      EXPECT_TRUE(SamePosition(r.front(), r.back()));
      for (const CPoint& p : r) ASSERT_TRUE(InBox(p, box)) << p.X << "," << p.Y;
      area += std::fabs(SignedArea(r));
    }
    const double expected = ClippedArea(ring, box);
    if (expected > 0) ++clipped;
    // Crossings are rounded to whole units along edges 3.4e6 units long.
    EXPECT_NEAR(area, expected, 4e6) << "rings " << result.size();
  }
  EXPECT_GT(clipped, 100);
}

// The same for a multipolygon of an outer ring and a hole, both random, so
// that holes are cut open by edges and merged into the outline.
TEST(ClipMultiRingsToBox, RandomPolygonsWithHolesAgainstReferenceArea) {
  ShapeRandom rnd(99);
  const ClipBox box{0, 0, 1'000'000, 1'000'000};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const double cx = rnd.Between(-400'000, 1'400'000), cy = rnd.Between(-400'000, 1'400'000);
    const double rMax = rnd.Between(200'000, 1'200'000);
    // Nine or more vertices keep every chord of the outer ring beyond the hole.
    const Path outer = StarRing(rnd, cx, cy, rMax * 0.6, rMax, static_cast<int>(rnd.Between(9, 30)), 0);
    Path hole = StarRing(rnd, cx, cy, rMax * 0.1, rMax * 0.45, static_cast<int>(rnd.Between(3, 30)), 1);
    if (rnd.Between(0, 1) == 1) std::reverse(hole.begin(), hole.end());
    Paths result;
    ClipMultiRingsToBox(BoxOf(outer), {outer, hole}, result, box);
    double area = 0;
    for (const Path& r : result) {
      EXPECT_TRUE(SamePosition(r.front(), r.back()));
      for (const CPoint& p : r) ASSERT_TRUE(InBox(p, box)) << p.X << "," << p.Y;
      for (const CPoint& p : r) EXPECT_EQ(p.InnerOuter, r.front().InnerOuter);
      // A ring closed along an edge bounds a part of the multipolygon, even one
      // made only of a hole's bulge and the edge (it keeps the hole's mark: the
      // tile's relation pass classifies rings by nesting). Only the hole left
      // whole is a hole.
      const bool cut = std::any_of(r.begin(), r.end(), [](const CPoint& p) { return p.RefIO == kBorderRefIO; });
      if (!cut && r.front().InnerOuter == 1) {
        EXPECT_TRUE(SameRing(r, hole));
        area -= std::fabs(SignedArea(r));
      } else {
        area += std::fabs(SignedArea(r));
      }
    }
    const double expected = ClippedArea(outer, box) - ClippedArea(hole, box);
    EXPECT_NEAR(area, expected, 8e6) << "rings " << result.size();
  }
}

// Antarctica-like outlines span the whole longitude range: crossings on their
// long edges need differences beyond 32 bits.
TEST(ClipRingToBox, WorldWideRingIsClippedExactly) {
  const Path ring{Pt(-1'800'000'000, -900'000'000), Pt(1'800'000'000, -900'000'000), Pt(1'800'000'000, -600'000'000),
                  Pt(-1'800'000'000, -700'000'000), Pt(-1'800'000'000, -900'000'000)};
  const ClipBox tile{-100'000'000, -700'000'000, 100'000'000, -600'000'000};
  Paths result;
  ClipRingToBox(BoxOf(ring), ring, result, tile);
  ASSERT_EQ(result.size(), 1u);
  for (const CPoint& p : result[0]) EXPECT_TRUE(InBox(p, tile)) << p.X << "," << p.Y;
  // The top edge runs from -70 to -60 degrees over 360 degrees: at +-10 degrees
  // of longitude it lies at -65.2778 and -64.7222 degrees.
  std::set<std::pair<int, int>> xy;
  for (const CPoint& p : result[0]) xy.insert({p.X, p.Y});
  EXPECT_TRUE(xy.count({-100'000'000, -652'777'778}));
  EXPECT_TRUE(xy.count({100'000'000, -647'222'222}));
  EXPECT_NEAR(std::fabs(SignedArea(result[0])), ClippedArea(ring, tile), 1e9);
}

}  // namespace
}  // namespace tavra::builder
