/*
 * Tells outer rings from inner ones by nesting depth. ClassifyRings ranks the rings by the size of
 * RingArea, finds each one's nearest container through RingInsideRing, which relies on
 * PointInRing, and stores the outcome in the InnerOuter field of the ring's first point.
 */
#include "builder/tiles/TileRings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/Numeric.h"

namespace tavra::builder {

int PointInRing(const CPoint& p, const Path& ring) noexcept {
  const std::size_t n = ring.size();
  if (n < 3) return kPointOutside;
  int result = kPointOutside;
  for (std::size_t i = 0; i < n; ++i) {
    const CPoint& a = ring[i];
    const CPoint& b = ring[(i + 1) % n];
    if (b.Y == p.Y) {
      if (b.X == p.X) return kPointOnBoundary;
      if (a.Y == p.Y && ((b.X > p.X) == (a.X < p.X))) return kPointOnBoundary;
    }
    // An end level with p counts as not below it, so a vertex shared by a rising pair of edges
    // flips the result once, not twice.
    if ((a.Y < p.Y) == (b.Y < p.Y)) continue;  // the edge does not cross the line through p
    const auto side = [&]() {
      const double d = (static_cast<double>(a.X) - p.X) * (static_cast<double>(b.Y) - p.Y) -
                       (static_cast<double>(b.X) - p.X) * (static_cast<double>(a.Y) - p.Y);
      return d;
    };
    if (a.X >= p.X) {
      if (b.X > p.X) {
        result = 1 - result;
      } else {
        const double d = side();
        if (d == 0) return kPointOnBoundary;
        if ((d > 0) == (b.Y > a.Y)) result = 1 - result;
      }
    } else if (b.X > p.X) {
      const double d = side();
      if (d == 0) return kPointOnBoundary;
      if ((d > 0) == (b.Y > a.Y)) result = 1 - result;
    }
  }
  return result;
}

double RingArea(const Path& ring) noexcept {
  const std::size_t n = ring.size();
  if (n < 3) return 0;
  double sum = 0;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++)
    sum += (static_cast<double>(ring[j].X) + ring[i].X) * (static_cast<double>(ring[j].Y) - ring[i].Y);
  // Positive for counterclockwise rings with Y up: the unit square (0,0), (1,0), (1,1), (0,1) sums
  // to -2 and gives 1.
  return -0.5 * sum;
}

bool RingInsideRing(const Path& a, const Path& b) noexcept {
  for (const CPoint& p : a) {
    const int where = PointInRing(p, b);
    if (where != kPointOnBoundary) return where == kPointInside;
  }
  if (a.empty()) return false;
  // Every vertex of a lies on b's boundary, so the rounded mean of the vertices decides.
  double sumX = 0, sumY = 0;
  for (const CPoint& p : a) {
    sumX += p.X;
    sumY += p.Y;
  }
  const auto count = static_cast<double>(a.size());
  CPoint mean;
  mean.X = platform::RoundEven32(static_cast<long double>(sumX / count));
  mean.Y = platform::RoundEven32(static_cast<long double>(sumY / count));
  return PointInRing(mean, b) == kPointInside;
}

void ClassifyRings(Paths& rings) {
  struct PathArea {
    std::size_t index = 0;
    double area = 0;
  };
  std::vector<PathArea> order(rings.size());
  for (std::size_t i = 0; i < rings.size(); ++i) order[i] = {i, std::fabs(RingArea(rings[i]))};
  // Largest first, so a ring's containers already carry their final sign when it is reached.
  std::stable_sort(order.begin(), order.end(), [](const PathArea& x, const PathArea& y) { return x.area > y.area; });
  for (std::size_t k = 0; k < order.size(); ++k) {
    bool outermost = true;  // the flag: inside no ring, or inside an inner one
    // Walking back from the next larger ring meets the tightest container first. Nested areas 100,
    // 50 and 10 become 100, -50 and 10: outer, inner, outer.
    for (std::size_t m = k; m-- > 0;) {
      if (!RingInsideRing(rings[order[k].index], rings[order[m].index])) continue;
      outermost = order[m].area <= 0;
      break;
    }
    if ((order[k].area > 0) != outermost) order[k].area = -order[k].area;
  }
  for (const PathArea& ring : order)
    if (!rings[ring.index].empty()) rings[ring.index][0].InnerOuter = ring.area > 0 ? 0 : 1;
}

}  // namespace tavra::builder
