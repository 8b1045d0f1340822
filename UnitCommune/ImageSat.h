// The viewer's Web-Mercator tile arithmetic, in extended precision, with three
// operations in the viewer's global units (1/5,400,000 degree).
#pragma once

#include <cstdint>
#include <string_view>

#include "UnitCommune/QrstKey.h"
#include "UnitCommune/WebMercatorMath.h"

namespace tavra::pbf::ImageSat {

using mercator::TileColRow;
using tavra::pbf::QRSTToTile;
using tavra::pbf::TileToQRST;

inline constexpr long double kGlobalUnitsPerDegree = 5400000.0L;

// A point in global units.
struct GlobalPoint {
  std::int32_t Lon = 0;
  std::int32_t Lat = 0;
  friend bool operator==(const GlobalPoint&, const GlobalPoint&) = default;
};

// A tile's extent in 1e-7 degree.
struct LoLaBox {
  std::int32_t West = 0;
  std::int32_t North = 0;
  std::int32_t South = 0;
  std::int32_t East = 0;
  friend bool operator==(const LoLaBox&, const LoLaBox&) = default;
};

long double MapFractionToLat(long double fraction);
TileColRow DegreesToTile(long double longitude, long double latitude, int zoom);
long double PixelRowToLat(long double row, int zoom);
long double PixelColToLon(long double column, int zoom);

// Tile of a point in global units; the pixel position is floored.
TileColRow CoordLLToTile(std::int32_t lon, std::int32_t lat, int zoom);
// North-west corner of a tile in global units.
GlobalPoint TileToCoordLL(std::int64_t column, std::int64_t row, int zoom);
// Extent of a valid key's tile; an invalid key throws EStoreError.
LoLaBox QRSTToBBox(std::string_view key);

// The north-west and south-east corners of a valid key's tile in global
// units; an invalid key throws EStoreError.
struct GlobalTileCorners {
  GlobalPoint NorthWest;
  GlobalPoint SouthEast;
};
GlobalTileCorners QRSTToGlobalCorners(std::string_view key);

}  // namespace tavra::pbf::ImageSat
