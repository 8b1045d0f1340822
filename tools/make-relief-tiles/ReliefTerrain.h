// Analytic terrains for relief tiles, so that a test can compare what the
// viewer shows with heights it did not compute:
// - "plane:H,DX,DY": H + DX x longitude + DY x latitude (metres, degrees);
// - "cone:LON,LAT,PEAK,DROP[,FLOOR]": PEAK - DROP x the distance in degrees
//   (plain Euclidean in longitude and latitude) from (LON, LAT), never below
//   FLOOR (default -6,500).
// Heights are rounded to whole metres, halves to even.
#pragma once

#include <string_view>

#include "tools/make-relief-tiles/ReliefTileTree.h"

namespace tavra::relieftiles {

// The terrain a description names; raises TavraError saying what is wrong.
HeightAt ParseTerrain(std::string_view description);

}  // namespace tavra::relieftiles
