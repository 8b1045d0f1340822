#include <gtest/gtest.h>

#include <cstdint>

#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/render/text/GlyphCoverage.h"
#include "viewer/render/text/PixelRuns.h"
#include "viewer/render/text/TextGlyph.h"
#include "viewer/render/text/TextTestSupport.h"

using namespace tavra::viewer;
using tavra::test::PixelRect;

namespace {

// Three layers of one small canvas, stored bottom-up like the map canvas.
struct Layers {
  Layers(std::int32_t w, std::int32_t h)
      : width(w), height(h), map(Size(), 0), halo(Size(), kEmptyTextPixel), text(Size(), kEmptyTextPixel) {}
  std::size_t Size() const { return static_cast<std::size_t>(width) * height; }
  std::uint32_t* Top(std::vector<std::uint32_t>& layer) { return layer.data() + (height - 1) * width; }
  std::uint32_t Text(std::int32_t x, std::int32_t y) const { return text[(height - 1 - y) * width + x]; }
  std::uint32_t Halo(std::int32_t x, std::int32_t y) const { return halo[(height - 1 - y) * width + x]; }
  void Attach(TTextGlyph& glyph) { glyph.SetLayers(Top(map), Top(halo), Top(text), width, height); }

  std::int32_t width;
  std::int32_t height;
  std::vector<std::uint32_t> map;
  std::vector<std::uint32_t> halo;
  std::vector<std::uint32_t> text;
};

std::vector<std::int32_t> RowCoverage(const TArrayOfArrayOfFixedPoint& polygons, std::int32_t row,
                                      std::int32_t& firstX) {
  std::vector<std::int32_t> result;
  RenderGlyphCoverage(polygons, {0, 0, 99, 99}, [&](std::int32_t y, std::int32_t x, std::span<const std::int32_t> c) {
    if (y != row) return;
    firstX = x;
    result.assign(c.begin(), c.end());
  });
  return result;
}

TEST(GlyphCoverage, FullAndHalfPixelsAndEvenOddHoles) {
  std::int32_t x0 = 0;
  // A rectangle from x = 2 to 5, rows 1 to 3: full pixels inside.
  auto full = RowCoverage({PixelRect(2, 1, 5, 4)}, 2, x0);
  ASSERT_GE(full.size(), 3u);
  EXPECT_EQ(x0, 2);
  EXPECT_EQ(full[0], kFullCoverage);
  EXPECT_EQ(full[2], kFullCoverage);
  EXPECT_EQ(CoverageAlpha(full[0]), 255u);
  // Its first and last rows are whole too, and nothing spills below it.
  EXPECT_EQ(RowCoverage({PixelRect(2, 1, 5, 4)}, 1, x0).at(1), kFullCoverage);
  EXPECT_EQ(RowCoverage({PixelRect(2, 1, 5, 4)}, 3, x0).at(1), kFullCoverage);
  EXPECT_TRUE(RowCoverage({PixelRect(2, 1, 5, 4)}, 4, x0).empty());
  // Covered from the pixel's left edge to its middle over all sub-rows.
  auto half = RowCoverage({PixelRect(2, 1, 2.5, 4)}, 2, x0);
  ASSERT_FALSE(half.empty());
  EXPECT_EQ(half[0], 32);
  EXPECT_EQ(CoverageAlpha(32), 145u);
  // Two concentric squares: the inner one stays empty.
  auto ring = RowCoverage({PixelRect(0, 0, 10, 10), PixelRect(3, 3, 7, 7)}, 5, x0);
  ASSERT_GE(ring.size(), 9u);
  EXPECT_EQ(ring[1], kFullCoverage);
  EXPECT_EQ(ring[5], 0);
  EXPECT_EQ(ring[8], kFullCoverage);
  // A triangle keeps an even number of crossings at its vertices: no stray rows.
  std::int32_t rows = 0;
  RenderGlyphCoverage({{{0, 0}, {10 * kFixedOne, 5 * kFixedOne}, {0, 10 * kFixedOne}}}, {0, 0, 99, 99},
                      [&](std::int32_t, std::int32_t x, std::span<const std::int32_t> c) {
                        ++rows;
                        EXPECT_EQ(x, 0);
                        for (std::int32_t v : c) EXPECT_LE(v, kFullCoverage);
                      });
  EXPECT_EQ(rows, 10);
  // Polygons of fewer than 3 points draw nothing.
  RenderGlyphCoverage({{{0, 0}, {kFixedOne * 4, kFixedOne * 4}}}, {0, 0, 99, 99},
                      [](std::int32_t, std::int32_t, std::span<const std::int32_t>) { ADD_FAILURE(); });
}

TEST(TextGlyphProperties, SettersClampAndNormalise) {
  TTextGlyph glyph;
  EXPECT_EQ(glyph.Size(), 8);
  glyph.SetSize(16);
  EXPECT_FLOAT_EQ(glyph.ScaleX(), 2.0f);
  EXPECT_FLOAT_EQ(glyph.ScaleY(), 2.0f);
  glyph.SetScaleX(1.5f);
  glyph.SetSize(16);  // unchanged size changes nothing
  EXPECT_FLOAT_EQ(glyph.ScaleX(), 1.5f);
  glyph.SetAngle(350);
  EXPECT_EQ(glyph.Angle(), -10);
  glyph.SetAngle(-190);
  EXPECT_EQ(glyph.Angle(), 170);
  glyph.SetAngle(720);
  EXPECT_EQ(glyph.Angle(), 0);
  glyph.SetScaleX(1000);
  EXPECT_FLOAT_EQ(glyph.ScaleX(), 200.0f);
  glyph.SetSkewX(-9);
  EXPECT_FLOAT_EQ(glyph.SkewX(), -2.0f);
  glyph.SetSkewY(30);
  EXPECT_FLOAT_EQ(glyph.SkewY(), 20.0f);
  glyph.SetSpacing(-10);
  EXPECT_FLOAT_EQ(glyph.Spacing(), -5.0f);
  glyph.SetStyle(TStyle::GBold);
  EXPECT_FLOAT_EQ(glyph.SkewX(), 0.0f);  // a new style resets the skew
  glyph.SetStyleIndex(9);
  EXPECT_EQ(glyph.Style(), TStyle::GBold);
}

class TextGlyphDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    GlyphOutlineCache = {};
    FreeGlyphCoverageCache();
    TStyleOutlines style = tavra::test::EmptyStyle(6);
    // 'I': a bar 2 pixels wide and 8 high above the baseline; 'g' reaches 2 below it.
    style['I'].pts = {PixelRect(1, -8, 3, 0)};
    style['I'].metrics = {2, 8, 1, 0, 6, 0};
    style['g'].pts = {PixelRect(0, -4, 4, 2)};
    style['g'].metrics = {4, 6, 0, 2, 5, 0};
    style[0].metrics = {5, 8, 0, 0, 6, 0};
    GlyphOutlineCache[0] = std::move(style);
    rendersBefore_ = GlyphCoverageCache.Renders();
  }
  void TearDown() override {
    GlyphOutlineCache = {};
    FreeGlyphCoverageCache();
  }
  // Glyphs scan-converted into the cache by this test (the count runs on
  // over the tests of the process).
  std::uint64_t Renders() const { return GlyphCoverageCache.Renders() - rendersBefore_; }

 private:
  std::uint64_t rendersBefore_ = 0;
};

TEST_F(TextGlyphDrawing, MeasuresFollowTheMetricsAndScale) {
  TTextGlyph glyph;
  EXPECT_EQ(glyph.TextLength(u""), 0);
  glyph.SetSpacing(1);
  EXPECT_EQ(glyph.TextLength(u"Ig"), 6 + 5 + 2);
  glyph.SetSize(16);
  EXPECT_EQ(glyph.TextLength(u"Ig"), 26);
  EXPECT_EQ(glyph.TextHeight(u"Ig"), 16);
  EXPECT_EQ(glyph.TextDescent(u"Ig"), 4);
  std::int32_t len = 0;
  std::int32_t high = 0;
  glyph.DimText(u"I", len, high);
  EXPECT_EQ(len, 14);
  EXPECT_EQ(high, 16);
}

TEST_F(TextGlyphDrawing, CachedGlyphsAreScanConvertedOnceAndDrawnWithHalo) {
  Layers layers(40, 20);
  TTextGlyph glyph;
  layers.Attach(glyph);
  glyph.SetSize(12);
  glyph.SetSizeHalo(1);
  glyph.SetColorHalo(0xFF112233);
  glyph.DrawAndOutlineNewParCaracINT(10, 15, u"II", 0x00AABBCC);
  EXPECT_EQ(Renders(), 1u);
  // Size 12: the bar spans x 1.5..4.5 and y -12..0 from the pen at (10, 15).
  EXPECT_EQ(layers.Text(12, 10), 0xFFAABBCCu);
  EXPECT_EQ(layers.Text(11, 10) >> 24, 109u);  // right half covered: 3 of 7 per sub-row
  EXPECT_EQ(layers.Text(15, 10), kEmptyTextPixel);
  EXPECT_EQ(layers.Halo(10, 10), 0xFF112233u);  // one pixel of halo around the ink
  EXPECT_EQ(layers.Halo(8, 10), kEmptyTextPixel);
  EXPECT_EQ(layers.Halo(12, 2), 0xFF112233u);
  // The second glyph sits one advance (6 x 1.5 = 9) further.
  EXPECT_EQ(layers.Text(21, 10), 0xFFAABBCCu);
}

TEST_F(TextGlyphDrawing, ClippedAndRotatedGlyphsNeverReachTheCache) {
  Layers layers(30, 20);
  TTextGlyph glyph;
  layers.Attach(glyph);
  glyph.SetSize(8);
  // Half outside the left edge first, then inside: the cached coverage is whole.
  glyph.DrawAndOutlineNewParCaracINT(-2, 10, u"I", 0x000000FF);
  glyph.DrawAndOutlineNewParCaracINT(10, 10, u"I", 0x000000FF);
  EXPECT_EQ(layers.Text(11, 5), 0xFF0000FFu);
  EXPECT_EQ(layers.Text(12, 5), 0xFF0000FFu);
  EXPECT_EQ(Renders(), 1u);
  const TBufferCaracterGlyph* cached = GlyphCoverageCache.Find(TStyle::GNormal, 8, 'I');
  ASSERT_NE(cached, nullptr);
  const std::size_t rows = cached->Car.size();

  // In bitmap mode the coverage is kept and nothing is drawn.
  Layers other(30, 20);
  other.Attach(glyph);
  glyph.SetCalcBitmap(true);
  glyph.DrawAndOutlineNewParCaracINT(10, 10, u"I", 0x000000FF);
  EXPECT_EQ(glyph.LastGlyphCoverage().Car.size(), rows);
  for (std::uint32_t p : other.text) ASSERT_EQ(p, kEmptyTextPixel);
  glyph.SetCalcBitmap(false);
  layers.Attach(glyph);

  glyph.SetAngle(90);
  glyph.DrawAndOutlineNewParCaracAngle(20, 10, u"I", 0x000000FF);
  EXPECT_EQ(GlyphCoverageCache.Find(TStyle::GNormal, 8, 'I'), cached);
  EXPECT_EQ(cached->Car.size(), rows);
  EXPECT_EQ(Renders(), 1u);
}

TEST_F(TextGlyphDrawing, SizesOutsideTheCacheDrawNothingButThePiecesStillWork) {
  Layers layers(60, 40);
  TTextGlyph glyph;
  layers.Attach(glyph);
  glyph.SetSize(21);
  glyph.DrawAndOutlineNewParCaracINT(10, 30, u"I", 0x00FFFFFF);
  for (std::uint32_t p : layers.text) ASSERT_EQ(p, kEmptyTextPixel);
  // A label placer can still draw a large glyph through the pieces.
  glyph.SetSizeHalo(2);
  glyph.SetColorHalo(0xFF000000);
  glyph.PrepareGlyphMatrices();
  TBufferCaracterGlyph coverage;
  ASSERT_TRUE(glyph.RenderGlyph('I', coverage));
  glyph.DrawGlyphCoverage(coverage, 10, 30, 0x00FFFFFF);
  EXPECT_EQ(layers.Text(14, 20), 0xFFFFFFFFu);
  EXPECT_EQ(layers.Halo(10, 20), 0xFF000000u);
  EXPECT_EQ(GlyphCoverageCache.Count(), 0u);
}

TEST_F(TextGlyphDrawing, LayersCanBeSetAgainAfterAResize) {
  Layers small(10, 10);
  Layers large(50, 30);
  TTextGlyph glyph;
  small.Attach(glyph);
  large.Attach(glyph);
  glyph.DrawAndOutlineNew(30, 20, u"I", 0x00FF0000);
  EXPECT_EQ(large.Text(31, 15) & 0xFFFF0000u, 0xFFFF0000u);
  for (std::uint32_t p : small.text) ASSERT_EQ(p, kEmptyTextPixel);
}

TEST_F(TextGlyphDrawing, PlaneCoverageLinesDrawWithAndWithoutHalo) {
  Layers layers(20, 20);
  TTextGlyph glyph;
  layers.Attach(glyph);
  glyph.SetSizeHalo(2);
  glyph.SetColorHalo(0xFF00FF00);
  // A square from (5, 5) to (8, 8) reaching past nothing; a second one off the layer's right edge.
  const TBufferCaracterGlyphNew lines =
      RenderGlyphLines({PixelRect(5, 5, 8, 8), PixelRect(18, 5, 25, 6)}, glyph.LayerClip());
  glyph.DrawGlyphLines(lines, 0x00123456, true);
  EXPECT_EQ(layers.Text(6, 6), 0xFF123456u);
  EXPECT_EQ(layers.Halo(3, 3), 0xFF00FF00u);
  EXPECT_EQ(layers.Halo(2, 6), kEmptyTextPixel);
  EXPECT_EQ(layers.Text(19, 5), 0xFF123456u);  // clamped into the last column
  Layers plain(20, 20);
  plain.Attach(glyph);
  glyph.DrawGlyphLines(lines, 0x00123456, false);
  EXPECT_EQ(plain.Text(6, 6), 0xFF123456u);
  for (std::uint32_t p : plain.halo) ASSERT_EQ(p, kEmptyTextPixel);
}

TEST(PixelRuns, BlendersFollowTheirRules) {
  EXPECT_EQ(BlendPixel(0xFFFFFFFF, 0x00000000, 255), 0xFEFEFEFEu);  // (255 x 255 + 128) >> 8
  EXPECT_EQ(BlendPixel(0xFFFFFFFF, 0x00000000, 0), 0x00000000u);
  EXPECT_EQ(BlendPixel(0x00C80000, 0x00000000, 128), 0x00640000u);
  const std::uint32_t source[4] = {kEmptyTextPixel, 0x00123456, 0xFF0000FF, 0x80FFFFFF};
  std::uint32_t map[4] = {1, 2, 3, 0};
  BlendScanLineARGB(source, map, 4);
  EXPECT_EQ(map[0], 1u);             // empty pixel skipped
  EXPECT_EQ(map[1], 0x00123456u);    // alpha 0 copied
  EXPECT_EQ(map[2], 0xFE0000FEu);    // opaque: f = 255
  EXPECT_EQ(map[3] & 0xFFu, 0x80u);  // half blended
  std::uint32_t once[2] = {0xFF000000, 0x00000000};
  const std::uint32_t white[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  BlendRunOnce(white, once, 2, 255);
  BlendRunOnce(white, once, 2, 255);
  EXPECT_EQ(once[0], 0xFF000000u);
  EXPECT_EQ(once[1], 0xFFFEFEFEu);  // blended once with f = 255
  std::uint32_t faint[1] = {0x00000000};
  const std::uint32_t weak[1] = {0x00FFFFFF | (1u << 24)};
  BlendRunOpacity(weak, faint, 1, 100);  // 100 x 2 is below 256: left
  EXPECT_EQ(faint[0], 0u);
}

}  // namespace
