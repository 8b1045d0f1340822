/*
 * Clips polygons and turns them into sorted lists of packed crossings, working only on its
 * arguments. PolygonScanCrossings copies the polygon, clips the copy, sizes the list, emits one
 * entry per edge and row, and sorts. The clippers work in place and return the new point count,
 * which callers must use instead of the vector's size.
 */
#include "viewer/render/raster/PolygonClip.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Numeric.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"

namespace tavra::viewer {

std::int32_t ClipPolygonSides(std::vector<TPointXY>& points, std::int32_t count, const TRect& rect,
                              std::uint32_t flags) {
  count = std::clamp<std::int32_t>(count, 0, static_cast<std::int32_t>(points.size()));
  if (flags == 0 || count <= 1) return count;
  std::vector<TPointXY> work(points.begin(), points.begin() + count);
  std::vector<TPointXY> next;
  const struct {
    std::uint32_t Flag;
    TClipEdge Edge;
    std::int32_t Bound;
  } sides[] = {{kClipKeepYBelowTop, TClipEdge::Bottom, rect.Top},
               {kClipKeepXBelowRight, TClipEdge::Right, rect.Right},
               {kClipKeepYAboveBottom, TClipEdge::Top, rect.Bottom},
               {kClipKeepXAboveLeft, TClipEdge::Left, rect.Left}};
  for (const auto& side : sides) {
    if ((flags & side.Flag) == 0 || work.size() <= 1) continue;
    ClipPolygonStage(work, next, side.Edge, side.Bound);
    // The output of one side becomes the input of the next.
    work.swap(next);
  }
  if (work.size() > 1 && work.front() != work.back()) work.push_back(work.front());
  // The vector grows when needed but never shrinks, so points past the returned count are
  // leftovers.
  if (points.size() < work.size()) points.resize(work.size());
  std::copy(work.begin(), work.end(), points.begin());
  return static_cast<std::int32_t>(work.size());
}

std::int32_t ClipPolygonToRect(std::int32_t count, std::vector<TPointXY>& points, const TRect& rect) {
  if (count < 2) return count;
  return ClipPolygonRect(points, count, rect);
}

// Only the boxes are compared, so true doesn't prove contact: the triangle (0,0), (10,0), (0,10)
// passes against a rectangle from (8,8) to (9,9), which it doesn't touch.
bool PolygonBoxTouches(const TPointXY* points, std::int32_t n, const TRect& rect) noexcept {
  if (points == nullptr || n <= 1) return false;
  const auto [minX, maxX] = std::minmax_element(points, points + n, [](auto& a, auto& b) { return a.X < b.X; });
  const auto [minY, maxY] = std::minmax_element(points, points + n, [](auto& a, auto& b) { return a.Y < b.Y; });
  return minX->X <= rect.Right && maxX->X >= rect.Left && minY->Y <= rect.Bottom && maxY->Y >= rect.Top;
}

bool PolygonScanCrossings(const TPointXY* points, std::int32_t n, const TRect& wide, std::vector<std::uint32_t>& list) {
  list.clear();
  if (points == nullptr || n < 1) return false;
  std::vector<TPointXY> ring(points, points + n);
  // Negative values or too large a column would spill into the other field of a packed entry, so
  // the clip is narrowed to what can be packed.
  const TRect clip{std::max(wide.Left, 0), std::max(wide.Top, 0), std::min(wide.Right, kMaxCrossingColumn),
                   wide.Bottom};
  const std::int32_t m = ClipPolygonToRect(n, ring, clip);
  if (m < 3) return false;
  std::size_t entries = 0;
  for (std::int32_t i = 0; i < m; ++i) {
    const TPointXY& a = ring[static_cast<std::size_t>(i)];
    const TPointXY& b = ring[static_cast<std::size_t>((i + 1) % m)];
    // Each edge later emits exactly |dy| entries, so this sum is the final size.
    entries += static_cast<std::size_t>(std::abs(b.Y - a.Y));
  }
  list.reserve(entries);
  for (std::int32_t i = 0; i < m; ++i) {
    const TPointXY& a = ring[static_cast<std::size_t>(i)];
    const TPointXY& b = ring[static_cast<std::size_t>((i + 1) % m)];
    if (a.Y == b.Y) continue;
    const long double slope = static_cast<long double>(a.X - b.X) / static_cast<long double>(a.Y - b.Y);
    // The upper end row is left out so that a vertex between two edges running the same way counts
    // once: y 2 to 5 gives rows 3 to 5, and y 5 to 9 gives rows 6 to 9.
    for (std::int32_t row = std::min(a.Y, b.Y) + 1; row <= std::max(a.Y, b.Y); ++row) {
      // From (0,0) to (4,3) the slope is 4/3, so rows 1, 2 and 3 get columns 1, 3 and 4.
      const std::int32_t column = std::clamp(platform::RoundEven32(a.X + slope * (row - a.Y)), 0, kMaxCrossingColumn);
      list.push_back((static_cast<std::uint32_t>(row) << kCrossingRowShift) | static_cast<std::uint32_t>(column));
    }
  }
  // The row sits in the high bits, so plain integer order is row first, then column.
  std::sort(list.begin(), list.end());
  return true;
}

}  // namespace tavra::viewer
