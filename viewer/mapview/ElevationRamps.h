// The elevation colour ramps of the relief: the land ramp over -1000 to
// 10000 m and the sea ramp over -12000 to 10000 m, 32-bit pixels (blue,
// green, red, tag). Sea colours carry the tag 1, land colours 0; the sea
// entry of -12000 m (no data) takes its own colour.
#pragma once

#include <array>
#include <cstdint>

namespace tavra::viewer {

inline constexpr std::int32_t kLandRampLow = -1000;
inline constexpr std::int32_t kLandRampHigh = 10000;
inline constexpr std::int32_t kSeaRampLow = -12000;
inline constexpr std::int32_t kSeaRampHigh = 10000;
inline constexpr std::uint32_t kSeaNoDataColour = 0xBEBEBE;  // 0xRRGGBB
inline constexpr std::uint8_t kSeaTag = 1;

struct TElevationRamps {
  std::array<std::uint32_t, kLandRampHigh - kLandRampLow + 1> Land{};
  std::array<std::uint32_t, kSeaRampHigh - kSeaRampLow + 1> Sea{};

  // Elevations beyond a ramp take its end colour.
  std::uint32_t LandColour(std::int32_t elevation) const noexcept {
    const std::int32_t e = elevation < kLandRampLow    ? kLandRampLow
                           : elevation > kLandRampHigh ? kLandRampHigh
                                                       : elevation;
    return Land[static_cast<std::size_t>(e - kLandRampLow)];
  }
  std::uint32_t SeaColour(std::int32_t elevation) const noexcept {
    const std::int32_t e = elevation < kSeaRampLow ? kSeaRampLow : elevation > kSeaRampHigh ? kSeaRampHigh : elevation;
    return Sea[static_cast<std::size_t>(e - kSeaRampLow)];
  }
};

// Builds both ramps band by band; `seaNoData` is 0xRRGGBB.
TElevationRamps SetColor_ELEV(std::uint32_t seaNoData = kSeaNoDataColour);

}  // namespace tavra::viewer
