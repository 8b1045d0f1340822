// The world in the unit of stored coordinates: 1e-7 degree, the unit of the
// store's and the standard file's longitudes and latitudes.
#pragma once

#include <cstdint>

namespace tavra::pbf {

inline constexpr std::int64_t kCoordinateUnitsPerDegree = 10'000'000;
inline constexpr std::int64_t kMaxLonUnits = 180 * kCoordinateUnitsPerDegree;  // east edge; west is its negative
inline constexpr std::int64_t kMaxLatUnits = 90 * kCoordinateUnitsPerDegree;   // north edge; south is its negative
inline constexpr std::int64_t kWorldLonUnits = 2 * kMaxLonUnits;               // one turn around the Earth

}  // namespace tavra::pbf
