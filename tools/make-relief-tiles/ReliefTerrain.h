// Analytic terrains for relief tiles, so that a test can compare what the
// viewer shows with heights it did not compute. Each is plain in the tile's
// own grid: on geographic tiles in longitude and latitude (degrees), on polar
// tiles in the plane's x and y (units of 100 km):
// - "plane:H,DX,DY": H + DX x longitude + DY x latitude, or H + DX x x + DY x y;
// - "cone:LON,LAT,PEAK,DROP[,FLOOR]": PEAK - DROP x the distance from the
//   centre (LON, LAT) (plain Euclidean: in degrees on geographic tiles, in
//   100 km on the plane from the centre's point there on polar tiles), never
//   below FLOOR (default -6,500).
// - "base:ROOT": the base relief set's heights below the program root ROOT
//   (invented at set-up), resampled to the sample as the viewer resamples a
//   coarser level where a finer one is missing, so that every level agrees
//   with the globe's.
// Heights are rounded to whole metres, halves to even.
#pragma once

#include <filesystem>
#include <string_view>

#include "tools/make-relief-tiles/ReliefTileTree.h"

namespace tavra::relieftiles {

// The terrain a description names; raises TavraError saying what is wrong.
HeightAt ParseTerrain(std::string_view description);

// The invented relief that "base:" adds to a geographic sample of
// `spacingArcSeconds` whose base height is `base` (metres; none at and below
// the sea): only octaves of at least four samples, none at 72" and coarser.
double GeographicTerrainDetail(double base, double lonDegrees, double latDegrees, double spacingArcSeconds);

// The base set's heights below a program root; raises TavraError when its
// base relief files are missing or cannot be read.
HeightAt BaseSetTerrain(const std::filesystem::path& root);

}  // namespace tavra::relieftiles
