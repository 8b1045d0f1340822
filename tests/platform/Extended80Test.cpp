/*
 * Checks the conversion between long double and its ten-byte extended form, first against known
 * bytes, then by round trips.
 */
#include "platform/Extended80.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavra::platform;

TEST(Extended80, KnownEncodings) {
  // 1.0: mantissa 0x8000000000000000, exponent 0x3FFF
  const ExtendedBytes one = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(ExtendedToBytes(1.0L), one);
  EXPECT_EQ(ExtendedFromBytes(one.data()), 1.0L);
  // -2.0
  const ExtendedBytes minusTwo = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0};
  EXPECT_EQ(ExtendedToBytes(-2.0L), minusTwo);
  EXPECT_EQ(ExtendedFromBytes(minusTwo.data()), -2.0L);
  const ExtendedBytes zero{};
  EXPECT_EQ(ExtendedToBytes(0.0L), zero);
  EXPECT_EQ(ExtendedFromBytes(zero.data()), 0.0L);
}

TEST(Extended80, RoundTripsValuesAndSpecials) {
  const long double values[] = {0.1L,
                                -123456.789L,
                                1e-300L,
                                1e300L,
                                3.14159265358979323846L,
                                5400000.0L,
                                -0.0L,
                                std::numeric_limits<long double>::infinity()};
  for (long double v : values) {
    const auto bytes = ExtendedToBytes(v);
    // Compared exactly, with no tolerance, so a detour through double would fail on values such as
    // 0.1L where long double is wider.
    EXPECT_EQ(ExtendedFromBytes(bytes.data()), v) << static_cast<double>(v);
  }
  const auto nanBytes = ExtendedToBytes(std::numeric_limits<long double>::quiet_NaN());
  // NaN is unequal even to itself, so it can't join the loop's equality check.
  EXPECT_TRUE(std::isnan(ExtendedFromBytes(nanBytes.data())));
}
