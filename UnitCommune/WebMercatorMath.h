// The Web-Mercator tile arithmetic shared by the builder's (CalcSat, double)
// and the viewer's (ImageSat, extended) units, written once over the float
// type. The grid at zoom z has 2^z x 2^z tiles of 256 pixels; 256 x 2^z is
// computed in 64 bits so the deepest zoom of the store (24) works.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

#include "platform/Numeric.h"

namespace tavra::pbf::mercator {

inline constexpr long double kEquatorLength = 40075016.68557849L;  // metres
// Exactly half of the length above (20037508.342789244 to the digits usually
// printed): in extended precision a rounded literal would sit a hair west and
// north of longitude 0 and latitude 0, and flooring would put points on those
// tile edges into the wrong tile.
inline constexpr long double kHalfEquator = kEquatorLength / 2;
inline constexpr long double kEarthRadius = 6378137.0L;
inline constexpr long double kHalfEarthRadius = kEarthRadius / 2;
inline constexpr int kTilePixels = 256;
// Beyond this zoom 256 x 2^z no longer fits comfortably in 64-bit pixel rows.
inline constexpr int kMaxGridZoom = 40;

struct TileColRow {
  std::int64_t Column = 0;
  std::int64_t Row = 0;
  friend bool operator==(const TileColRow&, const TileColRow&) = default;
};

inline std::int64_t GridTiles(int zoom) {
  return std::int64_t{1} << (zoom < 0 ? 0 : (zoom > kMaxGridZoom ? kMaxGridZoom : zoom));
}

// Metres per pixel at `zoom`.
template <typename Real>
Real Resolution(int zoom) {
  return static_cast<Real>(kEquatorLength) / static_cast<Real>(kTilePixels * GridTiles(zoom));
}

// How a pixel position becomes a whole pixel: nearest (ties to even), toward
// zero or downward, as each caller states.
enum class PixelRounding { Nearest, Truncate, Floor };

template <typename Real>
std::int64_t ToPixel(Real value, PixelRounding rounding) {
  const long double v = static_cast<long double>(value);
  switch (rounding) {
    case PixelRounding::Truncate:
      return platform::RoundEven64(std::trunc(v));
    case PixelRounding::Floor:
      return platform::RoundEven64(std::floor(v));
    case PixelRounding::Nearest:
      break;
  }
  return platform::RoundEven64(v);
}

// Column and row of the tile holding (longitude, latitude) in degrees; not
// clamped to the grid.
template <typename Real>
TileColRow DegreesToTile(Real longitude, Real latitude, int zoom, PixelRounding rounding) {
  const Real pi = std::numbers::pi_v<Real>;
  const std::int64_t n = GridTiles(zoom);
  const Real res = Resolution<Real>(zoom);
  const Real s = std::sin(latitude * pi / Real(180));
  TileColRow t;
  if (Real(1) - s == Real(0)) {
    t.Row = 0;
  } else if (s + Real(1) == Real(0)) {
    t.Row = n - 1;
  } else {
    const Real y = (static_cast<Real>(kHalfEquator) -
                    std::log((Real(1) + s) / (Real(1) - s)) * static_cast<Real>(kHalfEarthRadius)) /
                   res;
    t.Row = ToPixel(y, rounding) / kTilePixels;
  }
  const Real x = (longitude * pi / Real(180) * static_cast<Real>(kEarthRadius) + static_cast<Real>(kHalfEquator)) / res;
  t.Column = ToPixel(x, rounding) / kTilePixels;
  return t;
}

// Latitude in degrees of the point at fraction f (0..1) of the map height
// from its north edge.
template <typename Real>
Real MapFractionToLat(Real f) {
  const Real pi = std::numbers::pi_v<Real>;
  const Real e = std::exp((f - Real(0.5)) * Real(2) * pi * Real(2));
  return std::asin((e - Real(1)) / (e + Real(1))) * (Real(-180) / pi);
}

template <typename Real>
Real PixelRowToLat(Real y, int zoom) {
  const Real pi = std::numbers::pi_v<Real>;
  const Real e = std::exp((static_cast<Real>(kHalfEquator) - y * Resolution<Real>(zoom)) * Real(2) /
                          static_cast<Real>(kEarthRadius));
  return std::asin((e - Real(1)) / (e + Real(1))) * Real(180) / pi;
}

template <typename Real>
Real PixelColToLon(Real x, int zoom) {
  const Real pi = std::numbers::pi_v<Real>;
  return (x * Resolution<Real>(zoom) - static_cast<Real>(kHalfEquator)) / static_cast<Real>(kEarthRadius) * Real(180) /
         pi;
}

}  // namespace tavra::pbf::mercator
