#include "viewer/foundation/FlatPixels.h"

#include <cmath>

#include "platform/Numeric.h"
#include "viewer/foundation/TavraGlobalCTV.h"

namespace tavra::viewer {

using platform::RoundEven64;

namespace {

constexpr double kPiD = 3.141592653589793;
constexpr double kRadiansPerUnitD = static_cast<double>(kRadiansPerUnit);
constexpr double kUnitsPerRadianD = static_cast<double>(kUnitsPerRadian);
// A few units in the last place of a double: each rounding step of the fast
// forms (and the difference of the library's functions from exact results) is
// within one unit; the bounds below count every step at this weight.
constexpr double kStepError = 1e-15;
// Beyond this magnitude a double no longer holds halves: the exact form decides.
constexpr double kFastLimit = 4'503'599'627'370'496.0;  // 2^52

// The nearest integer of `value` when every number within `error` of it rounds
// the same way; false when a half lies within reach.
bool RoundsClearly(double value, double error, std::int64_t& out) noexcept {
  if (!(std::abs(value) < kFastLimit)) return false;
  const double below = std::floor(value);
  const double fraction = value - below;
  if (std::abs(fraction - 0.5) <= error) return false;
  out = static_cast<std::int64_t>(below) + (fraction > 0.5 ? 1 : 0);
  return true;
}

}  // namespace

long double MercatorOrdinate(std::int32_t lat) noexcept {
  return std::log(std::tan(lat * kRadiansPerUnit / 2 + kPi / 4)) * kUnitsPerRadian;
}

std::int64_t FlatPixelExact(std::int64_t units, std::int64_t origin, long double scale) noexcept {
  return RoundEven64(origin + static_cast<long double>(units) * scale);
}

std::int64_t FlatPixel(std::int64_t units, std::int64_t origin, long double scale) noexcept {
  const double offset = static_cast<double>(units) * static_cast<double>(scale);
  const double x = static_cast<double>(origin) + offset;
  const double error = kStepError * (std::abs(offset) + std::abs(x) + 1.0);
  std::int64_t pixel = 0;
  return RoundsClearly(x, error, pixel) ? pixel : FlatPixelExact(units, origin, scale);
}

std::int64_t MercatorRowExact(std::int32_t lat, std::int64_t yOrigin, long double scale) noexcept {
  return RoundEven64(yOrigin - MercatorOrdinate(lat) * scale);
}

std::int64_t MercatorRow(std::int32_t lat, std::int64_t yOrigin, long double scale) noexcept {
  const double t = std::tan(lat * kRadiansPerUnitD / 2 + kPiD / 4);
  const double logT = std::log(t);
  const double ordinate = logT * kUnitsPerRadianD;
  const double s = static_cast<double>(scale);
  const double offset = ordinate * s;
  const double y = static_cast<double>(yOrigin) - offset;
  // An error e in the tangent's argument moves log(tan) by e * (t + 1/t), which
  // grows without bound towards the poles; the logarithm and the products add
  // relative errors of their own.
  const double sensitivity = std::abs(t) + 1.0 / std::abs(t) + 2.0 * std::abs(logT) + 1.0;
  const double error = kStepError * (s * kUnitsPerRadianD * sensitivity + 2.0 * std::abs(offset) + std::abs(y) + 1.0);
  std::int64_t row = 0;
  return std::isfinite(error) && RoundsClearly(y, error, row) ? row : MercatorRowExact(lat, yOrigin, scale);
}

}  // namespace tavra::viewer
