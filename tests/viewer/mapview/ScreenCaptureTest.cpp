// Screen captures of monaco's painted view, read back by ImageMagick: the
// BMP of a centred block holds exactly the canvas pixels of that block (24
// bits, the block's size), the JPEG of the visible map is the block at
// (100, 90) of the clip rectangle's size less 10 x 44, at quality 90, close to
// the canvas; a block reaching past the canvas is black there; a capture onto
// a folder fails naming it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "MapViewTestSupport.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/mapview/HeadlessRender.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

using tavra::test::RunToolCommand;
using tavra::test::ShellQuoted;

// The canvas block as the test reads it itself, pixel by pixel (black outside).
TRgbImage ExpectedBlock(const TTavraCanvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h) {
  TRgbImage image;
  image.Width = w;
  image.Height = h;
  for (std::int32_t y = y0; y < y0 + h; ++y)
    for (std::int32_t x = x0; x < x0 + w; ++x) {
      const bool inside = x >= 0 && y >= 0 && x < canvas.CanvasWidth() && y < canvas.CanvasHeight();
      const std::uint32_t c = inside ? canvas.MapPixel(x, y) : 0;
      image.Pixels.push_back(static_cast<std::uint8_t>(c >> 16));
      image.Pixels.push_back(static_cast<std::uint8_t>(c >> 8));
      image.Pixels.push_back(static_cast<std::uint8_t>(c));
    }
  return image;
}

std::string Identify(const fs::path& file, const char* format) {
  return RunToolCommand(std::string("identify -format '") + format + "' " + ShellQuoted(file)).out;
}

// ImageMagick's measure of the difference between two images (compare exits 1 when they differ).
double Compare(const char* metric, const fs::path& a, const fs::path& b) {
  const auto run =
      RunToolCommand(std::string("compare -metric ") + metric + " " + ShellQuoted(a) + " " + ShellQuoted(b) + " null:");
  EXPECT_LE(run.exitCode, 1) << run.out;
  return std::stod(run.out);
}

class ScreenCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
    if (!tavra::test::RequireOrSkip(RunToolCommand("identify -version").exitCode == 0,
                                    "ImageMagick's identify and compare (Debian's imagemagick)"))
      return;
    store_ = ::tavra::test::MonacoStore();
    folder_ = fs::temp_directory_path() / ("tavra-capture-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  std::unique_ptr<THeadlessRender> Painted() {
    TRenderRequest request;
    request.Source = store_;
    request.Lon = kMonacoLon;
    request.Lat = kMonacoLat;
    request.Zoom = 16;
    request.Projection = TTypeProjection::TypeMercator;
    request.Width = kMonacoWidth;
    request.Height = kMonacoHeight;
    request.Labels = false;
    auto render = std::make_unique<THeadlessRender>(request);
    EXPECT_TRUE(render->PaintUntilComplete());
    return render;
  }
  fs::path store_;
  fs::path folder_;
};

TEST_F(ScreenCapture, TheCentredBmpHoldsTheCanvasBlockExactly) {
  if (store_.empty()) return;
  const auto render = Painted();
  const Ttavra& map = render->Map();
  const TTavraCanvas& canvas = map.GlobeCanvas();
  const fs::path expected = folder_ / "expected.png";
  struct BlockCase {
    const char* name;
    std::int32_t w, h;
  };
  // An odd size (rounded toward zero), and one wider than the canvas (black beyond it).
  for (const BlockCase& c : {BlockCase{"odd", 301, 199}, BlockCase{"wide", canvas.CanvasWidth() + 41, 64}}) {
    SCOPED_TRACE(c.name);
    const fs::path bmp = folder_ / (std::string(c.name) + ".bmp");
    map.SaveClipEcran(bmp.string(), c.w, c.h);
    EXPECT_EQ(Identify(bmp, "%m %w %h %z"),
              "BMP3 " + std::to_string(c.w) + " " + std::to_string(c.h) + " 8");  // Windows BMP, 3 x 8 bits
    const std::int32_t x0 = (canvas.CanvasWidth() - c.w) / 2, y0 = (canvas.CanvasHeight() - c.h) / 2;
    WriteRgbPng(ExpectedBlock(canvas, x0, y0, c.w, c.h), expected);
    EXPECT_EQ(Compare("AE", bmp, expected), 0.0);
  }
  // A folder in the file's place: nothing written, the error names it.
  const fs::path taken = folder_ / "taken.bmp";
  fs::create_directories(taken);
  try {
    map.SaveClipEcran(taken.string(), 10, 10);
    FAIL() << "no error";
  } catch (const ETavraException& e) {
    EXPECT_NE(e.Detail().find(taken.string()), std::string::npos) << e.Detail();
  }
  EXPECT_THROW(map.SaveClipEcran((folder_ / "none.bmp").string(), 0, 10), ETavraException);
}

TEST_F(ScreenCapture, TheVisibleMapJpegIsTheBlockAtQuality90) {
  if (store_.empty()) return;
  const auto render = Painted();
  const Ttavra& map = render->Map();
  const TTavraCanvas& canvas = map.GlobeCanvas();
  const fs::path jpg = folder_ / "view.jpg";
  map.SaveEcran(jpg.string());
  const TRect clip = render->Map().Projection().View.ClpRect;
  ASSERT_EQ(clip.Right - clip.Left, canvas.CanvasWidth() - 31);  // the canvas less 15 pixels each side
  const std::int32_t w = clip.Right - clip.Left - 10, h = clip.Bottom - clip.Top - 44;
  EXPECT_EQ(Identify(jpg, "%m %w %h %Q"), "JPEG " + std::to_string(w) + " " + std::to_string(h) + " 90");
  const fs::path expected = folder_ / "expected.png";
  WriteRgbPng(ExpectedBlock(canvas, 100, 90, w, h), expected);
  EXPECT_GT(Compare("PSNR", jpg, expected), 28.0);
  // Another view's block differs plainly: the measure tells them apart.
  WriteRgbPng(ExpectedBlock(canvas, 0, 0, w, h), expected);
  EXPECT_LT(Compare("PSNR", jpg, expected), 20.0);
}

}  // namespace
}  // namespace tavra::viewer::test

namespace tavra::viewer::test {
namespace {

// The export's tiles: blocks saved from many threads at once are each whole
// and exact, in 16 bits a pixel (5 bits red, 6 green, 5 blue).
TEST_F(ScreenCapture, PngTilesSavedTogetherAreExactSixteenBitBlocks) {
  if (store_.empty()) return;
  const auto render = Painted();
  const Ttavra& map = render->Map();
  const TTavraCanvas& canvas = map.GlobeCanvas();
  constexpr int kTiles = 8;
  std::vector<std::thread> threads;
  for (int i = 0; i < kTiles; ++i)
    threads.emplace_back([&, i] {
      map.SavePng((folder_ / ("tile" + std::to_string(i) + ".png")).string(), 100 + (i % 4) * 256, 60 + (i / 4) * 256,
                  256);
    });
  for (auto& t : threads) t.join();
  const fs::path expected = folder_ / "expected.png";
  for (int i = 0; i < kTiles; ++i) {
    const fs::path tile = folder_ / ("tile" + std::to_string(i) + ".png");
    EXPECT_EQ(Identify(tile, "%m %w %h"), "PNG 256 256");
    TRgbImage block = ExpectedBlock(canvas, 100 + (i % 4) * 256, 60 + (i / 4) * 256, 256, 256);
    ReduceTo16Bits(block);
    WriteRgbPng(block, expected);
    EXPECT_EQ(Compare("AE", tile, expected), 0.0) << tile;
  }
  // 16 bits: every red and blue value repeats its top 3 bits, green its top 2.
  TRgbImage colours{3, 1, {0xFF, 0xFF, 0xFF, 0xD9, 0xD0, 0xC9, 0x07, 0x03, 0x07}};
  ReduceTo16Bits(colours);
  EXPECT_EQ(colours.Pixels, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xDE, 0xD3, 0xCE, 0x00, 0x00, 0x00}));
  EXPECT_THROW(map.SavePng((folder_ / "none.png").string(), 0, 0, 0), ETavraException);
}

}  // namespace
}  // namespace tavra::viewer::test
