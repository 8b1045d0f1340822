// The builder's Web-Mercator tile arithmetic, in double precision. The
// extractor uses the key conversions too.
#pragma once

#include <cstdint>

#include "UnitCommune/QrstKey.h"
#include "UnitCommune/WebMercatorMath.h"

namespace tavra::pbf::CalcSat {

using mercator::TileColRow;
using tavra::pbf::QRSTToTile;
using tavra::pbf::TileToQRST;

double MapFractionToLat(double fraction);
// Tile of a point in degrees; the pixel position is rounded to nearest.
TileColRow DegreesToTile(double longitude, double latitude, int zoom);
// Tile of a point in 1e-7 degree; the pixel position is truncated toward zero,
// so a point a fraction of a pixel left of a tile edge stays in the left tile.
bool LoLaToTile(std::int32_t lon, std::int32_t lat, int zoom, TileColRow& tile);
double PixelRowToLat(double row, int zoom);
double PixelColToLon(double column, int zoom);

}  // namespace tavra::pbf::CalcSat
