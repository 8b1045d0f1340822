/*
 * Checks the geometry that cuts paths to a rectangle and prepares them for drawing, mostly with
 * tables of inputs and exact results. The first tests take the building blocks, the crossing of
 * two segments and the codes for the sides a point lies beyond; later ones cut whole paths and
 * shapes, where one input can give several pieces or none. The rest cover the direction and
 * thinning of a path and the test for three points nearly on a line. Output variables often start
 * with stale content, to show that each call replaces it.
 */
#include "viewer/foundation/base/ClipPath.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tavra::viewer;

namespace {
const TRect kRect{0, 0, 100, 100};
}

TEST(IntersectSegFixed, Cases) {
  struct Case {
    const char* what;
    TPointXY p1, p2, q1, q2;
    bool hit;
    std::int32_t x, y;
  };
  // The crossing is held as a 16.16 fraction of the first segment, then truncated. 4 of 16 is
  // 16384/65536 exactly and gives 4; 4 of 10 is cut to 26214/65536, which gives 3.9999 and so 3.
  // Parallel segments count as a miss even where they overlap.
  const Case cases[] = {
      {"crossing diagonals", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true, 5, 5},
      {"meeting at their end points", {0, 0}, {10, 0}, {10, 0}, {10, 10}, true, 10, 0},
      {"T junction at an exact fraction", {0, 0}, {16, 0}, {4, -5}, {4, 5}, true, 4, 0},
      {"16.16 position truncated: 0.4 of 10 gives 3", {0, 0}, {10, 0}, {4, -5}, {4, 5}, true, 3, 0},
      {"parallel and overlapping", {0, 0}, {10, 0}, {5, 0}, {15, 0}, false, 0, 0},
      {"parallel apart", {0, 0}, {10, 0}, {0, 1}, {10, 1}, false, 0, 0},
      {"lines cross beyond the segments", {0, 0}, {10, 0}, {20, -5}, {20, 5}, false, 0, 0},
      {"coordinates whose cross products need more than 32 bits",
       {-2'000'000'000, -2'000'000'000},
       {2'000'000'000, 2'000'000'000},
       {-2'000'000'000, 2'000'000'000},
       {2'000'000'000, -2'000'000'000},
       true,
       0,
       0},
      {"wide segments off the origin",
       {-2'000'000'000, 7},
       {2'000'000'000, 7},
       {1'000'000'000, -2'000'000'000},
       {1'000'000'000, 2'000'000'000},
       true,
       1'000'000'000,
       7},
  };
  for (const auto& c : cases) {
    // Starting at -1 shows that a miss writes 0, 0 and does not leave the arguments as they were.
    std::int32_t x = -1, y = -1;
    EXPECT_EQ(IntersectSegFixed(c.p1, c.p2, c.q1, c.q2, x, y), c.hit) << c.what;
    EXPECT_EQ(x, c.x) << c.what;
    EXPECT_EQ(y, c.y) << c.what;
  }
}

TEST(OutCodes, EdgesAreInside) {
  struct Case {
    std::int32_t x, y, code;
  };
  // The rectangle includes its right and bottom edges: 100 is inside and 101 is out. Y grows
  // downwards, so -1 is beyond the top. A point past a corner carries both bits.
  const Case cases[] = {{0, 0, 0},
                        {100, 100, 0},
                        {50, 50, 0},
                        {-1, 50, kOutLeft},
                        {101, 50, kOutRight},
                        {50, -1, kOutTop},
                        {50, 101, kOutBottom},
                        {-1, 101, kOutLeft | kOutBottom}};
  for (const auto& c : cases) {
    EXPECT_EQ(OutCodeRect(c.x, c.y, kRect), c.code) << c.x << "," << c.y;
    EXPECT_EQ(OutCodeExt(c.x, c.y, kRect), c.code) << c.x << "," << c.y;
  }
  // Truncated to whole numbers this point would be (0, 100), which is inside, so the comparison
  // has to be made on the fractions.
  EXPECT_EQ(OutCodeExt(-0.5L, 100.5L, kRect), kOutLeft | kOutBottom);
}

TEST(ClipPathToRect, Pieces) {
  struct Case {
    const char* what;
    TTPath in;
    TTPaths out;
  };
  // In the third case the path is cut at (100, 50), its next segment lies wholly outside, and the
  // last one comes back in at (100, 80), hence two pieces. In the fifth both ends are outside but
  // share no side, so the segment cannot be rejected by its codes: it follows x + y = 40 and is
  // cut at (0, 40) and (40, 0).
  const Case cases[] = {
      {"wholly inside", {{10, 10}, {20, 30}, {90, 90}}, {{{10, 10}, {20, 30}, {90, 90}}}},
      {"wholly outside", {{-10, -10}, {-20, 50}, {-5, 200}}, {}},
      {"leaves and re-enters",
       {{50, 50}, {150, 50}, {150, 80}, {50, 80}},
       {{{50, 50}, {100, 50}}, {{100, 80}, {50, 80}}}},
      {"crosses through", {{-50, 50}, {150, 50}}, {{{0, 50}, {100, 50}}}},
      {"corner to corner outside", {{-10, 50}, {50, -10}}, {{{0, 40}, {40, 0}}}},
      {"one point", {{50, 50}}, {}},
  };
  for (const auto& c : cases) {
    TTPaths paths{{{1, 1}}};  // replaced, not appended to
    ClipPathToRect(c.in, paths, kRect);
    EXPECT_EQ(paths, c.out) << c.what;
  }
  TTPaths whole;
  // No rectangle here: the path becomes the only piece. The cases are picked by index, so the
  // order of the table above matters.
  PathToPaths(cases[0].in, whole);
  EXPECT_EQ(whole, TTPaths{cases[0].in});
  PathToPaths(cases[5].in, whole);
  EXPECT_TRUE(whole.empty());
}

TEST(ClipSegmentExt, CarriesTheEndOutcode) {
  long double x1 = -10, y1 = 50, x2 = 200, y2 = 50;
  // Goes in as the code of the first point and comes back as the code of the second before it was
  // cut: x2 was 200, so kOutRight, although x2 itself ends at 100. A caller walking a path can
  // pass it on to the next segment.
  std::int32_t carried = kOutLeft;
  ASSERT_TRUE(ClipSegmentExt(x1, y1, x2, y2, &carried, kRect));
  EXPECT_EQ(carried, kOutRight);
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(x2, 100);
}

TEST(ClipSegmentExt, LineThroughACornerThatRoundingKeepsJustOutside) {
  // The line meets the corner (-342, -252) exactly and the cut points keep
  // landing a hair outside the other edge: the visible part, hundreds of units
  // long, is kept with its far end on the corner instead of being dropped.
  const TRect rect{-342, -252, 149, 135};
  // The slope is 922/1628. At x = -342, half way along, y is 209 - 461 = -252, the corner itself;
  // at x = 149 it is about 26.07, which the path below holds as 26.
  long double x1 = 472, y1 = 209, x2 = -1156, y2 = -713;
  ASSERT_TRUE(ClipSegmentExt(x1, y1, x2, y2, nullptr, rect));
  EXPECT_EQ(x1, 149);
  EXPECT_EQ(x2, -342);
  EXPECT_EQ(y2, -252);
  TTPaths paths;
  ClipPathToRect(TTPath{{472, 209}, {-1156, -713}}, paths, rect);
  EXPECT_EQ(paths, (TTPaths{{{149, 26}, {-342, -252}}}));
}

TEST(OrientThinPath, RunsLeftToRightAndThins) {
  struct Case {
    const char* what;
    TTPath in, thin, plain;
  };
  // Direction goes by X alone, so ends with equal X count as not running left to right and the
  // path is turned. Thinning drops points 1 to 4 of the seven on a line but keeps 5, so a long
  // straight run still has points along it. Both functions remove repeated points.
  const Case cases[] = {
      {"right to left is reversed", {{10, 0}, {5, 3}, {0, 0}}, {{0, 0}, {5, 3}, {10, 0}}, {{0, 0}, {5, 3}, {10, 0}}},
      {"six on a line keep 0 and 5",
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}},
       {{0, 0}, {5, 0}},
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
      {"seven on a line keep 0, 5 and 6",
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}},
       {{0, 0}, {5, 0}, {6, 0}},
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}},
      {"repeated points go",
       {{0, 0}, {0, 0}, {3, 4}, {3, 4}, {9, 0}},
       {{0, 0}, {3, 4}, {9, 0}},
       {{0, 0}, {3, 4}, {9, 0}}},
      {"equal ends walk from the last point",
       {{0, 0}, {2, 5}, {0, 9}},
       {{0, 9}, {2, 5}, {0, 0}},
       {{0, 9}, {2, 5}, {0, 0}}},
      {"empty", {}, {}, {}},
  };
  for (const auto& c : cases) {
    TTPath out{{7, 7}};
    OrientThinPath(c.in, out);
    EXPECT_EQ(out, c.thin) << c.what;
    OrientPath(c.in, out);
    EXPECT_EQ(out, c.plain) << c.what;
  }
}

TEST(IsNearlyCollinear, WithinTheSquareRootOfTheTolerance) {
  EXPECT_TRUE(IsNearlyCollinear({0, 0}, {5, 0}, {10, 0}, 1));
  EXPECT_FALSE(IsNearlyCollinear({0, 0}, {5, 1}, {10, 0}, 1));  // distance 1 is not below 1
  // The tolerance is compared with the squared distance, and strictly: a point 1 off the line
  // gives 1, which is below 2 but not below 1.
  EXPECT_TRUE(IsNearlyCollinear({0, 0}, {5, 1}, {10, 0}, 2));
  EXPECT_FALSE(IsNearlyCollinear({3, 3}, {3, 3}, {3, 3}, 1));  // no line through A = C
  EXPECT_TRUE(IsNearlyCollinear({-1'000'000'000, 0}, {0, 0}, {1'000'000'000, 0}, 1));
}

TEST(IsNearlyCollinear, ExactAtTheThirtyTwoBitLimits) {
  constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  struct Case {
    TPointXY a, b, c;
    std::int32_t tolerance;
    bool collinear;
  };
  // Differences here reach 2^32 - 1, so neither they nor their products fit the coordinate type,
  // and a wrapped product could pass for a small distance. As lo + hi is -1, the point (0, -1)
  // lies exactly on the falling diagonal.
  const Case cases[] = {
      {{lo, lo}, {0, 0}, {hi, hi}, 1, true},      // the diagonal through the whole range
      {{lo, lo}, {hi, lo}, {hi, hi}, 1, false},   // a right angle: the cross product needs 65 bits
      {{lo, lo}, {lo, hi}, {hi, lo}, hi, false},  // its square needs 130
      {{lo, 0}, {0, 1}, {hi, 0}, 2, true},        // one unit off a line 2^32 long
      {{lo, 0}, {0, 2}, {hi, 0}, 4, false},       // two units off is not below two
      {{lo, hi}, {0, -1}, {hi, lo}, 1, true},    {{lo, lo}, {lo, lo}, {hi, hi}, 1, true},  // B on A
      {{lo, lo}, {0, 0}, {lo, lo}, hi, false},                                             // no line through A = C
      {{0, 0}, {5, 0}, {10, 0}, 0, false},                                                 // no distance is below 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNearlyCollinear(c.a, c.b, c.c, c.tolerance), c.collinear)
        << c.a.X << "," << c.a.Y << " " << c.b.X << "," << c.b.Y << " " << c.c.X << "," << c.c.Y;
  }
}

TEST(ClipBaseBinTable, PiecesKeepTheShapeAndItsZoomBytes) {
  TPointStoreBaseBin shape;
  shape.ID = 42;
  shape.FCoords = {{50, 50}, {150, 50}, {150, 80}, {50, 80}, {60, 90}};
  shape.Zoom = {7, 8, 9, 10, 11};
  shape.Count = 5;
  // Three entries to begin with show that the table is resized to the number of pieces, here two.
  TTabPointStoreBaseBin table(3);
  ClipBaseBinTable(shape, table, kRect);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].ID, 42);
  EXPECT_EQ(table[0].FCoords, (TabCarLoLa1{{50, 50}, {100, 50}}));
  EXPECT_EQ(table[0].Count, 2);
  EXPECT_EQ(table[0].Zoom, (std::vector<std::uint8_t>{7, 7}));
  EXPECT_EQ(table[1].FCoords, (TabCarLoLa1{{100, 80}, {50, 80}, {60, 90}}));
  EXPECT_EQ(table[1].Count, 3);
  // Both ends of a piece take the shape's first byte, 7, even the true last point (60, 90), whose
  // own byte is 11. Only (50, 80), in the middle, keeps its 10.
  EXPECT_EQ(table[1].Zoom, (std::vector<std::uint8_t>{7, 10, 7}));  // inner bytes from the points
  EXPECT_EQ(table[1].BoxWH, TBoxWH{});
  shape.FCoords = {{-5, -5}, {-6, 200}};
  shape.Count = 2;
  // Both points lie left of the rectangle, so nothing is left and the two earlier pieces must go.
  ClipBaseBinTable(shape, table, kRect);
  EXPECT_TRUE(table.empty());
}
