/*
 * Runs RoundEven64, RoundEven32 and MulDiv over small tables of inputs and exact results. The two
 * rounding rules differ at a tie: 2.5 becomes 2 in RoundEven64 but 3 in MulDiv.
 */
#include "platform/Numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavra::platform;

TEST(RoundEven, TiesGoToEven) {
  struct Case {
    long double in;
    std::int64_t out;
  };
  // The last row is a tie far from zero: 1e15 is even, so the half is dropped and not rounded up
  // to 1000000000000001.
  const Case cases[] = {
      {0.5L, 0},
      {1.5L, 2},
      {2.5L, 2},
      {3.5L, 4},
      {-0.5L, 0},
      {-1.5L, -2},
      {-2.5L, -2},
      {2.4999L, 2},
      {2.5001L, 3},
      {-2.5001L, -3},
      {1e15L + 0.5L, 1000000000000000LL},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundEven64(c.in), c.out) << static_cast<double>(c.in);
}

TEST(RoundEven, NaNAndRangeSaturate) {
  EXPECT_EQ(RoundEven32(std::numeric_limits<long double>::quiet_NaN()), 0);
  EXPECT_EQ(RoundEven32(1e12L), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(RoundEven32(-1e12L), std::numeric_limits<std::int32_t>::min());
  // Just below the lowest 32-bit value, but it rounds to exactly -2147483648.
  EXPECT_EQ(RoundEven32(-2147483648.4L), std::numeric_limits<std::int32_t>::min());
}

TEST(MulDiv, RoundsHalvesAwayFromZeroAndFlagsFailures) {
  struct Case {
    std::int32_t a, b, c, out;
  };
  // A failure gives -1, which a caller can't tell from a true quotient of -1.
  const Case cases[] = {
      {10, 3, 4, 8},    // 7.5 -> 8
      {-10, 3, 4, -8},  // -7.5 -> -8
      {10, -3, 4, -8},
      {-10, -3, -4, -8},
      {5, 1, 2, 3},                                      // 2.5 -> 3 (not even)
      {7, 1, 3, 2},                                      // 2.33 -> 2
      {8, 1, 3, 3},                                      // 2.67 -> 3
      {1, 1, 0, -1},                                     // zero divisor
      {2000000000, 2000000000, 1, -1},                   // overflow
      {2000000000, 2000000000, 2000000000, 2000000000},  // 64-bit product
      {-2147483647 - 1, 1, 1, -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.out) << c.a << "*" << c.b << "/" << c.c;
}
