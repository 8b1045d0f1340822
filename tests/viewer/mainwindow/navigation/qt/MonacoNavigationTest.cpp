// The navigation over the monaco store: the wheel takes the start view down
// to zoom 14, the band panel steps through the bands on the way, and back
// returns to the view before.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>

#include <filesystem>
#include <vector>

#include "MapViewTestSupport.h"
#include "support/common/RealDataSupport.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/mainwindow/navigation/qt/MapNavigation.h"
#include "viewer/mapview/HeadlessRender.h"
#include "support/paths/BuildTreePaths.h"
#include "support/common/SharedFixturesSupport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

TEST(MonacoNavigation, WheelFromTheStartViewToZoomFourteenAndBack) {
  const fs::path input = fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
  if (!tavra::test::RequireInputOrSkip(input)) return;
  TRenderRequest request;
  request.Source = ::tavra::test::MonacoStore();
  request.Lon = 7.42L;
  request.Lat = 43.735L;
  request.Zoom = kMinViewZoom;
  request.Width = 400;
  request.Height = 300;

  QtApp app;
  THeadlessRender render(request);
  Ttavra& map = render.Map();
  int painted = 0;
  std::vector<std::uint8_t> bandEvents;
  NavigationHooks hooks;
  hooks.Painted = [&] { ++painted; };
  hooks.BandChanged = [&](std::uint8_t band) { bandEvents.push_back(band); };
  {
    QMainWindow window;
    auto* widget = new TavraMapWidget(map, &window);
    widget->setFixedSize(request.Width + 2 * kCanvasMarginX, request.Height + 2 * kCanvasMarginY);
    window.setCentralWidget(widget);
    MapNavigation& nav = InstallNavigation(window, *widget, map, hooks);
    window.show();
    // Paints that load the store's tiles take seconds in a sanitizer build.
    constexpr qint64 kPaintTimeoutMs = 180'000;
    const auto settle = [&] {
      const int before = painted;
      map.RedrawTavra();
      ASSERT_TRUE(ProcessUntil([&] { return painted > before && !map.PasFini; }, kPaintTimeoutMs));
      QTest::qWait(20);  // the idle pass after the paint
    };
    settle();
    const QString startBand = nav.Panels().Text(kPanelBand);
    EXPECT_TRUE(startBand.startsWith(" Z3Z6 ")) << startBand.toStdString();

    std::vector<QString> bandTexts{startBand.section(' ', 1, 1)};
    std::int32_t beforeLast = 0;
    const QPoint centre(widget->width() / 2, widget->height() / 2);
    for (int i = 0; i < 80 && map.ZoomActif < 14; ++i) {
      beforeLast = map.Projection().Altitude();
      QWheelEvent e(QPointF(centre), QPointF(widget->mapToGlobal(centre)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(widget, &e);
      settle();
      const QString band = nav.Panels().Text(kPanelBand).section(' ', 1, 1);
      if (band != bandTexts.back()) bandTexts.push_back(band);
    }
    EXPECT_EQ(map.ZoomActif, 14);
    EXPECT_EQ(nav.Panels().Text(kPanelZoom), "Zoom : 14");
    // From the coarsest band through every band down to the one of zoom 14, each once.
    ASSERT_GE(bandTexts.size(), 4u);
    EXPECT_EQ(bandTexts.front(), "Z3Z6");
    EXPECT_EQ(bandTexts.size(), bandEvents.size());
    for (std::size_t i = 0; i < bandTexts.size() && i < bandEvents.size(); ++i)
      EXPECT_EQ(bandTexts[i].toStdString(), map.Bands()[bandEvents[i]].ZoomBase) << i;

    const std::size_t recorded = nav.History().Count();
    EXPECT_GT(recorded, 10u);
    nav.Back();
    settle();
    EXPECT_EQ(map.Projection().Altitude(), beforeLast);
    EXPECT_LT(map.ZoomActif, 14);
    EXPECT_EQ(nav.History().Count(), recorded);
    map.SetHost(nullptr);
  }
}

}  // namespace
}  // namespace tavra::viewer::test
