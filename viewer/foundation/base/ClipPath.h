// Small routines on projected paths and stored shapes: segment intersection in
// 16.16 fixed point, Cohen-Sutherland clipping of polylines into visible
// pieces, and the orientation and thinning of a path so text runs left to right.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "UnitCommune/SegmentClip.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

// Outcode bits: a point on an edge of the rectangle is inside.
inline constexpr std::int32_t kOutLeft = pbf::clip::kOutXMin;
inline constexpr std::int32_t kOutRight = pbf::clip::kOutXMax;
inline constexpr std::int32_t kOutTop = pbf::clip::kOutYMin;
inline constexpr std::int32_t kOutBottom = pbf::clip::kOutYMax;

// A stored shapefile shape: one zoom byte per point.
struct TPointStoreBaseBin {
  std::int64_t ID = 0;
  std::vector<std::uint8_t> Zoom;
  TabCarLoLa1 FCoords;
  TBoxWH BoxWH;
  std::int32_t Count = 0;
};
using TTabPointStoreBaseBin = std::vector<TPointStoreBaseBin>;

// Intersection of segments P1P2 and Q1Q2. Both ends count (t and u in
// 0 .. 65536 of 16.16 fixed point); parallel segments never intersect, even
// when they overlap. X and Y are 0 when there is no intersection. Exact for
// any 32-bit coordinates.
bool IntersectSegFixed(const TPointXY& p1, const TPointXY& p2, const TPointXY& q1, const TPointXY& q2, std::int32_t& x,
                       std::int32_t& y) noexcept;

std::int32_t OutCodeRect(std::int32_t x, std::int32_t y, const TRect& rect) noexcept;
std::int32_t OutCodeExt(long double x, long double y, const TRect& rect) noexcept;

// Clips one segment in place. When `carried` is given it holds the outcode of
// (x1, y1) on entry and that of the unclipped (x2, y2) on return, so a polyline
// computes each outcode once. An end that rounding keeps alternating between
// two edges near a corner is clamped onto the rectangle, so a segment crossing
// it is never dropped.
bool ClipSegmentExt(long double& x1, long double& y1, long double& x2, long double& y2, std::int32_t* carried,
                    const TRect& rect) noexcept;

// The visible pieces of the polyline inside `rect`, points rounded to integers.
void ClipPathToRect(std::span<const TPointXY> points, TTPaths& paths, const TRect& rect);
// One path of all the points; no path for fewer than two points.
void PathToPaths(std::span<const TPointXY> points, TTPaths& paths);

// True when B lies within sqrt(tolerance) of the line AC (exact integer
// arithmetic over the whole 32-bit range).
bool IsNearlyCollinear(const TPointXY& a, const TPointXY& b, const TPointXY& c, std::int32_t tolerance) noexcept;
bool PointXYEqual(const TPointXY& a, const TPointXY& b) noexcept;

// The path running left to right (reversed when its first x is not below its
// last), without repeated points and with nearly collinear points dropped, at
// most 4 in a row.
void OrientThinPath(const TTPath& src, TTPath& dst);
// As OrientThinPath, dropping only repeated points.
void OrientPath(const TTPath& src, TTPath& dst);

// The pieces of a stored shape inside `rect` (longitude as x, latitude as y).
// Each piece keeps the shape's ID, its own point count and zoom bytes; its
// first and last zoom bytes are the shape's first.
void ClipBaseBinTable(const TPointStoreBaseBin& shape, TTabPointStoreBaseBin& table, const TRect& rect);

}  // namespace tavra::viewer
