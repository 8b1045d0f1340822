// Clipping of open polylines (line ways, member ways of relations) to the
// rectangle of one tile: Cohen-Sutherland segment by segment, with the visible
// segments chained into pieces. The operations keep no state between calls.
#pragma once

#include <cstdint>

#include "UnitCommune/SegmentClip.h"
#include "builder/clip/E1ClipMultiPoly.h"

namespace tavra::builder {

// Outcode bits of a point against the rectangle; 0 means inside or on the border.
inline constexpr int kOutLeft = pbf::clip::kOutXMin;
inline constexpr int kOutRight = pbf::clip::kOutXMax;
inline constexpr int kOutBottom = pbf::clip::kOutYMin;
inline constexpr int kOutTop = pbf::clip::kOutYMax;

int OutCode(double x, double y, const ClipBox& box) noexcept;

// Clips the segment (x1, y1) - (x2, y2) to the rectangle in place; true when a
// part of it (possibly a single point) is visible. With `code`, *code is taken
// as the start point's outcode and receives the end point's outcode as it was
// before clipping, so that the next segment of a polyline need not compute it
// again; without it the start point's outcode is computed. Near a corner the
// left or right edge is treated before the bottom or top one, and the start
// point before the end point. An end that rounding keeps alternating between
// two edges near a corner is clamped onto the rectangle.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, const ClipBox& box, int* code = nullptr) noexcept;

// Appends to `pieces` (expected empty) the visible pieces of `path` in their
// order along it, each of at least two points rounded to the nearest integer
// (halves to even), only X and Y set. A piece ends where the line leaves the
// rectangle; a segment entering from outside begins the next one.
void ClipPolyLineToBox(const Path& path, Paths& pieces, const ClipBox& box);

// In every path keeps the first point and each further point whose X or Y
// differs from the last point kept. Every path stays, with at least its first
// point.
void RemoveRepeatedPoints(Paths& pieces);

}  // namespace tavra::builder
