// The extractor relies on Clipper carrying a Z value per point: original
// vertices keep theirs, vertices made by an intersection get 0.
#include <clipper.hpp>

#include <gtest/gtest.h>

#include <map>

using namespace ClipperLib;

TEST(ClipperZ, OpenPathKeepsZOnOriginalVerticesAndZeroOnNewOnes) {
  static_assert(sizeof(IntPoint) == 3 * sizeof(cInt), "Clipper must be built with use_xyz");
  // A zig-zag open path numbered Z = 1..n, crossing a 100x100 square.
  Path line;
  const cInt xs[] = {-50, 20, 50, 80, 150};
  const cInt ys[] = {50, 60, 40, 70, 50};
  for (int i = 0; i < 5; ++i) line.push_back(IntPoint(xs[i], ys[i], i + 1));
  Path square = {IntPoint(0, 0, 0), IntPoint(100, 0, 0), IntPoint(100, 100, 0), IntPoint(0, 100, 0)};

  Clipper clipper;
  clipper.AddPath(line, ptSubject, false);
  clipper.AddPath(square, ptClip, true);
  PolyTree tree;
  ASSERT_TRUE(clipper.Execute(ctIntersection, tree, pftNonZero, pftNonZero));
  Paths open;
  OpenPathsFromPolyTree(tree, open);
  ASSERT_EQ(open.size(), 1u);

  std::map<std::pair<cInt, cInt>, cInt> original;
  for (const auto& p : line) original[{p.X, p.Y}] = p.Z;
  int kept = 0, made = 0;
  for (const auto& p : open[0]) {
    auto it = original.find({p.X, p.Y});
    if (it != original.end()) {
      EXPECT_EQ(p.Z, it->second);
      ++kept;
    } else {
      EXPECT_EQ(p.Z, 0) << p.X << "," << p.Y;
      EXPECT_TRUE(p.X == 0 || p.X == 100);
      ++made;
    }
  }
  EXPECT_EQ(kept, 3);  // vertices 2, 3, 4 lie inside
  EXPECT_EQ(made, 2);  // entry and exit points on the square's sides
}
