// Invented heights on a latitude/longitude lattice, shaped by the real coast:
// land rises with its distance from the sea on the ground (plus seeded noise
// taken on the sphere), the sea falls over a shelf to an abyss. Heights stay
// within kMinHeight .. kMaxHeight, so that with kHeightCorrection they fit
// the codec's 14 bits.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/make-start-data/sources/TopoJson.h"

namespace tavra::startdata {

inline constexpr std::int32_t kMinHeight = -6000;
inline constexpr std::int32_t kMaxHeight = 8000;
inline constexpr std::int32_t kHeightCorrection = 6500;
inline constexpr std::uint32_t kHeightSeed = 0x7A5A1Du;

using LandRings = std::vector<std::vector<GeoPoint>>;

// Every ring of every polygon of a topology's collection (outer rings and
// holes alike: land is where a point lies inside an odd number of them), each
// made plain round the poles.
LandRings AllRings(const Topology& land);

// Land (1) or sea (0) at the points of a grid, row m and column k at
// (west + k dx, south + m dy) in 1e-7 degree: inside an odd number of rings.
std::vector<std::uint8_t> RasteriseLand(const LandRings& land, std::int64_t columns, std::int64_t rows, double west,
                                        double dx, double south, double dy);

// Radians in a degree, for the tools that invent the relief.
inline constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// Seeded value noise in -1 .. 1 at integer lattice points, the same for a
// given seed wherever it is asked for (the base set and the finer relief tiles
// share it).
double LatticeHash(std::int64_t x, std::int64_t y, std::uint32_t seed) noexcept;

// The lattice's values blended between its points: linearly, or `smooth`
// (quintic fade, no kink at the points); with a `period` the columns repeat
// every that many (0: no repeat).
double LatticeNoise(double x, double y, std::uint32_t seed, bool smooth, std::int64_t period = 0) noexcept;

class HeightField {
 public:
  // Samples every `stepArcSeconds` (a divisor of 648,000) from 180 degrees west
  // eastward and from the South Pole northward.
  HeightField(const LandRings& land, std::int32_t stepArcSeconds, std::uint32_t seed);

  std::int32_t StepArcSeconds() const noexcept { return step_; }
  // Sample at lattice column k (longitude k x step, wrapping round the globe)
  // and row m (latitude m x step, held within the poles).
  std::int16_t At(std::int64_t k, std::int64_t m) const noexcept;
  bool LandAt(std::int64_t k, std::int64_t m) const noexcept;
  // The nearest sample to a point in degrees.
  std::int16_t Near(double lonDegrees, double latDegrees) const noexcept;
  // The samples round a point in degrees, interpolated (Catmull-Rom): the
  // polar tiles' samples, finer than the lattice near 60 degrees, took the
  // nearest sample in blocks and showed flat steps.
  std::int16_t Smooth(double lonDegrees, double latDegrees) const noexcept;

 private:
  std::size_t Index(std::int64_t k, std::int64_t m) const noexcept;

  std::int32_t step_;
  std::int64_t columns_;  // 360 degrees
  std::int64_t rows_;     // 180 degrees, both poles included
  std::vector<std::uint8_t> land_;
  std::vector<std::int16_t> heights_;
};

}  // namespace tavra::startdata
