// One relief tile's outline: a polar tile that reaches across 60 degrees is
// cut to its polar cap, so that it never covers the geographic tiles'
// heights; the fine tiles (50 m, 25 m) to the view's polar limit less 0.01
// degree, the others to 59.8 degrees. Each kept piece is a closed ring.
// A polar tile's land outline across the antimeridian is cut there into its
// two sides, so that a flat map does not fill it across its whole width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <utility>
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

TEST(MapTileReliefTerreCoast, PolarLandAcrossTheAntimeridianIsCutIntoItsTwoSides) {
  constexpr std::int32_t kDeg = kUnitsPerDegree;
  const auto ring = [](std::initializer_list<std::pair<double, double>> degrees) {
    CoastPolyline line;
    for (const auto& [lon, lat] : degrees)
      line.push_back(CoastPoint{static_cast<std::int32_t>(std::lround(lon * kDeg)),
                                static_cast<std::int32_t>(std::lround(lat * kDeg))});
    return line;
  };
  struct Case {
    const char* what;
    CoastPolyline land;
    std::int32_t ways;  // in the tile's land
  };
  const Case cases[] = {
      {"across 180", ring({{179, 65}, {-179, 65}, {-179, 66}, {179, 66}, {179, 65}}), 2},
      {"beside 180", ring({{170, 65}, {171, 65}, {171, 66}, {170, 66}, {170, 65}}), 1},
      // A bay from the east over 180: the east side's land is two rings, not
      // one tied along the antimeridian across the bay's water.
      {"a bay across 180",
       ring({{179, 65},
             {-179, 65},
             {-179, 65.3},
             {179.5, 65.3},
             {179.5, 65.7},
             {-179, 65.7},
             {-179, 66},
             {179, 66},
             {179, 65}}),
       3},
      {"round the pole", ring({{-180, 80}, {-90, 80}, {0, 80}, {90, 80}, {179, 80}, {179, 89}, {-180, 89}, {-180, 80}}),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapTileReliefTerre tile;
    tile.TypeProj = TTypeProj::PolarN;
    tile.Scale = 6400;
    tile.ComputeExtent();
    tile.SetCoast({c.land});
    ASSERT_NE(tile.PolyTerre, nullptr);
    ASSERT_EQ(tile.PolyTerre->Count(), c.ways);
    if (c.ways == 1) continue;
    for (std::int32_t k = 0; k < tile.PolyTerre->Count(); ++k) {
      const TPointStoreBis& way = *tile.PolyTerre->At(k);
      ASSERT_GE(way.Count(), 4);
      EXPECT_EQ(way.GetCoordLL(0), way.GetCoordLL(way.Count() - 1)) << "closed";
      for (std::int32_t i = 0; i < way.Count(); ++i) {
        const std::int32_t lon = way.GetCoordLL(i).XLo;
        EXPECT_GE(std::abs(lon), 179 * kDeg - 1) << "each part on its own side, point " << i;
        if (i > 0) {
          EXPECT_LE(std::abs(lon - way.GetCoordLL(i - 1).XLo), 2 * kDeg) << "no jump, point " << i;
        }
        // The cut along the antimeridian is no coast.
        if (std::abs(lon) == 180 * kDeg) {
          ASSERT_NE(way.Clip, nullptr);
          EXPECT_TRUE(way.Clip->Get(i)) << "point " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavra::viewer
