// Monaco rendered from our own store, as tavra-render renders it: Mercator at
// zooms 14, 16 and 18, the globe and the plate carree at 16, 640 x 480,
// against committed images (TAVRA_UPDATE_GOLDENS=1 writes them anew), and the
// same pixels on one thread and on many.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "MapViewTestSupport.h"
#include "support/common/RealDataSupport.h"
#include "support/common/ToolRunSupport.h"
#include "viewer/foundation/ZoomBands.h"
#include "viewer/mapview/HeadlessRender.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

constexpr long double kLon = 7.4200L;
constexpr long double kLat = 43.7350L;
constexpr std::int32_t kWidth = 640;
constexpr std::int32_t kHeight = 480;
// At most this share of pixels may differ from the committed image by more than kChannelSlack.
constexpr double kMaxDifferentShare = 0.001;
constexpr int kChannelSlack = 2;
constexpr std::int32_t kManyThreads = 4;

const fs::path kGoldenFolder = fs::path(TAVRA_TEST_DATA_DIR) / "mapview";

struct RenderCase {
  const char* name;
  std::int32_t zoom;
  TTypeProjection projection;
};

const RenderCase kCases[] = {
    {"mercator-14", 14, TTypeProjection::TypeMercator},
    {"mercator-16", 16, TTypeProjection::TypeMercator},
    {"mercator-18", 18, TTypeProjection::TypeMercator},
    {"globe-16", 16, TTypeProjection::TypeSpherical},
    {"plate-16", 16, TTypeProjection::TypeCartesian},
};

struct Rendered {
  TRgbImage image;
  std::vector<std::uint32_t> canvas;  // every map pixel, tag byte masked
};

Rendered Render(const fs::path& store, const RenderCase& c, std::int32_t threads) {
  TRenderRequest request;
  request.Source = store;
  request.Lon = kLon;
  request.Lat = kLat;
  request.Zoom = c.zoom;
  request.Projection = c.projection;
  request.Width = kWidth;
  request.Height = kHeight;
  request.Threads = threads;
  THeadlessRender render(request);
  EXPECT_TRUE(render.PaintUntilComplete());
  Rendered out;
  out.image = render.Image();
  const TTavraCanvas& canvas = render.Map().GlobeCanvas();
  for (std::int32_t y = 0; y < canvas.CanvasHeight(); ++y)
    for (std::int32_t x = 0; x < canvas.CanvasWidth(); ++x) out.canvas.push_back(canvas.MapPixel(x, y) & 0xFFFFFFu);
  return out;
}

class MonacoRender : public ::testing::TestWithParam<RenderCase> {
 protected:
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(fs::path(TAVRA_SHARED_DIR) / "data" / "monaco.osm.pbf")) return;
    store_ = MonacoStore(TAVSPLIT_BATCH);
  }
  void TearDown() override { InitZoomBands(); }
  fs::path store_;
};

TEST_P(MonacoRender, MatchesTheCommittedImageOnOneThreadAndOnMany) {
  const RenderCase& c = GetParam();
  const Rendered one = Render(store_, c, 1);
  const Rendered many = Render(store_, c, kManyThreads);
  EXPECT_TRUE(one.canvas == many.canvas) << "one thread and " << kManyThreads << " threads differ";

  const fs::path golden = kGoldenFolder / ("monaco-" + std::string(c.name) + ".png");
  const char* update = std::getenv("TAVRA_UPDATE_GOLDENS");
  if (update != nullptr && *update != '\0') {
    fs::create_directories(kGoldenFolder);
    WriteRgbPng(one.image, golden);
  }
  ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (TAVRA_UPDATE_GOLDENS=1 writes it)";
  std::int32_t w = 0, h = 0;
  const std::vector<std::uint32_t> expected = ReadPngRgb(golden, w, h);
  ASSERT_EQ(w, one.image.Width);
  ASSERT_EQ(h, one.image.Height);
  std::size_t different = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::uint8_t* p = &one.image.Pixels[i * 3];
    const int dr = std::abs(static_cast<int>((expected[i] >> 16) & 0xFF) - p[0]);
    const int dg = std::abs(static_cast<int>((expected[i] >> 8) & 0xFF) - p[1]);
    const int db = std::abs(static_cast<int>(expected[i] & 0xFF) - p[2]);
    if (std::max({dr, dg, db}) > kChannelSlack) ++different;
  }
  EXPECT_LE(static_cast<double>(different), kMaxDifferentShare * static_cast<double>(expected.size()))
      << different << " of " << expected.size() << " pixels differ from " << golden;
  // Something was drawn: more than a background.
  std::size_t background = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) background += (expected[i] == 0xF1EEE8u) ? 1 : 0;
  EXPECT_LT(background, expected.size() * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Views, MonacoRender, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RenderCase>& param) {
                           std::string name = param.param.name;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

TEST(TavraRenderTool, WritesTheViewAndRefusesBadArguments) {
  if (!tavra::test::RequireInputOrSkip(fs::path(TAVRA_SHARED_DIR) / "data" / "monaco.osm.pbf")) return;
  const fs::path store = MonacoStore(TAVSPLIT_BATCH);
  ScratchFolder folder("tavra-render");
  const std::string tool = "'" + std::string(TAVRA_RENDER) + "' ";
  const std::string good = tool + "'" + store.string() + "' 7.42 43.735 16 mercator 320 200 '" +
                           (folder.Path() / "view.png").string() + "' --repeat 2";
  const auto run = tavra::test::RunToolCommand(good);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("median paint time"), std::string::npos) << run.out;
  std::int32_t w = 0, h = 0;
  ReadPngRgb(folder.Path() / "view.png", w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);

  const std::string out = " '" + (folder.Path() / "bad.png").string() + "'";
  struct Case {
    std::string args;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"'" + store.string() + "' 7.42 43.735 16 mercator 320 200", 2, "expected 8 arguments"},
      {"'" + store.string() + "' 7.42 43.735 16 conic 320 200" + out, 2, "PROJECTION"},
      {"'" + store.string() + "' 7.42 43.735 21 mercator 320 200" + out, 2, "ZOOM"},
      {"'" + store.string() + "' 7.42 95 16 mercator 320 200" + out, 2, "LAT"},
      {"'" + store.string() + "' 7.42 43.735 16 mercator 320 200" + out + " --threads x", 2, "--threads"},
      {"'" + (folder.Path() / "none.osmtile.pbf").string() + "' 7.42 43.735 16 mercator 320 200" + out, 1,
       "no store file"},
  };
  for (const Case& c : cases) {
    const auto bad = tavra::test::RunToolCommand(tool + c.args);
    EXPECT_EQ(bad.exitCode, c.exitCode) << c.args << "\n" << bad.out;
    EXPECT_NE(bad.out.find(c.says), std::string::npos) << bad.out;
  }
  EXPECT_FALSE(fs::exists(folder.Path() / "bad.png"));
}

}  // namespace
}  // namespace tavra::viewer::test
