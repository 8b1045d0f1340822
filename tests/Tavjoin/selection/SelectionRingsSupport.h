// Small ring fixtures and checks shared by the selection tests.
#pragma once

#include <cstdint>

#include "Tavjoin/tiles/BoundaryIndex.h"

namespace tavra::tavjoin::test {

// The closed axis-aligned ring from (x0, y0) to (x1, y1), counter-clockwise.
TRing Rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);

// `p` lies inside `rings` by the even-odd rule (their edges count as inside).
bool InsideRings(const TRings& rings, const TRingPoint& p);

}  // namespace tavra::tavjoin::test
