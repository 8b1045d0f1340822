/*
 * Checks the cubic B-spline behind resampling at three levels: the basis function, the table of 4
 * x 4 weight blocks and the lookup from two 16-bit fractions to a block. Tests that read the table
 * call InitResampleKernels first.
 */
#include "viewer/foundation/control/ResampleKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tavra::viewer;

namespace {
std::int16_t Weight(int l, int k, int j, int i) {
  return CubicBSplineWeights[((static_cast<std::size_t>(l) * kKernelFractions + k) * kKernelTaps + j) * kKernelTaps +
                             i];
}
}  // namespace

TEST(ResampleKernels, BasisValues) {
  struct Case {
    long double x, want;
  };
  const Case cases[] = {{0, 2.0L / 3}, {1, 1.0L / 6}, {-1, 1.0L / 6}, {2, 0}, {-2, 0}, {3.5L, 0}, {0.5L, 23.0L / 48}};
  for (const auto& c : cases)
    EXPECT_NEAR(static_cast<double>(CubicBSpline(c.x)), static_cast<double>(c.want), 1e-15) << static_cast<double>(c.x);
}

TEST(ResampleKernels, TableEntriesAndSums) {
  InitResampleKernels();
  // At fraction 0, tap 1 lies on the sample: 2/3 x 2/3 x 65536 = 29127.1. Tap 3 is two steps away,
  // where the spline is 0.
  EXPECT_EQ(Weight(0, 0, 1, 1), 29127);
  EXPECT_EQ(Weight(0, 0, 1, 3), 0);
  EXPECT_EQ(Weight(0, 0, 3, 1), 0);
  EXPECT_EQ(Weight(0, 0, 0, 0), 1820);  // 1/36 of 65536, rounded
  EXPECT_EQ(*std::max_element(CubicBSplineWeights.begin(), CubicBSplineWeights.end()), 29127);
  for (int l = 0; l < kKernelFractions; ++l) {
    for (int k = 0; k < kKernelFractions; ++k) {
      int sum = 0;
      for (int t = 0; t < kKernelTaps * kKernelTaps; ++t) sum += Weight(l, k, t / 4, t % 4);
      // Each weight is rounded on its own, so the 16 miss 65536 by a few units.
      ASSERT_GE(sum, 65530) << l << "," << k;
      ASSERT_LE(sum, 65540) << l << "," << k;
    }
  }
  // Symmetry: a fraction f from one side equals 1 - f from the other.
  EXPECT_EQ(Weight(0, 32, 1, 1), Weight(0, 96, 1, 2));
}

TEST(ResampleKernels, LookupBySixteenBitFractions) {
  InitResampleKernels();
  // Fractions 0x8000 (one half) select entry (64, 64).
  const std::int16_t* w = CubicBSplineWeightsAt(0x8000, 0x8000);
  EXPECT_EQ(w, &CubicBSplineWeights[(64 * kKernelFractions + 64) * 16]);
  // Resampling a constant grid gives the constant back, within the weights' rounding.
  long sum = 0;
  for (int t = 0; t < 16; ++t) sum += static_cast<long>(w[t]) * 1000;
  // The shift rounds down, so weights summing to just under 65536 give 999.
  EXPECT_NEAR(sum >> 16, 1000, 1);
  // An entry spans 65536 / 128 = 512 fractions, so 0x01FF (511) is the last one in entry 0.
  EXPECT_EQ(CubicBSplineWeightsAt(0x01FF, 0), CubicBSplineWeights.data());
}
