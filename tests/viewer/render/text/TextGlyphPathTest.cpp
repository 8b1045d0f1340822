/*
 * Checks text laid along a path and sub-pixel text drawing, with hand-made shapes whose results
 * can be worked out on paper. The layout tests fill the global outline cache, then compare the
 * points GetEx returns with 16.16 positions. The geometry and smoothing tests call the path
 * functions directly, without a glyph. The LCD tests pass ready polygons to RenderLcdText and read
 * the blended pixels back from a small layer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "viewer/render/text/GlyphCoverage.h"
#include "viewer/render/text/TextGlyph.h"
#include "viewer/render/text/TextPath.h"
#include "viewer/render/text/TextTestSupport.h"

using namespace tavra::viewer;
using tavra::test::PixelRect;

namespace {

TFixedPoint Pt(double x, double y) {
  return {static_cast<TFixed>(std::lround(x * kFixedOne)), static_cast<TFixed>(std::lround(y * kFixedOne))};
}

// A map layer of w x h pixels stored bottom-up, attached as the glyph's map layer.
struct MapLayer {
  MapLayer(std::int32_t w, std::int32_t h, std::uint32_t fill)
      : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
  // Flips y because the top row is last in memory: in an 8 x 6 layer, At(0, 2) reads index 3 * 8 =
  // 24.
  std::uint32_t At(std::int32_t x, std::int32_t y) const { return pixels[std::size_t(height - 1 - y) * width + x]; }
  // Passes the address of the top row, with no halo or text layer. It points into `pixels`, so
  // that vector must not be resized while the glyph draws.
  void Attach(TTextGlyph& glyph) {
    glyph.SetLayers(pixels.data() + std::size_t(height - 1) * width, nullptr, nullptr, width, height);
  }
  std::int32_t width;
  std::int32_t height;
  std::vector<std::uint32_t> pixels;
};

// The outline and coverage caches are global, so both are emptied before and after each test; a
// test may therefore edit its style table freely.
class TextPathLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    GlyphOutlineCache = {};
    FreeGlyphCoverageCache();
    TStyleOutlines style = tavra::test::EmptyStyle(10);
    style['A'].pts = {{Pt(1, -3), Pt(4, -3), Pt(4, 0)}};
    style['B'].pts = {{Pt(9, 2), Pt(30, 2)}};
    style[0].metrics.gmBlackBoxY = 8;
    GlyphOutlineCache[0] = std::move(style);
  }
  void TearDown() override {
    GlyphOutlineCache = {};
    FreeGlyphCoverageCache();
  }
};

TEST_F(TextPathLayout, StraightPathKeepsLaidOutPositionsShiftedByHalfTheHeight) {
  TTextGlyph glyph;  // size 8: scale 1
  const auto glyphs = glyph.GetEx({Pt(0, 0), Pt(100, 0)}, u"AA", TAlignH::aCenter, TAlignV::aMiddle, true, 7);
  ASSERT_EQ(glyphs.size(), 2u);
  // Half of the height 8 moves y from -3 to 1; the second glyph adds the advance of 10 to x.
  EXPECT_EQ(glyphs[0][0][0], Pt(1, 1));
  EXPECT_EQ(glyphs[0][0][2], Pt(4, 4));
  EXPECT_EQ(glyphs[1][0][0], Pt(11, 1));
  EXPECT_TRUE(glyph.GetEx({Pt(0, 0)}, u"AA", TAlignH::aLeft, TAlignV::aTop, true, 0).empty());
  EXPECT_TRUE(glyph.GetEx({Pt(0, 0), Pt(9, 9)}, u"", TAlignH::aLeft, TAlignV::aTop, true, 0).empty());
}

TEST_F(TextPathLayout, NormalsBlendBeforeAVertexAndThePathEndHoldsTheRest) {
  GlyphOutlineCache[0][0].metrics.gmBlackBoxY = 0;  // no vertical shift
  TTextGlyph glyph;
  const auto glyphs = glyph.GetEx({Pt(0, 0), Pt(10, 0), Pt(10, 10)}, u"B", TAlignH::aLeft, TAlignV::aTop, true, 0);
  ASSERT_EQ(glyphs.size(), 1u);
  // 1 pixel before the corner: 0.1 of the first normal (0, -1) and 0.9 of the second (1, 0).
  const TFixedPoint nearCorner = glyphs[0][0][0];
  // The point lies 9 along the path and 2 below the baseline. The blended normal is (0.9, -0.1),
  // so (9, 0) minus twice that gives (7.2, 0.2).
  EXPECT_NEAR(nearCorner.X / 65536.0, 9 - 2 * 0.9, 1e-4);
  EXPECT_NEAR(nearCorner.Y / 65536.0, 2 * 0.1, 1e-4);
  // Beyond the end: the last point with the last segment's normal.
  EXPECT_EQ(glyphs[0][0][1], Pt(8, 10));
}

TEST(TextPathGeometry, AnglesDistancesAndNormals) {
  EXPECT_DOUBLE_EQ(PathAngle(Pt(0, 0), Pt(0, -5)), std::numbers::pi / 2);  // upward on screen
  EXPECT_DOUBLE_EQ(PathAngle(Pt(0, 0), Pt(0, 5)), 3 * std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(PathAngle(Pt(3, 3), Pt(3, 3)), std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(PathAngle(Pt(0, 0), Pt(4, 0)), 0.0);
  EXPECT_EQ(FixedDistance(Pt(0, 0), Pt(3000, 4000)), 5000 * kFixedOne);  // no 32-bit overflow
  EXPECT_EQ(PolarOffset(Pt(10, 10), 5.0 * kFixedOne, std::numbers::pi / 2), Pt(10, 5));
  // A zero-length side has no direction; the result is then 1, the opposite extreme from the -1 of
  // a straight line.
  EXPECT_DOUBLE_EQ(CornerCosine(Pt(0, 0), Pt(0, 0), Pt(5, 5)), 1.0);
  EXPECT_NEAR(CornerCosine(Pt(0, 0), Pt(5, 0), Pt(10, 0)), -1.0, 1e-12);
  EXPECT_EQ(SegmentNormal(Pt(1, 1), Pt(1, 1)).X, 0.0f);
  EXPECT_EQ(FixedMul(1000 * kFixedOne, 3 * kFixedOne), 3000 * kFixedOne);  // 64-bit product
  EXPECT_FLOAT_EQ(SegmentLengthPx(Pt(0, 0), Pt(3, 4)), 5.0f);
}

TEST(TextPathSmoothing, RightAngleIsCutUntilEveryCornerIsFlat) {
  TArrayOfFixedPoint path{Pt(0, 0), Pt(100, 0), Pt(100, 100)};
  const int passes = SmoothTextPath(path);
  EXPECT_GT(passes, 1);
  EXPECT_LE(passes, kMaxSmoothPasses);
  EXPECT_EQ(path.front(), Pt(0, 0));
  EXPECT_EQ(path.back(), Pt(100, 100));
  // Every pass cuts 5 pixels more off the straight first side, starting at the vertex.
  EXPECT_EQ(path[1], Pt(100 - 5 * passes, 0));
  // The end points have no corner, so only inner vertices are tested; flatter corners have cosines
  // nearer -1.
  for (std::size_t k = 1; k + 1 < path.size(); ++k) {
    EXPECT_LE(CornerCosine(path[k - 1], path[k], path[k + 1]), kSharpCornerCosine) << k;
  }
  TArrayOfFixedPoint two{Pt(0, 0), Pt(7, 7)};
  EXPECT_EQ(SmoothTextPath(two), 0);
  EXPECT_EQ(two.size(), 2u);
}

TEST(TextPathSmoothing, AZigZagPathEndsWithinTheFixedPasses) {
  TArrayOfFixedPoint path;
  // Each inner corner is a spike with cosine 1591 / 1609, about 0.99, so the limits are tested
  // here, not flatness.
  for (int i = 0; i < 400; ++i) path.push_back(Pt(i * 3, (i % 2) * 40));
  const int passes = SmoothTextPath(path);
  EXPECT_LE(passes, kMaxSmoothPasses);
  EXPECT_LE(path.size(), 2 * kMaxSmoothPoints);
}

TEST(LcdText, WeightsSpreadFullCoverageOverFiveSubPixels) {
  EXPECT_EQ(LcdWeights.GetPrimary(255), 209);
  EXPECT_EQ(LcdWeights.GetSecondary(255), 20);
  EXPECT_EQ(LcdWeights.GetTertiary(255), 2);
  EXPECT_EQ(LcdWeights.GetPrimary(0), 0);

  // One sample column fully covered: pixel 0 takes 2, 20, 209, pixel 1 takes 20, 2, 0.
  const TArrayOfArrayOfArrayOfFixedPoint glyphs{{PixelRect(1, 2, 1 + 1.0 / 3, 3)}};
  auto expect = [](std::uint32_t pixel, int r, int g, int b) {
    EXPECT_EQ(pixel >> 24, 255u);
    EXPECT_EQ(int((pixel >> 16) & 0xFF), r);
    EXPECT_EQ(int((pixel >> 8) & 0xFF), g);
    EXPECT_EQ(int(pixel & 0xFF), b);
  };
  {
    MapLayer map(8, 6, 0x00000000u);
    TTextGlyph glyph;
    map.Attach(glyph);
    glyph.RenderLcdText(glyphs, 0xFFFFFFu);  // white text on black: channel = w x 65025 >> 16
    expect(map.At(0, 2), (2 * 65025) >> 16, (20 * 65025) >> 16, (209 * 65025) >> 16);
    expect(map.At(1, 2), (20 * 65025) >> 16, (2 * 65025) >> 16, 0);
    EXPECT_EQ(map.At(2, 2), 0u);
    EXPECT_EQ(map.At(0, 3), 0u);
  }
  {
    // Black text on white: the difference is negative and pulls the channels down.
    MapLayer map(8, 6, 0x00FFFFFFu);
    TTextGlyph glyph;
    map.Attach(glyph);
    glyph.RenderLcdText(glyphs, 0x000000u);
    // The shift rounds negative values down: red is 255 - 2 = 253 and blue is 255 - 208 = 47.
    expect(map.At(0, 2), 255 + ((-255 * 2 * 255) >> 16), 255 + ((-255 * 20 * 255) >> 16),
           255 + ((-255 * 209 * 255) >> 16));
  }
}

TEST(LcdText, WritesOutsideTheLayerAreDropped) {
  MapLayer map(4, 4, 0x00FFFFFFu);
  TTextGlyph glyph;
  map.Attach(glyph);
  // The halo widens the written area beyond the glyph's own ink.
  glyph.SetSizeHalo(2);
  glyph.SetColorHalo(0xFF00FF00u);
  // Crosses every edge of the layer; the sanitizers catch a stray write.
  glyph.RenderLcdText({{PixelRect(-3, -3, 7, 7)}}, 0x000000u);
  glyph.RenderLcdText({{PixelRect(-30, 1, -20, 2)}, {PixelRect(20, 1, 30, 2)}}, 0x000000u);
  glyph.RenderLcdText({{}}, 0x000000u);
  // Shows that clipping still leaves the visible part drawn.
  EXPECT_NE(map.At(1, 1), 0x00FFFFFFu);
}

}  // namespace
