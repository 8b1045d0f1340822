/*
 * Converts between tiles, degrees and two integer units, 1/5,400,000 degree and 1e-7 degree. The
 * plain conversions fix the shared mercator templates to long double, while the corner and box
 * functions decode a key first and then work from its column, row and zoom. No state is kept
 * between calls.
 */
#include "UnitCommune/ImageSat.h"

#include <cmath>
#include <numbers>

#include "platform/Numeric.h"

namespace tavra::pbf::ImageSat {

using platform::RoundEven32;

long double MapFractionToLat(long double fraction) {
  return mercator::MapFractionToLat<long double>(fraction);
}

TileColRow DegreesToTile(long double longitude, long double latitude, int zoom) {
  return mercator::DegreesToTile<long double>(longitude, latitude, zoom, mercator::PixelRounding::Nearest);
}

long double PixelRowToLat(long double row, int zoom) {
  return mercator::PixelRowToLat<long double>(row, zoom);
}

long double PixelColToLon(long double column, int zoom) {
  return mercator::PixelColToLon<long double>(column, zoom);
}

// The long double divisor keeps the fraction of a degree. Unlike DegreesToTile, which rounds to
// the nearest pixel, this floors.
TileColRow CoordLLToTile(std::int32_t lon, std::int32_t lat, int zoom) {
  return mercator::DegreesToTile<long double>(lon / kGlobalUnitsPerDegree, lat / kGlobalUnitsPerDegree, zoom,
                                              mercator::PixelRounding::Floor);
}

GlobalPoint TileToCoordLL(std::int64_t column, std::int64_t row, int zoom) {
  constexpr long double kRadiansToGlobal = 309397209.37064453L;  // 5,400,000 x 180 / pi
  const long double d = 1.0L / static_cast<long double>(mercator::GridTiles(zoom));
  const long double a = (1.0L - 2.0L * d * static_cast<long double>(row)) * std::numbers::pi_v<long double>;
  GlobalPoint p;
  p.Lon = RoundEven32((d * static_cast<long double>(column) * 360.0L - 180.0L) * kGlobalUnitsPerDegree);
  // The halved difference is sinh(a), and its arctangent is the latitude in radians. Row 0 gives a
  // = pi, about 85.0511 degrees or 459,276,095 units; the middle row gives a = 0, the equator.
  p.Lat = RoundEven32(std::atan((std::exp(a) - std::exp(-a)) / 2.0L) * kRadiansToGlobal);
  return p;
}

GlobalTileCorners QRSTToGlobalCorners(std::string_view key) {
  const auto tile = QRSTToTile(key);
  // The south-east corner is the north-west corner of the diagonal neighbour, so adjoining tiles
  // agree exactly; past the last column it gives +180 degrees, not a wrap to -180.
  return GlobalTileCorners{TileToCoordLL(tile.Column, tile.Row, tile.Zoom),
                           TileToCoordLL(tile.Column + 1, tile.Row + 1, tile.Zoom)};
}

LoLaBox QRSTToBBox(std::string_view key) {
  const auto tile = QRSTToTile(key);
  const long double b = 1.0L / static_cast<long double>(mercator::GridTiles(tile.Zoom));
  const long double x = static_cast<long double>(tile.Column) * b;
  const long double y = static_cast<long double>(tile.Row) * b;
  const long double west = (x - 0.5L) * 360.0L;
  LoLaBox box;
  box.West = RoundEven32(west * 1e7L);
  box.North = RoundEven32(MapFractionToLat(y) * 1e7L);
  // Rows count southwards, so the south edge is one tile height further on.
  box.South = RoundEven32(MapFractionToLat(y + b) * 1e7L);
  // Built from the unrounded west edge so that two roundings don't add up; the largest value,
  // 1,800,000,000, still fits 32 bits.
  box.East = RoundEven32((west + 360.0L * b) * 1e7L);
  return box;
}

}  // namespace tavra::pbf::ImageSat
