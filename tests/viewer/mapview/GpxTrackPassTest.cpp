// The GPX overlay over monaco, as tavra-render --gpx draws it: a track that
// starts off-screen and crosses the view is drawn where it crosses (its first
// point's place on screen decides nothing), a route is drawn, and a track
// whose box lies off the view draws nothing; against a committed image
// (TAVRA_UPDATE_GOLDENS=1 writes it anew).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "MapViewTestSupport.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/base/MapTestSupport.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/layers/gpx/GpxOverlay.h"
#include "viewer/mapview/HeadlessRender.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

const fs::path kGolden = fs::path(::tavra::test::TestDataDir()) / "mapview" / "monaco-gpx-15.png";

// West of the view at 7.36 (off-screen), east across the view's middle row to 7.425.
const char* const kGpx =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    " <trk><name>from the west</name><trkseg>\n"
    "  <trkpt lat=\"43.7350\" lon=\"7.3600\"/>\n"
    "  <trkpt lat=\"43.7350\" lon=\"7.4150\"/>\n"
    "  <trkpt lat=\"43.7370\" lon=\"7.4250\"/>\n"
    " </trkseg></trk>\n"
    " <trk><name>far away</name><trkseg>\n"
    "  <trkpt lat=\"44.5\" lon=\"8.5\"/><trkpt lat=\"44.6\" lon=\"8.6\"/>\n"
    " </trkseg></trk>\n"
    " <rte><name>a route</name>\n"
    "  <rtept lat=\"43.7320\" lon=\"7.4170\"/><rtept lat=\"43.7380\" lon=\"7.4230\"/>\n"
    " </rte>\n"
    "</gpx>\n";

std::uint32_t Rgb(const TRgbImage& image, std::int32_t x, std::int32_t y) {
  const auto at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) + static_cast<std::size_t>(x)) * 3;
  return (std::uint32_t{image.Pixels[at]} << 16) | (std::uint32_t{image.Pixels[at + 1]} << 8) | image.Pixels[at + 2];
}

// The blue of the overlay, maybe blended with the map at the line's edges.
bool Bluish(std::uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF), b = static_cast<int>(rgb & 0xFF);
  return b > r + 60 && b > g + 60;
}

class GpxTrackPass : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
    store_ = ::tavra::test::MonacoStore();
  }
  fs::path store_;
};

TEST_F(GpxTrackPass, TracksCrossingTheViewAndRoutesAreDrawnInBlue) {
  if (store_.empty()) return;
  const fs::path gpx = fs::temp_directory_path() / ("tavra-gpx-pass-" + std::to_string(::getpid()) + ".gpx");
  std::ofstream(gpx) << kGpx;
  std::optional<TGpxOverlay> overlay = LoadGpxOverlay(gpx);
  fs::remove(gpx);
  ASSERT_TRUE(overlay.has_value());
  ASSERT_EQ(overlay->Chain->Count(), 3);

  TRenderRequest request;
  request.Source = store_;
  request.Lon = kMonacoLon;
  request.Lat = kMonacoLat;
  request.Zoom = 15;
  request.Projection = TTypeProjection::TypeMercator;
  request.Width = kMonacoWidth;
  request.Height = kMonacoHeight;
  request.Labels = false;
  THeadlessRender render(request);
  render.Map().ChainGPX = std::move(overlay->Chain);
  ASSERT_TRUE(render.PaintUntilComplete());
  const TRgbImage image = render.Image();

  // The track's first point lies far west of the view: it is drawn all along
  // the view's middle row from the left edge, where it enters.
  const std::int32_t middle = image.Height / 2;
  std::int32_t blueNearMiddle = 0;
  for (std::int32_t x = 0; x < image.Width / 4; ++x)
    for (std::int32_t y = middle - 2; y <= middle + 2; ++y) blueNearMiddle += Bluish(Rgb(image, x, y)) ? 1 : 0;
  EXPECT_GE(blueNearMiddle, image.Width / 4 - 2) << "the track entering from the west is not drawn";
  // Every line drawn: blue pixels beyond the track's, along the route's diagonal.
  std::int32_t blue = 0;
  for (std::int32_t y = 0; y < image.Height; ++y)
    for (std::int32_t x = 0; x < image.Width; ++x) blue += Bluish(Rgb(image, x, y)) ? 1 : 0;
  EXPECT_GT(blue, blueNearMiddle + 300);

  ExpectMatchesGolden(image, kGolden);
}

}  // namespace
}  // namespace tavra::viewer::test
