// Widening of a relation's rings into a selection polygon slightly larger
// than the area: repeated outward offsetting, union, simplification that
// never makes a ring cross itself, then a cut at the world's edge.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Tavjoin/tiles/BoundaryIndex.h"

namespace tavra::tavjoin {

inline constexpr int kWideningPasses = 6;
inline constexpr double kWideningMiterLimit = 2.0;
inline constexpr double kWideningArcTolerance = 0.25;
inline constexpr std::int64_t kWorldHalfWidth = 1800000000;  // 180 degrees
inline constexpr std::int64_t kWorldHalfHeight = 900000000;  // 90 degrees
// Squared distance given to a point measured against a line through two
// equal points: far enough that the line test alone never drops it.
inline constexpr std::int64_t kDegenerateLineDistance = 2147483647;

// Appends the first point when the last differs from it; an empty ring stays
// empty.
void CloseRing(TRing& ring);
void CloseRings(TRings& rings);

// Drops points closer than `tolerance` (1e-7 degree) to a neighbour or to the
// line through their neighbours, never two neighbours in one pass and never
// where the shortcut would cross another edge of the ring. The first and last
// points stay. Returns the new point count (a ring reduced to a point is
// emptied). Products are taken in 128 bits: rings may span the whole world.
std::size_t SimplifyRingNoCross(std::int64_t tolerance, TRing& ring);

// The union of `rings` (consumed), taken one ring at a time with the
// even-odd rule; a single ring comes back as it is.
TRings UniteRings(TRings rings);

// `rings` grown outwards by about 6 x `distance` (1e-7 degree), united and
// cut to the world box; every ring closed. Empty input gives empty output.
TRings WidenSelectionRings(const TRings& rings, std::int64_t distance);

}  // namespace tavra::tavjoin
