/*
 * Exercises the projection through the map control that owns it: a test writes with the control's
 * setters, then reads the scale, origin, turns and projected pixels back from the projection.
 * Three models are compared, the globe and two flat maps, and a fourth that shows no Earth stands
 * in for a view without a centre. Much rests on round trips between pixels and positions, with a
 * tolerance of a pixel or two because pixels and the origin are whole numbers. Further cases cover
 * lines and polygons turned into point buffers, tile visibility and cloning.
 */
#include "viewer/foundation/projection/TavraProjection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>

#include "platform/ClassRegistry.h"
#include "platform/Numeric.h"
#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/base/MapTestSupport.h"
#include "viewer/foundation/projection/ProjModels.h"

namespace tavra::viewer {
namespace {

// Map units in one degree, so 90 degrees is 486,000,000. Products with whole degrees fit 32 bits
// up to 397 degrees, enough for every longitude used here.
constexpr std::int32_t kProjDeg = 5'400'000;

class Projection : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host is set before the resize so that the control already has it when the size changes.
    // The canvas centre that the tests expect is therefore (400, 300).
    base.SetHost(&host);
    base.Resize(800, 600);
  }
  TTavraProjection& P() { return base.Projection(); }

  // Declared before the control, and so destroyed after it: the control holds a pointer to this
  // host.
  test::FakeHost host;
  TtavraBase base;
};

struct ModelCase {
  TTypeProjection type;
  const char* name;
  // The case's name in test output (the default printer shows raw bytes).
  friend void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }
};

// Reuses the fixture's 800 x 600 control and adds GetParam(); plain tests on the base fixture stay
// without a parameter.
class ProjectionModels : public Projection, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ProjectionModels, PixelToPositionToPixelComesBack) {
  base.SetTypeProjection(GetParam().type);
  ASSERT_EQ(P().ProjectionClass(), GetParam().name);
  base.SetYRotation(35);
  base.SetXRotation(20);
  int checked = 0;
  for (std::int32_t y = 0; y < 600; y += 23) {
    for (std::int32_t x = 0; x < 800; x += 29) {
      TCoordLL ll;
      // Pixels beside the globe have no position and are skipped, which is why the number of
      // checked pixels matters below.
      if (!P().DeviceXYToLL(x, y, ll)) continue;
      TPointXY xy;
      // Mercator may report false for a position and still give its pixel, so the result is waived
      // for it while the pixel is compared for all three models.
      EXPECT_TRUE(P().CoordLL2XY(ll, xy) || GetParam().type == TTypeProjection::TypeMercator);
      EXPECT_LE(std::abs(xy.X - x), 1) << "pixel " << x << "," << y;
      EXPECT_LE(std::abs(xy.Y - y), 1) << "pixel " << x << "," << y;
      ++checked;
    }
  }
  // The grid has 27 x 28 = 756 pixels, and a globe filling the height covers roughly 59 percent of
  // them. The bound keeps the test from passing when hardly any pixel was found on the Earth.
  EXPECT_GT(checked, 200);
}

INSTANTIATE_TEST_SUITE_P(All, ProjectionModels,
                         ::testing::Values(ModelCase{TTypeProjection::TypeSpherical, "TProjSpheric"},
                                           ModelCase{TTypeProjection::TypeMercator, "TProjMerca"},
                                           ModelCase{TTypeProjection::TypeCartesian, "TProjCartesian"}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(Projection, WritesChangeTheModelAndRedrawOnlyWhenTheValueChanges) {
  // Counted relative to this point, since the setup may already have caused redraws.
  const int before = host.invalidations;
  base.SetXRotation(10);
  EXPECT_EQ(host.invalidations, before + 1);
  base.SetXRotation(10);
  EXPECT_EQ(host.invalidations, before + 1);

  base.SetYRotation(190);
  // 190 - 360 = -170. The unchanged check compares the value passed in with the stored one, so
  // writing 190 again counts as a change and redraws.
  EXPECT_EQ(P().YRotation(), -170);
  const int afterFirst = host.invalidations;
  base.SetYRotation(190);  // differs from the stored -170: written again
  EXPECT_EQ(P().YRotation(), -170);
  EXPECT_EQ(host.invalidations, afterFirst + 1);

  // The globe keeps the latitude turn within -90 .. 90.
  base.SetXRotation(120);
  EXPECT_EQ(P().XRotation(), 90);
}

TEST_F(Projection, ScaleLimitsAndAltitudeZeroFitsTheModel) {
  base.SetScaleFactor(5);
  EXPECT_EQ(P().ScaleFactor(), 3);
  // The scale is in pixels per map unit: at the limit of 3 the canvas spans 800 / 3 = 266.7,
  // rounded to 267, by 600 / 3 = 200 units.
  EXPECT_EQ(base.ViewRect(), (TRect{0, 0, 267, 200}));
  base.SetXOrigin(123);
  base.SetAltitude(0);
  EXPECT_EQ(P().XOrigin(), 400);
  EXPECT_EQ(P().YOrigin(), 300);
  // The globe's diameter, twice 309,397,230 units, fills the smaller canvas side of 600 pixels.
  // One pixel is then about 1,031,324 units, or 0.19 degrees.
  EXPECT_DOUBLE_EQ(static_cast<double>(P().ScaleFactor()), 600.0 / (2.0 * 309'397'230));
  // The altitude follows from the scale: 1,031,324 divided by the tangent of 50 degrees, 1.19175,
  // is about 865,384.
  EXPECT_EQ(P().Altitude(), platform::RoundEven32(1.0L / (P().ScaleFactor() * kTan50Degrees)));

  base.SetAltitude(1000);
  EXPECT_NEAR(static_cast<double>(P().ScaleFactor()), 1.0 / (1.19175359259421 * 1000), 1e-15);
  EXPECT_EQ(P().Altitude(), 1000);
}

TEST_F(Projection, AnOddSizedCanvasCentresOnItsRealHalf) {
  // Odd sides put the centre between two pixels. A centre cut to the whole pixel 401 would show in
  // the last step, as 401 + 3 x 9 = 428 instead of 427.
  base.Resize(803, 603);
  base.SetAltitude(0);  // the origin goes to (401.5, 301.5), to nearest even
  EXPECT_EQ(P().XOrigin(), 402);
  EXPECT_EQ(P().YOrigin(), 302);
  // A scale change keeps what lies under the real centre there:
  // 401.5 + 2 x (402 - 401.5) = 402.5, to nearest even.
  base.SetScaleFactor(P().ScaleFactor() * 2);
  EXPECT_EQ(P().XOrigin(), 402);
  EXPECT_EQ(P().YOrigin(), 302);
  base.SetXOrigin(410);
  base.SetScaleFactor(P().ScaleFactor() * 3);  // 401.5 + 3 x 8.5 = 427
  EXPECT_EQ(P().XOrigin(), 427);
}

TEST_F(Projection, NaNScalesAndAnglesAreRefused) {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double sf = P().ScaleFactor();
  const TPointXY64 origin = P().CenterXY();
  TTavraPOZ poz;
  // Starts from a valid saved position and spoils the scale alone, so a moved origin could only
  // come from the refused scale.
  base.GetPOZ(poz);
  poz.eSF = nan;  // a saved position whose scale was damaged on disk
  base.SetPOZ(poz);
  EXPECT_EQ(P().ScaleFactor(), sf);
  EXPECT_EQ(P().CenterXY(), origin);
  for (TTypeProjection type : {TTypeProjection::TypeSpherical, TTypeProjection::TypeMercator}) {
    base.SetTypeProjection(type);
    // Read after the switch, so that only the NaN writes lie between these values and the
    // comparison. NaN equals nothing, not even itself, so a stored one would fail the checks.
    const long double x = P().XRotation(), y = P().YRotation(), cm = P().CentralMeridian();
    base.SetXRotation(nan);
    base.SetYRotation(nan);
    base.SetZRotation(nan);
    EXPECT_EQ(P().XRotation(), x) << P().ProjectionClass();
    EXPECT_EQ(P().YRotation(), y) << P().ProjectionClass();
    EXPECT_EQ(P().ZRotation(), 0) << P().ProjectionClass();
    EXPECT_EQ(P().CentralMeridian(), cm) << P().ProjectionClass();
  }
}

TEST_F(Projection, ProjectionClassIsMatchedWithoutCaseAndUnknownNamesAreRefused) {
  base.SetTypeProjection(TTypeProjection::TypeMercator);
  const TProjBase* model = &P().ProjectionModel();
  base.SetProjectionClass("tprojmerca");
  // The same address shows that the model was kept and not rebuilt, although the name differs in
  // case.
  EXPECT_EQ(&P().ProjectionModel(), model);
  EXPECT_THROW(base.SetProjectionClass("TProjNowhere"), platform::ClassRegistryError);
  // An unknown name throws before the current model is given up, so the map stays usable and its
  // flags still belong to Mercator.
  EXPECT_EQ(&P().ProjectionModel(), model);
  EXPECT_EQ(P().Flags, TProjectionFlagSet{TProjectionFlags::pfTextureMap});
  base.SetTypeProjection(TTypeProjection::TypeSpherical);
  EXPECT_EQ(P().Flags, (TProjectionFlagSet{TProjectionFlags::pfContinuous, TProjectionFlags::pfTextureMap}));
}

TEST_F(Projection, SwitchingModelsKeepsThePositionUnderTheWindowCentre) {
  base.SetYRotation(-40);
  TCoordLL before;
  // Taken once, before the first switch: the three switches run one after another, and their
  // rounding may add up, hence two pixels of tolerance.
  ASSERT_TRUE(P().DeviceXYToLL(400, 300, before));
  for (TTypeProjection type :
       {TTypeProjection::TypeMercator, TTypeProjection::TypeCartesian, TTypeProjection::TypeSpherical}) {
    base.SetTypeProjection(type);
    TPointXY xy;
    P().CoordLL2XY(before, xy);
    EXPECT_LE(std::abs(xy.X - 400), 2) << P().ProjectionClass();
    EXPECT_LE(std::abs(xy.Y - 300), 2) << P().ProjectionClass();
  }
}

TEST_F(Projection, LocateToLLCentresAPositionOnEveryModel) {
  // The odd units keep the target off whole degrees; at the fitted scale they are far less than a
  // pixel.
  const TCoordLL target{7 * kProjDeg + 123, 43 * kProjDeg + 456};
  for (TTypeProjection type :
       {TTypeProjection::TypeSpherical, TTypeProjection::TypeMercator, TTypeProjection::TypeCartesian}) {
    base.SetTypeProjection(type);
    base.LocateToLL(target.XLo, target.YLa);
    // The origin is a whole pixel: the position comes within a pixel of the centre.
    TPointXY xy;
    EXPECT_TRUE(P().CoordLL2XY(target, xy)) << P().ProjectionClass();
    EXPECT_LE(std::abs(xy.X - 400), 1) << P().ProjectionClass();
    EXPECT_LE(std::abs(xy.Y - 300), 1) << P().ProjectionClass();
  }
}

// A model that shows no part of the Earth anywhere.
class TProjNowhere : public TProjBase {
 public:
  std::string_view ClassName() const noexcept override { return "TProjNowhere"; }
  bool CoordXY2LL(std::int32_t, std::int32_t, TCoordLL&) const override { return false; }
  bool CoordLL2XY(const TCoordLL&, TPointXY& xy) const override {
    // The pixel is set even when the result is false, so a caller that ignores the result reads a
    // default point and no stale value.
    xy = TPointXY{};
    return false;
  }
  bool TileLLVisible(const TCoordLL&, const TCoordLL&, const TCoordLL&, const TCoordLL&, bool) const override {
    return false;
  }
  void PaintTavra(TTexturePainter&) override {}
  void ChangeProperty(TProjectionProperty) override {}
};

TEST_F(Projection, CentreWritesOffTheEarthAreSkipped) {
  base.SetYRotation(12);
  base.SetProjectionModel(std::make_unique<TProjNowhere>());
  EXPECT_EQ(P().CenterLatitude(), kNoCenter);
  EXPECT_EQ(P().CenterLongitude(), kNoCenter);
  TCoordLL ll;
  EXPECT_FALSE(P().DeviceXYToLL(400, 300, ll));
  // The model wrote nothing to the position; the projection itself marks it as off the Earth.
  EXPECT_EQ(ll, kOffEarthLL);
  base.LocateToLL(10 * kProjDeg, 20 * kProjDeg);
  // With no centre to aim from, the move is dropped and both turns keep the values they had before
  // it.
  EXPECT_EQ(P().XRotation(), 23.5L);
  EXPECT_EQ(P().YRotation(), 12.0L);
  // A nil model brings the globe back.
  base.SetProjectionModel(nullptr);
  EXPECT_EQ(P().ProjectionClass(), "TProjSpheric");
}

TEST_F(Projection, FlatMapsProjectLatitudeLimitsAndTheAntimeridian) {
  base.SetTypeProjection(TTypeProjection::TypeMercator);
  TPointXY pole, limit;
  P().CoordLL2XY(TCoordLL{0, 486'000'000}, pole);
  P().CoordLL2XY(TCoordLL{0, 485'999'999}, limit);
  // Mercator's northing grows without bound towards 90 degrees, so the pole is drawn where the
  // last unit below it is.
  EXPECT_EQ(pole, limit);

  base.SetCentralMeridian(170);
  base.MercatorCross180 = true;
  TPointXY west, east;
  P().CoordLL2XY(TCoordLL{-170 * kProjDeg, 0}, west);  // 10 degrees west of the antimeridian
  P().CoordLL2XY(TCoordLL{170 * kProjDeg, 0}, east);   // the central meridian
  // With crossing on, -170 is taken as 190, which is 20 degrees to the right of 170 and not 340 to
  // the left. At the fitted globe's scale that is 108,000,000 / 1,031,324 = 104.7, so 105 pixels.
  // The other point lies on the central meridian, at the whole-pixel origin, and adds no rounding
  // of its own.
  EXPECT_EQ(west.X - east.X, platform::RoundEven32(20.0L * kProjDeg * P().ScaleFactor()));
}

// The points of a way, projected on the globe.
void Fill(TStoreWay& w, std::initializer_list<TCoordLL> points) {
  for (const TCoordLL& p : points) w.Add(p);
}

TEST_F(Projection, GlobeLinesLiftThePenOncePerHiddenRunAndGrowTheBuffer) {
  TStoreWay equator;
  for (int lon = -180; lon <= 180; ++lon) equator.Add(TCoordLL{lon * kProjDeg, 0});
  // Zero tolerance keeps neighbouring points from being merged, so the count of visible points can
  // be compared exactly.
  P().View.PixelTolerance = 0;
  TPointBuffer buffer(2);  // far too small: the projection grows it
  const std::int32_t n = P().ProjectionModel().PointStoreToGaPointsBaseLine(equator, TWayProjectKind{}, 0, buffer);
  ASSERT_LE(static_cast<std::size_t>(n), buffer.size());
  int hiddenRuns = 0;
  bool wasHidden = false;
  int visible = 0;
  for (int i = 0; i < equator.Count(); ++i) {
    TPointXY xy;
    const bool hidden = !P().CoordLL2XY(equator.GetCoordLL(i), xy);
    // A run is counted at its first hidden point. The way starts and ends on the far side, which
    // makes two runs.
    if (hidden && !wasHidden) ++hiddenRuns;
    visible += hidden ? 0 : 1;
    wasHidden = hidden;
  }
  int markers = 0;
  for (std::int32_t i = 0; i < n; ++i) markers += buffer[i] == BreakMarker ? 1 : 0;
  EXPECT_EQ(hiddenRuns, 2);
  EXPECT_EQ(markers, hiddenRuns);
  // Apart from one marker for each hidden run, the buffer holds exactly the visible points.
  EXPECT_EQ(n - markers, visible);
}

TEST_F(Projection, ATwoPointLineOnOnePixelIsNoLine) {
  for (TTypeProjection type :
       {TTypeProjection::TypeSpherical, TTypeProjection::TypeMercator, TTypeProjection::TypeCartesian}) {
    base.SetTypeProjection(type);
    TStoreWay w;
    Fill(w, {TCoordLL{0, 0}, TCoordLL{10, 10}});
    TPointBuffer buffer;
    // Ten units are about a hundred-thousandth of a pixel, so both ends fall on one pixel and no
    // points are returned.
    EXPECT_EQ(P().ProjectionModel().PointStoreToGaPointsBaseLine(w, TWayProjectKind{}, 0, buffer), 0)
        << P().ProjectionClass();
  }
}

TEST_F(Projection, FlatMapsTellWaysWhollyBeyondASideOfARectangle) {
  // A zigzag way; rectangles just touching its pixels and one pixel past them
  // on every side. Only a way all of whose pixels lie beyond one side misses.
  TStoreWay w;
  Fill(w, {TCoordLL{-3 * kProjDeg, 2 * kProjDeg}, TCoordLL{1 * kProjDeg, -4 * kProjDeg},
           TCoordLL{4 * kProjDeg, 5 * kProjDeg}, TCoordLL{-1 * kProjDeg, 1 * kProjDeg}});
  for (TTypeProjection type : {TTypeProjection::TypeMercator, TTypeProjection::TypeCartesian}) {
    base.SetTypeProjection(type);
    // Starts inside out, so the first point sets all four sides.
    TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (std::int32_t i = 0; i < w.Count(); ++i) {
      TPointXY xy;
      P().CoordLL2XY(w.GetCoordLL(i), xy);
      box = {std::min(box.Left, xy.X), std::min(box.Top, xy.Y), std::max(box.Right, xy.X), std::max(box.Bottom, xy.Y)};
    }
    ASSERT_LT(box.Left, box.Right);
    ASSERT_LT(box.Top, box.Bottom);
    struct Case {
      TRect rect;
      bool misses;
    };
    // The sides are inclusive: sharing one pixel column or row is not a miss. True means surely
    // outside, while false only means that the way may be there, as the last case shows. Pixel
    // rows grow southwards, so Bottom is the south end.
    const Case cases[] = {
        {{box.Right, box.Top, box.Right + 50, box.Bottom}, false},     // touches the east end
        {{box.Right + 1, box.Top, box.Right + 50, box.Bottom}, true},  // one pixel east of it
        {{box.Left - 50, box.Top, box.Left, box.Bottom}, false},       // touches the west end
        {{box.Left - 50, box.Top, box.Left - 1, box.Bottom}, true},
        {{box.Left, box.Bottom, box.Right, box.Bottom + 50}, false},  // touches the south end
        {{box.Left, box.Bottom + 1, box.Right, box.Bottom + 50}, true},
        {{box.Left, box.Top - 50, box.Right, box.Top}, false},  // touches the north end
        {{box.Left, box.Top - 50, box.Right, box.Top - 1}, true},
        {{box.Right + 1, box.Bottom + 1, box.Right + 9, box.Bottom + 9}, true},
        {{box.Left + 1, box.Top + 1, box.Left + 2, box.Top + 2}, false},  // inside the box, off the way: kept
    };
    for (const Case& c : cases) {
      EXPECT_EQ(P().ProjectionModel().ShapeMissesRect(w, c.rect), c.misses)
          << P().ProjectionClass() << " rect " << c.rect.Left << "," << c.rect.Top << " - " << c.rect.Right << ","
          << c.rect.Bottom;
    }
    const TRect far{box.Right + 100, box.Top, box.Right + 200, box.Bottom};
    base.MercatorCross180 = true;  // columns wrap: never sure
    EXPECT_FALSE(P().ProjectionModel().ShapeMissesRect(w, far)) << P().ProjectionClass();
    // Switched off again so that the next model starts its table without wrapping.
    base.MercatorCross180 = false;
    EXPECT_TRUE(P().ProjectionModel().ShapeMissesRect(w, far)) << P().ProjectionClass();
    EXPECT_FALSE(P().ProjectionModel().ShapeMissesRect(TStoreWay{}, far)) << "a way without points";
  }
  base.SetTypeProjection(TTypeProjection::TypeSpherical);
  // The globe gives no such answer, even for a rectangle some 99,000 pixels away.
  EXPECT_FALSE(P().ProjectionModel().ShapeMissesRect(w, TRect{-100000, -100000, -99000, -99000}));
}

TEST_F(Projection, AHiddenPolygonRunsAlongTheRimOfTheGlobe) {
  // Without turns the view centre is at (0, 0), and the ring encloses the point opposite to it,
  // longitude 180.
  base.SetXRotation(0);
  base.SetYRotation(0);
  // A ring around the far side of the globe.
  TStoreWay ring;
  Fill(ring, {TCoordLL{170 * kProjDeg, 10 * kProjDeg}, TCoordLL{-170 * kProjDeg, 10 * kProjDeg},
              TCoordLL{-170 * kProjDeg, -10 * kProjDeg}, TCoordLL{170 * kProjDeg, -10 * kProjDeg}});
  TPointXY xy;
  ASSERT_FALSE(P().CoordLL2XY(ring.GetCoordLL(0), xy));
  TPointBuffer buffer;
  const std::int32_t n = P().ProjectionModel().PointStoreToGaPointsBasePoly(ring, TWayProjectKind{}, 0, buffer);
  ASSERT_GT(n, 0);
  // The cast to a reference throws if the model is not the globe.
  const auto& globe = dynamic_cast<const TProjSpheric&>(P().ProjectionModel());
  for (std::int32_t i = 0; i < n; ++i) {
    const double r = std::hypot(buffer[i].X - P().XOrigin(), buffer[i].Y - P().YOrigin());
    // Hidden corners of a filled shape are moved out to the rim instead of being dropped, so each
    // returned point lies one globe radius from the origin, give or take a pixel.
    EXPECT_NEAR(r, static_cast<double>(globe.GlobeRadius()), 1.0);
  }
}

struct TileCase {
  TTypeProjection type;
  std::int32_t west, south, east, north;  // degrees
  bool visible;
};

TEST_F(Projection, TilesShowWhenTheirQuadrilateralReachesTheWindow) {
  // Corners alone do not decide. At about 5.24 pixels per degree, the corners of the Cartesian
  // tile lie some 937 pixels either side of the central meridian, outside the 800 pixel window,
  // yet the tile covers it. By the Mercator formula 86 degrees is about 1,000 pixels north of the
  // equator, past the window's edge.
  const TileCase cases[] = {
      {TTypeProjection::TypeSpherical, -5, 20, 5, 30, true},       // around the centre of the view
      {TTypeProjection::TypeSpherical, 170, -10, 179, 10, false},  // on the far side
      {TTypeProjection::TypeSpherical, -80, -60, 80, 60, true},    // larger than the view
      {TTypeProjection::TypeMercator, -5, -5, 5, 5, true},
      {TTypeProjection::TypeMercator, -5, 86, 5, 89, false},  // beyond the view's north edge
      {TTypeProjection::TypeCartesian, -179, -89, 179, 89, true},
  };
  for (const TileCase& t : cases) {
    base.SetTypeProjection(t.type);
    // The corners go round the tile in order, north-west first, so that they form a quadrilateral
    // that does not cross itself.
    const TCoordLL nw{t.west * kProjDeg, t.north * kProjDeg}, ne{t.east * kProjDeg, t.north * kProjDeg};
    const TCoordLL se{t.east * kProjDeg, t.south * kProjDeg}, sw{t.west * kProjDeg, t.south * kProjDeg};
    EXPECT_EQ(P().TileLLVisible(nw, ne, se, sw, false), t.visible)
        << P().ProjectionClass() << " " << t.west << " " << t.south << " " << t.east << " " << t.north;
  }
}

TEST_F(Projection, CloneCopiesTheViewAndTheModel) {
  base.SetTypeProjection(TTypeProjection::TypeCartesian);
  // The turn and the scale are moved off their starting values, so a copy that merely began afresh
  // would fail.
  base.SetYRotation(33);
  base.SetScaleFactor(P().ScaleFactor() * 2);
  auto copy = P().Clone();
  EXPECT_EQ(copy->ProjectionClass(), "TProjCartesian");
  EXPECT_EQ(copy->ScaleFactor(), P().ScaleFactor());
  EXPECT_EQ(copy->CenterXY(), P().CenterXY());
  EXPECT_EQ(copy->CentralMeridian(), P().CentralMeridian());
  TPointXY a, b;
  P().CoordLL2XY(TCoordLL{12 * kProjDeg, 34 * kProjDeg}, a);
  copy->CoordLL2XY(TCoordLL{12 * kProjDeg, 34 * kProjDeg}, b);
  // Equal pixels show that the copied model works with the copied view, beyond the single values
  // matching.
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace tavra::viewer
