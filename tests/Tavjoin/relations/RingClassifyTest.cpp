/*
 * Checks that rings are classed as outer or inner from their nesting, role and area, and that the
 * geometry helpers beneath agree on points and rings lying on a border. Each ring carries its
 * class in its points, so ClassifyRings() takes its input and leaves its answer in the same
 * InnerOuter field.
 */
#include "Tavjoin/relations/RingClassify.h"

#include <gtest/gtest.h>

namespace tavra::tavjoin {
namespace {

// A square ring from (x, y) of side `s`, every point with `innerOuter`.
Path Square(std::int32_t x, std::int32_t y, std::int32_t s, std::int32_t innerOuter = 2) {
  Path p;
  // The first corner comes again last to close the ring; this order of corners gives a positive
  // signed area.
  for (const auto& [px, py] : {std::pair{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}}) {
    CPoint c;
    c.X = px;
    c.Y = py;
    c.InnerOuter = innerOuter;
    p.push_back(c);
  }
  return p;
}

TEST(ClassifyRings, ClassesByContainmentRoleAndArea) {
  struct Case {
    const char* name;
    Paths rings;
    std::vector<std::int32_t> classes;  // 0 outer, 1 inner, by ring
  };
  // All points fall on y = 0 while x still runs from 0 to 10: a closed path with area 0.
  const Path flat = [] {
    Path p = Square(0, 0, 10);
    for (CPoint& c : p) c.Y = 0;
    return p;
  }();
  // Nesting alternates the class: depth 0 is outer, depth 1 inner, depth 2 outer again.
  const std::vector<Case> cases = {
      {"a hole without role inside an outer ring", {Square(0, 0, 100), Square(10, 10, 20)}, {0, 1}},
      {"a ring inside that hole", {Square(0, 0, 100), Square(10, 10, 50), Square(20, 20, 10)}, {0, 1, 0}},
      {"an inner member outside every ring", {Square(0, 0, 100), Square(500, 500, 10, 1)}, {0, 1}},
      {"two rings side by side", {Square(0, 0, 100), Square(200, 0, 100)}, {0, 0}},
      {"a ring of no area", {Square(0, 0, 100), flat}, {0, 1}},
      {"a ring sharing its border with the outer one", {Square(0, 0, 100), Square(0, 0, 50)}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Paths rings = c.rings;
    ClassifyRings(rings);
    for (std::size_t i = 0; i < rings.size(); ++i) EXPECT_EQ(rings[i].front().InnerOuter, c.classes[i]) << i;
  }
}

TEST(RingInRing, RingOnTheBorderIsDecidedByItsMean) {
  // Three corners touch the border here, but the mean lies inside. In the next check x runs from
  // 100 to 150, so the mean lies beyond the border at 100.
  EXPECT_TRUE(RingInRing(Square(0, 0, 50), Square(0, 0, 100)));
  EXPECT_FALSE(RingInRing(Square(100, 0, 50), Square(0, 0, 100)));
  EXPECT_EQ(PointInPath(0, 50, Square(0, 0, 100)), -1);
  EXPECT_DOUBLE_EQ(PathSignedArea(Square(0, 0, 10)), 100.0);
}

}  // namespace
}  // namespace tavra::tavjoin
