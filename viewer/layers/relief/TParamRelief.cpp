/*
 * Builds the lookup tables that turn a surface direction into a signed 8-bit relief shade.
 * InittmpRelief computes a shade for each direction on a coarse grid from the light's angles;
 * ParamInitRelief then projects that grid onto two tables indexed by a pair of offsets, one for
 * land and one for sea. ApplyCoeffRecord only copies settings, among them Decalij, EcartZ and
 * Ombre, so ParamInitRelief has to run after it, and after InittmpRelief, for the tables to
 * follow.
 */
#include "viewer/layers/relief/TParamRelief.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/Numeric.h"
#include "viewer/foundation/base/TaskHandOver.h"

namespace tavra::viewer {

namespace {

constexpr long double kDeg = std::numbers::pi_v<long double> / 180.0L;

// Rounds in 64 bits before clamping, so an overshoot saturates instead of wrapping: 160 gives 127.
std::int8_t ClampShade(long double v) {
  return static_cast<std::int8_t>(std::clamp<std::int64_t>(platform::RoundEven64(v), -128, 127));
}

}  // namespace

// Until InittmpRelief runs, each direction holds the darkest shade, -128.
TParamRelief::TParamRelief()
    : tabOmbre3D_(static_cast<std::size_t>(kOmbre3DZ) * kOmbre3DXY * kOmbre3DXY, -128),
      tabOmbreTerre_(static_cast<std::size_t>(kShadeTableSide) * kShadeTableSide, 0),
      tabOmbreMer_(static_cast<std::size_t>(kShadeTableSide) * kShadeTableSide, 0) {}

void TParamRelief::InittmpRelief() {
  const long double c = (90.0L - LightAltitude) * kDeg;
  long double eDeg = 90.0L - LightAzimuth;
  // Brings the angle back to 0..360: an azimuth of 315 gives -225, then 135.
  if (eDeg < 0) eDeg += 360.0L;
  const long double e = eDeg * kDeg;
  std::array<long double, 3> l{std::sin(c) * std::cos(e), -std::sin(c) * std::sin(e), std::cos(c)};
  const long double len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  for (int k = 0; k < 3; ++k) {
    LightDirectionReal[static_cast<std::size_t>(k)] = len > 0 ? l[static_cast<std::size_t>(k)] / len : 0;
    // Fixed point with 10000 for 1.0; a unit vector's components therefore fit 16 bits.
    LightDirection[static_cast<std::size_t>(k)] =
        static_cast<std::int16_t>(platform::RoundEven32(LightDirectionReal[static_cast<std::size_t>(k)] * 10000.0L));
  }
  const long double zen = (90.0L - LightAltitude) * kDeg;
  const long double az = (180.0L - LightAzimuth) * kDeg;
  const long double cz = std::cos(zen);
  const long double sz = std::sin(zen);
  // CoeffZ counts in tenths: 10 leaves the slope term unscaled.
  const long double coeffZ = CoeffZ / 10.0L;
  // Half a million entries of long-double trigonometry, a tenth of a second
  // on one core at the window's start: the slices of z are made at once.
  HandedOverParallelFor(0, kOmbre3DZ, [&](int z) {
    // Each slice derives its own start index, so parallel slices write disjoint ranges and need no
    // lock.
    std::size_t k = static_cast<std::size_t>(z) * kOmbre3DXY * kOmbre3DXY;
    for (int y = -50; y <= 50; ++y) {
      for (int x = -50; x <= 50; ++x, ++k) {
        const long double n2 =
            static_cast<long double>(x) * x + static_cast<long double>(y) * y + static_cast<long double>(z) * z;
        // The null vector has no direction, and normalising it would divide by zero.
        if (n2 == 0) {
          tabOmbre3D_[k] = -128;
          continue;
        }
        const long double len3 = std::sqrt(n2);
        const long double nx = x / len3;
        const long double ny = y / len3;
        const long double nz = z / len3;
        const long double aspect = std::atan2(ny, nx);
        const long double slope = std::atan(std::sqrt(nx * nx + ny * ny) * nz * coeffZ);
        const long double h = cz * std::cos(slope) + sz * std::sin(slope) * std::cos(az - aspect);
        tabOmbre3D_[k] = ClampShade(h * Diffuse + KAmbient);
      }
    }
  });
}

void TParamRelief::ParamInitRelief() {
  const long double gain = Ombre / 20.0L + 1.0L;
  // At least 1, as it divides the sea shades below.
  const std::int32_t mer = std::max(CoeffReliefMer, 1);
  for (int i = 0; i < kShadeTableSide; ++i) {
    for (int j = 0; j < kShadeTableSide; ++j) {
      const long double x = j - Decalij;
      const long double y = i - Decalij;
      const long double z = EcartZ;
      const long double len = std::sqrt(x * x + y * y + z * z);
      std::int8_t entry = -128;
      if (len > 0) {
        // Scales the vector to length 50 to match the grid: offsets 30 and 40 with EcartZ 120 have
        // length 130 and give qx 12, qy 15, qz 46.
        const int qz = std::clamp(platform::RoundEven32(50.0L * z / len), 0, 50);
        const int qy = std::clamp(platform::RoundEven32(50.0L * y / len), -50, 50);
        const int qx = std::clamp(platform::RoundEven32(50.0L * x / len), -50, 50);
        entry = Ombre3D(qz, qy, qx);
      }
      const std::int8_t c = ClampShade(gain * entry);
      const auto at = static_cast<std::size_t>(i * kShadeTableSide + j);
      tabOmbreTerre_[at] = c;
      tabOmbreMer_[at] = static_cast<std::int8_t>(c / mer);  // truncated toward zero
    }
  }
}

// A half zoom outside the strength table counts as strength zero. A nonzero strength turns
// Strength1S on and overrides the record's own Sharpen, so the two sharpenings are never both on.
void TParamRelief::ApplyCoeffRecord(const TCoeffRelief& record, long double viewScale, int halfZoom,
                                    const TStrengthSharpen& strength) {
  Decalij = record.Decalij;
  EcartZ = record.EcartZ;
  Ombre = record.Ombre;
  QuarterZoom = CoeffReliefPartOf(viewScale, record);
  const TCoeffReliefPart& part = record.Parts[static_cast<std::size_t>(QuarterZoom)];
  CoeffMult = part.CoeffMult;
  Shift = std::min<std::int32_t>(part.Shift, kCoeffReliefMaxShift);
  GrilleRelief = part.GrilleRelief;
  Sharpen3S = part.Sharpen != 0;
  const int k = halfZoom - kStrengthSharpenFirstHalfZoom;
  Strength1S = k >= 0 && static_cast<std::size_t>(k) < strength.size() && strength[static_cast<std::size_t>(k)] != 0;
  if (Strength1S) Sharpen3S = false;
}

}  // namespace tavra::viewer
