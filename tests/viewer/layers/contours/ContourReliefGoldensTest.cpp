// Labelled contour lines traced on the relief layer's own rasters: monaco
// from our store with labels, over relief tiles of a cone made by
// make-relief-tiles in a relief cache, at zooms 13 and 15, the same on one
// thread and on all, against committed images (TAVRA_UPDATE_GOLDENS=1 writes
// them anew).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/TestFolders.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/layers/contours/ContourLayer.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/MapViewTestSupport.h"
#include "viewer/mapview/ReliefPasses.h"
#include "viewer/mapview/labels/LabelPass.h"
#include "viewer/render/text/TextTestSupport.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

using tavra::test::ShellQuoted;

struct GoldenCase {
  const char* name;
  long double lon, lat;
  std::int32_t zoom;      // the Web-Mercator zoom asked for
  long double closer;     // the scale then taken closer by this factor
  std::int32_t active;    // the zoom the view settles on (its rule and contour tables' zoom)
  std::int32_t interval;  // metres between the lines at that zoom
};

// The cone's summit lies at 7.42 E 43.735 N; at zoom 15 the view sits off it,
// the summit left of its centre. A fifth closer than zoom 13's scale the view
// still draws at 13.
const GoldenCase kGoldens[] = {
    {"13", 7.4200L, 43.7350L, 13, 1.2L, 13, 100},
    {"15", 7.4240L, 43.7340L, 15, 1.0L, 15, 50},
};

void PrintTo(const GoldenCase& c, std::ostream* out) {
  *out << "zoom " << c.active;
}

class ContourReliefGoldens : public tavra::test::GlyphFilesTest, public ::testing::WithParamInterface<GoldenCase> {
 protected:
  // Tiles of 3" (100 m) and 1" (25 m) of a cone 2,500 m high falling by
  // 40,000 m a degree, all land, over monaco and its margin, in the relief
  // cache of a folder of their own, made once per build tree.
  static void SetUpTestSuite() {
    GlyphFilesTest::SetUpTestSuite();
    const fs::path reliefTiles = ::tavra::test::BuiltProgram("make-relief-tiles");
    try {
      root_ = tavra::test::SharedTestFolder("contour-relief-root", {reliefTiles}, [&](const fs::path& folder) {
        const auto [out, code] = tavra::testing::RunShellCommand(
            ShellQuoted(reliefTiles) + " " + ShellQuoted(folder) +
            " B3_100,B1_25 7.25,43.62,7.59,43.85 --terrain cone:7.42,43.735,2500,40000 --layout cache 2>&1");
        return code == 0 ? std::string() : out;
      });
    } catch (const std::runtime_error& failed) {
      failure_ = failed.what();
    }
  }
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
    GlyphFilesTest::SetUpWithoutLoading();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(root_.empty()) << failure_;
    store_ = ::tavra::test::MonacoStore();
  }

  static inline fs::path root_;
  static inline std::string failure_;
  fs::path store_;
};

// The labelled paint as tavra-render --contours --labels draws it: the lines
// of the zoom's interval and their altitude labels over the grey relief.
TEST_P(ContourReliefGoldens, MatchTheCommittedImageOnOneThreadAndOnAll) {
  if (store_.empty()) return;
  const GoldenCase& c = GetParam();
  std::vector<std::uint32_t> canvases[2];
  TRgbImage image;
  for (const std::int32_t threads : {1, 0}) {
    TRenderRequest request;
    request.Source = store_;
    request.Fonts = GlyphFolder();
    request.Lon = c.lon;
    request.Lat = c.lat;
    request.Zoom = c.zoom;
    request.Projection = TTypeProjection::TypeMercator;
    request.Width = kMonacoWidth;
    request.Height = kMonacoHeight;
    request.Relief = TRelief::ReliefGris;
    request.ReliefRoot = root_;
    request.Threads = threads;
    request.Timeout = std::chrono::milliseconds(120'000);
    THeadlessRender render(request);
    Ttavra& map = render.Map();
    if (c.closer != 1.0L) map.SetScaleFactor(map.Projection().ScaleFactor() * c.closer);
    auto layer = std::make_unique<TIsolineLayer>();
    TIsolineLayer* contours = layer.get();
    map.Layers().Contours = std::move(layer);
    map.ReliefTileON = true;
    map.Isoline = true;
    map.IsolineLabels = true;
    std::vector<std::string> errors;
    map.FOnDoneError = [&errors](const std::string& text) { errors.push_back(text); };
    ASSERT_TRUE(render.PaintUntilComplete()) << render.WaitReport();
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_NE(render.Relief(), nullptr);
    ASSERT_GT(render.Relief()->Cache().CountTileReady, 0);
    ASSERT_EQ(map.ZoomActif, c.active);
    EXPECT_TRUE(map.TestIsoline) << "the contour task ran";
    EXPECT_EQ(contours->Interval(), c.interval);
    ASSERT_NE(render.Labels(), nullptr);
    const TTavraCanvas& canvas = map.GlobeCanvas();
    for (std::int32_t y = 0; y < canvas.CanvasHeight(); ++y)
      for (std::int32_t x = 0; x < canvas.CanvasWidth(); ++x)
        canvases[threads == 1 ? 0 : 1].push_back(canvas.MapPixel(x, y) & 0xFFFFFFu);
    if (threads == 1) image = render.Image();
  }
  EXPECT_TRUE(canvases[0] == canvases[1]) << "one thread and all differ";
  ExpectMatchesGolden(image, fs::path(::tavra::test::TestDataDir()) / "mapview" /
                                 ("contours-labelled-" + std::string(c.name) + ".png"));
}

// The lines follow the terrain up to the window's edges and never along
// them: in the first three rows and columns of the view, the lines change
// no more pixels than the cone's own lines crossing that edge can (the
// heights beyond the window's edge were those of no paint, and every level
// bent along the top and left edges).
TEST_F(ContourReliefGoldens, LinesDoNotTraceTheWindowsEdges) {
  if (store_.empty()) return;
  constexpr std::int32_t kWidth = 640, kHeight = 480, kEdge = 3;
  // Pixels a crossing line may change in an edge band of kEdge pixels.
  constexpr std::int64_t kPixelsPerCrossing = 15;
  TRgbImage images[2];
  std::int64_t crossings[2] = {0, 0};  // along the top row, along the left column
  for (const bool contours : {false, true}) {
    TRenderRequest request = ReliefViewRequest(root_, TRelief::ReliefGris, 7.42L, 43.735L, 13,
                                               TTypeProjection::TypeMercator, kWidth, kHeight);
    THeadlessRender render(request);
    Ttavra& map = render.Map();
    map.SetScaleFactor(map.Projection().ScaleFactor() * 1.2L);
    if (contours) {
      map.Layers().Contours = std::make_unique<TIsolineLayer>();
      map.Isoline = true;
    }
    ASSERT_TRUE(render.PaintUntilComplete()) << render.WaitReport();
    images[contours ? 1 : 0] = render.Image();
    if (!contours) continue;
    ASSERT_EQ(map.ZoomActif, 13);
    // The cone's level (100 m) at a visible pixel: make-relief-tiles' cone, plain in degrees.
    const auto level = [&map](std::int32_t x, std::int32_t y) {
      TCoordLL ll;
      EXPECT_TRUE(map.Projection().DeviceXYToLL(x + kCanvasMarginX, y + kCanvasMarginY, ll));
      const double lon = static_cast<double>(ll.XLo) / kUnitsPerDegree;
      const double lat = static_cast<double>(ll.YLa) / kUnitsPerDegree;
      return static_cast<std::int32_t>(std::floor((2500.0 - 40000.0 * std::hypot(lon - 7.42, lat - 43.735)) / 100.0));
    };
    for (std::int32_t x = 1; x < kWidth; ++x) crossings[0] += level(x, 0) != level(x - 1, 0);
    for (std::int32_t y = 1; y < kHeight; ++y) crossings[1] += level(0, y) != level(0, y - 1);
  }
  ASSERT_GT(crossings[0] + crossings[1], 0) << "the cone's lines reach the edges somewhere";
  const auto changed = [&images](std::int32_t x, std::int32_t y) {
    const std::size_t at = 3 * (static_cast<std::size_t>(y) * kWidth + x);
    return images[0].Pixels[at] != images[1].Pixels[at] || images[0].Pixels[at + 1] != images[1].Pixels[at + 1] ||
           images[0].Pixels[at + 2] != images[1].Pixels[at + 2];
  };
  std::int64_t top = 0, left = 0, inside = 0;
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < kWidth; ++x) {
      if (!changed(x, y)) continue;
      if (y < kEdge) ++top;
      if (x < kEdge) ++left;
      if (y >= kEdge && x >= kEdge) ++inside;
    }
  EXPECT_GT(inside, 1000) << "the lines are drawn";
  EXPECT_LE(top, crossings[0] * kPixelsPerCrossing) << crossings[0] << " lines cross the top edge";
  EXPECT_LE(left, crossings[1] * kPixelsPerCrossing) << crossings[1] << " lines cross the left edge";
}

INSTANTIATE_TEST_SUITE_P(Zooms, ContourReliefGoldens, ::testing::ValuesIn(kGoldens),
                         [](const ::testing::TestParamInfo<GoldenCase>& param) {
                           return "zoom" + std::string(param.param.name);
                         });

}  // namespace
}  // namespace tavra::viewer::test
