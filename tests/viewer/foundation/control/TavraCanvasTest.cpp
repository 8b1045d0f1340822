#include "viewer/foundation/control/TavraCanvas.h"
#include "support/paths/BuildTreePaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "platform/Numeric.h"
#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/base/MapTestSupport.h"

namespace tavra::viewer {
namespace {

constexpr std::int32_t kCanvasDeg = 5'400'000;
constexpr std::uint32_t kBackground = 0x00102030u;  // blue 0x30, green 0x20, red 0x10

TEST(TavraCanvas, LayersAre32BitRowsStoredBottomUp) {
  TtavraBase base;
  base.Resize(1001, 301);
  TTavraCanvas& c = base.GlobeCanvas();
  EXPECT_EQ(c.RGBLineWidth(), 4004);
  ASSERT_TRUE(c.HasTextLayers());
  // The top row is the last row in memory: pixel (x, y) at top - y x stride + 4 x.
  EXPECT_EQ(c.MapTopRow(), c.RGBStart() + 300 * 4004);
  c.SetMapPixel(5, 0, 0x11223344u);
  c.SetMapPixel(6, 300, 0x55667788u);
  EXPECT_EQ(c.MapTopRow()[4 * 5], 0x44);
  EXPECT_EQ(c.RGBStart()[4 * 6 + 3], 0x55);
  EXPECT_EQ(c.MapTopRow() - 300 * c.RGBLineWidth(), c.RGBStart());
  // The window view shows the top row first.
  const platform::PixelBlockView view = c.MapView();
  EXPECT_EQ(view.Pixel(5, 0), c.MapTopRow() + 4 * 5);
  EXPECT_EQ(view.Pixel(6, 300), c.RGBStart() + 4 * 6);
  EXPECT_EQ(c.TextHaloPixel(0, 0), kEmptyTextPixel);
  EXPECT_EQ(c.TextSeulPixel(1000, 300), kEmptyTextPixel);

  // The small globe has no text layers; a size of 0 changes nothing.
  TtavraBase small;
  small.SetGlobeOptions(TTavraOptionsSet{TTavraOptions::aoSmall});
  small.Resize(64, 64);
  EXPECT_FALSE(small.GlobeCanvas().HasTextLayers());
  small.Resize(0, 10);
  EXPECT_EQ(small.GlobeCanvas().CanvasWidth(), 64);
}

// The text layers are filled on first use, not at the resize: text drawn
// before a resize never shows after it, through the pixel reads or the layer
// pointers, whether the resize kept the block (the same size, a smaller one)
// or took a new one; a caller that fills both layers itself takes them as
// they are.
TEST(TavraCanvas, TextLayersAreEmptyAfterEveryResize) {
  TtavraBase base;
  base.Resize(300, 200);
  TTavraCanvas& c = base.GlobeCanvas();
  const auto drawText = [&c] {
    const auto pixels = static_cast<std::size_t>(c.CanvasWidth()) * static_cast<std::size_t>(c.CanvasHeight());
    for (std::uint8_t* layer : {c.RGBStartTextHalo(), c.RGBStartTextSeul()})
      std::fill_n(reinterpret_cast<std::uint32_t*>(layer), pixels, 0x80112233u);
  };
  struct Size {
    std::int32_t w, h;
  };
  for (const Size s : {Size{300, 200}, Size{120, 50}, Size{640, 480}}) {
    SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
    drawText();
    base.Resize(s.w, s.h);
    EXPECT_EQ(c.TextHaloPixel(0, 0), kEmptyTextPixel);
    EXPECT_EQ(c.TextSeulPixel(s.w - 1, s.h - 1), kEmptyTextPixel);
    const auto pixels = static_cast<std::ptrdiff_t>(s.w) * s.h;
    const auto* halo = reinterpret_cast<const std::uint32_t*>(c.TextHaloTopRow() - (s.h - 1) * c.RGBLineWidth());
    const auto* text = reinterpret_cast<const std::uint32_t*>(c.RGBStartTextSeul());
    EXPECT_EQ(std::count(halo, halo + pixels, kEmptyTextPixel), pixels);
    EXPECT_EQ(std::count(text, text + pixels, kEmptyTextPixel), pixels);
  }
  drawText();
  base.Resize(640, 480);
  const auto [halo, text] = c.TakeTextLayersToFill();
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(halo), c.RGBStartTextHalo());
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(text), c.RGBStartTextSeul());
  EXPECT_EQ(c.TextSeulPixel(5, 5), 0x80112233u);  // left for the caller's fill
}

TEST(TavraCanvas, ResizeKeepsThePositionUnderTheCentre) {
  TtavraBase base;
  base.Resize(800, 600);
  TTavraProjection& p = base.Projection();
  base.SetYRotation(25);
  base.SetXOrigin(350);
  base.SetYOrigin(320);
  TCoordLL centre;
  ASSERT_TRUE(p.DeviceXYToLL(400, 300, centre));
  const long double sf = p.ScaleFactor();
  base.Resize(1600, 1200);
  EXPECT_NEAR(static_cast<double>(p.ScaleFactor() / sf), 2.0, 1e-12);
  TPointXY xy;
  ASSERT_TRUE(p.CoordLL2XY(centre, xy));
  EXPECT_LE(std::abs(xy.X - 800), 1);
  EXPECT_LE(std::abs(xy.Y - 600), 1);
  EXPECT_EQ(base.ViewRect(), (TRect{0, 0, platform::RoundEven32(1600 / p.ScaleFactor()),
                                    platform::RoundEven32(1200 / p.ScaleFactor())}));
}

// A world texture of 8 bands of longitude, colour index 1 + band, with
// colour 1 + band = (band x 30, 200, 100) in red, green, blue.
test::BmpSpec BandedWorld() {
  test::BmpSpec spec;
  spec.width = 64;
  spec.height = 32;
  spec.palette = [](int i) { return i == 0 ? 0u : 0x64C800u | static_cast<std::uint32_t>((i - 1) * 30); };
  spec.pixel = [](int x, int) { return static_cast<std::uint8_t>(1 + x / 8); };
  return spec;
}

class TextureOnCanvas : public ::testing::Test {
 protected:
  void SetUp() override {
    base.Resize(400, 300);
    texture.LoadFromMemory(test::MakeBmp8(BandedWorld()));
    base.GlobeCanvas().FillMap(kBackground);
  }
  std::uint32_t Rgb(std::int32_t x, std::int32_t y) { return base.GlobeCanvas().MapPixel(x, y) & 0xFFFFFFu; }

  TtavraBase base;
  TTextureData texture;
};

TEST_F(TextureOnCanvas, ATriangleOnOneRowAndTransparentTexelsPaintNothing) {
  TTavraCanvas& c = base.GlobeCanvas();
  base.SetXRotation(0);  // the equator is one row of the canvas
  c.RenderTextureTriangle(TTriangleLL{TCoordLL{0, 0}, TCoordLL{10 * kCanvasDeg, 0}, TCoordLL{20 * kCanvasDeg, 0}},
                          texture);
  for (std::int32_t y = 0; y < 300; ++y) {
    for (std::int32_t x = 0; x < 400; ++x) ASSERT_EQ(Rgb(x, y), kBackground);
  }
  const TTriangleLL tri{TCoordLL{-20 * kCanvasDeg, 20 * kCanvasDeg}, TCoordLL{20 * kCanvasDeg, 20 * kCanvasDeg},
                        TCoordLL{0, -20 * kCanvasDeg}};
  TPointXY inside;
  ASSERT_TRUE(base.Projection().CoordLL2XY(TCoordLL{0, 5 * kCanvasDeg}, inside));
  texture.TransparentIndex = 4;  // the band just west of longitude 0; index 5 lies just east of it
  c.RenderTextureTriangle(tri, texture);
  TPointXY west, east;
  base.Projection().CoordLL2XY(TCoordLL{-5 * kCanvasDeg, 5 * kCanvasDeg}, west);
  base.Projection().CoordLL2XY(TCoordLL{5 * kCanvasDeg, 5 * kCanvasDeg}, east);
  EXPECT_EQ(Rgb(west.X, west.Y), kBackground);  // band 3 (index 4) is transparent
  EXPECT_EQ(Rgb(east.X, east.Y), 0x64C800u | (4 * 30));
}

TEST_F(TextureOnCanvas, ATriangleReachingPastBothEndsOfThe32BitRangeIsPainted) {
  // At the largest scale a triangle from 170 W to 170 E is billions of pixels
  // wide: its west and east vertices sit at the two 32-bit limits, and the
  // rows between them still cover the canvas.
  base.SetTypeProjection(TTypeProjection::TypeCartesian);
  base.SetScaleFactor(3);
  base.LocateToLL(0, 0);
  base.GlobeCanvas().FillMap(kBackground);
  TPointXY centre;
  base.Projection().CoordLL2XY(TCoordLL{0, 0}, centre);
  ASSERT_EQ(centre, (TPointXY{200, 150}));
  const std::int32_t yo = centre.Y;
  base.GlobeCanvas().RenderTextureTriangle(
      TTriangleLL{TCoordLL{-170 * kCanvasDeg, 1}, TCoordLL{170 * kCanvasDeg, 1}, TCoordLL{0, -50}}, texture);
  TPointXY west;
  base.Projection().CoordLL2XY(TCoordLL{-170 * kCanvasDeg, 1}, west);
  ASSERT_EQ(west.X, std::numeric_limits<std::int32_t>::min());
  for (std::int32_t x = 0; x < 400; x += 7) EXPECT_NE(Rgb(x, yo), kBackground) << x;
}

TEST_F(TextureOnCanvas, TheGlobeIsTexturedInsideItsDiscAndLeavesTheCornersAlone) {
  base.SetGlobeOptions(TTavraOptionsSet{TTavraOptions::aoSmall});
  base.SetSurfaceTextureName("/nonexistent/World.bmp");
  EXPECT_TRUE(base.SurfaceTextureName().empty());
  base.BackgroundTextureMap()->Assign(texture);
  base.SetXRotation(0);
  base.SetYRotation(0);
  base.GlobeCanvas().FillMap(kBackground);
  base.PaintBackgroundTexture();

  const std::filesystem::path png =
      std::filesystem::path(::tavra::test::BuildDir()) / "test-output" / "globe-texture.png";
  std::filesystem::create_directories(png.parent_path());
  test::WritePng(png, base.GlobeCanvas().MapView());
  std::int32_t w = 0, h = 0;
  const std::vector<std::uint32_t> rgb = test::ReadPngRgb(png, w, h);
  ASSERT_EQ(w, 400);
  ASSERT_EQ(h, 300);
  const auto at = [&](std::int32_t x, std::int32_t y) { return rgb[static_cast<std::size_t>(y) * w + x]; };

  const TTavraProjection& p = base.Projection();
  const double radius = static_cast<double>(p.ScaleFactor()) * 309'397'230;
  int inside = 0, textured = 0;
  for (std::int32_t y = 0; y < h; y += 3) {
    for (std::int32_t x = 0; x < w; x += 3) {
      const double d = std::hypot(x - p.XOrigin(), y - p.YOrigin());
      if (d > radius + 2) {
        ASSERT_EQ(at(x, y), kBackground) << x << "," << y;
      } else if (d < radius * 0.9) {
        ++inside;
        textured += (at(x, y) & 0x00FF00u) == 0x00C800u ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(textured, inside);
  EXPECT_EQ(at(0, 0), kBackground);
  EXPECT_EQ(at(w - 1, h - 1), kBackground);
  // Longitude 22.5 E lies in the middle of band 4 (texture columns 32 .. 39: index 5), east of the centre.
  const int east = static_cast<int>(std::lround(radius * std::sin(22.5 * 3.14159265358979 / 180)));
  EXPECT_EQ(at(p.XOrigin() + east, p.YOrigin()), 0x64C800u | (4 * 30));
}

TEST_F(TextureOnCanvas, FlatMapsCoverTheWorldRectangle) {
  base.SetTypeProjection(TTypeProjection::TypeCartesian);
  base.SetAltitude(0);  // the whole world: 400 x 200 pixels in the middle of the canvas
  base.GlobeCanvas().FillMap(kBackground);
  base.GlobeCanvas().RenderTextureMap(texture);
  for (std::int32_t y = 0; y < 300; ++y) {
    for (std::int32_t x = 0; x < 400; ++x) {
      if (y < 48 || y > 252) {
        ASSERT_EQ(Rgb(x, y), kBackground) << x << "," << y;
      } else if (y > 52 && y < 240 && x > 1 && x < 390) {
        // The texture map ends at the west and north edges of its last column
        // and row, a few pixels short of the east and south edges of the world.
        ASSERT_EQ(Rgb(x, y) & 0x00FF00u, 0x00C800u) << x << "," << y;
      }
    }
  }
  // Eight bands of 50 pixels from west to east.
  EXPECT_EQ(Rgb(25, 150), 0x64C800u);
  EXPECT_EQ(Rgb(375, 150), 0x64C800u | (7 * 30));
}

}  // namespace
}  // namespace tavra::viewer
