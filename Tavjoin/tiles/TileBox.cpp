/*
 * Finds a tile's bounds by descending from the whole map, halving the step with each letter: r and
 * s take the eastern half, t and s the southern. Longitude follows linearly from the fraction,
 * latitude goes through the map projection.
 */
#include "Tavjoin/tiles/TileBox.h"

#include <cmath>

#include "UnitCommune/CalcSat.h"
#include "UnitCommune/QrstKey.h"
#include "platform/Numeric.h"

namespace tavra::tavjoin {

namespace {

constexpr double kE7 = 10000000.0;

std::int32_t ToE7(double degrees) {
  return platform::RoundEven32(static_cast<long double>(degrees * kE7));
}

}  // namespace

TTileBounds QRSTToBBox(std::string_view key) {
  pbf::RequireValidQrstKey(key, "tile bounds");
  double step = 1.0;
  double x = 0.0;
  double y = 0.0;
  // The first letter only names the whole map, so a one-letter key spans -180 to 180 degrees of
  // longitude.
  for (char letter : key.substr(1)) {
    step /= 2.0;
    if (letter == 'r' || letter == 's') x += step;
    if (letter == 't' || letter == 's') y += step;
  }
  const double west = (x - 0.5) * 360.0;
  TTileBounds b;
  b.West = ToE7(west);
  b.East = ToE7(west + step * 360.0);
  b.North = ToE7(pbf::CalcSat::MapFractionToLat(y));
  b.South = ToE7(pbf::CalcSat::MapFractionToLat(y + step));
  return b;
}

}  // namespace tavra::tavjoin
