// Geometry of the rings that a tile's multipolygon and boundary rebuild makes:
// which point lies in which ring, ring areas, and the outer or inner class of
// every ring of one relation found from how the rings nest.
#pragma once

#include "builder/clip/E1ClipMultiPoly.h"

namespace tavra::builder {

// Where a point lies against a closed ring.
inline constexpr int kPointOutside = 0;
inline constexpr int kPointInside = 1;
inline constexpr int kPointOnBoundary = -1;

// The crossing test for arbitrary polygons over the closed ring: a vertex
// equal to p, p on a horizontal edge or on any edge gives kPointOnBoundary.
// Rings of fewer than 3 points give kPointOutside.
int PointInRing(const CPoint& p, const Path& ring) noexcept;

// Signed area (shoelace) in square units; positive for a counter-clockwise
// ring. Rings of fewer than 3 points give 0.
double RingArea(const Path& ring) noexcept;

// True when ring `a` lies inside ring `b`: the first point of `a` that is not
// on b's boundary decides; when every point is on it, the mean point of `a`
// decides.
bool RingInsideRing(const Path& a, const Path& b) noexcept;

// Stores in the first point of every ring its class, 0 outer, 1 inner: a ring
// inside no other ring is outer, a ring inside an outer ring inner, a ring
// inside an inner ring outer again (the nearest larger container decides).
void ClassifyRings(Paths& rings);

}  // namespace tavra::builder
