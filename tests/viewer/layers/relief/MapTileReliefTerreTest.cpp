// One relief tile's outline: a polar tile that reaches across 60 degrees is
// cut to its polar cap, so that it never covers the geographic tiles'
// heights; the fine tiles (50 m, 25 m) to the view's polar limit less 0.01
// degree, the others to 59.8 degrees. Each kept piece is a closed ring.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "viewer/foundation/projection/PolarStereo.h"
#include "viewer/layers/relief/MapTileReliefTerre.h"

namespace tavra::viewer {
namespace {

TEST(MapTileReliefTerreOutline, PolarTilesAcrossSixtyDegreesStopAtTheirCap) {
  constexpr double kRad = std::numbers::pi / 180.0;
  struct Case {
    TTypeProj family;
    std::int32_t scale;
    double capDegrees;  // the outline stays poleward of this latitude
  };
  for (const Case& c :
       {Case{TTypeProj::PolarN, 1600, 59.8}, Case{TTypeProj::PolarN, 200, 59.8}, Case{TTypeProj::PolarN, 50, 59.99},
        Case{TTypeProj::PolarS, 400, 59.8}, Case{TTypeProj::PolarS, 25, 59.8}}) {
    const bool south = c.family == TTypeProj::PolarS;
    for (double lonDegrees : {-170.0, -45.0, 0.0, 100.0}) {
      SCOPED_TRACE(std::to_string(c.scale) + (south ? " S at " : " N at ") + std::to_string(lonDegrees));
      // The tile holding the point at 60 degrees: its square reaches beyond.
      const TPolarXY at60 = PolarStereoForward(lonDegrees * kRad, (south ? -60.0 : 60.0) * kRad);
      const double side = 250.0 * c.scale;
      MapTileReliefTerre tile;
      tile.TypeProj = c.family;
      tile.Scale = c.scale;
      tile.LoX = static_cast<std::int32_t>(std::floor(at60.X / side));
      tile.LaY = static_cast<std::int32_t>(std::floor(at60.Y / side));
      tile.ComputeExtent();
      tile.BuildOutline();
      ASSERT_NE(tile.DecoupeTile, nullptr);
      ASSERT_GT(tile.DecoupeTile->Count(), 0);
      const auto cap = static_cast<std::int32_t>(std::lround(c.capDegrees * kUnitsPerDegree));
      for (std::int32_t k = 0; k < tile.DecoupeTile->Count(); ++k) {
        const TStoreWayBase& ring = *tile.DecoupeTile->At(k);
        ASSERT_GE(ring.Count(), 4);
        EXPECT_EQ(ring.GetCoordLL(0), ring.GetCoordLL(ring.Count() - 1)) << "closed";
        for (std::int32_t i = 0; i < ring.Count(); ++i) {
          const std::int32_t lat = ring.GetCoordLL(i).YLa;
          if (south)
            ASSERT_LE(lat, -cap + 1) << "point " << i;
          else
            ASSERT_GE(lat, cap - 1) << "point " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavra::viewer
