#include "Tavjoin/selection/ExtractSimplifyPolylineDouglasPeucker.h"

#include <utility>
#include <vector>

#include "platform/Numeric.h"

namespace tavra::tavjoin {

namespace {

struct Span {
  std::size_t a;
  std::size_t b;
};

// The farthest point of the span from its segment (first of equal
// distances) and its squared distance; 0 distance when none lies off it.
std::pair<std::size_t, double> Farthest(const pbf::TDynArrayLoLaRecord& p, Span span) {
  const double ax = p[span.a].Lon;
  const double ay = p[span.a].Lat;
  const double vx = p[span.b].Lon - ax;
  const double vy = p[span.b].Lat - ay;
  const double c = vx * vx + vy * vy;
  std::size_t best = span.a;
  double bestD = 0;
  for (std::size_t i = span.a + 1; i < span.b; ++i) {
    const double px = p[i].Lon;
    const double py = p[i].Lat;
    const double s = (px - ax) * vx + (py - ay) * vy;
    double qx = ax;
    double qy = ay;
    if (s > c) {
      qx = p[span.b].Lon;
      qy = p[span.b].Lat;
    } else if (s > 0) {
      const double f = c != 0 ? s / c : 0.0;
      qx = static_cast<double>(platform::RoundEven64(static_cast<long double>(ax + f * vx)));
      qy = static_cast<double>(platform::RoundEven64(static_cast<long double>(ay + f * vy)));
    }
    const double d = (px - qx) * (px - qx) + (py - qy) * (py - qy);
    if (d > bestD) {
      bestD = d;
      best = i;
    }
  }
  return {best, bestD};
}

}  // namespace

std::size_t SimplifyDouglasPeucker(double tolerance, pbf::TDynArrayLoLaRecord& points) {
  const std::size_t n = points.size();
  if (n <= 3) return n;
  const double limit = tolerance * tolerance;
  std::vector<std::uint8_t> keep(n, 0);
  // An explicit stack: a long way thinned point by point would otherwise
  // recurse once per point.
  std::vector<Span> pending{{0, n - 1}};
  while (!pending.empty()) {
    const Span span = pending.back();
    pending.pop_back();
    if (span.b <= span.a + 1) continue;
    const auto [index, d] = Farthest(points, span);
    if (d > limit) {
      keep[index] = 1;
      pending.push_back({index, span.b});
      pending.push_back({span.a, index});
    }
  }
  keep.front() = 1;
  keep.back() = 1;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i] != 0) points[kept++] = points[i];
  }
  return kept;
}

}  // namespace tavra::tavjoin
