/*
 * Cuts polylines into the pieces visible in a rectangle, intersects segments and prepares paths
 * for text. Both polyline clippers run through WalkClipped, which reads points by index and
 * reports pieces through two callbacks, so the path and stored-shape versions differ only in what
 * they store. Clipping works in long double and rounds only the points it hands out, while the
 * intersection and collinearity tests stay in integers, widened to 128 bits where products need
 * it. Orient serves both orientation routines, with thinning as a switch.
 */
#include "viewer/foundation/base/ClipPath.h"

#include <algorithm>

#include "platform/Numeric.h"

namespace tavra::viewer {

namespace {

using Wide = __int128;  // cross products of 32-bit differences need 65 bits
using UWide = unsigned __int128;

pbf::clip::Rect<long double> RectOf(const TRect& rect) noexcept {
  return {static_cast<long double>(rect.Left), static_cast<long double>(rect.Top), static_cast<long double>(rect.Right),
          static_cast<long double>(rect.Bottom)};
}

Wide Cross(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) noexcept {
  return static_cast<Wide>(ax) * by - static_cast<Wide>(ay) * bx;
}

// Walks the polyline of n points (point(i) gives x, y as long double) and
// reports the visible pieces: begin(start point, index of the segment's start)
// opens a piece, append(end point, index of the segment's end) extends it.
template <typename PointAt, typename Begin, typename Append>
void WalkClipped(std::size_t n, const TRect& rect, PointAt point, Begin begin, Append append) {
  if (n < 2) return;
  auto [sx, sy] = point(0);
  std::int32_t carried = OutCodeExt(sx, sy, rect);
  bool anyPiece = false;
  for (std::size_t i = 1; i < n; ++i) {
    const auto [ex, ey] = point(i);
    long double x1 = sx, y1 = sy, x2 = ex, y2 = ey;
    // Copied before the call, which overwrites carried with the outcode of the segment's unclipped
    // end.
    const std::int32_t startCode = carried;
    if (ClipSegmentExt(x1, y1, x2, y2, &carried, rect)) {
      // A start inside the rectangle continues the piece that the previous segment ended at that
      // same point; only the path's first point can be inside with no piece open. With x limits 0
      // to 10, the points x = -5, 5, 15 at a visible height give one piece 0, 5, 10: the first
      // segment begins at 0, the second only appends.
      if (startCode != 0 || !anyPiece) {
        begin(x1, y1, i - 1);
        anyPiece = true;
      }
      append(x2, y2, i);
    }
    // The next segment starts at the original end, not at the clipped x2, y2, to match the carried
    // outcode.
    sx = ex;
    sy = ey;
  }
}

void Orient(const TTPath& src, TTPath& dst, bool thin) {
  // Cleared before src is read, so src and dst must be different objects.
  dst.clear();
  const std::size_t n = src.size();
  if (n == 0) return;
  const bool forward = src.front().X < src.back().X;
  auto at = [&](std::size_t k) -> const TPointXY& { return forward ? src[k] : src[n - 1 - k]; };
  // Points are tested against the last kept point, so the cap limits how far a slow bend can go
  // unnoticed. Seven evenly spaced points 0 to 6 on a straight line become 0, 5, 6: four are
  // dropped, 5 is kept by the cap and 6 as the last point.
  constexpr int kMaxDroppedInARow = 4;
  dst.reserve(n);
  dst.push_back(at(0));
  int dropped = 0;
  for (std::size_t j = 1; j < n; ++j) {
    const TPointXY& p = at(j);
    if (PointXYEqual(p, dst.back())) continue;
    if (thin && j + 1 < n && dropped < kMaxDroppedInARow && IsNearlyCollinear(dst.back(), p, at(j + 1), 1)) {
      ++dropped;
      continue;
    }
    dst.push_back(p);
    dropped = 0;
  }
}

}  // namespace

bool IntersectSegFixed(const TPointXY& p1, const TPointXY& p2, const TPointXY& q1, const TPointXY& q2, std::int32_t& x,
                       std::int32_t& y) noexcept {
  x = 0;
  y = 0;
  const std::int64_t rx = static_cast<std::int64_t>(p2.X) - p1.X, ry = static_cast<std::int64_t>(p2.Y) - p1.Y;
  const std::int64_t sx = static_cast<std::int64_t>(q2.X) - q1.X, sy = static_cast<std::int64_t>(q2.Y) - q1.Y;
  const std::int64_t wx = static_cast<std::int64_t>(p1.X) - q1.X, wy = static_cast<std::int64_t>(p1.Y) - q1.Y;
  const Wide d = Cross(rx, ry, sx, sy);
  if (d == 0) return false;
  // Solves P1 + t*r = Q1 + u*s with cross products, scaled by 65536 before the division. For
  // (0,0)-(10,0) and (5,-5)-(5,5), d is 100 and both numerators are 50, so t = u = 32768 and the
  // point is (5,0).
  const Wide t = Cross(sx, sy, wx, wy) * 65536 / d;
  const Wide u = Cross(rx, ry, wx, wy) * 65536 / d;
  if (t < 0 || t > 65536 || u < 0 || u > 65536) return false;
  const std::int64_t t64 = static_cast<std::int64_t>(t);
  // With t at most 65536 and rx within 33 signed bits, the product fits easily in 64 bits.
  x = static_cast<std::int32_t>(p1.X + t64 * rx / 65536);
  y = static_cast<std::int32_t>(p1.Y + t64 * ry / 65536);
  return true;
}

std::int32_t OutCodeRect(std::int32_t x, std::int32_t y, const TRect& rect) noexcept {
  return pbf::clip::OutCode(x, y, pbf::clip::Rect<std::int32_t>{rect.Left, rect.Top, rect.Right, rect.Bottom});
}

std::int32_t OutCodeExt(long double x, long double y, const TRect& rect) noexcept {
  return pbf::clip::OutCode(x, y, RectOf(rect));
}

bool ClipSegmentExt(long double& x1, long double& y1, long double& x2, long double& y2, std::int32_t* carried,
                    const TRect& rect) noexcept {
  return pbf::clip::ClipSegment(x1, y1, x2, y2, RectOf(rect), carried);
}

void ClipPathToRect(std::span<const TPointXY> points, TTPaths& paths, const TRect& rect) {
  paths.clear();
  auto round = [](long double v) { return platform::RoundEven32(v); };
  WalkClipped(
      points.size(), rect, [&](std::size_t i) { return std::pair<long double, long double>(points[i].X, points[i].Y); },
      [&](long double x, long double y, std::size_t) {
        paths.push_back({TPointXY{round(x), round(y)}});
      },
      [&](long double x, long double y, std::size_t) {
        paths.back().push_back({round(x), round(y)});
      });
}

void PathToPaths(std::span<const TPointXY> points, TTPaths& paths) {
  paths.clear();
  if (points.size() >= 2) paths.emplace_back(points.begin(), points.end());
}

bool IsNearlyCollinear(const TPointXY& a, const TPointXY& b, const TPointXY& c, std::int32_t tolerance) noexcept {
  const std::int64_t acx = static_cast<std::int64_t>(c.X) - a.X, acy = static_cast<std::int64_t>(c.Y) - a.Y;
  const std::int64_t abx = static_cast<std::int64_t>(b.X) - a.X, aby = static_cast<std::int64_t>(b.Y) - a.Y;
  if (tolerance <= 0) return false;  // no square is below 0
  const Wide cross = Cross(acx, acy, abx, aby);
  const Wide lengthSq = static_cast<Wide>(acx) * acx + static_cast<Wide>(acy) * acy;
  // Differences need 33 bits, the cross product 66 and its square up to 130.
  // The right side stays below 2^97, so a cross product of 2^64 or more
  // already fails and a smaller one squares exactly in 128 unsigned bits.
  const UWide magnitude = static_cast<UWide>(cross < 0 ? -cross : cross);
  if ((magnitude >> 64) != 0) return false;
  // The cross product is the length of AC times B's distance from the line, so squaring avoids a
  // root and a division. The comparison is strict: with A (0,0), C (10,0), B (5,1) and tolerance
  // 1, 100 < 100 fails and B is not near. When A and C coincide both sides are 0, so the result is
  // false and thinning keeps the tip of a spike.
  return magnitude * magnitude < static_cast<UWide>(static_cast<Wide>(tolerance) * lengthSq);
}

bool PointXYEqual(const TPointXY& a, const TPointXY& b) noexcept {
  return a.X == b.X && a.Y == b.Y;
}

void OrientThinPath(const TTPath& src, TTPath& dst) {
  Orient(src, dst, true);
}

void OrientPath(const TTPath& src, TTPath& dst) {
  Orient(src, dst, false);
}

void ClipBaseBinTable(const TPointStoreBaseBin& shape, TTabPointStoreBaseBin& table, const TRect& rect) {
  table.clear();
  // Count may be negative or exceed the stored coordinates; the smaller usable value bounds every
  // index into FCoords. Missing zoom bytes read as 0.
  const std::size_t n = std::min<std::size_t>(shape.FCoords.size(), static_cast<std::size_t>(std::max(shape.Count, 0)));
  auto zoomAt = [&](std::size_t i) -> std::uint8_t { return i < shape.Zoom.size() ? shape.Zoom[i] : 0; };
  auto round = [](long double v) { return platform::RoundEven32(v); };
  WalkClipped(
      n, rect,
      [&](std::size_t i) { return std::pair<long double, long double>(shape.FCoords[i].lon, shape.FCoords[i].lat); },
      [&](long double x, long double y, std::size_t i) {
        TPointStoreBaseBin& piece = table.emplace_back();
        piece.FCoords.push_back({round(x), round(y)});
        piece.Zoom.push_back(zoomAt(i));
      },
      [&](long double x, long double y, std::size_t i) {
        table.back().FCoords.push_back({round(x), round(y)});
        table.back().Zoom.push_back(zoomAt(i));
      });
  const std::uint8_t firstZoom = zoomAt(0);
  for (TPointStoreBaseBin& piece : table) {
    piece.ID = shape.ID;
    piece.Count = static_cast<std::int32_t>(piece.FCoords.size());
    // Each piece has at least two points, since every begin is followed by an append, so front and
    // back exist. This overwrites the bytes taken from the segment's ends, which may belong to
    // points outside the rectangle.
    piece.Zoom.front() = firstZoom;
    piece.Zoom.back() = firstZoom;
  }
}

}  // namespace tavra::viewer
