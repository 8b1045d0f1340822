/*
 * Decides by size and containment which rings of an area are outer and which are inner.
 * ClassifyRings measures each ring with PathSignedArea, goes from the largest to the smallest, and
 * asks RingInRing for the nearest larger ring around it. The result is left in the first point of
 * the ring, where the code that writes the ways reads it.
 */
#include "Tavjoin/relations/RingClassify.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/Numeric.h"

namespace tavra::tavjoin {

namespace {

CTPath ToClipper(const Path& ring) {
  CTPath path;
  path.reserve(ring.size());
  for (const CPoint& p : ring) path.emplace_back(p.X, p.Y, 0);
  return path;
}

struct PathArea {
  int InOut = 0;  // 0 outer, 1 inner
  bool Inner = false;
  double Area = 0;
  std::size_t Index = 0;
};

}  // namespace

double PathSignedArea(const Path& path) {
  if (path.size() < 3) return 0;
  double twice = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const CPoint& p = path[i];
    // The modulo links the last point to the first; a closing point that repeats the first adds 0.
    // A 4 by 3 rectangle sums to 24 and gives 12.
    const CPoint& q = path[(i + 1) % path.size()];
    twice += static_cast<double>(p.X) * static_cast<double>(q.Y) - static_cast<double>(q.X) * static_cast<double>(p.Y);
  }
  return twice / 2;
}

int PointInPath(std::int32_t x, std::int32_t y, const Path& ring) {
  return ClipperLib::PointInPolygon(TIntPoint(x, y, 0), ToClipper(ring));
}

bool RingInRing(const Path& a, const Path& b) {
  if (a.empty()) return false;
  const CTPath outline = ToClipper(b);
  for (const CPoint& p : a) {
    const int where = ClipperLib::PointInPolygon(TIntPoint(p.X, p.Y, 0), outline);
    if (where != -1) return where == 1;
  }
  long double sx = 0;
  long double sy = 0;
  for (const CPoint& p : a) {
    sx += p.X;
    sy += p.Y;
  }
  const auto n = static_cast<long double>(a.size());
  const TIntPoint mean(platform::RoundEven64(sx / n), platform::RoundEven64(sy / n), 0);
  return ClipperLib::PointInPolygon(mean, outline) == 1;
}

void ClassifyRings(Paths& rings) {
  std::vector<PathArea> areas(rings.size());
  for (std::size_t i = 0; i < rings.size(); ++i) {
    areas[i].Index = i;
    areas[i].Area = std::fabs(PathSignedArea(rings[i]));
    areas[i].Inner = !rings[i].empty() &&
                     std::all_of(rings[i].begin(), rings[i].end(), [](const CPoint& p) { return p.InnerOuter == 1; });
  }
  std::stable_sort(areas.begin(), areas.end(), [](const PathArea& a, const PathArea& b) { return a.Area > b.Area; });
  for (std::size_t i = 0; i < areas.size(); ++i) {
    PathArea& ring = areas[i];
    if (ring.Inner || ring.Area == 0) {
      ring.InOut = 1;
      continue;
    }
    ring.InOut = 0;
    // Walking back from i meets the smallest larger ring first. Nested rings of areas 100, 40 and
    // 10, none of them all "inner" by role, become 0, 1 and 0: the smallest is an island in the
    // hole.
    for (std::size_t j = i; j-- > 0;) {
      if (RingInRing(rings[ring.Index], rings[areas[j].Index])) {
        ring.InOut = 1 - areas[j].InOut;
        break;
      }
    }
  }
  for (const PathArea& ring : areas) {
    if (!rings[ring.Index].empty()) rings[ring.Index].front().InnerOuter = ring.InOut;
  }
}

}  // namespace tavra::tavjoin
