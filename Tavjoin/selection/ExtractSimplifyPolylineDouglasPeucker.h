// Douglas-Peucker thinning of a member way before its ring joins the
// selection outline: a point stays when it lies farther than the tolerance
// from the segment between the points kept around it.
#pragma once

#include <cstddef>

#include "UnitCommune/Pbf_LoLa.h"

namespace tavra::tavjoin {

// One pixel of a 256-pixel tile at zoom 16, in 1e-7 degree: the tolerance of
// member ways simplified into a relation's outline.
inline constexpr double kOutlineSimplifyTolerance = 215.0;

// Moves the kept points, in order, to the front of `points` and returns their
// count; the array keeps its length (the caller cuts it). Three points or
// fewer come back unchanged.
std::size_t SimplifyDouglasPeucker(double tolerance, pbf::TDynArrayLoLaRecord& points);

}  // namespace tavra::tavjoin
