/*
 * Binds the shared mercator templates to double precision, one plain forwarding call each, and
 * fixes the pixel rounding of both tile lookups.
 */
#include "UnitCommune/CalcSat.h"

namespace tavra::pbf::CalcSat {

double MapFractionToLat(double fraction) {
  return mercator::MapFractionToLat<double>(fraction);
}

TileColRow DegreesToTile(double longitude, double latitude, int zoom) {
  return mercator::DegreesToTile<double>(longitude, latitude, zoom, mercator::PixelRounding::Nearest);
}

// Dividing by 1e7 turns 23500000 into 2.35 degrees. The result is true for every input.
bool LoLaToTile(std::int32_t lon, std::int32_t lat, int zoom, TileColRow& tile) {
  tile = mercator::DegreesToTile<double>(lon / 1e7, lat / 1e7, zoom, mercator::PixelRounding::Truncate);
  return true;
}

double PixelRowToLat(double row, int zoom) {
  return mercator::PixelRowToLat<double>(row, zoom);
}

double PixelColToLon(double column, int zoom) {
  return mercator::PixelColToLon<double>(column, zoom);
}

}  // namespace tavra::pbf::CalcSat
