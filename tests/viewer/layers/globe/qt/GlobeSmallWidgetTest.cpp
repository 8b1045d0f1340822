// The small overview globe offscreen: its round window, the cross-hair, land
// and sea of the start data's world texture, turning it to steer the main
// view, and the Ctrl drag that moves it inside its parent.
#include "viewer/layers/globe/qt/GlobeSmallWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>

#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;

// The main view: a plain map control whose paints do nothing but clear its stale flag.
struct TBigView {
  // Declared before the window. The tests read its centre and its stale flag to see what the globe
  // did to the main view.
  TtavraBase control;
  QWidget window;
  // The window fills the 800 x 600 parent from its corner. Setting the centre comes before the
  // paint, so the view starts at 48.85 N 2.35 E with nothing stale.
  explicit TBigView(QWidget& parent) : window(&parent) {
    window.setGeometry(0, 0, 800, 600);
    control.SetCenterLatitude(48.85L);
    control.SetCenterLongitude(2.35L);
    control.Paint();
  }
};

// Builds the globe and its main view afresh for each test. The big view has to exist before
// Follow, which is handed both its control and its window.
class GlobeSmallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent.resize(800, 600);
    big = std::make_unique<TBigView>(parent);
    widget = std::make_unique<GlobeSmallWidget>(globe, &parent);
    widget->Follow(big->control, big->window);
    widget->show();
    globe.Paint();
    // Painted once more after Follow and show, so that each test starts with LayersStale false and
    // a later true can only come from the test's own mouse events.
    big->control.Paint();
  }
  // Sends a mouse event with explicit local and global positions.
  void Send(QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons held,
            Qt::KeyboardModifiers modifiers) {
    // The global position is worked out from where the widget stands at the moment of the call,
    // and sendEvent returns only after the handler has run, so a test may check the result at
    // once.
    QMouseEvent e(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button, held, modifiers);
    QApplication::sendEvent(widget.get(), &e);
  }

  // The order of these members matters. The application must exist before any QWidget and outlive
  // them all. Destruction runs backwards, so the widget goes before the main view and the globe it
  // refers to, and both child windows go before their parent, which would otherwise delete them a
  // second time.
  QtApp app;
  QWidget parent;
  TGlobeSmall globe;
  std::unique_ptr<TBigView> big;
  std::unique_ptr<GlobeSmallWidget> widget;
};

// Checks the drawn mask and the globe's own hit test against the same points, since Qt takes the
// visible shape from one and the control answers for the other.
TEST_F(GlobeSmallTest, TheWindowIsTheDiscOfRadius51RoundTheOrigin) {
  EXPECT_EQ(globe.Rayon(), 51);
  EXPECT_EQ(globe.RegionCentre(), (TPointXY{55, 55}));
  EXPECT_EQ(widget->size(), QSize(110, 110));
  EXPECT_EQ(widget->pos(), QPoint(800 - 320, 0 + 100));
  const QRegion mask = widget->mask();
  // The points straddle the rim of radius 51 round (55, 55): (55, 6) is 49 pixels above the centre
  // and inside, (55, 2) is 53 above and outside, and the corner points are more than 70 away.
  for (const auto& [p, inside] :
       {std::pair{QPoint(55, 55), true}, std::pair{QPoint(55, 6), true}, std::pair{QPoint(104, 55), true},
        std::pair{QPoint(2, 2), false}, std::pair{QPoint(107, 107), false}, std::pair{QPoint(55, 2), false}}) {
    EXPECT_EQ(mask.contains(p), inside) << p.x() << "," << p.y();
    EXPECT_EQ(globe.InRegion(p.x(), p.y()), inside) << p.x() << "," << p.y();
  }
  EXPECT_DOUBLE_EQ(static_cast<double>(globe.Projection().CenterLatitude()), 48.85);
}

TEST_F(GlobeSmallTest, TheCrossHairMarksTheCentreWithATenPixelGap) {
  const TTavraCanvas& c = globe.GlobeCanvas();
  ASSERT_EQ(c.CanvasWidth(), 110);
  // The top byte is masked off, so only the colour is compared.
  auto cross = [&](std::int32_t x, std::int32_t y) { return (c.MapPixel(x, y) & 0xFFFFFFu) == 0x26004Du; };
  // The arms reach from 5 to 49 and from 61 to 103. The gap loop below covers 50 to 60, which is
  // the centre pixel and five on each side, and the last two checks look one pixel past the ends
  // of the vertical arm.
  for (std::int32_t y = 5; y < 50; ++y) EXPECT_TRUE(cross(55, y)) << y;
  for (std::int32_t y = 61; y <= 103; ++y) EXPECT_TRUE(cross(55, y)) << y;
  for (std::int32_t x = 5; x < 50; ++x) EXPECT_TRUE(cross(x, 55)) << x;
  for (std::int32_t x = 61; x <= 103; ++x) EXPECT_TRUE(cross(x, 55)) << x;
  for (std::int32_t k = 50; k <= 60; ++k) {
    EXPECT_FALSE(cross(55, k)) << "gap " << k;
    EXPECT_FALSE(cross(k, 55)) << "gap " << k;
  }
  EXPECT_FALSE(cross(55, 4));
  EXPECT_FALSE(cross(55, 104));
  // The widget shows the canvas.
  EXPECT_EQ(widget->Shown().pixel(55, 20) & 0xFFFFFFu, 0x26004Du);
}

TEST_F(GlobeSmallTest, AClickWithoutADragLeavesTheMainViewAlone) {
  ASSERT_FALSE(big->control.LayersStale());
  Send(QEvent::MouseButtonPress, {70, 40}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  Send(QEvent::MouseButtonRelease, {70, 40}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  // With no move between press and release the globe keeps its centre, so the release finds
  // nothing to hand over. A stale flag here would mean a needless repaint on every click.
  EXPECT_FALSE(big->control.LayersStale()) << "both centres equal: no redraw";
  EXPECT_DOUBLE_EQ(static_cast<double>(big->control.Projection().CenterLongitude()), 2.35);
}

TEST_F(GlobeSmallTest, TurningTheGlobeMovesTheMainViewToItsCentre) {
  Send(QEvent::MouseButtonPress, {55, 55}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  EXPECT_TRUE(globe.IsRotating());
  // Twenty moves of one pixel each. As in real Qt move events, the changed button is none and the
  // held one is the left.
  for (int x = 54; x >= 35; --x) Send(QEvent::MouseMove, {x, 55}, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  Send(QEvent::MouseButtonRelease, {35, 55}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  const long double lon = globe.Projection().CenterLongitude();
  // Twenty pixels on a sphere of radius 51 are about 23 degrees (asin 20/51), so the bound of 10
  // leaves room for how the drag is turned into an angle.
  EXPECT_GT(lon, 2.35L + 10) << "dragging west turns the globe east";
  // Compared exactly, in long double: the main view must end on the very centre of the globe, with
  // no rounding between the two.
  EXPECT_EQ(big->control.Projection().CenterLongitude(), lon);
  EXPECT_EQ(big->control.Projection().CenterLatitude(), globe.Projection().CenterLatitude());
  EXPECT_TRUE(big->control.LayersStale());
  // Other buttons do nothing.
  big->control.Paint();
  Send(QEvent::MouseButtonPress, {55, 55}, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  EXPECT_FALSE(globe.IsRotating());
  EXPECT_FALSE(globe.IsZoomDragging());
}

TEST_F(GlobeSmallTest, ACtrlDragMovesTheWindowAndEndsInsideTheParent) {
  struct Case {
    QPoint by;
    QPoint end;
  };
  // From (480, 100): inside stays; far right and down come back 1 pixel in and
  // 70 pixels above the bottom; far left and up stop at 0.
  const Case cases[] = {
      {{-100, 50}, {380, 150}}, {{900, 900}, {800 - 110 - 1, 600 - 110 - 70}}, {{-900, -900}, {0, 0}}};
  // Every case starts again from (480, 100). The second asks for (1380, 1000) and must end at
  // (689, 420), the third asks for (-420, -800) and must end at (0, 0).
  for (const Case& c : cases) {
    widget->move(480, 100);
    // Clears the stale flag left by the case before, so that the check at the end of the loop
    // speaks for this drag alone.
    big->control.Paint();
    const double lonBefore = static_cast<double>(globe.Projection().CenterLongitude());
    Send(QEvent::MouseButtonPress, {55, 55}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(widget->Dragging());
    EXPECT_FALSE(globe.IsRotating()) << "the Ctrl press turns nothing";
    // The window follows the mouse: each move is given in the window's new place.
    QPoint global = widget->mapToGlobal(QPoint(55, 55));
    for (int step = 1; step <= 4; ++step) {
      // Subtracting the widget's position from its mapped point leaves the parent's origin plus
      // the grab point (55, 55), wherever the window has moved by now. Adding the start place and
      // a quarter of the way per step gives a mouse path that does not depend on the window, and
      // step 4 lands exactly on c.by.
      const QPoint target = widget->mapToGlobal(QPoint(55, 55)) - widget->pos() + QPoint(480, 100) + c.by * step / 4;
      global = target;
      // Send cannot be used here, as it derives the global position from the local one. In a drag
      // the global path is given, and the local point follows from the window's present place.
      QMouseEvent e(QEvent::MouseMove, QPointF(widget->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                    Qt::LeftButton, Qt::ControlModifier);
      QApplication::sendEvent(widget.get(), &e);
    }
    // Released where the last move ended, so the release itself adds no distance.
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(widget->mapFromGlobal(global)), QPointF(global), Qt::LeftButton,
                   Qt::NoButton, Qt::ControlModifier);
    QApplication::sendEvent(widget.get(), &up);
    EXPECT_FALSE(widget->Dragging());
    EXPECT_EQ(widget->pos(), c.end) << c.by.x() << "," << c.by.y();
    EXPECT_EQ(static_cast<double>(globe.Projection().CenterLongitude()), lonBefore) << "the globe did not turn";
    EXPECT_TRUE(big->control.LayersStale()) << "the main view paints again after the move";
  }
}

TEST(GlobeSmallPlace, ClampKeepsTheWindowInsideWithTheBottomMargin) {
  struct Case {
    TGlobePlace in, out;
  };
  // The largest left that fits is 800 - 110 = 690, and it is kept, but anything beyond it goes to
  // 689, so 691 comes back by two. The largest top is 600 - 110 - 70 = 420, and anything beyond it
  // goes to 420 itself. Negative values become 0.
  const Case cases[] = {
      {{100, 100}, {100, 100}}, {{-5, -7}, {0, 0}},       {{700, 100}, {689, 100}}, {{100, 421}, {100, 420}},
      {{100, 420}, {100, 420}}, {{690, 500}, {690, 420}}, {{691, 0}, {689, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClampGlobePlace(c.in, 110, 110, 800, 600), c.out) << c.in.Left << "," << c.in.Top;
}

// Land and sea under the globe's centre, from the start data's world texture.
TEST(GlobeSmallTexture, LandAndSeaShowAtKnownPlaces) {
  const fs::path tool = ::tavra::test::BuiltProgram("make-start-data");
  const fs::path sources = TAVRA_NPM_DATA_DIR;
  if (!::tavra::test::RequireInputOrSkip(sources / "world-atlas@2.0.2") || !::tavra::test::RequireOsmiumOrSkip())
    return;
  // The callback returns an empty string when the tool succeeded and the tool's output otherwise,
  // which serves as the reason for the failure.
  const fs::path root = ::tavra::test::SharedTestFolder("start-data", {tool}, [&](const fs::path& folder) {
    const ::tavra::test::ToolRun run =
        ::tavra::test::RunToolCommand(::tavra::test::ShellQuoted(tool) + " " + ::tavra::test::ShellQuoted(folder) +
                                      " " + ::tavra::test::ShellQuoted(sources) + " --world " +
                                      ::tavra::test::ShellQuoted(folder / "TestWork/world.osm.pbf"));
    return run.exitCode == 0 ? std::string() : run.out;
  });
  const fs::path file = root / "StartData/Icons/World860X430_1.bmp";
  ASSERT_TRUE(fs::exists(file));
  TTextureData texture;
  texture.LoadFromFile(file);
  ASSERT_TRUE(texture.IsValid());
  struct Place {
    const char* name;
    long double lon, lat;
    bool land;
  };
  for (const Place& p : {Place{"Sahara", 10, 23, true}, Place{"Siberia", 100, 62, true},
                         Place{"Amazonia", -60, -5, true}, Place{"mid-Atlantic", -30, 30, false},
                         Place{"Pacific", -150, 0, false}, Place{"Indian Ocean", 80, -30, false}}) {
    // A fresh globe for each place takes its centre from this view in Init, so the place lies
    // under pixel (55, 55).
    TtavraBase big;
    big.SetCenterLatitude(p.lat);
    big.SetCenterLongitude(p.lon);
    TGlobeSmall globe(file);
    globe.Init(big);
    // The pixels read below lie at most five from the centre, about six degrees on the sphere, so
    // a place must be well inside its land or sea.
    globe.Paint();
    // A few pixels off the centre, clear of the cross-hair: the texel's colour, of the land or the sea half.
    for (const auto& [x, y] : {std::pair{58, 58}, std::pair{52, 52}, std::pair{58, 51}}) {
      const std::uint32_t pixel = globe.GlobeCanvas().MapPixel(x, y) & 0xFFFFFFu;
      bool landColour = false, seaColour = false;
      // Looks the pixel up backwards in the palette, where entries 0 to 127 are sea and 128 to 255
      // are land. A colour found in both halves sets both flags and fails one check, and a blended
      // colour that is no entry sets neither and fails too.
      for (int i = 0; i < 256; ++i) {
        const auto& e = texture.PaletteEntry(static_cast<std::uint8_t>(i));
        const std::uint32_t colour = (std::uint32_t{e[2]} << 16) | (std::uint32_t{e[1]} << 8) | e[0];
        if (colour == pixel) (i >= 128 ? landColour : seaColour) = true;
      }
      EXPECT_EQ(landColour, p.land) << p.name << " pixel " << x << "," << y << " " << std::hex << pixel;
      EXPECT_EQ(seaColour, !p.land) << p.name << " pixel " << x << "," << y << " " << std::hex << pixel;
    }
  }
}

}  // namespace
}  // namespace tavra::viewer
