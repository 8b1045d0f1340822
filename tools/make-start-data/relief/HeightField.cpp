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

double LatticeNoise(double x, double y, std::uint32_t seed, bool smooth, std::int64_t period) noexcept {
  const double fx = std::floor(x), fy = std::floor(y);
  const auto x0 = static_cast<std::int64_t>(fx), y0 = static_cast<std::int64_t>(fy);
  const auto fade = [smooth](double t) { return smooth ? t * t * t * (t * (6 * t - 15) + 10) : t; };
  const auto wrap = [period](std::int64_t v) { return period > 0 ? ((v % period) + period) % period : v; };
  const double tx = fade(x - fx), ty = fade(y - fy);
  const double a = LatticeHash(wrap(x0), y0, seed), b = LatticeHash(wrap(x0 + 1), y0, seed);
  const double c = LatticeHash(wrap(x0), y0 + 1, seed), d = LatticeHash(wrap(x0 + 1), y0 + 1, seed);
  return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

namespace {

constexpr std::int64_t kArcSecondsPer180 = 648'000;
constexpr double kUnitsPerArcSecond = 1e7 / 3600.0;  // GeoPoint units
constexpr double kAntarcticLatitude = -89.9;         // the outline stops short of the pole
constexpr double kFar = 1e9;
constexpr double kNoiseCoarseRadians = 432.0 / 3600.0 * kRadiansPerDegree;  // a sample of the 432" lattice
// The lattice's noise holds to this latitude, the sphere's from this many
// degrees further on.
constexpr double kNoiseFlatLatitude = 50.0;
constexpr double kNoiseBlendDegrees = 15.0;

double ValueNoise(double x, double y, std::int64_t period, std::uint32_t seed) {
  return LatticeNoise(x, y, seed, false, period);
}

double Hash3(std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t seed) {
  // Mixed in unsigned arithmetic, where the product wraps by definition.
  const std::uint64_t mixed = static_cast<std::uint64_t>(x) * 0x632BE59BD9B4E019ull + static_cast<std::uint64_t>(z);
  return LatticeHash(static_cast<std::int64_t>(mixed), y, seed);
}

// Value noise in -1 .. 1 over space, smooth between integer lattice points;
// taken on a sphere, its features have the same size in every direction on
// the ground, at the poles as at the equator.
double SpaceNoise(double x, double y, double z, std::uint32_t seed) {
  const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  const auto x0 = static_cast<std::int64_t>(fx), y0 = static_cast<std::int64_t>(fy), z0 = static_cast<std::int64_t>(fz);
  const auto smooth = [](double t) { return t * t * t * (t * (6 * t - 15) + 10); };
  const double tx = smooth(x - fx), ty = smooth(y - fy), tz = smooth(z - fz);
  double value = 0;
  for (int k = 0; k < 8; ++k) {
    const int dx = k & 1, dy = (k >> 1) & 1, dz = k >> 2;
    value += (dx != 0 ? tx : 1 - tx) * (dy != 0 ? ty : 1 - ty) * (dz != 0 ? tz : 1 - tz) *
             Hash3(x0 + dx, y0 + dy, z0 + dz, seed);
  }
  return value;
}

// Two-pass chamfer distance (in samples of latitude, that is on the ground)
// to the nearest cell where `target` is false. A step along a row is as long
// as the cosine of its latitude: counted as a whole sample, the distances
// east and west grew without end towards the poles, and the shelves and
// slopes round the Arctic's islands ran out north and south in long smears.
// A step to the next row may also go several columns aside (as many as make
// about two rows' length on the ground), so that slanting distances stay
// near the straight ones where the columns are narrow.
std::vector<float> DistanceFrom(const std::vector<std::uint8_t>& inside, bool target, std::int64_t columns,
                                std::int64_t rows, double south, double step) {
  constexpr std::int64_t kMaxAside = 48;
  std::vector<float> d(inside.size());
  for (std::size_t i = 0; i < inside.size(); ++i) d[i] = (inside[i] != 0) == target ? static_cast<float>(kFar) : 0.0f;
  std::vector<float> across(static_cast<std::size_t>(rows));
  for (std::int64_t m = 0; m < rows; ++m) {
    const double lat = std::clamp(south + static_cast<double>(m) * step, -90.0, 90.0);
    across[static_cast<std::size_t>(m)] = static_cast<float>(std::max(0.0, std::cos(lat * kRadiansPerDegree)));
  }
  // The steps from row `from` to the next row `m`: columns aside and length.
  const auto slants = [&](std::int64_t m, std::int64_t from) {
    const double a = 0.5 * (across[static_cast<std::size_t>(m)] + across[static_cast<std::size_t>(from)]);
    const std::int64_t reach =
        a > 0 ? std::min<std::int64_t>(kMaxAside, static_cast<std::int64_t>(std::ceil(2 / a))) : kMaxAside;
    std::vector<float> length(static_cast<std::size_t>(reach + 1));
    for (std::int64_t j = 0; j <= reach; ++j)
      length[static_cast<std::size_t>(j)] = static_cast<float>(std::hypot(1.0, static_cast<double>(j) * a));
    return length;
  };
  const auto at = [&](std::int64_t k, std::int64_t m) -> float& {
    return d[static_cast<std::size_t>(m * columns + ((k % columns) + columns) % columns)];
  };
  const auto pass = [&](std::int64_t m, std::int64_t from) {
    const std::vector<float> length = slants(m, from);
    const auto reach = static_cast<std::int64_t>(length.size()) - 1;
    for (std::int64_t k = 0; k < columns; ++k) {
      float& v = at(k, m);
      for (std::int64_t j = -reach; j <= reach; ++j)
        v = std::min(v, at(k + j, from) + length[static_cast<std::size_t>(std::abs(j))]);
    }
    // Along the row both ways.
    const float along = across[static_cast<std::size_t>(m)];
    for (std::int64_t k = 0; k < columns; ++k) at(k, m) = std::min(at(k, m), at(k - 1, m) + along);
    for (std::int64_t k = columns - 1; k >= 0; --k) at(k, m) = std::min(at(k, m), at(k + 1, m) + along);
  };
  pass(0, 0);
  for (std::int64_t m = 1; m < rows; ++m) pass(m, m - 1);
  for (std::int64_t m = rows - 2; m >= 0; --m) pass(m, m + 1);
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

  const double stepDegrees = step_ / 3600.0;
  const std::vector<float> inland = DistanceFrom(land_, true, columns_, rows_, -90.0, stepDegrees);
  const std::vector<float> offshore = DistanceFrom(land_, false, columns_, rows_, -90.0, stepDegrees);
  // Distances in samples of a 432" lattice, so the shapes do not depend on the step.
  const double toCoarse = step_ / 432.0;
  heights_.resize(land_.size());
  for (std::int64_t m = 0; m < rows_; ++m)
    for (std::int64_t k = 0; k < columns_; ++k) {
      const auto i = static_cast<std::size_t>(m * columns_ + k);
      // The noise's features span 6 and 2 samples of the 432" lattice. Where
      // the lattice's cells are near square on the ground it is the lattice's
      // own; towards the poles, where they narrow to slivers and the noise
      // ran out in streaks along the meridians, it is taken on the sphere.
      const double x = static_cast<double>(k) * toCoarse, y = static_cast<double>(m) * toCoarse;
      const double flat = ValueNoise(x / 6, y / 6, 500, seed) + 0.5 * ValueNoise(x / 2, y / 2, 1500, seed + 1);
      const double latDegrees = -90.0 + static_cast<double>(m) * stepDegrees;
      const double polar = std::clamp((std::fabs(latDegrees) - kNoiseFlatLatitude) / kNoiseBlendDegrees, 0.0, 1.0);
      double noise = flat;
      if (polar > 0) {
        const double lon = (-180.0 + static_cast<double>(k) * stepDegrees) * kRadiansPerDegree;
        const double lat = latDegrees * kRadiansPerDegree;
        const double px = std::cos(lat) * std::cos(lon), py = std::cos(lat) * std::sin(lon), pz = std::sin(lat);
        const double coarse = kNoiseCoarseRadians * 6, fine = kNoiseCoarseRadians * 2;
        const double sphere = SpaceNoise(px / coarse, py / coarse, pz / coarse, seed) +
                              0.5 * SpaceNoise(px / fine, py / fine, pz / fine, seed + 1);
        const double w = polar * polar * (3 - 2 * polar);
        noise = flat * (1 - w) + sphere * w;
      }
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

std::int16_t HeightField::Smooth(double lonDegrees, double latDegrees) const noexcept {
  const double perDegree = 3600.0 / step_;
  const double x = lonDegrees * perDegree, y = latDegrees * perDegree;
  const double fx = std::floor(x), fy = std::floor(y);
  const auto k = static_cast<std::int64_t>(fx), m = static_cast<std::int64_t>(fy);
  const double tx = x - fx, ty = y - fy;
  const auto catmullRom = [](double p0, double p1, double p2, double p3, double t) {
    return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
  };
  double rows[4];
  for (int j = 0; j < 4; ++j) {
    const std::int64_t r = m - 1 + j;
    rows[j] = catmullRom(At(k - 1, r), At(k, r), At(k + 1, r), At(k + 2, r), tx);
  }
  const double v = catmullRom(rows[0], rows[1], rows[2], rows[3], ty);
  return static_cast<std::int16_t>(std::clamp<double>(std::nearbyint(v), kMinHeight, kMaxHeight));
}

std::int16_t HeightField::Near(double lonDegrees, double latDegrees) const noexcept {
  const double perDegree = 3600.0 / step_;
  return At(static_cast<std::int64_t>(std::nearbyint(lonDegrees * perDegree)),
            static_cast<std::int64_t>(std::nearbyint(latDegrees * perDegree)));
}

}  // namespace tavra::startdata
