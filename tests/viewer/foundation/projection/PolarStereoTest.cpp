/*
 * Checks the polar stereographic conversion by sending positions through the forward formula to
 * plane coordinates and back through the two inverses, one answering in seconds of arc and one in
 * map units of 1/1500 second. The conversions read one shared set of parameters, so the fixture
 * initialises it before a test and again after it. Other cases take the places where the formula
 * gives no unique answer: the poles, the 180 degree meridian, and NaN or infinite input.
 */
#include "viewer/foundation/projection/PolarStereo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace tavra::viewer;

namespace {

constexpr double kPiD = std::numbers::pi;
constexpr double kRadPerDeg = kPiD / 180.0;
constexpr std::int32_t kDegree = kUnitsPerDegree;

// Distance around the circle, so 180 and -180 degrees count as the same meridian: for 179 and -179
// degrees d is 358 degrees and the result 2. The cast keeps the subtraction of two 32-bit values
// from overflowing.
std::int64_t PolarLonDistance(std::int32_t a, std::int32_t b) {
  std::int64_t d = std::llabs(static_cast<std::int64_t>(a) - b) % kUnits360Degrees;
  return std::min<std::int64_t>(d, kUnits360Degrees - d);
}

class PolarStereo : public ::testing::Test {
 protected:
  // The parameters outlive a test, and the last one replaces them; without both calls its values
  // would leak into whatever runs next.
  void SetUp() override { InitPolarStereo(); }
  void TearDown() override { InitPolarStereo(); }
};

}  // namespace

TEST_F(PolarStereo, PolesGoToTheOriginAndBack) {
  for (const double lat : {kPiD / 2, -kPiD / 2}) {
    const TPolarXY p = PolarStereoForward(1.0, lat);
    // Compared exactly: longitude 1.0 has a sine and a cosine well away from zero, so only a
    // radius of exactly zero gives both results.
    EXPECT_EQ(p.X, 0.0);
    EXPECT_EQ(p.Y, 0.0);
  }
  EXPECT_EQ(PolarStereoInverseSec(false, false, 0, 0).Lat, 324'000);  // 90 degrees in seconds of arc
  EXPECT_EQ(PolarStereoInverseSec(false, true, 0, 0).Lat, -324'000);
  EXPECT_EQ(PolarStereoInverseSec(false, false, 0, 0).Lon, 0);  // the central longitude
  struct Case {
    bool west180, originLon, south;
    TCoordLL want;
  };
  // All meridians meet at the pole, so the flags choose the longitude: originLon gives 0,
  // otherwise west180 picks -180 over 180. The inverse in seconds answers 0 there instead.
  const Case cases[] = {
      {false, false, false, {kUnits180Degrees, kUnits90Degrees}},
      {true, false, false, {-kUnits180Degrees, kUnits90Degrees}},
      {false, true, false, {0, kUnits90Degrees}},
      {false, true, true, {0, -kUnits90Degrees}},
      {true, false, true, {-kUnits180Degrees, -kUnits90Degrees}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PolarStereoInverseLL(c.west180, c.originLon, c.south, 0, 0), c.want)
        << c.west180 << c.originLon << c.south;
  }
}

TEST_F(PolarStereo, ScaleIsTrueAt71Degrees) {
  const TPolarStereoParams& p = PolarStereoParams();
  const double s = std::sin(71 * kRadPerDeg);
  // Radius of the 71 degree parallel on the ellipsoid itself; true scale means that its circle on
  // the plane has this same radius at any longitude.
  const double parallelRadius = p.a * std::cos(71 * kRadPerDeg) / std::sqrt(1 - p.e * p.e * s * s);
  for (const double lon : {0.0, 0.7, -2.5}) {
    const TPolarXY q = PolarStereoForward(lon, 71 * kRadPerDeg);
    EXPECT_NEAR(std::hypot(q.X, q.Y), parallelRadius, 1e-6) << lon;
  }
  // Longitude 0 lies straight below the North Pole on the plane.
  const TPolarXY down = PolarStereoForward(0, 60 * kRadPerDeg);
  EXPECT_NEAR(down.X, 0.0, 1e-9);
  EXPECT_LT(down.Y, -3e6);
}

TEST_F(PolarStereo, SouthernPositionMirrorsTheNorthingOnly) {
  for (const double lon : {0.3, -1.2, 3.0}) {
    const TPolarXY n = PolarStereoForward(lon, 70 * kRadPerDeg);
    const TPolarXY s = PolarStereoForward(lon, -70 * kRadPerDeg);
    EXPECT_NEAR(s.X, n.X, 1e-6) << lon;
    EXPECT_NEAR(s.Y, -n.Y, 1e-6) << lon;
  }
}

TEST_F(PolarStereo, StraightBelowThePoleIs180OrMinus180) {
  const TPolarXY below = PolarStereoForward(kPiD, 80 * kRadPerDeg);
  EXPECT_NEAR(below.X, 0.0, 1e-6);
  ASSERT_GT(below.Y, 0.0);
  // X is passed as exactly 0.0 because the sine of the double nearest pi is not quite zero, and
  // the sign of that remainder could otherwise decide between 180 and -180.
  EXPECT_EQ(PolarStereoInverseSec(false, false, 0.0, below.Y).Lon, 648'000);
  EXPECT_EQ(PolarStereoInverseSec(true, false, 0.0, below.Y).Lon, -648'000);
  EXPECT_EQ(PolarStereoInverseLL(true, false, false, 0.0, below.Y).XLo, -kUnits180Degrees);
}

TEST_F(PolarStereo, ForwardThenInverseOverAGridOfBothCaps) {
  for (const bool south : {false, true}) {
    for (int latTenths = 550; latTenths <= 900; latTenths += 25) {
      // Steps of 2.5 degrees from 55 to 90; the last stops one unit short, as the pole itself has
      // no longitude to bring back.
      const std::int32_t latUnits =
          (south ? -1 : 1) * (latTenths == 900 ? kUnits90Degrees - 1 : latTenths * (kDegree / 10));
      for (std::int64_t lonUnits = -kUnits180Degrees; lonUnits <= kUnits180Degrees; lonUnits += 20 * kDegree) {
        const double lat = latUnits * static_cast<double>(kRadiansPerUnit);
        const double lon = static_cast<double>(lonUnits) * static_cast<double>(kRadiansPerUnit);
        const TPolarXY q = PolarStereoForward(lon, lat);
        const TCoordLL back = PolarStereoInverseLL(false, false, south, q.X, q.Y);
        EXPECT_LE(std::abs(back.YLa - latUnits), 1) << lonUnits << "," << latUnits;
        // One unit from the pole is about 2 cm on the ground, too close for the longitude to be
        // compared.
        if (std::abs(latUnits) < kUnits90Degrees - 1) {
          EXPECT_LE(PolarLonDistance(back.XLo, static_cast<std::int32_t>(lonUnits)), 2) << lonUnits << "," << latUnits;
        }
        const TPolarLatLon sec = PolarStereoInverseSec(false, south, q.X, q.Y);
        // Rounding to whole seconds costs up to half a second; the last hundredth leaves room for
        // the error in units.
        EXPECT_NEAR(sec.Lat, latUnits / 1500.0, 0.51);  // 1 second of arc = 1500 units
      }
    }
  }
}

TEST_F(PolarStereo, InputsThatNeverConvergeStillReturn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Comparisons with NaN are false, so a loop waiting for a small difference would not end by
  // itself; the expected result is the default position.
  EXPECT_EQ(PolarStereoInverseLL(false, false, false, nan, 1000.0), TCoordLL{});
  EXPECT_EQ(PolarStereoInverseLL(false, false, true, 1000.0, nan), TCoordLL{});
  const TPolarLatLon sec = PolarStereoInverseSec(false, false, nan, nan);
  EXPECT_EQ(sec.Lat, 0);
  EXPECT_EQ(sec.Lon, 0);
  // Infinitely far from the pole is the opposite pole's latitude limit.
  EXPECT_EQ(PolarStereoInverseLL(false, false, false, 0.0, -inf).YLa, -kUnits90Degrees);
}

TEST_F(PolarStereo, ParametersAreNormalised) {
  SetPolarStereoParams(0, 0, 4.0, -71 * kRadPerDeg, kWgs84SemiMinor, kWgs84SemiMajor);
  EXPECT_NEAR(PolarStereoParams().trueScaleLat, 71 * kRadPerDeg, 1e-15);
  // 4.0 radians lies beyond pi and wraps to about -2.283; with the negative latitude of true scale
  // it is stored with its sign reversed, about 2.283.
  EXPECT_NEAR(PolarStereoParams().centralLon, -(4.0 - 2 * kPiD), 1e-15);
  // True scale at the pole takes the other constants; the conversions stay inverse.
  SetPolarStereoParams(100.0, -50.0, 0.0, kPiD / 2, kWgs84SemiMinor, kWgs84SemiMajor);
  EXPECT_TRUE(PolarStereoParams().trueScaleAtPole);
  const TPolarXY q = PolarStereoForward(0.5, 75 * kRadPerDeg);
  const TCoordLL back = PolarStereoInverseLL(false, false, false, q.X, q.Y);
  EXPECT_LE(std::abs(back.YLa - 75 * kDegree), 1);
  EXPECT_LE(std::abs(back.XLo - static_cast<std::int32_t>(std::lround(0.5 * kUnitsPerRadian))), 1);
}
