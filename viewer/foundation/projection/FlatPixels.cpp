#include "viewer/foundation/projection/FlatPixels.h"

#include <algorithm>
#include <cmath>

#include "platform/Numeric.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

using flat_detail::kStepError;
using flat_detail::RoundsClearly;
using platform::RoundEven64;

namespace {

constexpr double kPiD = 3.141592653589793;
constexpr double kRadiansPerUnitD = static_cast<double>(kRadiansPerUnit);
constexpr double kUnitsPerRadianD = static_cast<double>(kUnitsPerRadian);
// Nodes of a row table; building them costs one long double tangent each.
constexpr std::size_t kTableNodes = 1024;

}  // namespace

long double MercatorOrdinate(std::int32_t lat) noexcept {
  return std::log(std::tan(lat * kRadiansPerUnit / 2 + kPi / 4)) * kUnitsPerRadian;
}

std::int64_t FlatPixelExact(std::int64_t units, std::int64_t origin, long double scale) noexcept {
  return RoundEven64(origin + static_cast<long double>(units) * scale);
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

void TMercatorRowTable::Clear() noexcept {
  FRows.clear();
  FErrors.clear();
}

void TMercatorRowTable::Build(std::int64_t yOrigin, long double scale, std::int32_t south, std::int32_t north) {
  Clear();
  // Nodes lie on whole units, the last one no further north than the limit.
  constexpr auto kIntervals = static_cast<std::int32_t>(kTableNodes - 1);
  south = std::max(south, -kFlatLatitudeLimit);
  north = std::min(north, kFlatLatitudeLimit - kIntervals);
  if (!(scale > 0) || north <= south) return;
  const std::int32_t step = (north - south + kIntervals - 1) / kIntervals;
  FOrigin = yOrigin;
  FScale = scale;
  FSouth = south;
  FStep = step;
  FRows.resize(kTableNodes);
  for (std::size_t i = 0; i < kTableNodes; ++i) {
    const auto lat = static_cast<std::int32_t>(south + static_cast<std::int64_t>(step) * static_cast<std::int64_t>(i));
    FRows[i] = static_cast<double>(yOrigin - MercatorOrdinate(lat) * scale);
  }
  // Linear interpolation over a step h misses by at most h^2 / 8 times the
  // largest second derivative, here (in units) kRadiansPerUnit * sec * tan of
  // the latitude, largest at the interval's end nearer the pole; the position
  // inside the table is off by a few units in the last place of the node count,
  // which the slope (sec of the latitude) carries into the row.
  FErrors.resize(kTableNodes - 1);
  const double s = static_cast<double>(scale);
  const double h = FStep;
  for (std::size_t i = 0; i + 1 < kTableNodes; ++i) {
    const double a = FSouth + h * static_cast<double>(i);
    const double far = std::max(std::abs(a), std::abs(a + h)) * kRadiansPerUnitD;
    const double sec = 1.0 / std::cos(far);
    FErrors[i] =
        1.01 * s *
        (h * h / 8 * kRadiansPerUnitD * sec * std::tan(far) + kStepError * static_cast<double>(kTableNodes) * h * sec);
  }
}

std::int64_t TMercatorRowTable::Row(std::int32_t lat, std::int64_t yOrigin, long double scale) const noexcept {
  const double at = (lat - FSouth) / FStep;
  if (FRows.empty() || yOrigin != FOrigin || scale != FScale || !(at >= 0) ||
      !(at < static_cast<double>(kTableNodes - 1)))
    return MercatorRow(lat, yOrigin, scale);
  const auto i = static_cast<std::size_t>(at);
  const double low = FRows[i], high = FRows[i + 1];
  const double y = low + (high - low) * (at - static_cast<double>(i));
  const double error = FErrors[i] + kStepError * (std::abs(low) + std::abs(high) + 1.0);
  std::int64_t row = 0;
  return RoundsClearly(y, error, row) ? row : MercatorRow(lat, yOrigin, scale);
}

}  // namespace tavra::viewer
