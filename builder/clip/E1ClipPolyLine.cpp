#include "builder/clip/E1ClipPolyLine.h"

#include <algorithm>

#include "platform/Numeric.h"

namespace tavra::builder {

namespace {

// Each step puts one end of the segment exactly on one edge line, so a
// segment settles within a few steps. Where rounding makes a point computed
// on one edge line fall a hair beyond the next one (a line through a corner),
// the steps could alternate between the two edges: after this many the point
// is clamped onto the rectangle, which it misses by far less than a unit.
constexpr int kMaxClipSteps = 16;

CPoint RoundedPoint(double x, double y) noexcept {
  CPoint point;
  point.X = platform::RoundEven32(x);
  point.Y = platform::RoundEven32(y);
  return point;
}

}  // namespace

int OutCode(double x, double y, const ClipBox& box) noexcept {
  int code = 0;
  if (x < box.xmin) {
    code |= kOutLeft;
  } else if (x > box.xmax) {
    code |= kOutRight;
  }
  if (y < box.ymin) {
    code |= kOutBottom;
  } else if (y > box.ymax) {
    code |= kOutTop;
  }
  return code;
}

bool ClipSegment(double& x1, double& y1, double& x2, double& y2, const ClipBox& box, int* code) noexcept {
  int c2 = OutCode(x2, y2, box);
  int c1 = 0;
  if (code != nullptr) {
    c1 = *code;
    *code = c2;
  } else {
    c1 = OutCode(x1, y1, box);
  }
  for (int step = 0;; ++step) {
    if (c1 == 0 && c2 == 0) return true;
    if ((c1 & c2) != 0) return false;
    if (step == kMaxClipSteps) {
      x1 = std::clamp<double>(x1, box.xmin, box.xmax);
      y1 = std::clamp<double>(y1, box.ymin, box.ymax);
      x2 = std::clamp<double>(x2, box.xmin, box.xmax);
      y2 = std::clamp<double>(y2, box.ymin, box.ymax);
      return true;
    }
    const bool fromStart = c1 != 0;
    const int c = fromStart ? c1 : c2;
    double x = 0;
    double y = 0;
    // The other end lies on the inner side of the chosen edge (no shared bit),
    // so the divisor is never 0.
    if ((c & kOutLeft) != 0) {
      x = box.xmin;
      y = y1 + (y2 - y1) * (box.xmin - x1) / (x2 - x1);
    } else if ((c & kOutRight) != 0) {
      x = box.xmax;
      y = y1 + (y2 - y1) * (box.xmax - x1) / (x2 - x1);
    } else if ((c & kOutBottom) != 0) {
      y = box.ymin;
      x = x1 + (x2 - x1) * (box.ymin - y1) / (y2 - y1);
    } else {
      y = box.ymax;
      x = x1 + (x2 - x1) * (box.ymax - y1) / (y2 - y1);
    }
    if (fromStart) {
      x1 = x;
      y1 = y;
      c1 = OutCode(x1, y1, box);
    } else {
      x2 = x;
      y2 = y;
      c2 = OutCode(x2, y2, box);
    }
  }
}

void ClipPolyLineToBox(const Path& path, Paths& pieces, const ClipBox& box) {
  if (path.size() < 2) return;
  double xa = path[0].X;
  double ya = path[0].Y;
  int code = OutCode(xa, ya, box);
  bool havePiece = false;
  for (std::size_t j = 1; j < path.size(); ++j) {
    double xb = path[j].X;
    double yb = path[j].Y;
    const int startCode = code;
    if (ClipSegment(xa, ya, xb, yb, box, &code)) {
      if (startCode != 0 || !havePiece) {
        pieces.push_back(Path{RoundedPoint(xa, ya)});
        havePiece = true;
      }
      pieces.back().push_back(RoundedPoint(xb, yb));
    }
    xa = path[j].X;
    ya = path[j].Y;
  }
}

void RemoveRepeatedPoints(Paths& pieces) {
  for (Path& path : pieces) {
    if (path.empty()) continue;
    std::size_t kept = 1;
    for (std::size_t i = 1; i < path.size(); ++i) {
      if (path[i].X != path[kept - 1].X || path[i].Y != path[kept - 1].Y) path[kept++] = path[i];
    }
    path.resize(kept);
  }
}

}  // namespace tavra::builder
