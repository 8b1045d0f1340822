// The indexed tests against a selection of 10,000 points give the answers of
// the tests against the whole polygon: points (vertices and points on edges
// among them), way boxes, lines and areas anywhere around and across it.
#include "Tavjoin/tilepass/SelectionEdgeIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "Tavjoin/tilepass/TileClip.h"

namespace tavra::tavjoin {
namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

constexpr cInt kX = 74200000;
constexpr cInt kY = 437400000;
constexpr double kRadius = 180000;

// A wavy ring round (kX, kY) of `points` points, closed.
Path WavyRing(std::size_t points, double radius, double waves, cInt dx = 0) {
  Path ring;
  for (std::size_t i = 0; i < points; ++i) {
    const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(points);
    const double r = radius * (1 + 0.15 * std::sin(a * waves));
    ring.emplace_back(kX + dx + std::llround(r * 1.4 * std::cos(a)), kY + std::llround(r * std::sin(a)), 0);
  }
  ring.push_back(ring.front());
  return ring;
}

// 10,000 points: the outline, a hole, a ring over the outline's edge (even-odd),
// and a ring of two points, which counts for nothing.
Paths SelectionPaths() {
  return {WavyRing(9000, kRadius, 37),
          WavyRing(600, kRadius / 4, 5),
          WavyRing(397, kRadius / 3, 3, 160000),
          {IntPoint(kX, kY, 0), IntPoint(kX + 10, kY + 10, 0)}};
}

// A small deterministic generator.
class Draw {
 public:
  cInt Between(cInt low, cInt high) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return low + static_cast<cInt>((state_ >> 33) % static_cast<std::uint64_t>(high - low + 1));
  }
  IntPoint Near() { return IntPoint(Between(kX - 320000, kX + 320000), Between(kY - 240000, kY + 240000), 0); }

 private:
  std::uint64_t state_ = 42;
};

// A path of `points` points from `start`, steps of at most `step`.
Path Walk(Draw& draw, IntPoint start, std::size_t points, cInt step) {
  Path path{start};
  while (path.size() < points) {
    const IntPoint& p = path.back();
    path.emplace_back(p.X + draw.Between(-step, step), p.Y + draw.Between(-step, step), 0);
  }
  return path;
}

std::string Text(const Paths& paths) {
  std::string s;
  for (const Path& p : paths) {
    for (const IntPoint& q : p) s += std::to_string(q.X) + "," + std::to_string(q.Y) + " ";
    s += "| ";
  }
  return s;
}

TEST(SelectionEdgeIndex, PointsAnswerAsTheWholePolygon) {
  const Paths selection = SelectionPaths();
  const SelectionEdgeIndex index(selection);
  Draw draw;
  std::vector<IntPoint> points;
  for (const Path& ring : selection) {
    for (std::size_t i = 0; i + 1 < ring.size(); i += 7) {
      points.push_back(ring[i]);  // on the outline
      // An edge's middle (on it when it falls on the grid), and beside it.
      const IntPoint mid((ring[i].X + ring[i + 1].X) / 2, (ring[i].Y + ring[i + 1].Y) / 2, 0);
      points.push_back(mid);
      points.emplace_back(mid.X + 1, mid.Y, 0);
      points.emplace_back(ring[i].X, ring[i].Y - 1, 0);
    }
  }
  for (int i = 0; i < 20000; ++i) points.push_back(draw.Near());
  points.emplace_back(kX, kY + 2000000, 0);  // north of every edge
  std::size_t inside = 0;
  for (const IntPoint& p : points) {
    const bool expected = PointInTilePart(p, selection);
    ASSERT_EQ(index.Contains(p), expected) << p.X << "," << p.Y;
    inside += expected ? 1 : 0;
  }
  // Both answers are common.
  EXPECT_GT(inside, points.size() / 5);
  EXPECT_LT(inside, points.size() * 4 / 5);
}

TEST(SelectionEdgeIndex, BoxesLinesAndAreasClipAsAgainstTheWholePolygon) {
  const Paths selection = SelectionPaths();
  const SelectionEdgeIndex index(selection);
  Draw draw;
  int cut = 0;
  for (int i = 0; i < 240; ++i) {
    // Ways from a few metres to a tenth of the zone, some crossing the outline many times.
    const cInt step = i % 3 == 0 ? 30000 : i % 3 == 1 ? 3000 : 300;
    const Path line = Walk(draw, draw.Near(), 2 + static_cast<std::size_t>(i % 6), step);
    const Path box = WayBoxPath(line, i % 2 == 0);
    ASSERT_EQ(TestBoxInTilePart(box, index), TestBoxInTilePart(box, selection)) << Text({box});
    ClipCounters expected;
    ClipCounters indexed;
    const Paths pieces = ClipLineToSelection(line, selection, expected);
    ASSERT_EQ(ClipLineToSelection(line, index, indexed), pieces) << Text({line});
    EXPECT_EQ(indexed.nbLine.load(), expected.nbLine.load());
    EXPECT_EQ(indexed.nbClipLine.load(), expected.nbClipLine.load());
    cut += pieces.size() > 1 ? 1 : 0;
    Path area = Walk(draw, line.front(), 3 + static_cast<std::size_t>(i % 9), step);
    area.push_back(area.front());
    ASSERT_EQ(ClipAreaToTilePart(area, index), ClipAreaToTilePart(area, selection)) << Text({area});
  }
  EXPECT_GE(cut, 5);  // lines cut into several pieces were among them
}

// A polygon of edges that each run over its whole height keeps its band
// lists within a few entries per edge.
TEST(SelectionEdgeIndex, LongEdgesKeepTheBandListsSmall) {
  Path zigzag;
  for (cInt i = 0; i < 4000; ++i) zigzag.emplace_back(i * 10, i % 2 == 0 ? 0 : 1000000, 0);
  zigzag.emplace_back(0, 2000000, 0);
  zigzag.push_back(zigzag.front());
  const SelectionEdgeIndex index(Paths{zigzag});
  EXPECT_LE(index.BandEntries(), 5 * zigzag.size());
  for (const IntPoint& p : {IntPoint(15, 500000, 0), IntPoint(25, 500000, 0), IntPoint(20, 1000000, 0),
                            IntPoint(5, 1500000, 0), IntPoint(50000, 500000, 0)}) {
    EXPECT_EQ(index.Contains(p), PointInTilePart(p, Paths{zigzag})) << p.X << "," << p.Y;
  }
}

}  // namespace
}  // namespace tavra::tavjoin
