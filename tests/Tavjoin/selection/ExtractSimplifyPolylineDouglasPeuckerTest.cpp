/*
 * Checks which points of a line survive simplification at a given tolerance, with the edge cases
 * of short lines, closed rings, exact distances and rounding.
 */
#include "Tavjoin/selection/ExtractSimplifyPolylineDouglasPeucker.h"

#include <gtest/gtest.h>

namespace tavra::tavjoin {
namespace {

struct DouglasPeuckerCase {
  const char* name;
  double tolerance;
  pbf::TDynArrayLoLaRecord points;
  pbf::TDynArrayLoLaRecord kept;
};

TEST(SimplifyDouglasPeucker, KeepsOnlyPointsFartherThanTheTolerance) {
  // In the ring both ends coincide, so distances run from (0, 0): (10, 10) is 14.1 away and stays
  // at 12, then (10, 0) is 7.1 from the new segment and goes. At tolerance 0, (20, 0) is measured
  // to (20, 0.67), rounded to (20, 1), and stays. In the last case (15, 0) is 3.16 from the end
  // (12, 1), just over 3.
  const DouglasPeuckerCase cases[] = {
      {"three points stay, even on a line", 100, {{0, 0}, {5, 0}, {10, 0}}, {{0, 0}, {5, 0}, {10, 0}}},
      {"four points on a line", 0, {{0, 0}, {5, 0}, {10, 0}, {20, 0}}, {{0, 0}, {20, 0}}},
      {"closed ring: farthest from the first point kept first",
       12,
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
       {{0, 0}, {10, 10}, {0, 0}}},
      {"a point at exactly the tolerance goes", 3, {{0, 0}, {5, 3}, {10, 0}, {20, 0}}, {{0, 0}, {20, 0}}},
      {"a point just beyond the tolerance stays", 2.9, {{0, 0}, {5, 3}, {10, 0}, {20, 0}}, {{0, 0}, {5, 3}, {20, 0}}},
      // The nearest point of the segment is rounded to whole units: (10, 0.33)
      // becomes (10, 0), so the point on it goes even at tolerance 0.
      {"tolerance 0 drops only points on their segment",
       0,
       {{0, 0}, {10, 0}, {20, 0}, {30, 1}, {40, 0}},
       {{0, 0}, {20, 0}, {30, 1}, {40, 0}}},
      {"points past the segment's ends are measured to the ends",
       3,
       {{0, 0}, {-5, 0}, {10, 0}, {15, 0}, {12, 1}},
       {{0, 0}, {-5, 0}, {15, 0}, {12, 1}}},
  };
  for (const DouglasPeuckerCase& c : cases) {
    SCOPED_TRACE(c.name);
    pbf::TDynArrayLoLaRecord points = c.points;
    // The kept points are moved to the front and counted; what follows them is left over.
    const std::size_t count = SimplifyDouglasPeucker(c.tolerance, points);
    ASSERT_EQ(points.size(), c.points.size());  // the caller cuts the array
    points.resize(count);
    EXPECT_EQ(points, c.kept);
  }
}

}  // namespace
}  // namespace tavra::tavjoin
