// Pixel columns and rows of the flat maps (Mercator and plate carree).
//
// The reference forms work in 80-bit long double, whose tangent and logarithm
// cost a slow argument reduction at every vertex. The fast forms compute the
// same value in double together with a bound on how far it can lie from the
// long double one; when the value is nearer a half than that bound (where the
// two could round apart) they fall back to the reference form, so both always
// give the same pixel.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace tavra::viewer {

// Latitudes are kept just inside the poles before a flat projection.
inline constexpr std::int32_t kFlatLatitudeLimit = 485'999'999;

// The Mercator ordinate of a latitude, both in global units.
long double MercatorOrdinate(std::int32_t lat) noexcept;

// origin + units * scale rounded to the nearest, ties to even: the pixel
// column of a longitude offset from the central meridian, and (with the
// latitude's sign turned) the row of a plate carree.
std::int64_t FlatPixelExact(std::int64_t units, std::int64_t origin, long double scale) noexcept;
inline std::int64_t FlatPixel(std::int64_t units, std::int64_t origin, long double scale) noexcept;

// The Mercator pixel row of a latitude kept inside the poles: origin less
// ordinate times scale, rounded alike.
std::int64_t MercatorRowExact(std::int32_t lat, std::int64_t yOrigin, long double scale) noexcept;
std::int64_t MercatorRow(std::int32_t lat, std::int64_t yOrigin, long double scale) noexcept;

// The Mercator rows of one view (origin and scale) tabulated over a band of
// latitudes and read by linear interpolation, whose error is bounded from the
// curvature of the projection in each interval. A row the table cannot settle
// (outside the band, near a half, or asked for another view) is computed.
class TMercatorRowTable {
 public:
  // Tabulates the rows of the view over south .. north (global units).
  void Build(std::int64_t yOrigin, long double scale, std::int32_t south, std::int32_t north);
  void Clear() noexcept;
  std::int64_t Row(std::int32_t lat, std::int64_t yOrigin, long double scale) const noexcept;

 private:
  std::int64_t FOrigin = 0;
  long double FScale = 0;
  double FSouth = 0;
  double FStep = 1;
  std::vector<double> FRows;    // the row of every node, south to north
  std::vector<double> FErrors;  // the interpolation's error bound in every interval
};

namespace flat_detail {

// A few units in the last place of a double: each rounding step of the fast
// forms (and the difference of the library's functions from exact results) is
// within one unit; the bounds count every step at this weight.
inline constexpr double kStepError = 1e-15;
// Beyond this magnitude a double no longer holds halves: the exact form decides.
inline constexpr double kFastLimit = 4'503'599'627'370'496.0;  // 2^52

// The nearest integer of `value` when every number within `error` of it rounds
// the same way; false when a half lies within reach.
inline bool RoundsClearly(double value, double error, std::int64_t& out) noexcept {
  if (!(std::abs(value) < kFastLimit)) return false;
  const double below = std::floor(value);
  const double fraction = value - below;
  if (std::abs(fraction - 0.5) <= error) return false;
  out = static_cast<std::int64_t>(below) + (fraction > 0.5 ? 1 : 0);
  return true;
}

}  // namespace flat_detail

// Inline: the flat maps place every vertex through it.
inline std::int64_t FlatPixel(std::int64_t units, std::int64_t origin, long double scale) noexcept {
  const double offset = static_cast<double>(units) * static_cast<double>(scale);
  const double x = static_cast<double>(origin) + offset;
  const double error = flat_detail::kStepError * (std::abs(offset) + std::abs(x) + 1.0);
  std::int64_t pixel = 0;
  return flat_detail::RoundsClearly(x, error, pixel) ? pixel : FlatPixelExact(units, origin, scale);
}

}  // namespace tavra::viewer
