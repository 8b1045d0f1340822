// Cohen-Sutherland clipping of one segment to an axis-parallel rectangle,
// shared by the builder (tile rectangles, double) and the viewer (screen and
// shape rectangles, extended precision), written once over the float type.
#pragma once

#include <algorithm>

namespace tavra::pbf::clip {

// Outcode bits of a point; a point on an edge of the rectangle is inside.
inline constexpr int kOutXMin = 1;  // x < xmin
inline constexpr int kOutXMax = 2;  // x > xmax
inline constexpr int kOutYMin = 4;  // y < ymin
inline constexpr int kOutYMax = 8;  // y > ymax

template <typename Real>
struct Rect {
  Real xmin;
  Real ymin;
  Real xmax;
  Real ymax;
};

template <typename Real>
int OutCode(Real x, Real y, const Rect<Real>& r) noexcept {
  int code = 0;
  if (x < r.xmin) {
    code |= kOutXMin;
  } else if (x > r.xmax) {
    code |= kOutXMax;
  }
  if (y < r.ymin) {
    code |= kOutYMin;
  } else if (y > r.ymax) {
    code |= kOutYMax;
  }
  return code;
}

// Each step puts one end of the segment exactly on one edge line, so a segment
// settles within a few steps. Where rounding makes a point computed on one edge
// line fall a hair beyond the next one (a line through a corner), the steps can
// alternate between the two edges: after this many the ends are clamped onto
// the rectangle, which they miss by far less than a unit. Giving up instead
// would drop a segment that crosses the rectangle.
inline constexpr int kMaxClipSteps = 16;

// Clips the segment (x1, y1) - (x2, y2) in place; true when a part of it
// (possibly a single point) is visible. With `code`, *code is taken as the
// start's outcode and receives the end's outcode as it was before clipping, so
// the next segment of a polyline need not compute it again. Near a corner the
// x edges are treated before the y edges, and the start before the end.
template <typename Real>
bool ClipSegment(Real& x1, Real& y1, Real& x2, Real& y2, const Rect<Real>& r, int* code = nullptr) noexcept {
  const int endCode = OutCode(x2, y2, r);
  int c1 = code != nullptr ? *code : OutCode(x1, y1, r);
  int c2 = endCode;
  if (code != nullptr) *code = endCode;
  for (int step = 0;; ++step) {
    if (c1 == 0 && c2 == 0) return true;
    if ((c1 & c2) != 0) return false;
    if (step == kMaxClipSteps) {
      x1 = std::clamp(x1, r.xmin, r.xmax);
      y1 = std::clamp(y1, r.ymin, r.ymax);
      x2 = std::clamp(x2, r.xmin, r.xmax);
      y2 = std::clamp(y2, r.ymin, r.ymax);
      return true;
    }
    const bool fromStart = c1 != 0;
    const int c = fromStart ? c1 : c2;
    Real x = 0;
    Real y = 0;
    // The other end lies on the inner side of the chosen edge (no shared bit),
    // so the divisor is never 0.
    if ((c & (kOutXMin | kOutXMax)) != 0) {
      x = (c & kOutXMin) != 0 ? r.xmin : r.xmax;
      y = y1 + (y2 - y1) * (x - x1) / (x2 - x1);
    } else {
      y = (c & kOutYMin) != 0 ? r.ymin : r.ymax;
      x = x1 + (x2 - x1) * (y - y1) / (y2 - y1);
    }
    if (fromStart) {
      x1 = x;
      y1 = y;
      c1 = OutCode(x1, y1, r);
    } else {
      x2 = x;
      y2 = y;
      c2 = OutCode(x2, y2, r);
    }
  }
}

}  // namespace tavra::pbf::clip
