#include "viewer/foundation/control/MapControlBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

#include "platform/Numeric.h"
#include "viewer/foundation/base/MapTestSupport.h"

namespace tavra::viewer {
namespace {

using Button = TTavraMouseButton;
constexpr TShiftState kNoShift{};
constexpr std::int32_t kDeg = 5'400'000;

// A control whose layer painting the test steers.
class TestControl : public TtavraBase {
 public:
  int backgrounds = 0;
  bool abortPaint = false;
  bool throwInPaint = false;
  std::function<void()> duringPaint;

  void SetPaintAbort() { PaintAbort = true; }

 protected:
  void PaintWindowBackground() override {
    ++backgrounds;
    if (duringPaint) duringPaint();
    if (abortPaint) PaintAbort = true;
    if (throwInPaint) throw std::runtime_error("layer failed");
  }
};

class MapControl : public ::testing::Test {
 protected:
  void SetUp() override {
    c.SetHost(&host);
    c.Resize(800, 600);
    c.OnRender = [this](TtavraBase&) { ++renders; };
    c.OnPaint = [this](TtavraBase&) { ++paints; };
    c.OnMouseDown = [this](TtavraBase&, Button, TShiftState, std::int32_t, std::int32_t) { ++downs; };
  }
  void Drag(Button b, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    c.MouseDown(b, kNoShift, x0, y0);
    c.MouseMove(kNoShift, x1, y1);
    c.MouseUp(b, kNoShift, x1, y1);
  }

  test::FakeHost host;
  TestControl c;
  int renders = 0;
  int paints = 0;
  int downs = 0;
};

TEST_F(MapControl, APaintDrawsStaleLayersShowsTheInnerCanvasAndFiresItsEvents) {
  c.Paint();
  EXPECT_EQ(c.backgrounds, 1);
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(paints, 1);
  ASSERT_EQ(host.copies.size(), 1u);
  EXPECT_EQ(host.copies[0], (platform::HostRect{100, 60, 700, 540}));
  EXPECT_EQ(host.lastDestX, 100);
  EXPECT_EQ(host.lastDestY, 60);
  EXPECT_FALSE(c.LayersStale());
  // Layers that are not stale are shown again without being painted.
  c.Paint();
  EXPECT_EQ(c.backgrounds, 1);
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(paints, 2);
}

TEST_F(MapControl, AnAbortedPaintFiresNoEventsAndAsksForAnother) {
  c.SetGlobeOptions(TTavraOptionsSet{TTavraOptions::aoInterrup});
  // A mouse move of a rotation drag, let through while the layers are painted.
  c.MouseDown(Button::mzbLeft, kNoShift, 400, 300);
  ASSERT_TRUE(c.IsRotating());
  c.duringPaint = [this] { c.MouseMove(kNoShift, 410, 305); };
  const int asked = host.invalidations;
  c.Paint();
  EXPECT_EQ(c.backgrounds, 1);
  EXPECT_EQ(renders, 0);
  EXPECT_EQ(paints, 0);
  EXPECT_GT(host.invalidations, asked);
  EXPECT_TRUE(c.LayersStale());
  c.duringPaint = nullptr;
  c.Paint();
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(paints, 1);
}

TEST_F(MapControl, AFailedPaintStillShowsTheCanvasAndUnlocksPainting) {
  c.throwInPaint = true;
  EXPECT_THROW(c.Paint(), std::runtime_error);
  EXPECT_EQ(host.copies.size(), 1u);
  // The closing part runs whole: the paint event still fires for what is shown.
  EXPECT_EQ(renders, 0);
  EXPECT_EQ(paints, 1);
  c.throwInPaint = false;
  c.RedrawTavra();
  c.Paint();
  EXPECT_EQ(c.backgrounds, 2);
  EXPECT_EQ(paints, 2);
  // While locked nothing paints.
  c.LOCKGlobe();
  c.RedrawTavra();
  c.Paint();
  EXPECT_EQ(c.backgrounds, 2);
  c.UnLOCKGlobe();
  c.Paint();
  EXPECT_EQ(c.backgrounds, 3);
}

TEST_F(MapControl, ThePaintEventRunsWhileThePaintIsStillUnderWay) {
  bool staleInEvent = false;
  c.OnPaint = [&](TtavraBase&) {
    ++paints;
    staleInEvent = c.LayersStale();
    if (paints == 1) c.Paint();  // refused: the paint has not ended yet
  };
  c.Paint();
  EXPECT_EQ(paints, 1);
  EXPECT_TRUE(staleInEvent);
  EXPECT_FALSE(c.LayersStale());
  // A paint event that raises still ends the paint.
  c.OnPaint = [](TtavraBase&) { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(c.Paint(), std::runtime_error);
  c.OnPaint = [&](TtavraBase&) { ++paints; };
  c.Paint();
  EXPECT_EQ(paints, 2);
}

struct DragCase {
  const char* name;
  std::int32_t dx, dy;
  bool zooms;
  // The case's name in test output (the default printer shows raw bytes).
  friend void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }
};

class ZoomDrag : public MapControl, public ::testing::WithParamInterface<DragCase> {};

TEST_P(ZoomDrag, AppliesOnlyRectanglesWiderAndTallerThanNinePixels) {
  const long double before = c.Projection().ScaleFactor();
  Drag(Button::mzbRight, 300, 200, 300 + GetParam().dx, 200 + GetParam().dy);
  EXPECT_FALSE(c.IsZoomDragging());
  EXPECT_FALSE(host.focusShown);
  EXPECT_FALSE(host.captured);
  EXPECT_EQ(c.ZoomRect, GetParam().zooms);
  EXPECT_EQ(c.Projection().ScaleFactor() > before, GetParam().zooms);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZoomDrag,
                         ::testing::Values(DragCase{"TenByTen", 10, 10, true}, DragCase{"NineByTwenty", 9, 20, false},
                                           DragCase{"TwentyByNine", 20, 9, false},
                                           DragCase{"DraggedUpAndLeft", -50, -50, false},
                                           DragCase{"Large", 200, 100, true}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(MapControl, AZoomRectangleFillsTheCanvasWithItsCentre) {
  TCoordLL centre;
  ASSERT_TRUE(c.Projection().DeviceXYToLL(350, 250, centre));
  Drag(Button::mzbRight, 300, 220, 400, 280);
  TPointXY xy;
  ASSERT_TRUE(c.Projection().CoordLL2XY(centre, xy));
  EXPECT_LE(std::abs(xy.X - 400), 2);
  EXPECT_LE(std::abs(xy.Y - 300), 2);
}

TEST_F(MapControl, TheZoomDragShowsItsFocusRectangleAndAnyPressCancelsIt) {
  c.MouseDown(Button::mzbRight, kNoShift, 100, 100);
  EXPECT_TRUE(host.captured);
  c.MouseMove(kNoShift, 111, 111);
  EXPECT_TRUE(host.focusShown);
  EXPECT_EQ(host.focus, (platform::HostRect{100, 100, 111, 111}));
  EXPECT_TRUE(c.Zooming);
  // A paint during the drag draws the rectangle over the shown canvas.
  host.focusShown = false;
  c.Paint();
  EXPECT_TRUE(host.focusShown);

  const int before = downs;
  c.MouseDown(Button::mzbRight, kNoShift, 120, 120);
  EXPECT_EQ(downs, before);  // the cancelling press is not reported
  EXPECT_FALSE(c.IsZoomDragging());
  EXPECT_FALSE(host.focusShown);
  EXPECT_FALSE(host.captured);
  EXPECT_FALSE(c.Zooming);
}

TEST_F(MapControl, ModifierKeysReportThePressButStartNoDrag) {
  c.MouseDown(Button::mzbLeft, TShiftState{.Ctrl = true}, 400, 300);
  EXPECT_EQ(downs, 1);
  EXPECT_FALSE(c.IsRotating());
  c.MouseDown(Button::mzbRight, TShiftState{.Shift = true}, 400, 300);
  EXPECT_EQ(downs, 2);
  EXPECT_FALSE(c.IsZoomDragging());
  // A role given no button is never started.
  c.MouseZoomButton = Button::mzbNone;
  c.MouseDown(Button::mzbRight, kNoShift, 400, 300);
  EXPECT_FALSE(c.IsZoomDragging());
}

TEST_F(MapControl, ARotationDragBringsTheGrabbedPositionUnderTheCursor) {
  TCoordLL grabbed;
  ASSERT_TRUE(c.Projection().DeviceXYToLL(400, 300, grabbed));
  c.MouseDown(Button::mzbLeft, kNoShift, 400, 300);
  c.MouseMove(kNoShift, 430, 300);
  c.MouseMove(kNoShift, 450, 310);
  c.MouseUp(Button::mzbLeft, kNoShift, 450, 310);
  EXPECT_FALSE(c.IsRotating());
  TPointXY xy;
  ASSERT_TRUE(c.Projection().CoordLL2XY(grabbed, xy));
  EXPECT_LE(std::abs(xy.X - 450), 6);
  EXPECT_LE(std::abs(xy.Y - 310), 6);
}

TEST_F(MapControl, MercatorRotationStopsAtEightyFourDegrees) {
  c.SetTypeProjection(TTypeProjection::TypeMercator);
  c.SetScaleFactor(c.Projection().ScaleFactor() * 4);
  c.LocateToLL(0, 82 * kDeg);
  c.MouseDown(Button::mzbLeft, kNoShift, 400, 300);
  ASSERT_TRUE(c.IsRotating());
  // Holding the grabbed position far below its pixel keeps turning the map
  // south, bringing ever more northern latitudes into the inner top-left
  // corner, until the latitude part of a step is refused.
  int refused = 0;
  for (std::int32_t i = 1; i <= 400 && refused < 3; ++i) {
    const long double x = c.Projection().XRotation();
    const long double cm = c.Projection().CentralMeridian();
    c.MouseMove(kNoShift, 400 + i, 590);
    TCoordLL corner;
    ASSERT_TRUE(c.Projection().DeviceXYToLL(100, 60, corner));
    EXPECT_LE(corner.YLa, 453'600'000) << "move " << i;
    EXPECT_NE(c.Projection().CentralMeridian(), cm);  // the longitude part always applies
    if (c.Projection().XRotation() == x) ++refused;
  }
  EXPECT_GT(refused, 0);
  // Dragging up (bringing the south in) is allowed again.
  const long double x = c.Projection().XRotation();
  c.MouseMove(kNoShift, 400, 100);
  EXPECT_NE(c.Projection().XRotation(), x);
}

TEST_F(MapControl, ApplyRecordsTheRectangleAndAsksForAPaintOnlyWhenTheViewChanged) {
  c.Paint();
  ASSERT_FALSE(c.LayersStale());
  const int asked = host.invalidations;
  TProjectionChange rectangleOnly;
  rectangleOnly.ViewRect = TRect{0, 0, 12, 34};
  c.Apply(rectangleOnly);
  EXPECT_EQ(c.ViewRect(), (TRect{0, 0, 12, 34}));
  EXPECT_EQ(host.invalidations, asked);
  EXPECT_FALSE(c.LayersStale());
  TProjectionChange moved;
  moved.ViewChanged = true;
  c.Apply(moved);
  EXPECT_EQ(host.invalidations, asked + 1);
  EXPECT_TRUE(c.LayersStale());
  EXPECT_EQ(c.ViewRect(), (TRect{0, 0, 12, 34}));
}

TEST_F(MapControl, ViewRectWithoutWidthOrHeightFitsTheWholeMap) {
  c.SetScaleFactor(c.Projection().ScaleFactor() * 8);
  c.SetXOrigin(100);
  c.SetViewRect(TRect{0, 0, 0, 100});
  EXPECT_EQ(c.Projection().XOrigin(), 400);
  EXPECT_EQ(c.Projection().YOrigin(), 300);
  EXPECT_DOUBLE_EQ(static_cast<double>(c.Projection().ScaleFactor()), 600.0 / (2.0 * 309'397'230));
  EXPECT_EQ(c.ViewRect(), (TRect{0, 0, platform::RoundEven32(800 / c.Projection().ScaleFactor()),
                                 platform::RoundEven32(600 / c.Projection().ScaleFactor())}));
}

struct ZoomCase {
  const char* name;
  TTypeProjection type;
  long double lon, lat;  // degrees
  long double centralMeridian = 0;
  friend void PrintTo(const ZoomCase& z, std::ostream* os) { *os << z.name; }
};

class ZoomRectangle : public MapControl, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(ZoomRectangle, ShowsTheRequestedPlaceAtTheLargestScale) {
  // At the largest scale a flat map is billions of pixels wide: a place far
  // from the central meridian (or, on Mercator, from the equator) puts the
  // origin beyond 32 bits. Zooming in on it rectangle by rectangle must still
  // bring it to the centre, on either side of the antimeridian and far north
  // or south.
  const ZoomCase& z = GetParam();
  c.SetTypeProjection(z.type);
  c.SetAltitude(0);
  c.SetCentralMeridian(z.centralMeridian);
  const TCoordLL place{platform::RoundEven32(z.lon * kDeg), platform::RoundEven32(z.lat * kDeg)};
  // Bring the place's parallel to the centre row first (this moves the origin
  // north or south), keeping the central meridian.
  c.LocateToLL(platform::RoundEven32(c.Projection().CenterLongitude() * kDeg), place.YLa);
  for (int step = 0; step < 12 && c.Projection().ScaleFactor() < kMaxScaleFactor; ++step) {
    TPointXY xy;
    c.Projection().CoordLL2XY(place, xy);
    ASSERT_TRUE(xy.X >= 20 && xy.X < 780 && xy.Y >= 15 && xy.Y < 585) << "step " << step << ": " << xy.X << "," << xy.Y;
    Drag(Button::mzbRight, xy.X - 20, xy.Y - 15, xy.X + 20, xy.Y + 15);
    ASSERT_TRUE(c.ZoomRect) << "step " << step;
  }
  ASSERT_EQ(c.Projection().ScaleFactor(), kMaxScaleFactor);
  TPointXY xy;
  c.Projection().CoordLL2XY(place, xy);
  EXPECT_LE(std::abs(xy.X - 400), 20);
  EXPECT_LE(std::abs(xy.Y - 300), 20);
  TCoordLL centre;
  ASSERT_TRUE(c.Projection().DeviceXYToLL(400, 300, centre));
  EXPECT_LE(std::abs(static_cast<std::int64_t>(centre.XLo) - place.XLo), 10);
  EXPECT_LE(std::abs(static_cast<std::int64_t>(centre.YLa) - place.YLa), 10);
  // The view extents follow the view, not the 32-bit limit.
  const TRect& inner = c.Projection().View.ViewExtentsInner;
  EXPECT_TRUE(inner.Left <= place.XLo && place.XLo <= inner.Right) << inner.Left << ".." << inner.Right;
  // Centring a position nearby works from such an origin too.
  const TCoordLL next{place.XLo + (place.XLo > 0 ? -300 : 300), place.YLa - 200};
  c.LocateToLL(next.XLo, next.YLa);
  ASSERT_TRUE(c.Projection().DeviceXYToLL(400, 300, centre));
  EXPECT_LE(std::abs(static_cast<std::int64_t>(centre.XLo) - next.XLo), 2);
  EXPECT_LE(std::abs(static_cast<std::int64_t>(centre.YLa) - next.YLa), 2);
}

INSTANTIATE_TEST_SUITE_P(
    FarFromTheCentralMeridian, ZoomRectangle,
    ::testing::Values(ZoomCase{"MercatorEast166", TTypeProjection::TypeMercator, 166, 60},
                      ZoomCase{"MercatorWest166", TTypeProjection::TypeMercator, -166, -80},
                      ZoomCase{"MercatorEastOfTheAntimeridian", TTypeProjection::TypeMercator, -179.9L, 0.5L, -20},
                      ZoomCase{"MercatorWestOfTheAntimeridian", TTypeProjection::TypeMercator, 179.9L, -0.5L, 20},
                      ZoomCase{"PlateCarreeEast166", TTypeProjection::TypeCartesian, 166, -70},
                      ZoomCase{"PlateCarreeWest166", TTypeProjection::TypeCartesian, -166, 45}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MapControl, TheGlobeProjectsFromAFarOriginWithoutLeaving32Bits) {
  TCoordLL east;
  ASSERT_TRUE(c.Projection().DeviceXYToLL(500, 300, east));  // 100 pixels east of the origin
  c.SetXOrigin(std::numeric_limits<std::int32_t>::max() - 5);
  TPointXY xy;
  c.Projection().CoordLL2XY(east, xy);
  EXPECT_EQ(xy.X, std::numeric_limits<std::int32_t>::max());
}

TEST_F(MapControl, PositionsAreSavedAndRestored) {
  c.SetYRotation(12.5);
  c.SetScaleFactor(c.Projection().ScaleFactor() * 3);
  TTavraPOZ poz;
  c.GetPOZ(poz);
  EXPECT_EQ(poz.iRotY, 12.5 * kDeg);
  EXPECT_EQ(poz.iRotX, 23.5 * kDeg);
  c.SetYRotation(-40);
  c.SetAltitude(0);
  c.SetPOZ(poz);
  TTavraPOZ again;
  c.GetPOZ(again);
  EXPECT_EQ(again.iRotY, poz.iRotY);
  EXPECT_EQ(again.CenterXY, poz.CenterXY);
  EXPECT_EQ(again.eSF, poz.eSF);
}

}  // namespace
}  // namespace tavra::viewer
