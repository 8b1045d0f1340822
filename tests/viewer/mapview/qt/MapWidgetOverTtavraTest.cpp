// The map control in the Qt window that hosts every map control: the window
// repaints until every tile is loaded and then shows what tavra-render writes.
#include <gtest/gtest.h>

#include <QImage>

#include "MapViewTestSupport.h"
#include "support/common/RealDataSupport.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/mapview/HeadlessRender.h"
#include "support/paths/BuildTreePaths.h"
#include "support/common/SharedFixturesSupport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

TEST(MapWidgetOverTtavra, RepaintsUntilCompleteAndShowsTheHeadlessImage) {
  const fs::path input = fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
  if (!tavra::test::RequireInputOrSkip(input)) return;
  TRenderRequest request;
  request.Source = ::tavra::test::MonacoStore();
  request.Lon = 7.42L;
  request.Lat = 43.735L;
  request.Zoom = 16;
  request.Width = 400;
  request.Height = 300;
  TRgbImage expected;
  {
    THeadlessRender headless(request);
    ASSERT_TRUE(headless.PaintUntilComplete());
    expected = headless.Image();
  }

  QtApp app;
  THeadlessRender render(request);  // set up, not painted: the window paints it
  Ttavra& map = render.Map();
  int completePaints = 0;
  map.OnPaint = [&](TtavraBase&) { ++completePaints; };
  {
    TavraMapWidget widget(map);
    widget.resize(request.Width + 2 * kCanvasMarginX, request.Height + 2 * kCanvasMarginY);
    widget.show();
    // A paint decodes the store's tile first: seconds in a sanitizer build on a busy machine.
    constexpr qint64 kPaintTimeoutMs = 180'000;
    ASSERT_TRUE(ProcessUntil([&] { return completePaints > 0; }, kPaintTimeoutMs)) << "no paint found every tile ready";
    EXPECT_FALSE(map.PasFini);
    const QImage shown = widget.Shown().convertToFormat(QImage::Format_RGB32);
    std::size_t different = 0;
    for (std::int32_t y = 0; y < expected.Height; ++y) {
      for (std::int32_t x = 0; x < expected.Width; ++x) {
        const QRgb p = shown.pixel(x + kCanvasMarginX, y + kCanvasMarginY);
        const std::uint8_t* e = &expected.Pixels[(static_cast<std::size_t>(y) * expected.Width + x) * 3];
        if (qRed(p) != e[0] || qGreen(p) != e[1] || qBlue(p) != e[2]) ++different;
      }
    }
    EXPECT_EQ(different, 0u) << "the window shows another picture than the headless renderer";
    map.SetHost(nullptr);
  }
}

}  // namespace
}  // namespace tavra::viewer::test
