// Relief shade tables: the values the light formula gives for known normals,
// the contrast boost, the sea divisor, and what the view takes from a
// coefficient record.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "viewer/layers/relief/TParamRelief.h"

namespace tavra::viewer {
namespace {

// Makes a relief with default settings and fills its tables. EcartZ and Ombre have to be set
// before these two calls, as the tests that change them do, so those tests build their own object.
TParamRelief Built() {
  TParamRelief p;
  p.InittmpRelief();
  p.ParamInitRelief();
  return p;
}

TEST(TParamRelief, FlatSurfaceTakesTheLightsCosineWhateverItsFlatness) {
  // Index 137 stands for a zero difference, so the normal is (0, 0, EcartZ) and points straight up
  // for each flatness: 0.7071 * 155 - 140 = -30.4, rounded to -30.
  for (int ecart : {1, 38, 120, 255}) {
    TParamRelief p;
    p.EcartZ = ecart;
    p.InittmpRelief();
    p.ParamInitRelief();
    // round(cos(45 deg) * 155 - 140)
    EXPECT_EQ(p.Terre(137, 137), -30) << ecart;
  }
  TParamRelief p = Built();
  EXPECT_EQ(p.Ombre3D(0, 0, 0), -128);  // no normal
  // The light is 45 degrees from the zenith at azimuth 180 - 315 = -135 degrees: x and y are
  // sin(45) times cos(-135) and sin(-135), both -0.5, and z is cos(45).
  EXPECT_NEAR(p.LightDirectionReal[0], -0.5, 1e-12);
  EXPECT_NEAR(p.LightDirectionReal[1], -0.5, 1e-12);
  EXPECT_NEAR(p.LightDirectionReal[2], std::sqrt(0.5), 1e-12);
}

// The shade of a normal, from the light formula computed here in double.
int ExpectedShade(int x, int y, int z) {
  const double pi = std::numbers::pi;
  // The normal must not be zero, or the divisions below give NaN; the caller handles (0, 0, 0)
  // itself.
  const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
  const double nx = x / len, ny = y / len, nz = z / len;
  const double zen = 45 * pi / 180, az = (180 - 315) * pi / 180;
  const double slope = std::atan(std::sqrt(nx * nx + ny * ny) * nz);
  const double h =
      std::cos(zen) * std::cos(slope) + std::sin(zen) * std::sin(slope) * std::cos(az - std::atan2(ny, nx));
  // h is at most 1, which gives 15, so it is the lower bound that cuts: h = 0 gives -140 and
  // becomes -128.
  return std::clamp(static_cast<int>(std::nearbyint(h * 155 - 140)), -128, 127);
}

TEST(TParamRelief, LandTableLooksUpTheQuantisedNormalOfBothDifferences) {
  const TParamRelief p = Built();
  // Slopes facing the light are brighter than those facing away.
  EXPECT_GT(p.Terre(137 - 20, 137 - 20), p.Terre(137 + 20, 137 + 20));
  // Each entry is the shade of the normal (j - 137, i - 137, 38) quantised to 50 steps.
  for (int i : {0, 60, 137, 150, 255}) {
    for (int j : {0, 100, 137, 201, 255}) {
      // The second index gives x and the first gives y. For i = 137, j = 255 the normal (118, 0,
      // 38) has length 123.97 and quantises to (48, 0, 15).
      const double x = j - 137.0, y = i - 137.0, z = 38.0;
      const double len = std::sqrt(x * x + y * y + z * z);
      const int qx = static_cast<int>(std::nearbyint(50 * x / len));
      const int qy = static_cast<int>(std::nearbyint(50 * y / len));
      const int qz = static_cast<int>(std::nearbyint(50 * z / len));
      const int want = qx == 0 && qy == 0 && qz == 0 ? -128 : ExpectedShade(qx, qy, qz);
      EXPECT_NEAR(p.Terre(i, j), want, 1) << i << "," << j;  // float rounding at .5 only
    }
  }
}

TEST(TParamRelief, OmbreBoostsAndSeaDivisorTruncates) {
  TParamRelief plain = Built();
  TParamRelief boosted;
  boosted.Ombre = 20;
  boosted.InittmpRelief();
  boosted.ParamInitRelief();
  bool sawSeven = false;
  for (int i = 0; i < 256; i += 3) {
    for (int j = 0; j < 256; j += 5) {
      EXPECT_EQ(boosted.Terre(i, j), std::clamp(2 * plain.Terre(i, j), -128, 127));
      // Integer division drops the fraction towards zero: -30 / 5 is -6, and -7 / 5 is -1 where
      // rounding down would give -2.
      EXPECT_EQ(plain.Mer(i, j), plain.Terre(i, j) / 5);
      if (plain.Terre(i, j) == -7) {
        sawSeven = true;
        EXPECT_EQ(plain.Mer(i, j), -1);
      }
    }
  }
  (void)sawSeven;
}

TEST(TParamRelief, CoefficientRecordGivesTheQuarterAndTheSwitches) {
  TCoeffRelief record;
  record.ScaleFactor = 1.0L;
  record.Decalij = 130;
  record.EcartZ = 40;
  record.Ombre = -5;
  // The parts differ in their values, so a read from the wrong quarter shows up; only part 2 asks
  // for sharpening.
  for (std::size_t q = 0; q < 4; ++q) {
    record.Parts[q].CoeffMult = static_cast<std::uint8_t>(10 + q);
    record.Parts[q].Shift = static_cast<std::uint8_t>(q);
    record.Parts[q].GrilleRelief = static_cast<std::uint8_t>(1 + q);
    record.Parts[q].Sharpen = q == 2 ? 1 : 0;
  }
  TStrengthSharpen strength = DefaultStrengthSharpen();
  struct Case {
    long double scale;
    int halfZoom;
    int quarter;
    bool s3, s1;
  };
  // The two cases at scale 1.5 pick the same part and differ in halfZoom alone: 10 turns on
  // Sharpen3S, 30 turns on Strength1S instead.
  for (const Case& c :
       {Case{0.5L, 10, 0, false, false}, Case{1.3L, 10, 1, false, false}, Case{1.5L, 10, 2, true, false},
        Case{1.5L, 30, 2, false, true}, Case{9.0L, 29, 3, false, false}}) {
    TParamRelief p;
    p.ApplyCoeffRecord(record, c.scale, c.halfZoom, strength);
    EXPECT_EQ(p.QuarterZoom, c.quarter);
    EXPECT_EQ(p.CoeffMult, 10 + c.quarter);
    EXPECT_EQ(p.Shift, c.quarter);
    EXPECT_EQ(p.GrilleRelief, 1 + c.quarter);
    EXPECT_EQ(p.Sharpen3S, c.s3);
    EXPECT_EQ(p.Strength1S, c.s1);
    EXPECT_EQ(p.Decalij, 130);
    EXPECT_EQ(p.EcartZ, 40);
    EXPECT_EQ(p.Ombre, -5);
  }
}

}  // namespace
}  // namespace tavra::viewer
