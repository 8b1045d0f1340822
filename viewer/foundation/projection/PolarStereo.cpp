/*
 * Converts between longitude/latitude and metres on the polar stereographic plane. One parameter
 * set, kept in a static that is filled on first use, is read by each conversion; setting
 * parameters replaces it whole, with the derived constants worked out once. The south has no
 * formulas of its own: inputs are mirrored to the north, the northern formulas run, and the result
 * is mirrored back. The inverse conversions share one path, in which InverseRadians gives radians
 * and Finish limits, mirrors and rounds them to the caller's integer unit.
 */
#include "viewer/foundation/projection/PolarStereo.h"

#include <cmath>
#include <numbers>

#include "platform/Numeric.h"
#include "viewer/foundation/base/TavraUtilsBase.h"

namespace tavra::viewer {

namespace {

constexpr double kPolarPi = std::numbers::pi;
constexpr double kPoleEpsilon = 1e-10;

TPolarStereoParams MakeParams(double falseNorthing, double falseEasting, double centralLon, double trueScaleLat,
                              double b, double a) {
  if (centralLon > kPolarPi) centralLon -= 2.0 * kPolarPi;
  if (trueScaleLat < 0.0) {
    trueScaleLat = -trueScaleLat;
    centralLon = -centralLon;
  }
  TPolarStereoParams p;
  p.a = a;
  p.b = b;
  p.e = std::sqrt((a * a - b * b) / (a * a));
  p.trueScaleLat = trueScaleLat;
  p.centralLon = centralLon;
  p.falseEasting = falseEasting;
  p.falseNorthing = falseNorthing;
  p.twoA = 2.0 * a;
  // At 90 degrees both mc and tc go to zero and aMc * t / tc would be 0 / 0, so the conversions
  // switch to the limit form with twoA and e4.
  p.trueScaleAtPole = std::fabs(trueScaleLat - kPolarPi / 2.0) < kPoleEpsilon;
  const double es = p.e * std::sin(trueScaleLat);
  p.mc = std::cos(trueScaleLat) / std::sqrt(1.0 - es * es);
  p.aMc = a * p.mc;
  // This is the forward conversion's t at the latitude of true scale, so at that latitude t / tc
  // is 1 and rho is aMc, the parallel's true radius.
  p.tc =
      std::tan(kPolarPi / 4.0 - trueScaleLat / 2.0) / static_cast<double>(PowerExt((1.0 - es) / (1.0 + es), p.e / 2.0));
  p.e4 = std::sqrt(static_cast<double>(PowerExt(1.0 + p.e, 1.0 + p.e) * PowerExt(1.0 - p.e, 1.0 - p.e)));
  return p;
}

TPolarStereoParams& Params() {
  static TPolarStereoParams params =
      MakeParams(0.0, 0.0, 0.0, kPolarTrueScaleLatitude, kWgs84SemiMinor, kWgs84SemiMajor);
  return params;
}

// ((1 - x) / (1 + x))^(e / 2)
double PolarPow(const TPolarStereoParams& p, double x) noexcept {
  return static_cast<double>(PowerExt((1.0 - x) / (1.0 + x), p.e / 2.0));
}

struct Inverse {
  double lat = 0.0;
  double lon = 0.0;
  bool atPole = false;  // dx = dy = 0: the longitude is for the caller to choose
};

// The inverse in radians, before limiting and the southern mirror.
Inverse InverseRadians(const TPolarStereoParams& p, bool south, double x, double y) noexcept {
  double dy = y - p.falseNorthing;
  double dx = x - p.falseEasting;
  if (south) {
    dy = -dy;
    dx = -dx;
  }
  Inverse r;
  if (dx == 0.0 && dy == 0.0) {
    r.lat = kPolarPi / 2.0;
    r.lon = p.centralLon;
    r.atPole = true;
    return r;
  }
  const double rho = std::sqrt(dx * dx + dy * dy);
  const double t = p.trueScaleAtPole ? rho * p.e4 / p.twoA : rho * p.tc / p.aMc;
  // The latitude on a sphere starts the iteration; each step corrects it with the eccentricity
  // factor at the previous phi until two steps agree within the tolerance.
  double phi = kPolarPi / 2.0 - 2.0 * std::atan(t);
  for (int i = 0; i < kPolarInverseMaxIterations; ++i) {
    const double next = kPolarPi / 2.0 - 2.0 * std::atan(t * PolarPow(p, p.e * std::sin(phi)));
    const bool done = std::fabs(next - phi) <= kPolarInverseTolerance;
    phi = next;
    if (done) break;
  }
  r.lat = phi;
  // The forward conversion puts a point at (rho sin, -rho cos) of the longitude difference, so dy
  // is negated: dx = 0 with dy < 0 gives the central longitude.
  r.lon = static_cast<double>(ArcTan2Ext(dx, -dy)) + p.centralLon;
  if (r.lon > kPolarPi)
    r.lon -= 2.0 * kPolarPi;
  else if (r.lon < -kPolarPi)
    r.lon += 2.0 * kPolarPi;
  return r;
}

// Limits, the southern mirror and the conversion to integers of `perRadian`.
TPolarLatLon Finish(double lat, double lon, bool west180, bool south, long double perRadian,
                    std::int32_t halfTurn) noexcept {
  // The test has to precede the limits: fmax and fmin return the other operand for a NaN, which
  // would turn it into a believable edge value.
  if (std::isnan(lat) || std::isnan(lon)) return {};
  lat = std::fmin(std::fmax(lat, -kPolarPi / 2.0), kPolarPi / 2.0);
  lon = std::fmin(std::fmax(lon, -kPolarPi), kPolarPi);
  if (south) {
    lat = -lat;
    lon = -lon;
  }
  TPolarLatLon r{platform::RoundEven32(lat * perRadian), platform::RoundEven32(lon * perRadian)};
  // Compared after the mirror and the rounding, so a value that merely rounds to +180 degrees is
  // turned as well.
  if (west180 && r.Lon == halfTurn) r.Lon = -halfTurn;
  return r;
}

}  // namespace

void InitPolarStereo() {
  SetPolarStereoParams(0.0, 0.0, 0.0, kPolarTrueScaleLatitude, kWgs84SemiMinor, kWgs84SemiMajor);
}

void SetPolarStereoParams(double falseNorthing, double falseEasting, double centralLon, double trueScaleLat, double b,
                          double a) {
  Params() = MakeParams(falseNorthing, falseEasting, centralLon, trueScaleLat, b, a);
}

const TPolarStereoParams& PolarStereoParams() noexcept {
  return Params();
}

TPolarXY PolarStereoForward(double lon, double lat) noexcept {
  const TPolarStereoParams& p = Params();
  if (std::fabs(std::fabs(lat) - kPolarPi / 2.0) < kPoleEpsilon) return {};
  const bool south = lat < 0.0;
  if (south) {
    lon = -lon;
    lat = -lat;
  }
  double dlam = lon - p.centralLon;
  if (dlam > kPolarPi)
    dlam -= 2.0 * kPolarPi;
  else if (dlam < -kPolarPi)
    dlam += 2.0 * kPolarPi;
  const double t = std::tan(kPolarPi / 4.0 - lat / 2.0) / PolarPow(p, p.e * std::sin(lat));
  const double rho = p.trueScaleAtPole ? p.twoA * t / p.e4 : p.aMc * t / p.tc;
  TPolarXY r;
  r.X = rho * std::sin(dlam) + p.falseEasting;
  // The longitude was negated above, so X is negated back: with central longitude 0 and no false
  // origin, 90 degrees east in the south has dlam = -90 degrees and still ends at X = +rho.
  if (south) r.X = -r.X;
  r.Y = south ? p.falseNorthing + rho * std::cos(dlam) : p.falseNorthing - rho * std::cos(dlam);
  return r;
}

TPolarLatLon PolarStereoInverseSec(bool west180, bool south, double x, double y) noexcept {
  constexpr long double kSecondsPerRadian = 180.0L * 3600.0L / kPi;
  const Inverse r = InverseRadians(Params(), south, x, y);
  return Finish(r.lat, r.lon, west180, south, kSecondsPerRadian, 648'000);
}

TCoordLL PolarStereoInverseLL(bool west180, bool originLon, bool south, double x, double y) noexcept {
  const Inverse r = InverseRadians(Params(), south, x, y);
  double lon = r.lon;
  if (r.atPole && !originLon) lon = west180 ? -kPolarPi : kPolarPi;
  const TPolarLatLon f = Finish(r.lat, lon, west180, south, kUnitsPerRadian, kUnits180Degrees);
  return {f.Lon, f.Lat};
}

}  // namespace tavra::viewer
