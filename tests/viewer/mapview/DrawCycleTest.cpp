// The draw cycle of the map control on a fake window: the view update's
// limits, the layer switches of one paint, the futures on a failing pass, the
// rebuild after a resize and the small globe at a mouse release.
#include <gtest/gtest.h>

#include "MapViewTestSupport.h"
#include "viewer/foundation/tiles/ZoomBands.h"

namespace tavra::viewer::test {
namespace {

using DrawCycle = GridStoreTest;

TEST_F(DrawCycle, OfflineAltitudeFloorAppliesOnlyWithoutAnOpenedStore) {
  struct Case {
    bool offline;
    bool fileMode;
    std::int32_t expected;
  };
  const Case cases[] = {
      {true, false, kOfflineMinAltitude},  // the coarsest local band only
      {true, true, 100000},                // an opened store's tiles are all on disk
      {false, false, 100000},
  };
  // One store serves all three cases, so the differences come from the two owner flags alone.
  UseStoreAsBand(WriteGridStore(folder.Path(), 1), 0);
  for (const Case& c : cases) {
    TMapViewOwner owner;
    owner.Offline = c.offline;
    owner.FileMode = c.fileMode;
    MapOnFakeHost view(Owner(owner));
    // Each case asks for the same 100000. Offline without file mode the map must end at
    // kOfflineMinAltitude instead, and in the other two cases the request stands.
    view.map->SetAltitude(100000);
    PaintUntilLoaded(*view.map);
    EXPECT_NEAR(view.map->Projection().Altitude(), c.expected, 1)
        << "offline " << c.offline << " file mode " << c.fileMode;
  }
}

TEST_F(DrawCycle, FirstPaintCountsAsChangedAndTheZoomStaysWithinTheRuleTables) {
  struct Case {
    std::int32_t zoom;   // the scale of this Web-Mercator zoom ...
    long double closer;  // ... times this
    std::uint8_t expected;
  };
  MapOnFakeHost view(Owner());
  // In the last case a scale 16 times closer than zoom 20 is four doublings, which would be zoom
  // 24, but the active zoom must stay at 20.
  const Case cases[] = {{14, 1, 14}, {20, 1, 20}, {20, 16, 20}};
  int zoomed = 0;
  view.map->OnZoomed = [&](TtavraBase&) { ++zoomed; };
  auto labels = std::make_unique<SlowLabels>();
  // The map takes ownership of the labels below. This reference stays usable for as long as the
  // view lives.
  SlowLabels& marks = *labels;
  view.map->Layers().Labels = std::move(labels);
  // Takes away the lower altitude limit, which could otherwise stop the closest case before its
  // scale is reached.
  view.map->AltitudeMin = 0;
  for (const Case& c : cases) {
    view.map->CalcScaleFactorMercator(c.zoom);
    TTavraProjection& p = view.map->Projection();
    // The tiny extra factor puts the scale just past the exact zoom value, so that rounding cannot
    // drop it to the zoom below.
    view.map->SetScaleFactor(p.ScaleFactor() * c.closer * (1.0L + 1e-9L));
    view.map->RedrawTavra();
    view.map->PaintNow();
    EXPECT_EQ(view.map->ZoomActif, c.expected) << "zoom " << c.zoom << " x " << static_cast<double>(c.closer);
    EXPECT_LE(view.map->DemiZoom, kMaxDemiZoom);
  }
  // The third case counts too: its active zoom stays at 20 but its altitude changes.
  EXPECT_EQ(zoomed, 3) << "the first paint and every altitude change";
  EXPECT_EQ(marks.zoomChanges, 3) << "label marks start again at every zoom change";
  EXPECT_TRUE(view.map->Redraw);
}

TEST_F(DrawCycle, CadrageEndsOnAViewTallerThanTheMap) {
  MapOnFakeHost view(Owner());
  // The greatest altitude together with a centre at latitude 80 brings the view out over the edge
  // of the map.
  view.map->SetAltitude(view.map->AltitudeMax);
  view.map->SetCenterLatitude(80);
  EXPECT_FALSE(view.map->Cadrage());  // returns, whatever the edges say
}

TEST_F(DrawCycle, OverviewModeShadesGreyForThatPaintOnly) {
  UseStoreAsBand(WriteGridStore(folder.Path(), 101), 0);
  MapOnFakeHost view(Owner(FileModeOwner()));
  auto relief = std::make_unique<RecordingRelief>();
  RecordingRelief& shades = *relief;
  view.map->Layers().Relief = std::move(relief);
  view.map->ReliefTileON = true;
  view.map->TypeRelief = TRelief::ReliefCouleur;
  PaintUntilLoaded(*view.map);
  // The store has to be large enough to bring on overview mode. This is asserted first, because
  // the grey shading is tied to that mode.
  ASSERT_TRUE(view.map->ModeMaxPbfTile);
  // Without this an empty record would let the loop below pass with nothing checked.
  ASSERT_FALSE(shades.shades.empty());
  for (const auto& [asked, during] : shades.shades) EXPECT_EQ(during, TRelief::ReliefGris);
  // The user's own choice of coloured relief must be back after the paint, although grey was in
  // force during it.
  EXPECT_EQ(view.map->TypeRelief, TRelief::ReliefCouleur);
  EXPECT_EQ(view.Drawer().CountStarting("lines"), 0u) << "no OSM features in overview mode";
}

TEST_F(DrawCycle, AFailingPassJoinsTheFuturesReportsOnceAndTheMapStaysUsable) {
  UseStoreAsBand(WriteGridStore(folder.Path(), 4), 0);
  MapOnFakeHost view(Owner(FileModeOwner()));
  auto labels = std::make_unique<SlowLabels>();
  SlowLabels& placed = *labels;
  view.map->Layers().Labels = std::move(labels);
  PaintUntilLoaded(*view.map);  // tiles loaded, one good paint
  ASSERT_EQ(view.map->IMapTileOSM().CountTileReady, 4);
  // The labels placed so far are the starting point: the two failing paints must raise the count
  // to before + 1 and before + 2.
  const int before = placed.placed;

  view.Drawer().ThrowOnLines = "stroke buffer damaged";
  for (int k = 0; k < 2; ++k) {
    view.map->RedrawTavra();
    view.map->PaintNow();
    // The count is read straight after the paint returns, so a label task still running at that
    // point would show up here as a missing step.
    EXPECT_EQ(placed.placed, before + k + 1) << "the label task ended before the paint returned";
    EXPECT_FALSE(view.map->PaintAborted()) << "a failing paint does not ask for itself again";
  }
  // Two paints failed with the same message, yet a single report is expected.
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_NE(view.errors[0].find("stroke buffer damaged"), std::string::npos) << view.errors[0];

  // With the fault gone the next paint must finish and draw lines again, without adding to the
  // errors.
  view.Drawer().ThrowOnLines.clear();
  view.map->RedrawTavra();
  view.map->PaintNow();
  EXPECT_FALSE(view.map->PasFini);
  EXPECT_GT(view.Drawer().CountStarting("lines 12"), 0u);
  EXPECT_EQ(view.errors.size(), 1u);
}

TEST_F(DrawCycle, EverythingSizedFromTheCanvasFollowsAResize) {
  MapOnFakeHost view(Owner());
  view.map->PaintNow();
  const std::int32_t w = 500, h = 300;
  // The fake window's size and the map's are set separately, and both have to agree before the
  // next paint.
  view.host.size = {w, h};
  view.map->Resize(w, h);
  view.map->PaintNow();
  EXPECT_EQ(view.map->BmElev().Width, w);
  EXPECT_EQ(view.map->BmElev().Height(), h);
  EXPECT_EQ(view.map->BmCollision().Height(), h);
  // For 500 by 300 the inner clip runs from 15 to 484 and from 15 to 284, the wide one from 2 to
  // 497 and from 2 to 297, and the visible part from 100 to 400 and from 60 to 240.
  EXPECT_EQ(view.map->Raster().ClpRect, (TRect{15, 15, w - 16, h - 16}));
  EXPECT_EQ(view.map->Raster().ClpRectWide, (TRect{2, 2, w - 3, h - 3}));
  EXPECT_EQ(view.map->Projection().View.VisibleRect, (TRect{100, 60, w - 100, h - 60}));
  // The last pixel of the new canvas must be painted as well. The mask drops the top byte, which
  // is not part of the colour.
  EXPECT_EQ(view.map->GlobeCanvas().MapPixel(w - 1, h - 1) & 0xFFFFFFu, kFlatMapBackground);
}

TEST_F(DrawCycle, ElevationUnderAPixelComesFromTheRasterInUse) {
  MapOnFakeHost view(Owner());
  Ttavra& map = *view.map;
  const std::int32_t w = map.GlobeCanvas().CanvasWidth();
  const std::int32_t h = map.GlobeCanvas().CanvasHeight();
  map.ElevRelief()[static_cast<std::size_t>(w) + 2] = 120;  // pixel (2, 1)
  // The same pixel gets a different height in each raster, so the result tells which of the two
  // was read.
  map.ElevBrut()[static_cast<std::size_t>(w) + 2] = 125;
  struct Case {
    std::int32_t x, y;
    bool filter;
    std::int32_t metres;
  };
  // The limits need their own check. With rows of w values, (w, 0) would land on the first pixel
  // of row 1 and (0, h) one past the end. The last valid pixel, (w - 1, h - 1), still holds 0.
  const Case cases[] = {{2, 1, false, 120},           {2, 1, true, 125},
                        {w, 0, false, kNoElevation},  {0, h, false, kNoElevation},
                        {-1, 0, false, kNoElevation}, {w - 1, h - 1, false, 0}};
  for (const Case& c : cases) {
    map.ReliefFilterActive = c.filter;
    EXPECT_EQ(map.Elevation_Meter(c.x, c.y), c.metres) << c.x << "," << c.y << " filter " << c.filter;
  }
}

TEST_F(DrawCycle, AGlobeSmallerThanTheWindowLeavesTheCornersToSpace) {
  MapOnFakeHost view(Owner());
  view.map->SetTypeProjection(TTypeProjection::TypeSpherical);
  // From the greatest altitude the globe no longer fills the window, so the corner shows space and
  // the centre shows the map.
  view.map->SetAltitude(view.map->AltitudeMax);
  view.map->RedrawTavra();
  view.map->PaintNow();
  ASSERT_TRUE(view.map->GlobeT);
  EXPECT_EQ(view.map->GlobeCanvas().MapPixel(0, 0) & 0xFFFFFFu, kGlobeBackground);
  EXPECT_EQ(view.map->BmElev().Scanline[0][0], kElevOutsideGlobe);
  const std::int32_t cx = view.map->GlobeCanvas().CanvasWidth() / 2;
  const std::int32_t cy = view.map->GlobeCanvas().CanvasHeight() / 2;
  EXPECT_EQ(view.map->BmElev().Scanline[static_cast<std::size_t>(cy)][cx], kElevMap);
  EXPECT_EQ(view.map->GlobeCanvas().MapPixel(cx, cy) & 0xFFFFFFu, kFlatMapBackground);
}

// Keeps its state in plain members and counts the calls to CenterOn, so a test can tell a needless
// redraw from none.
class FakeSmallGlobe final : public TSmallGlobeLink {
 public:
  bool OnTop() const override { return onTop; }
  void BringToTop() override { onTop = true; }
  long double CenterLatitude() const override { return lat; }
  long double CenterLongitude() const override { return lon; }
  void CenterOn(long double latitude, long double longitude) override {
    lat = latitude, lon = longitude;
    ++redraws;
  }
  bool onTop = false;
  long double lat = 0, lon = 0;
  int redraws = 0;
};

TEST_F(DrawCycle, AMouseReleaseKeepsTheSmallGlobeOnTopAndCentredWithTheMap) {
  struct Case {
    bool sameCentre;
    int redraws;
  };
  for (const Case& c : {Case{false, 1}, Case{true, 0}}) {
    MapOnFakeHost view(Owner());
    auto globe = std::make_unique<FakeSmallGlobe>();
    FakeSmallGlobe& g = *globe;
    // When the small globe already has the map's centre, the release must not centre it again. In
    // the other case it starts at 0, 0 and one call is expected.
    if (c.sameCentre) {
      g.lat = view.map->Projection().CenterLatitude();
      g.lon = view.map->Projection().CenterLongitude();
    }
    view.map->Layers().SmallGlobe = std::move(globe);
    view.map->MouseUp(TTavraMouseButton::mzbLeft, {}, 10, 10);
    EXPECT_TRUE(g.onTop);
    EXPECT_EQ(g.redraws, c.redraws) << "same centre " << c.sameCentre;
  }
  MapOnFakeHost bare(Owner());  // without a small globe only the base's handler runs
  bare.map->MouseUp(TTavraMouseButton::mzbLeft, {}, 10, 10);
  EXPECT_FALSE(bare.map->ZoomRect);
}

}  // namespace
}  // namespace tavra::viewer::test
