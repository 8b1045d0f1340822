#include "tools/make-start-data/relief/HeightField.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/make-start-data/StartDataError.h"

namespace tavra::startdata {

double LatticeHash(std::int64_t x, std::int64_t y, std::uint32_t seed) noexcept {
  std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                    static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^ seed;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return static_cast<double>(h & 0xFFFFFF) / static_cast<double>(0x800000) - 1.0;
}

namespace {

constexpr std::int64_t kArcSecondsPer180 = 648'000;
constexpr double kUnitsPerArcSecond = 1e7 / 3600.0;  // GeoPoint units
constexpr double kAntarcticLatitude = -89.9;         // the outline stops short of the pole
constexpr double kFar = 1e9;

double ValueNoise(double x, double y, std::int64_t period, std::uint32_t seed) {
  const double fx = std::floor(x), fy = std::floor(y);
  const auto x0 = static_cast<std::int64_t>(fx), y0 = static_cast<std::int64_t>(fy);
  const double tx = x - fx, ty = y - fy;
  const auto wrap = [period](std::int64_t v) { return ((v % period) + period) % period; };
  const double a = LatticeHash(wrap(x0), y0, seed), b = LatticeHash(wrap(x0 + 1), y0, seed);
  const double c = LatticeHash(wrap(x0), y0 + 1, seed), d = LatticeHash(wrap(x0 + 1), y0 + 1, seed);
  return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

// Two-pass chamfer distance (in samples) to the nearest cell where `target` is false.
std::vector<float> DistanceFrom(const std::vector<std::uint8_t>& inside, bool target, std::int64_t columns,
                                std::int64_t rows) {
  std::vector<float> d(inside.size());
  for (std::size_t i = 0; i < inside.size(); ++i) d[i] = (inside[i] != 0) == target ? static_cast<float>(kFar) : 0.0f;
  const float diagonal = std::sqrt(2.0f);
  const auto at = [&](std::int64_t k, std::int64_t m) -> float& {
    return d[static_cast<std::size_t>(m * columns + ((k % columns) + columns) % columns)];
  };
  for (std::int64_t m = 0; m < rows; ++m)
    for (std::int64_t k = 0; k < columns; ++k) {
      float& v = at(k, m);
      v = std::min(v, at(k - 1, m) + 1);
      if (m > 0) v = std::min({v, at(k, m - 1) + 1, at(k - 1, m - 1) + diagonal, at(k + 1, m - 1) + diagonal});
    }
  for (std::int64_t m = rows - 1; m >= 0; --m)
    for (std::int64_t k = columns - 1; k >= 0; --k) {
      float& v = at(k, m);
      v = std::min(v, at(k + 1, m) + 1);
      if (m + 1 < rows) v = std::min({v, at(k, m + 1) + 1, at(k + 1, m + 1) + diagonal, at(k - 1, m + 1) + diagonal});
    }
  return d;
}

}  // namespace

std::vector<std::uint8_t> RasteriseLand(const LandRings& land, std::int64_t columns, std::int64_t rows, double west,
                                        double dx, double south, double dy) {
  // Each edge adds its crossings to the rows it spans, then each row fills
  // between pairs.
  std::vector<std::vector<double>> crossings(static_cast<std::size_t>(rows));
  for (const auto& ring : land)
    for (std::size_t i = 1; i < ring.size(); ++i) {
      const GeoPoint& a = ring[i - 1];
      const GeoPoint& b = ring[i];
      if (a.lat == b.lat) continue;
      const double lo = std::min(a.lat, b.lat), hi = std::max(a.lat, b.lat);
      for (auto m = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil((lo - south) / dy))); m < rows; ++m) {
        const double y = south + static_cast<double>(m) * dy;
        if (y > hi) break;
        if ((a.lat > y) != (b.lat > y))
          crossings[static_cast<std::size_t>(m)].push_back(a.lon + (y - a.lat) * (b.lon - a.lon) / (b.lat - a.lat));
      }
    }
  std::vector<std::uint8_t> inside(static_cast<std::size_t>(columns * rows), 0);
  for (std::int64_t m = 0; m < rows; ++m) {
    auto& xs = crossings[static_cast<std::size_t>(m)];
    std::sort(xs.begin(), xs.end());
    for (std::int64_t k = 0; k < columns; ++k) {
      const double x = west + static_cast<double>(k) * dx;
      const auto before = std::upper_bound(xs.begin(), xs.end(), x) - xs.begin();
      inside[static_cast<std::size_t>(m * columns + k)] = before % 2 == 1 ? 1 : 0;
    }
  }
  return inside;
}

LandRings AllRings(const Topology& land) {
  LandRings rings;
  for (const TopoGeometry& g : land.geometries)
    for (const ArcPolygon& polygon : g.polygons)
      for (const ArcRing& ring : polygon) rings.push_back(RoundThePole(RingPoints(land, ring)));
  return rings;
}

HeightField::HeightField(const LandRings& land, std::int32_t stepArcSeconds, std::uint32_t seed)
    : step_(stepArcSeconds) {
  if (stepArcSeconds <= 0 || kArcSecondsPer180 % stepArcSeconds != 0)
    throw StartDataError("a height lattice step of " + std::to_string(stepArcSeconds) +
                         " arc-seconds does not divide 180 degrees");
  columns_ = 2 * kArcSecondsPer180 / step_;
  rows_ = kArcSecondsPer180 / step_ + 1;
  const double stepUnits = step_ * kUnitsPerArcSecond;

  land_ = RasteriseLand(land, columns_, rows_, -180.0 * 1e7, stepUnits, -90.0 * 1e7, stepUnits);
  for (std::int64_t m = 0; m < rows_; ++m)
    if (-90.0 + static_cast<double>(m * step_) / 3600.0 <= kAntarcticLatitude)
      std::fill_n(land_.begin() + m * columns_, columns_, std::uint8_t{1});

  const std::vector<float> inland = DistanceFrom(land_, true, columns_, rows_);
  const std::vector<float> offshore = DistanceFrom(land_, false, columns_, rows_);
  // Distances in samples of a 432" lattice, so the shapes do not depend on the step.
  const double toCoarse = step_ / 432.0;
  heights_.resize(land_.size());
  for (std::int64_t m = 0; m < rows_; ++m)
    for (std::int64_t k = 0; k < columns_; ++k) {
      const auto i = static_cast<std::size_t>(m * columns_ + k);
      const double x = static_cast<double>(k) * toCoarse, y = static_cast<double>(m) * toCoarse;
      const double noise = ValueNoise(x / 6, y / 6, 500, seed) + 0.5 * ValueNoise(x / 2, y / 2, 1500, seed + 1);
      double h;
      if (land_[i] != 0) {
        const double d = inland[i] * toCoarse;
        h = 30 + 3000 * (1 - std::exp(-d / 30)) + 500 * noise * std::min(1.0, d / 3);
        h = std::max(h, 1.0);
      } else {
        const double d = offshore[i] * toCoarse;
        h = d < 4 ? -50 * d : -200 - 4300 * (1 - std::exp(-(d - 4) / 8)) + 150 * noise;
        h = std::min(h, 0.0);
      }
      heights_[i] = static_cast<std::int16_t>(std::clamp<double>(std::nearbyint(h), kMinHeight, kMaxHeight));
    }
}

std::size_t HeightField::Index(std::int64_t k, std::int64_t m) const noexcept {
  const std::int64_t column = ((k + columns_ / 2) % columns_ + columns_) % columns_;
  const std::int64_t row = std::clamp<std::int64_t>(m + rows_ / 2, 0, rows_ - 1);
  return static_cast<std::size_t>(row * columns_ + column);
}

std::int16_t HeightField::At(std::int64_t k, std::int64_t m) const noexcept {
  return heights_[Index(k, m)];
}

bool HeightField::LandAt(std::int64_t k, std::int64_t m) const noexcept {
  return land_[Index(k, m)] != 0;
}

std::int16_t HeightField::Near(double lonDegrees, double latDegrees) const noexcept {
  const double perDegree = 3600.0 / step_;
  return At(static_cast<std::int64_t>(std::nearbyint(lonDegrees * perDegree)),
            static_cast<std::int64_t>(std::nearbyint(latDegrees * perDegree)));
}

}  // namespace tavra::startdata
