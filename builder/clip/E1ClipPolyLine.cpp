/*
 * Cuts open polylines to a tile rectangle by handing double coordinates to the shared segment
 * clipper, then rounds the visible parts to integer points and can strip repeats from the
 * resulting pieces.
 */
#include "builder/clip/E1ClipPolyLine.h"

#include "platform/Numeric.h"

namespace tavra::builder {

namespace {

CPoint RoundedPoint(double x, double y) noexcept {
  CPoint point;
  point.X = platform::RoundEven32(x);
  point.Y = platform::RoundEven32(y);
  return point;
}

}  // namespace

namespace {

pbf::clip::Rect<double> RectOf(const ClipBox& box) noexcept {
  return {static_cast<double>(box.xmin), static_cast<double>(box.ymin), static_cast<double>(box.xmax),
          static_cast<double>(box.ymax)};
}

}  // namespace

int OutCode(double x, double y, const ClipBox& box) noexcept {
  return pbf::clip::OutCode(x, y, RectOf(box));
}

bool ClipSegment(double& x1, double& y1, double& x2, double& y2, const ClipBox& box, int* code) noexcept {
  return pbf::clip::ClipSegment(x1, y1, x2, y2, RectOf(box), code);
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
      // A start outside the rectangle begins a new piece. A start inside extends the current one,
      // unless none exists yet, as when the path itself begins inside.
      if (startCode != 0 || !havePiece) {
        pieces.push_back(Path{RoundedPoint(xa, ya)});
        havePiece = true;
      }
      pieces.back().push_back(RoundedPoint(xb, yb));
    }
    // Continue from the stored vertex, not from xb and yb: clipping may have moved those to the
    // border, while code still describes the vertex itself.
    xa = path[j].X;
    ya = path[j].Y;
  }
}

void RemoveRepeatedPoints(Paths& pieces) {
  for (Path& path : pieces) {
    if (path.empty()) continue;
    // Compacts in place; kept never passes i, so no point is overwritten before it is read.
    std::size_t kept = 1;
    for (std::size_t i = 1; i < path.size(); ++i) {
      if (path[i].X != path[kept - 1].X || path[i].Y != path[kept - 1].Y) path[kept++] = path[i];
    }
    path.resize(kept);
  }
}

}  // namespace tavra::builder
