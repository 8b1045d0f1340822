// The OSM layer of the draw cycle on stores from our own writer: band and
// tile limits, the outlines of an opened store file, the rules present on
// screen and what the passes ask the drawer for.
#include <gtest/gtest.h>

#include <algorithm>

#include "MapViewTestSupport.h"
#include "UnitCommune/ImageSat.h"
#include "UnitCommune/QrstKey.h"
#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/render/raster/RowBands.h"

namespace tavra::viewer::test {
namespace {

using OsmPasses = GridStoreTest;

TEST_F(OsmPasses, TileLimitsOfOneView) {
  struct Case {
    int tiles;
    std::size_t band;  // 0: the store is opened as the file band
    bool overview;
    bool tooMany;
    bool linesDrawn;
  };
  const Case cases[] = {
      {100, 0, false, false, true},  // an opened store with 100 tiles in view: its features
      {101, 0, true, false, false},  // 101: the outlines of its tiles only
      {149, 1, false, false, true},  // a world band: 149 tiles are drawn
      {150, 1, false, true, false},  // 150: the message and no area and line pass
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tiles) + " tiles in band " + std::to_string(c.band));
    UseStoreAsBand(WriteGridStore(folder.Path(), c.tiles), c.band);
    TMapViewOwner owner;
    owner.FileMode = c.band == 0;
    MapOnFakeHost view(Owner(owner));
    if (c.overview) view.map->MapPbfTile = BuildStoreTileOutlines((*storeBands)[0]);
    PaintUntilLoaded(*view.map);
    EXPECT_EQ(view.map->ModeMaxPbfTile, c.overview);
    EXPECT_EQ(view.map->TooManyTiles, c.tooMany);
    EXPECT_EQ(view.Drawer().CountStarting("lines 12") > 0, c.linesDrawn);
    EXPECT_EQ(view.Drawer().CountStarting("outlines") > 0, c.overview);
    if (c.linesDrawn) {
      EXPECT_EQ(view.map->IMapTileOSM().CountTileReady, c.tiles);
    }
  }
}

TEST_F(OsmPasses, TooManyTilesIsReportedOncePerEntryAndDoesNotRepaintByItself) {
  UseStoreAsBand(WriteGridStore(folder.Path(), 150), 1);
  MapOnFakeHost view(Owner());
  for (int k = 0; k < 3; ++k) {
    view.map->RedrawTavra();
    view.map->PaintNow();
    EXPECT_FALSE(view.map->PaintAborted()) << "paint " << k;
    EXPECT_FALSE(view.map->LayersStale()) << "paint " << k << " asked for another paint";
  }
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(view.errors[0], kTooManyTilesMessage);

  // Closer in, fewer tiles: the state ends; back out, it is entered and reported again.
  view.map->CalcScaleFactorMercator(kViewZoom + 3);
  PaintUntilLoaded(*view.map);
  EXPECT_FALSE(view.map->TooManyTiles);
  view.map->CalcScaleFactorMercator(kViewZoom);
  view.map->SetScaleFactor(view.map->Projection().ScaleFactor() * (1.0L + 1e-9L));
  view.map->RedrawTavra();
  view.map->PaintNow();
  EXPECT_TRUE(view.map->TooManyTiles);
  EXPECT_EQ(view.errors.size(), 2u);
}

TEST(OutlineBatches, EveryOutlineIsStrokedOnceInBatchesOfAtMost5000) {
  for (const std::int32_t count : {0, 1, 4999, 5000, 5001, 10000, 12345}) {
    SCOPED_TRACE(count);
    std::vector<int> strokes(static_cast<std::size_t>(count), 0);
    for (const auto& [first, last] : OutlineBatches(count)) {
      ASSERT_LE(first, last);
      ASSERT_LE(last - first + 1, kOutlineBatch);
      ASSERT_LT(last, count);
      for (std::int32_t i = first; i <= last; ++i) ++strokes[static_cast<std::size_t>(i)];
    }
    EXPECT_TRUE(std::all_of(strokes.begin(), strokes.end(), [](int n) { return n == 1; }));
  }
}

TEST_F(OsmPasses, StoreOutlinesAreReportedWithTheirCount) {
  UseStoreAsBand(WriteGridStore(folder.Path(), 120), 0);
  MapOnFakeHost view(Owner(FileModeOwner()));
  view.map->MapPbfTile = BuildStoreTileOutlines((*storeBands)[0]);
  std::string status;
  view.map->FOnDoneFileStat = [&](Ttavra&, const std::string& text, std::int32_t panel) {
    if (panel == kStatusPanelWait) return;  // what an unfinished paint waits for
    EXPECT_EQ(panel, kStatusPanelOutlines);
    status = text;
  };
  PaintUntilLoaded(*view.map);
  EXPECT_EQ(status, "Tiles Osm: 120");
  EXPECT_EQ(view.Drawer().Calls().back(), "outlines 0..119");
}

TEST(StoreOutlines, EachTileOutlineLiesOnItsTileInGlobalUnits) {
  OSMZoom band;
  band.ListPbf = {"trtq", "tqsrrt"};
  const auto chain = BuildStoreTileOutlines(band);
  ASSERT_EQ(chain->Count(), 2);
  for (std::int32_t i = 0; i < 2; ++i) {
    const std::string& key = band.ListPbf[static_cast<std::size_t>(i)];
    const auto tile = pbf::QRSTToTile(key);
    const auto nw = pbf::ImageSat::TileToCoordLL(tile.Column, tile.Row, tile.Zoom);
    const auto se = pbf::ImageSat::TileToCoordLL(tile.Column + 1, tile.Row + 1, tile.Zoom);
    const TStoreWayBase& way = *chain->At(i);
    ASSERT_EQ(way.Count(), 5) << key;
    std::int32_t minLon = INT32_MAX, maxLon = INT32_MIN, minLat = INT32_MAX, maxLat = INT32_MIN;
    for (std::int32_t j = 0; j < way.Count(); ++j) {
      minLon = std::min(minLon, way.GetCoordLL(j).XLo);
      maxLon = std::max(maxLon, way.GetCoordLL(j).XLo);
      minLat = std::min(minLat, way.GetCoordLL(j).YLa);
      maxLat = std::max(maxLat, way.GetCoordLL(j).YLa);
    }
    EXPECT_EQ(minLon, nw.Lon) << key;
    EXPECT_EQ(maxLat, nw.Lat) << key;
    EXPECT_EQ(maxLon, se.Lon) << key;
    EXPECT_EQ(minLat, se.Lat) << key;
  }
}

TEST(BandChoice, TheFirstBandWhoseBoundHoldsTheAltitudeAndTheCoarsestAboveAll) {
  const TZoomBands bands;
  struct Case {
    std::int32_t altitude;
    std::uint8_t band;
  };
  const Case cases[] = {
      {bands[1].AltMinZoom, 1},
      {bands[1].AltMinZoom + 1, 2},
      {bands[3].AltMinZoom, 3},
      {bands[5].AltMinZoom + 1, 6},
      {bands[6].AltMinZoom, 6},
      {INT32_MAX, 6},  // above every bound (as far as the projection goes): the coarsest band, never a middle one
  };
  MapOnFakeHost view;
  for (const Case& c : cases) {
    view.map->SetAltitude(c.altitude);
    if (c.altitude == INT32_MAX) {
      ASSERT_GT(view.map->Projection().Altitude(), bands[6].AltMinZoom);
    } else {
      ASSERT_NEAR(view.map->Projection().Altitude(), c.altitude, 1);
    }
    EXPECT_EQ(view.map->FctBaseOSMActif(), c.band) << "altitude " << c.altitude;
  }
}

TEST_F(OsmPasses, ScreenRulesFollowTheOrderListWhateverTheirOrderNumbers) {
  // Order numbers above 999 and with gaps, and an order list that is not sorted by them.
  UnloadTestStyle(*style);
  TabJosm& lines = style->LineRules;
  for (const std::uint16_t idx : {5, 7, 9, 11}) {
    TJosm rule;
    rule.Idx = idx;
    lines.push_back(rule);
  }
  lines[0].Ordre = 1500, lines[1].Ordre = 7, lines[2].Ordre = 2000, lines[3].Ordre = 999;
  style->LineRuleOrder = {&lines[2], &lines[0], &lines[3], &lines[1]};
  MapTileOSM a, b;
  a.LineJosmIdx = {&lines[0], &lines[1]};
  b.LineJosmIdx = {&lines[1], &lines[2]};
  b.MaxBridgeLayer = 2;
  MapOnFakeHost view(Owner());
  TMapTileOSM& m = view.map->IMapTileOSM();
  m.TileListReady[0] = &a;
  m.TileListReady[1] = &b;
  m.CountTileReady = 2;
  view.map->BuildScreenRules();
  EXPECT_EQ(view.map->LineScreen, (PtTabJosm{&lines[2], &lines[0], &lines[1]}));
  EXPECT_EQ(view.map->MaxBridgeLayer, 2);

  m.CountTileReady = 0;  // no ready tile: empty lists, no bridge layer
  view.map->BuildScreenRules();
  EXPECT_TRUE(view.map->LineScreen.empty());
  EXPECT_EQ(view.map->MaxBridgeLayer, -1);
  m.TileListReady[0] = m.TileListReady[1] = nullptr;
}

TEST_F(OsmPasses, SpecialLineRulesAreLeftToTheirOwnSteps) {
  struct Case {
    bool boundary;
    bool coastline;
    std::size_t lineCalls;
  };
  const Case cases[] = {{false, false, 1}, {true, false, 0}, {false, true, 0}};
  UseStoreAsBand(WriteGridStore(folder.Path(), 1), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.boundary ? "boundary" : "") + (c.coastline ? "coastline" : ""));
    LoadTestStyle(*style, GridStyle(c.boundary, c.coastline));
    MapOnFakeHost view(Owner(FileModeOwner()));
    PaintUntilLoaded(*view.map);
    ASSERT_EQ(view.map->IMapTileOSM().CountTileReady, 1);
    // The area and line pass and the major-road pass (feature 12 is no major
    // road), each drawing the tile once per row band.
    const std::size_t bands = RowBands(view.map->GlobeCanvas().CanvasHeight()).size();
    EXPECT_EQ(view.Drawer().CountStarting("lines 12"), c.lineCalls * bands);
    EXPECT_EQ(view.Drawer().CountStarting("bridges"), 0u) << "no bridge layer: no bridge pass";
  }
}

}  // namespace
}  // namespace tavra::viewer::test
