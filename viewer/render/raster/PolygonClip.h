// Polygon clipping and tests that other drawing code calls: clipping against
// chosen sides or a whole rectangle, a box test, and the sorted crossing list
// of a polygon that the map control fills itself.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

// Side flags of ClipPolygonSides, applied in this order.
inline constexpr std::uint32_t kClipKeepYBelowTop = 4;      // y <= rect.Top
inline constexpr std::uint32_t kClipKeepXBelowRight = 8;    // x <= rect.Right
inline constexpr std::uint32_t kClipKeepYAboveBottom = 16;  // y >= rect.Bottom
inline constexpr std::uint32_t kClipKeepXAboveLeft = 2;     // x >= rect.Left

// Sutherland-Hodgman clip of the first `count` points in place against the
// flagged sides only; a side is applied while more than one point remains; a
// result whose ends differ is closed. Flags 0 return the polygon unchanged.
std::int32_t ClipPolygonSides(std::vector<TPointXY>& points, std::int32_t count, const TRect& rect,
                              std::uint32_t flags);
// The same against all four sides: x >= Left, y >= Top, x <= Right, y <= Bottom.
std::int32_t ClipPolygonToRect(std::int32_t count, std::vector<TPointXY>& points, const TRect& rect);
// The bounding box of the n points overlaps rect, edges included; false for n <= 1.
bool PolygonBoxTouches(const TPointXY* points, std::int32_t n, const TRect& rect) noexcept;
// The polygon clipped to `wide` (a settings' ClpRectWide) and its crossings
// (row x 32,768 + column, one per edge and row from min(y1, y2) + 1 to
// max(y1, y2)), sorted; false with fewer than 3 points left after clipping.
bool PolygonScanCrossings(const TPointXY* points, std::int32_t n, const TRect& wide, std::vector<std::uint32_t>& list);

}  // namespace tavra::viewer
