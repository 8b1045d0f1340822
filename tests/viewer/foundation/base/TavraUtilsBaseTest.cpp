/*
 * Checks the geometry helpers: box unions and hit tests in longitude and latitude units, planar
 * polygon and segment tests, extended-precision functions, sphere conversions, rotations and the
 * model class registry. Most tests run a table of cases through one function and print the failing
 * case. The sphere tests chain the two conversions, position to vector and back, and allow for the
 * units lost on the way. Boxes are written as left, bottom, width and height, so a box over the
 * antimeridian has a right edge beyond 180 degrees instead of a negative width.
 */
#include "viewer/foundation/base/TavraUtilsBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace tavra::viewer;

namespace {

constexpr std::int32_t kUnitsD = kUnitsPerDegree;

// Difference of two longitudes taken the short way round.
std::int64_t LonDistance(std::int32_t a, std::int32_t b) {
  // Widening before the subtraction keeps it exact for any two 32-bit inputs. For 179 and -179
  // degrees the difference is 358, and the smaller of 358 and 360 - 358 gives 2.
  std::int64_t d = std::llabs(static_cast<std::int64_t>(a) - b) % kUnits360Degrees;
  return std::min<std::int64_t>(d, kUnits360Degrees - d);
}

}  // namespace

// --- Boxes --------------------------------------------------------------------

TEST(UnionBoxWH, CasesAcrossTheAntimeridian) {
  struct Case {
    const char* what;
    TBoxWH a, b, out;
  };
  // The union picks the shorter way round. In the first case the plain span from -178 to 175 is
  // 353 degrees, while going over 180 runs from 170 to 185, the same meridian as -175, and is 15
  // wide. In the case across 0 the plain span from -10 to 15 wins with 25 degrees. The result must
  // not depend on the order of the two boxes.
  const Case cases[] = {
      {"east of 170 and west of -178 join over 180",
       {170 * kUnitsD, 0, 5 * kUnitsD, kUnitsD},
       {-178 * kUnitsD, 0, 3 * kUnitsD, kUnitsD},
       {170 * kUnitsD, 0, 15 * kUnitsD, kUnitsD}},
      {"same, other order",
       {-178 * kUnitsD, 0, 3 * kUnitsD, kUnitsD},
       {170 * kUnitsD, 0, 5 * kUnitsD, kUnitsD},
       {170 * kUnitsD, 0, 15 * kUnitsD, kUnitsD}},
      {"empty and a box", {0, 0, 0, 0}, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"a box and empty", {10, 20, 30, 40}, {0, 0, 0, 0}, {10, 20, 30, 40}},
      {"both east of 0",
       {10 * kUnitsD, -5 * kUnitsD, 2 * kUnitsD, 3 * kUnitsD},
       {20 * kUnitsD, 0, kUnitsD, kUnitsD},
       {10 * kUnitsD, -5 * kUnitsD, 11 * kUnitsD, 6 * kUnitsD}},
      {"west box holds east box",
       {-10 * kUnitsD, 0, 30 * kUnitsD, kUnitsD},
       {5 * kUnitsD, 0, 5 * kUnitsD, kUnitsD},
       {-10 * kUnitsD, 0, 30 * kUnitsD, kUnitsD}},
      {"across 0, plain span shorter",
       {-10 * kUnitsD, 0, 5 * kUnitsD, kUnitsD},
       {10 * kUnitsD, 0, 5 * kUnitsD, kUnitsD},
       {-10 * kUnitsD, 0, 25 * kUnitsD, kUnitsD}},
      {"east box wraps over the west one",
       {-175 * kUnitsD, 0, 2 * kUnitsD, kUnitsD},
       {170 * kUnitsD, 0, 20 * kUnitsD, kUnitsD},
       {170 * kUnitsD, 0, 20 * kUnitsD, kUnitsD}},
  };
  for (const auto& c : cases) EXPECT_EQ(UnionBoxWH(c.a, c.b), c.out) << c.what;
}

TEST(UnionBoxWH, WideSpansAreComputedIn64BitsAndLimitedToOneTurn) {
  // The plain span 971e6 + 1.9e9 - 0 does not fit 32 bits.
  const TBoxWH a{0, 0, 10, 10};
  const TBoxWH b{971'000'000, 0, 1'900'000'000, 10};
  const TBoxWH u = UnionBoxWH(a, b);
  EXPECT_EQ(u.XLo, 0);
  // The span of 2,871,000,000 is cut to a full turn of 1,944,000,000 units, which still fits 32
  // bits.
  EXPECT_EQ(u.iLarg, kUnits360Degrees);
  // Across 0, both spans too wide: still one turn at most, never negative.
  const TBoxWH c{-972'000'000, 0, 2'000'000'000, 10};
  const TBoxWH d{900'000'000, 0, 2'000'000'000, 10};
  const TBoxWH v = UnionBoxWH(c, d);
  EXPECT_GT(v.iLarg, 0);
  EXPECT_LE(v.iLarg, 2'000'000'000);
  // The flat union has no notion of a turn: it spans from -972,000,000 to 2,900,000,000, so its
  // width of 3,872,000,000 is held at the largest 32-bit value.
  EXPECT_EQ(UnionBoxWHFlat(c, d).iLarg, std::numeric_limits<std::int32_t>::max());
}

TEST(UnionBoxWH, FlatUnionIgnoresTheAntimeridian) {
  // Same longitudes as the first case above, but here the plain span from -178 to 175 is kept, 353
  // degrees. In latitude the boxes meet at 0 and add up to 2 degrees.
  EXPECT_EQ(UnionBoxWHFlat({170 * kUnitsD, 0, 5 * kUnitsD, kUnitsD}, {-178 * kUnitsD, -kUnitsD, 3 * kUnitsD, kUnitsD}),
            (TBoxWH{-178 * kUnitsD, -kUnitsD, 353 * kUnitsD, 2 * kUnitsD}));
}

TEST(CoordLLInBoxWH, EdgesInsideNoWrap) {
  // The right edge lies at 190 degrees and is compared as it stands, so -175, the same meridian as
  // 185, is outside. Both edges belong to the box. The case with the smallest 32-bit longitude
  // catches a difference taken in 32 bits, which would overflow.
  const TBoxWH box{170 * kUnitsD, 0, 20 * kUnitsD, 10};
  struct Case {
    TCoordLL p;
    bool in;
  };
  const Case cases[] = {{{170 * kUnitsD, 0}, true},
                        {{190 * kUnitsD, 10}, true},
                        {{180 * kUnitsD, 5}, true},
                        {{170 * kUnitsD - 1, 0}, false},
                        {{170 * kUnitsD, 11}, false},
                        {{-175 * kUnitsD, 5}, false},
                        {{std::numeric_limits<std::int32_t>::min(), 0}, false}};
  for (const auto& c : cases) EXPECT_EQ(CoordLLInBoxWH(c.p, box), c.in) << c.p.XLo << "," << c.p.YLa;
}

// --- Planar tests ---------------------------------------------------------------

TEST(PointInPolygonXY, EvenOddOverTheClosedRing) {
  const std::vector<TPointXY> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  struct Case {
    std::int32_t x, y;
    bool in;
  };
  // Points on the left and lower edges count as inside, those on the right and upper edges as
  // outside, so two squares sharing an edge do not both claim a point on it.
  const Case cases[] = {{5, 5, true}, {-1, 5, false}, {11, 5, false}, {5, 11, false},
                        {0, 5, true}, {10, 5, false}, {5, 0, true},   {5, 10, false}};
  for (const auto& c : cases) EXPECT_EQ(PointInPolygonXY(square, c.x, c.y), c.in) << c.x << "," << c.y;
  // A ring with a notch: even-odd leaves the notch outside.
  const std::vector<TPointXY> notch{{0, 0}, {10, 0}, {10, 10}, {6, 10}, {6, 4}, {4, 4}, {4, 10}, {0, 10}};
  // At y = 7 a ray to the right from x = 5 crosses the edges at 6 and 10, an even count, hence
  // outside. From x = 2 it also crosses the one at 4, making three, hence inside.
  EXPECT_FALSE(PointInPolygonXY(notch, 5, 7));
  EXPECT_TRUE(PointInPolygonXY(notch, 2, 7));
  // An empty ring contains nothing.
  EXPECT_FALSE(PointInPolygonXY({}, 0, 0));
}

TEST(PointNearSegment, DistanceStrictlyBelowToleranceBetweenTheEnds) {
  struct Case {
    long double px, py, ax, ay, bx, by, tol;
    bool near;
    const char* what;
  };
  // The foot of the perpendicular must fall between A and B, ends included. A point 1 past an end
  // is refused even with a tolerance of 5, so the ends are not rounded off. A segment without
  // length has no direction and matches nothing.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 10, false, "A = B, even at P = A"},
      {5, 1, 0, 0, 10, 0, 2, true, "beside the middle"},
      {5, 2, 0, 0, 10, 0, 2, false, "distance equal to the tolerance"},
      {-1, 0, 0, 0, 10, 0, 5, false, "before A on the line"},
      {11, 0, 0, 0, 10, 0, 5, false, "past B on the line"},
      {10, 0, 0, 0, 10, 0, 1, true, "on B"},
  };
  for (const auto& c : cases) EXPECT_EQ(PointNearSegment(c.px, c.py, c.ax, c.ay, c.bx, c.by, c.tol), c.near) << c.what;
}

TEST(BoundsOfPointsXY, MinAndMaxOfEachAxis) {
  const std::vector<TPointXY> pts{{3, -1}, {-2, 7}, {5, 0}};
  EXPECT_EQ(BoundsOfPointsXY(pts), (TRect{-2, -1, 5, 7}));
  // A single point gives a rectangle without extent, and the empty list below gives the default
  // one.
  EXPECT_EQ(BoundsOfPointsXY(std::span<const TPointXY>(pts).first(1)), (TRect{3, -1, 3, -1}));
  EXPECT_EQ(BoundsOfPointsXY({}), TRect{});
}

// --- Extended functions ---------------------------------------------------------

TEST(ExtendedFunctions, Table) {
  const long double pi = kPi;
  struct Case {
    const char* what;
    long double got, want;
  };
  // Arguments beyond the arcsine's range are clamped, so -1.5 gives -pi / 2 instead of NaN.
  // NormalizeDegrees adds or takes off one turn: 540 becomes 180, and -190 becomes 170. The
  // smallest 64-bit exponent has no positive counterpart, so negating it in signed arithmetic
  // would overflow. SignExt counts zero as positive.
  const Case cases[] = {
      {"ArcSinExt(1)", ArcSinExt(1.0L), pi / 2},
      {"ArcSinExt(-1.5)", ArcSinExt(-1.5L), -pi / 2},
      {"ArcSinExt(0.5)", ArcSinExt(0.5L), pi / 6},
      {"NormalizeDegrees(540), one step", NormalizeDegrees(540.0L), 180.0L},
      {"NormalizeDegrees(-190)", NormalizeDegrees(-190.0L), 170.0L},
      {"NormalizeDegrees(180)", NormalizeDegrees(180.0L), 180.0L},
      {"PowerExt(0, 0)", PowerExt(0.0L, 0.0L), 1.0L},
      {"PowerExt(2, -1)", PowerExt(2.0L, -1.0L), 0.5L},
      {"PowerExt(0, 3)", PowerExt(0.0L, 3.0L), 0.0L},
      {"PowerExt(-2, 3)", PowerExt(-2.0L, 3.0L), -8.0L},
      {"PowerExt(2, 0.5)", PowerExt(2.0L, 0.5L), std::sqrt(2.0L)},
      {"IntPowerExt(3, 0)", IntPowerExt(3.0L, 0), 1.0L},
      {"IntPowerExt(2, -3)", IntPowerExt(2.0L, -3), 0.125L},
      {"IntPowerExt(1, min int64)", IntPowerExt(1.0L, std::numeric_limits<std::int64_t>::min()), 1.0L},
      {"HypotExt(3, -4)", HypotExt(3.0L, -4.0L), 5.0L},
      {"HypotExt(0, -7)", HypotExt(0.0L, -7.0L), 7.0L},
      {"SignExt(0)", SignExt(0.0L), 1.0L},
      {"SignExt(-0.1)", SignExt(-0.1L), -1.0L},
      {"ArcTan2Ext(1, -1)", ArcTan2Ext(1.0L, -1.0L), 3 * pi / 4},
      {"TanExt(pi / 4)", TanExt(pi / 4), 1.0L},
      {"MinExt", MinExt(2.0L, -3.0L), -3.0L},
      {"MaxExt", MaxExt(2.0L, -3.0L), 2.0L},
  };
  // Both sides are narrowed to double first, so differences finer than a double can hold go
  // unnoticed.
  for (const auto& c : cases) EXPECT_NEAR(static_cast<double>(c.got), static_cast<double>(c.want), 1e-15) << c.what;
  EXPECT_EQ(MinIntRound(-4, 3), -4);
  EXPECT_EQ(MaxIntRound(-4, 3), 3);
}

// --- Sphere and vectors ---------------------------------------------------------

TEST(Sphere, PointsOnTheAxes) {
  struct Case {
    TCoordLL p;
    std::int32_t alt;
    TPoint3D want;
  };
  const std::int32_t R = kSphereRadius;
  // These cases fix the axes: Z points to latitude and longitude 0, X to 90 degrees east, Y to the
  // north pole. The comparison is exact, so the small residue that a sine or cosine leaves at 90
  // degrees must not reach the result. At a pole the longitude, here 123, has no effect, and
  // altitude is added to the radius.
  const Case cases[] = {
      {{0, 0}, 0, {0, 0, R}},
      {{90 * kUnitsD, 0}, 0, {R, 0, 0}},
      {{-90 * kUnitsD, 0}, 0, {-R, 0, 0}},
      {{kUnits180Degrees, 0}, 0, {0, 0, -R}},
      {{0, kUnits90Degrees}, 0, {0, R, 0}},
      {{123 * kUnitsD, -kUnits90Degrees}, 0, {0, -R, 0}},
      {{0, 0}, 1000, {0, 0, R + 1000}},
  };
  for (const auto& c : cases) EXPECT_EQ(CoordLLToPoint3D(c.p, c.alt), c.want) << c.p.XLo << "," << c.p.YLa;
}

TEST(Sphere, VectorToCoordLLComputesTheLongitudeOffTheAxis) {
  struct Case {
    TVector3 v;
    std::int32_t lon, lat;
    const char* what;
  };
  // The first two vectors have Z = 0, where a longitude taken from the quotient X / Z would divide
  // by zero.
  const Case cases[] = {
      {{1, 0, 0}, 90 * kUnitsD, 0, "on the equator at 90 E, Z = 0"},
      {{-1, 0, 0}, -90 * kUnitsD, 0, "on the equator at 90 W, Z = 0"},
      {{0, 0, -1}, kUnits180Degrees, 0, "antimeridian"},
      {{0, 0, 1}, 0, 0, "prime meridian"},
  };
  for (const auto& c : cases) {
    // Start values that match no expected result show that both fields are really written.
    TCoordLL p{12345, 67890};
    VectorToCoordLL(c.v, p);
    EXPECT_LE(std::abs(p.XLo - c.lon), 1) << c.what;  // truncation may lose one unit
    EXPECT_EQ(p.YLa, c.lat) << c.what;
  }
  // On the polar axis the longitude is undefined and stays as it was.
  for (const long double y : {1.0L, -1.0L}) {
    TCoordLL p{12345, 0};
    VectorToCoordLL({0, y, 0}, p);
    EXPECT_EQ(p.XLo, 12345);
    EXPECT_LE(std::abs(std::abs(p.YLa) - kUnits90Degrees), 1);
  }
}

// Runs 30 longitudes against 23 latitudes. Besides the regular steps there are values one unit
// from zero and from the antimeridian, and latitudes a hundredth of a degree from the poles, where
// rounding hurts most.
TEST(Sphere, PositionToVectorAndBackOverAGrid) {
  std::vector<std::int32_t> lons, lats;
  for (std::int64_t lon = -kUnits180Degrees; lon <= kUnits180Degrees; lon += 15 * kUnitsD)
    lons.push_back(static_cast<std::int32_t>(lon));
  for (std::int32_t extra : {-kUnits180Degrees + 1, kUnits180Degrees - 1, 1, -1, 123'456'789}) lons.push_back(extra);
  for (std::int64_t lat = -kUnits90Degrees; lat <= kUnits90Degrees; lat += 10 * kUnitsD)
    lats.push_back(static_cast<std::int32_t>(lat));
  for (std::int32_t extra : {kUnits90Degrees - kUnitsD / 100, -kUnits90Degrees + kUnitsD / 100, 1, -1})
    lats.push_back(extra);
  for (const std::int32_t lat : lats) {
    for (const std::int32_t lon : lons) {
      const TVector3 v = CoordLLToVector({lon, lat});
      EXPECT_NEAR(static_cast<double>(v.X * v.X + v.Y * v.Y + v.Z * v.Z), 1.0, 1e-15);
      // No longitude in the list is -7, so finding it again at a pole proves the field was left
      // alone.
      TCoordLL back{-7, -7};
      VectorToCoordLL(v, back);
      EXPECT_LE(std::abs(back.YLa - lat), 2) << lon << "," << lat;
      if (std::abs(lat) == kUnits90Degrees) {
        EXPECT_EQ(back.XLo, -7) << "pole keeps the longitude";
      } else {
        // Near a pole a unit of the sphere spans many units of longitude.
        const long double slack = 3.0L / std::cos(lat * kRadiansPerUnit);
        // -180 and 180 degrees are the same meridian and either may come back, so the distance has
        // to be taken round the circle.
        EXPECT_LE(static_cast<long double>(LonDistance(back.XLo, lon)), slack) << lon << "," << lat;
      }
    }
  }
}

TEST(Sphere, VectorsNormaliseUnlessTooShort) {
  // The vector has length 5 and comes back already scaled to length 1: 3 / 5 and 4 / 5.
  const TVector3 v = MakeVector3(3, 0, 4);
  EXPECT_NEAR(static_cast<double>(v.X), 0.6, 1e-18);
  EXPECT_NEAR(static_cast<double>(v.Z), 0.8, 1e-18);
  // A vector this short has no usable direction; it must stay exactly as it was, not be divided by
  // its tiny length.
  TVector3 tiny{1e-21L, 0, 0};
  NormalizeVector3(tiny);
  EXPECT_EQ(tiny.X, 1e-21L);
}

TEST(Rotations, EulerZeroViewIsTheIdentityAndMatricesAreOrthonormal) {
  // An X angle of 180, not 0, gives the unturned view.
  const TMatrix identity = QuaternionToMatrix(QuaternionFromEuler(180, 0, 0));
  // The matrix is stored row by row, so indexes 0, 4 and 8 form the diagonal.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(static_cast<double>(identity[i]), (i % 4 == 0) ? 1.0 : 0.0, 1e-18) << i;
  for (const auto& [x, y, z] : {std::array<long double, 3>{10, 20, 30}, {-45, 170, 5}, {90, -90, 180}}) {
    const TMatrix m = QuaternionToMatrix(QuaternionFromEuler(x, y, z));
    TMatrix t;
    TransposeMatrix(m, t);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        // Row r of the matrix times column c of its transpose is the product of rows r and c,
        // which is 1 for a row with itself and 0 for two different rows when they are orthonormal.
        long double dot = 0;
        for (int k = 0; k < 3; ++k) dot += m[r * 3 + k] * t[k * 3 + c];
        EXPECT_NEAR(static_cast<double>(dot), r == c ? 1.0 : 0.0, 1e-15);
      }
  }
}

TEST(Rotations, AxisAngleTurnsAboutTheAxis) {
  // A quarter turn about the polar axis moves a point on the equator by 90 degrees of longitude.
  const TMatrix m = QuaternionToMatrix(QuaternionFromAxisAngle({0, 1, 0}, kPi / 2));
  const TVector3 moved = MatrixMulVector(m, CoordLLToVector({0, 0}));
  // The absolute value leaves the sense of the turn open; only its size and axis are checked.
  EXPECT_NEAR(static_cast<double>(std::fabs(moved.X)), 1.0, 1e-15);
  EXPECT_NEAR(static_cast<double>(moved.Z), 0.0, 1e-15);
  TMatrix s = m;
  ScaleMatrix(s, 2);
  // Doubling a binary floating-point number is exact, so no tolerance is needed.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s[i], 2 * m[i]);
  TMatrix inPlace = m;
  // Source and target may be the same matrix, so the function must not read an element it has
  // already overwritten.
  TransposeMatrix(inPlace, inPlace);
  EXPECT_EQ(inPlace[1], m[3]);
  EXPECT_EQ(inPlace[5], m[7]);
}

TEST(ModelClasses, RegisteredByNameCreatedWithoutRegardToCase) {
  const TModelClass classes[] = {MakeModelClass<TStoreWay>("TStoreWay")};
  // The registry outlives this test, so the class stays registered for tests run later in the same
  // process.
  RegisterModelClasses(classes);
  RegisterModelClass(classes[0]);  // the same class again is harmless
  auto created = ModelClasses().Create("tstoreway");
  // The cast yields null both for a null result and for an object of another class, so this one
  // check covers both.
  EXPECT_NE(dynamic_cast<TStoreWay*>(created.get()), nullptr);
  // An unknown name raises an error and does not return an empty pointer.
  EXPECT_THROW(ModelClasses().Create("TNoSuchModel"), tavra::platform::ClassRegistryError);
}
