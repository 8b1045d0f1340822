// Clipping open polylines to a tile rectangle.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "builder/clip/E1ClipPolyLine.h"
#include "support/builder/ClipTestShapes.h"

namespace tavra::builder {
namespace {

using cliptest::InBox;
using cliptest::Pt;
using cliptest::ShapeRandom;

const ClipBox kLineBox{0, 0, 100, 100};

using XYs = std::vector<std::pair<int, int>>;

XYs LineXYOf(const Path& path) {
  XYs xy;
  for (const CPoint& p : path) xy.emplace_back(p.X, p.Y);
  return xy;
}

Path Line(const XYs& xy) {
  Path path;
  for (const auto& [x, y] : xy) path.push_back(Pt(x, y, 5, 1));  // fields the clipper must not copy
  return path;
}

std::vector<XYs> Clip(const XYs& xy, const ClipBox& box = kLineBox) {
  Paths pieces;
  ClipPolyLineToBox(Line(xy), pieces, box);
  std::vector<XYs> out;
  for (const Path& piece : pieces) out.push_back(LineXYOf(piece));
  return out;
}

TEST(OutCode, BitsPerSide) {
  const struct {
    double x, y;
    int code;
  } cases[] = {{50, 50, 0},
               {0, 100, 0},
               {-1, 50, kOutLeft},
               {101, 50, kOutRight},
               {50, -1, kOutBottom},
               {50, 101, kOutTop},
               {-1, -1, kOutLeft | kOutBottom},
               {101, 101, kOutRight | kOutTop}};
  for (const auto& c : cases) EXPECT_EQ(OutCode(c.x, c.y, kLineBox), c.code) << c.x << "," << c.y;
}

TEST(ClipSegment, CornerCasesAndTheCodeCell) {
  // Through the corner only: both ends land on it.
  double x1 = -10, y1 = 10, x2 = 10, y2 = -10;
  ASSERT_TRUE(ClipSegment(x1, y1, x2, y2, kLineBox));
  EXPECT_EQ(std::make_pair(x1, y1), std::make_pair(0.0, 0.0));
  EXPECT_EQ(std::make_pair(x2, y2), std::make_pair(0.0, 0.0));
  // Passing just outside the corner: the left cut leaves the start below the box.
  x1 = -10, y1 = 5, x2 = 5, y2 = -10;
  EXPECT_FALSE(ClipSegment(x1, y1, x2, y2, kLineBox));
  // Parallel to an edge beyond it: rejected without dividing.
  x1 = -5, y1 = 10, x2 = -5, y2 = 90;
  EXPECT_FALSE(ClipSegment(x1, y1, x2, y2, kLineBox));
  // The code cell gives the start's code and receives the end's code before clipping.
  x1 = 50, y1 = 50, x2 = 150, y2 = 150;
  int code = 0;
  ASSERT_TRUE(ClipSegment(x1, y1, x2, y2, kLineBox, &code));
  EXPECT_EQ(code, kOutRight | kOutTop);
  EXPECT_EQ(std::make_pair(x2, y2), std::make_pair(100.0, 100.0));
  // A wrong start code in the cell is believed: the start is then clipped.
  x1 = -50, y1 = 50, x2 = 50, y2 = 50;
  code = 0;
  ASSERT_TRUE(ClipSegment(x1, y1, x2, y2, kLineBox, &code));
  EXPECT_EQ(x1, -50);
  code = kOutLeft;
  ASSERT_TRUE(ClipSegment(x1, y1, x2, y2, kLineBox, &code));
  EXPECT_EQ(x1, 0);
}

TEST(ClipSegment, LineThroughACornerThatRoundingKeepsJustOutside) {
  // The line meets the corner (-342, -252) exactly; the cut points computed on
  // the left and bottom edges keep landing a hair outside the other edge. The
  // segment crosses the box for hundreds of units: it is kept, its far end
  // clamped onto the corner, never dropped.
  const ClipBox box{-342, -252, 149, 135};
  double x1 = 472, y1 = 209, x2 = -1156, y2 = -713;
  ASSERT_TRUE(ClipSegment(x1, y1, x2, y2, box));
  EXPECT_EQ(x1, 149);
  EXPECT_NEAR(y1, 209 - 922.0 * 323 / 1628, 1e-6);
  EXPECT_EQ(std::make_pair(x2, y2), std::make_pair(-342.0, -252.0));
  EXPECT_EQ(Clip({{472, 209}, {-1156, -713}}, box), (std::vector<XYs>{{{149, 26}, {-342, -252}}}));
}

TEST(ClipPolyLineToBox, EdgeCases) {
  const struct {
    const char* name;
    XYs line;
    std::vector<XYs> pieces;
  } cases[] = {
      {"wholly inside", {{10, 10}, {20, 80}, {90, 30}}, {{{10, 10}, {20, 80}, {90, 30}}}},
      {"along the border", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}},
      {"wholly outside", {{-10, -10}, {-10, 200}, {200, 200}}, {}},
      {"single point", {{50, 50}}, {}},
      {"empty", {}, {}},
      {"enters and stays", {{-50, 50}, {50, 50}, {60, 60}}, {{{0, 50}, {50, 50}, {60, 60}}}},
      {"crosses through", {{-50, 50}, {150, 50}}, {{{0, 50}, {100, 50}}}},
      {"leaves and comes back",
       {{50, 50}, {150, 50}, {150, 80}, {50, 80}},
       {{{50, 50}, {100, 50}}, {{100, 80}, {50, 80}}}},
      {"touches a corner", {{-10, 10}, {10, -10}}, {{{0, 0}, {0, 0}}}},
      {"starts on the border after leaving",
       {{50, 50}, {150, 50}, {100, 70}, {50, 70}},
       {{{50, 50}, {100, 50}}, {{100, 70}, {100, 70}, {50, 70}}}},
      {"rounds 0.25 down", {{-1, 0}, {3, 1}}, {{{0, 0}, {3, 1}}}},      // y 0.25
      {"rounds 2.5 to even 2", {{-1, 1}, {1, 4}}, {{{0, 2}, {1, 4}}}},  // y 2.5
      {"rounds 3.5 to 4", {{-1, 2}, {1, 5}}, {{{0, 4}, {1, 5}}}},       // y 3.5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Clip(c.line), c.pieces);
  }
  // Only X and Y are set in the output.
  Paths pieces;
  ClipPolyLineToBox(Line({{10, 10}, {20, 20}}), pieces, kLineBox);
  ASSERT_EQ(pieces.size(), 1u);
  for (const CPoint& p : pieces[0]) {
    EXPECT_EQ(p.RefIO, 0);
    EXPECT_EQ(p.InnerOuter, 0);
  }
}

TEST(RemoveRepeatedPoints, KeepsEveryPathWithItsFirstPoint) {
  Paths paths{{Pt(0, 0), Pt(0, 0)}, {Pt(1, 1), Pt(1, 1), Pt(2, 1), Pt(2, 1), Pt(1, 1)}, {Pt(5, 5)}, {}};
  RemoveRepeatedPoints(paths);
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(LineXYOf(paths[0]), (XYs{{0, 0}}));
  EXPECT_EQ(LineXYOf(paths[1]), (XYs{{1, 1}, {2, 1}, {1, 1}}));
  EXPECT_EQ(LineXYOf(paths[2]), (XYs{{5, 5}}));
  EXPECT_TRUE(paths[3].empty());
}

// Length of the part of a segment inside the box (Liang-Barsky, in doubles).
double VisibleLength(double x1, double y1, double x2, double y2, const ClipBox& box) {
  double t0 = 0, t1 = 1;
  const double dx = x2 - x1, dy = y2 - y1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - box.xmin, box.xmax - x1, y1 - box.ymin, box.ymax - y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return 0;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
  }
  return t1 > t0 ? (t1 - t0) * std::hypot(dx, dy) : 0;
}

// Random polylines from a fixed seed: every output point lies in the box, the
// visible length matches an independent clipping, and a line wholly inside
// comes back as itself.
TEST(ClipPolyLineToBox, RandomLinesAgainstReferenceLength) {
  ShapeRandom rnd(4242);
  const ClipBox box{-300'000, 100'000, 700'000, 600'000};
  int inside = 0;
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(round);
    const bool small = rnd.Between(0, 3) == 0;
    Path line;
    const int n = static_cast<int>(rnd.Between(2, 30));
    for (int i = 0; i < n; ++i) {
      line.push_back(small ? Pt(static_cast<std::int32_t>(rnd.Between(-250'000, 650'000)),
                                static_cast<std::int32_t>(rnd.Between(150'000, 550'000)))
                           : Pt(static_cast<std::int32_t>(rnd.Between(-1'000'000, 1'400'000)),
                                static_cast<std::int32_t>(rnd.Between(-600'000, 1'300'000))));
    }
    Paths pieces;
    ClipPolyLineToBox(line, pieces, box);
    double length = 0;
    for (const Path& piece : pieces) {
      ASSERT_GE(piece.size(), 2u);
      for (const CPoint& p : piece) ASSERT_TRUE(InBox(p, box)) << p.X << "," << p.Y;
      for (std::size_t i = 1; i < piece.size(); ++i) {
        length += std::hypot(double(piece[i].X) - piece[i - 1].X, double(piece[i].Y) - piece[i - 1].Y);
      }
    }
    double expected = 0;
    bool allInside = true;
    for (std::size_t i = 1; i < line.size(); ++i) {
      expected += VisibleLength(line[i - 1].X, line[i - 1].Y, line[i].X, line[i].Y, box);
    }
    for (const CPoint& p : line) allInside = allInside && InBox(p, box);
    EXPECT_NEAR(length, expected, 2.0 * n);
    if (allInside) {
      ++inside;
      ASSERT_EQ(pieces.size(), 1u);
      EXPECT_EQ(LineXYOf(pieces[0]), LineXYOf(line));
    }
  }
  EXPECT_GT(inside, 100);
}

// A line across the whole world clipped to a small tile: the crossings stay
// exact although the coordinate differences exceed 32 bits.
TEST(ClipPolyLineToBox, WorldWideLine) {
  const ClipBox tile{-100'000'000, -10'000'000, 100'000'000, 10'000'000};
  const auto pieces = Clip({{-1'800'000'000, -900'000'000}, {1'800'000'000, 900'000'000}}, tile);
  EXPECT_EQ(pieces, (std::vector<XYs>{{{-20'000'000, -10'000'000}, {20'000'000, 10'000'000}}}));
}

}  // namespace
}  // namespace tavra::builder
