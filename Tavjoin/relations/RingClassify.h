// Rings of a rebuilt area relation classed outer or inner: a ring whose
// pieces all have the role "inner" is inner; any other ring takes the
// opposite class of the smallest larger ring that contains it, and is outer
// when none does; a ring of no area is inner.
#pragma once

#include <cstdint>

#include "Tavjoin/assembly/ClipMultiPolyExtract.h"

namespace tavra::tavjoin {

// Signed area (shoelace), positive counter-clockwise.
double PathSignedArea(const Path& path);

// 1 inside, 0 outside, -1 on the boundary of `ring`.
int PointInPath(std::int32_t x, std::int32_t y, const Path& ring);

// True when ring `a` lies in ring `b`: its first point off `b`'s boundary
// decides; when every point is on it, the mean of its points.
bool RingInRing(const Path& a, const Path& b);

// Sets the first point's InnerOuter of every ring to 0 (outer) or 1 (inner).
void ClassifyRings(Paths& rings);

}  // namespace tavra::tavjoin
