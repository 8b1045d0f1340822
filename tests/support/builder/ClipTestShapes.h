// Shapes and reference measures shared by the clipping tests: random star
// polygons (always simple) from a fixed-seed generator, and areas and lengths
// computed independently of the clippers, in floating point.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "builder/clip/E1ClipMultiPoly.h"

namespace tavra::builder::cliptest {

// Draws from the raw engine so that a seed gives the same shapes everywhere.
class ShapeRandom {
 public:
  explicit ShapeRandom(std::uint32_t seed) : engine_(seed) {}
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    const auto span = static_cast<std::uint64_t>(high - low + 1);
    return low + static_cast<std::int64_t>(engine_() % span);
  }
  double Unit() { return static_cast<double>(engine_()) / 4294967296.0; }

 private:
  std::mt19937 engine_;
};

inline CPoint Pt(std::int32_t x, std::int32_t y, std::int32_t refIO = 0, std::int32_t innerOuter = 0) {
  CPoint p;
  p.X = x;
  p.Y = y;
  p.RefIO = refIO;
  p.InnerOuter = innerOuter;
  return p;
}

// A closed star-shaped ring around (cx, cy): vertices at increasing angles with
// radii in [rMin, rMax], last point equal to the first. Counter-clockwise.
inline Path StarRing(ShapeRandom& rnd, double cx, double cy, double rMin, double rMax, int vertices,
                     std::int32_t innerOuter = 0) {
  Path ring;
  const double kTwoPi = 6.283185307179586;
  for (int i = 0; i < vertices; ++i) {
    const double angle = kTwoPi * (i + 0.1 + 0.8 * rnd.Unit()) / vertices;
    const double radius = rMin + (rMax - rMin) * rnd.Unit();
    ring.push_back(Pt(static_cast<std::int32_t>(std::lround(cx + radius * std::cos(angle))),
                      static_cast<std::int32_t>(std::lround(cy + radius * std::sin(angle))), i + 1, innerOuter));
  }
  ring.push_back(ring.front());
  return ring;
}

inline TBox BoxOf(const Path& path) {
  TBox box{path.front().X, path.front().Y, path.front().X, path.front().Y};
  for (const CPoint& p : path) {
    box.MinLo = std::min(box.MinLo, p.X);
    box.MinLa = std::min(box.MinLa, p.Y);
    box.MaxLo = std::max(box.MaxLo, p.X);
    box.MaxLa = std::max(box.MaxLa, p.Y);
  }
  return box;
}

inline bool InBox(const CPoint& p, const ClipBox& box) {
  return p.X >= box.xmin && p.X <= box.xmax && p.Y >= box.ymin && p.Y <= box.ymax;
}

struct XY {
  double x;
  double y;
};

inline double SignedArea(const std::vector<XY>& poly) {
  double twice = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const XY& a = poly[i];
    const XY& b = poly[(i + 1) % poly.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2;
}

inline double SignedArea(const Path& ring) {
  std::vector<XY> poly;
  for (const CPoint& p : ring) poly.push_back({double(p.X), double(p.Y)});
  return SignedArea(poly);
}

// Area of a simple ring inside the box, by Sutherland-Hodgman in doubles: the
// reference the clippers are measured against.
inline double ClippedArea(const Path& ring, const ClipBox& box) {
  std::vector<XY> poly;
  for (const CPoint& p : ring) poly.push_back({double(p.X), double(p.Y)});
  auto cut = [&](auto inside, auto cross) {
    std::vector<XY> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const XY& cur = poly[i];
      const XY& prev = poly[(i + poly.size() - 1) % poly.size()];
      if (inside(cur)) {
        if (!inside(prev)) out.push_back(cross(prev, cur));
        out.push_back(cur);
      } else if (inside(prev)) {
        out.push_back(cross(prev, cur));
      }
    }
    poly = out;
  };
  auto atX = [](double a) {
    return [a](const XY& p, const XY& q) { return XY{a, p.y + (q.y - p.y) * (a - p.x) / (q.x - p.x)}; };
  };
  auto atY = [](double a) {
    return [a](const XY& p, const XY& q) { return XY{p.x + (q.x - p.x) * (a - p.y) / (q.y - p.y), a}; };
  };
  cut([&](const XY& p) { return p.x >= box.xmin; }, atX(box.xmin));
  cut([&](const XY& p) { return p.x <= box.xmax; }, atX(box.xmax));
  cut([&](const XY& p) { return p.y >= box.ymin; }, atY(box.ymin));
  cut([&](const XY& p) { return p.y <= box.ymax; }, atY(box.ymax));
  return poly.empty() ? 0.0 : std::fabs(SignedArea(poly));
}

}  // namespace tavra::builder::cliptest
