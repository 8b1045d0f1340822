// Weights of the 4 x 4 cubic B-spline filter with which the relief layer
// resamples 16-bit elevation grids at fractional positions, in integer
// arithmetic. Built once at start-up, read-only afterwards (from any thread).
#pragma once

#include <array>
#include <cstdint>

namespace tavra::viewer {

inline constexpr int kKernelFractions = 128;    // sample fractions in 1/128
inline constexpr int kKernelTaps = 4;           // neighbourhood of 4 x 4 grid values
inline constexpr int kKernelOne = 65536;        // weights in 1/65536
inline constexpr int kKernelFractionShift = 9;  // 16-bit fraction -> 1/128 (65536 / 128 = 512)
inline constexpr std::size_t kKernelEntries =
    std::size_t{kKernelTaps} * kKernelTaps * kKernelFractions * kKernelFractions;

// The uniform cubic B-spline basis: 2/3 at 0, 1/6 at +-1, 0 from +-2 on.
long double CubicBSpline(long double x) noexcept;

// Indexed [l][k][j][i]: vertical fraction l (slowest), horizontal fraction k,
// row j and column i (fastest) of the neighbourhood (offsets j - 1 and i - 1).
extern std::array<std::int16_t, kKernelEntries> CubicBSplineWeights;

void InitResampleKernels() noexcept;

// The 16 weights of a sample whose 16-bit fractions are (fx, fy): weight
// [j * 4 + i] applies to row y - 1 + j, column x - 1 + i. Their products with
// the grid values, summed and shifted right by 16, give the resampled value.
inline const std::int16_t* CubicBSplineWeightsAt(std::uint16_t fx, std::uint16_t fy) noexcept {
  const std::size_t l = fy >> kKernelFractionShift;
  const std::size_t k = fx >> kKernelFractionShift;
  return CubicBSplineWeights.data() + (l * kKernelFractions + k) * kKernelTaps * kKernelTaps;
}

}  // namespace tavra::viewer
