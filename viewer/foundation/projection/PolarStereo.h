// Ellipsoidal polar stereographic projection with a latitude of true scale,
// the plane of the polar relief tiles. One parameter set serves both poles:
// a forward conversion takes the hemisphere from the sign of the latitude, an
// inverse conversion from the caller's south flag.
#pragma once

#include <cstdint>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

inline constexpr double kWgs84SemiMajor = 6'378'137.0;
inline constexpr double kWgs84SemiMinor = 6'356'752.3142;
inline constexpr double kPolarTrueScaleLatitude = 1.239183768915974;  // 71 degrees, in radians
// The inverse iteration converges in a handful of steps; the cap only stops
// inputs that never converge (NaN) from looping.
inline constexpr int kPolarInverseMaxIterations = 64;
inline constexpr double kPolarInverseTolerance = 1e-10;

struct TPolarStereoParams {
  double a = 0.0, b = 0.0, e = 0.0;  // axes in metres and eccentricity
  double trueScaleLat = 0.0;         // radians
  double centralLon = 0.0;           // radians
  double falseEasting = 0.0, falseNorthing = 0.0;
  double mc = 0.0, aMc = 0.0, tc = 0.0, e4 = 0.0, twoA = 0.0;
  bool trueScaleAtPole = false;  // then e4 and 2a are used instead of mc and tc
};

// WGS 84, 71 degrees true scale, central longitude 0, no false origin. The
// parameters start with these values; InitPolarStereo restores them.
void InitPolarStereo();
// Angles in radians. A central longitude above pi loses 2 pi; a negative
// latitude of true scale is made positive and the central longitude negated.
void SetPolarStereoParams(double falseNorthing, double falseEasting, double centralLon, double trueScaleLat, double b,
                          double a);
const TPolarStereoParams& PolarStereoParams() noexcept;

struct TPolarXY {
  double X = 0.0;  // easting, metres
  double Y = 0.0;  // northing, metres
};

// Radians to metres on the plane of the pole on the latitude's side. A pole
// gives (0, 0). For the same longitude a southern latitude gives (x, -y) where
// the northern one gives (x, y).
TPolarXY PolarStereoForward(double lon, double lat) noexcept;

struct TPolarLatLon {
  std::int32_t Lat = 0;
  std::int32_t Lon = 0;
};

// Metres to seconds of arc (648,000 = 180 degrees), each rounded. With
// west180 a longitude of exactly +180 degrees comes back as -180. A
// non-finite input gives (0, 0).
TPolarLatLon PolarStereoInverseSec(bool west180, bool south, double x, double y) noexcept;
// Metres to global units, each rounded. At the pole itself the longitude is the
// central longitude when originLon is set, else 180 degrees (-180 with west180).
TCoordLL PolarStereoInverseLL(bool west180, bool originLon, bool south, double x, double y) noexcept;

}  // namespace tavra::viewer
