/*
 * Builds rectangular rings for the selection tests and tests points against a set of rings with
 * Clipper.
 */
#include "Tavjoin/selection/SelectionRingsSupport.h"

#include <clipper.hpp>

namespace tavra::tavjoin::test {

TRing Rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

bool InsideRings(const TRings& rings, const TRingPoint& p) {
  int hits = 0;
  for (const TRing& ring : rings) {
    ClipperLib::Path path;
    for (const TRingPoint& q : ring) path.emplace_back(q.X, q.Y, 0);
    const int where = ClipperLib::PointInPolygon(ClipperLib::IntPoint(p.X, p.Y, 0), path);
    if (where == -1) return true;  // on an edge
    // PointInPolygon gives 1 inside and 0 outside, so a point in a hole scores 2, which is even.
    hits += where;
  }
  return hits % 2 == 1;
}

}  // namespace tavra::tavjoin::test
