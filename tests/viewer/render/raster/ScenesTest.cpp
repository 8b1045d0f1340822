// Small scenes drawn the way the map draws them, saved as PNG files under the
// build folder (raster-scenes/) for a look, and checked pixel by pixel.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "RasterTestSupport.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/foundation/style/UnitTBits.h"
#include "support/common/FileSupport.h"

namespace tavra::viewer {
namespace {

// Draws small scenes onto a 160 by 120 block and checks chosen pixels against colours worked out
// by hand. The fixture shares one block, one set of raster settings and one drawing object t among
// the steps of a test. A test gives t rings or segments and a pen, calls a fill or stroke, and
// reads the result back from the block. Segments stay with t after a stroke, so scenes with
// several lines reset them in between. SaveAndCompare also sends the picture through a PNG file
// and back.
constexpr std::uint32_t kPaper = MakeColour(242, 239, 233);
constexpr std::uint32_t kWater = MakeColour(170, 211, 223);
constexpr std::uint32_t kRoad = MakeColour(247, 250, 191);
constexpr std::uint32_t kCasing = MakeColour(120, 110, 60);

class SceneTest : public ::testing::Test {
 protected:
  // With the 160 by 120 block the clip rectangle runs from 15 to 144 across and from 15 to 104
  // down, so (10, 10) lies outside it.
  void SetUp() override { settings.ClpRect = {15, 15, block.Width() - 16, block.Height() - 16}; }
  // Saves the scene and reads it back: the file shows what the block holds.
  void SaveAndCompare(const std::string& name) {
    // Samples every 7th row and 5th column, 18 by 32 pixels here. A failed ASSERT leaves only this
    // helper, so the calling test still runs its own pixel checks.
    const std::filesystem::path file = block.SavePng(name);
    const std::string read = tavra::test::WholeFile(file);
    const std::vector<std::uint8_t> bytes(read.begin(), read.end());
    const TImageBGRA image = DecodePngBGRA(bytes);
    ASSERT_EQ(image.Width, block.Width());
    ASSERT_EQ(image.Height, block.Height());
    for (std::int32_t y = 0; y < image.Height; y += 7) {
      for (std::int32_t x = 0; x < image.Width; x += 5) {
        const std::uint8_t* p = &image.Pixels[(static_cast<std::size_t>(y) * image.Width + x) * 4];
        // The decoded bytes are in blue, green, red, alpha order, hence the reversed indices.
        const std::uint32_t c = MakeColour(p[2], p[1], p[0]);
        // The mask drops the top byte, where the block keeps drawing tags that are not part of the
        // colour.
        ASSERT_EQ(c, block.At(x, y) & 0x00FFFFFFu) << name << " " << x << "," << y;
      }
    }
  }

  test::PixelBlock block{160, 120, kPaper};
  TRasterSettings settings;
  // Must stay declared after block and settings, because members are initialised in declaration
  // order and this one is built from both. SetUp fills in ClpRect only afterwards.
  TTracePoly t = block.Object(settings);
};

TEST_F(SceneTest, LakeWithAnIsland) {
  std::vector<TPointXY> lake = test::Ring({{20, 20}, {140, 25}, {130, 100}, {30, 95}});
  std::vector<TPointXY> island = test::Ring({{60, 45}, {95, 50}, {80, 75}});
  ASSERT_TRUE(t.AddClippedRing(lake, static_cast<std::int32_t>(lake.size()), settings.ClpRect));
  ASSERT_TRUE(t.AddClippedRing(island, static_cast<std::int32_t>(island.size()), settings.ClpRect));
  // Both rings are added before the single fill, which is what makes the inner one a hole. Filled
  // one at a time, the island would be painted too.
  t.DrawPolygonFill(kWater);
  SaveAndCompare("lake-with-island");
  EXPECT_EQ(block.At(40, 40), kWater);
  EXPECT_EQ(block.At(120, 90), kWater);
  EXPECT_EQ(block.At(78, 55), kPaper);  // the island
  EXPECT_EQ(block.At(10, 10), kPaper);
}

TEST_F(SceneTest, DashedCasingAroundATransparentRoad) {
  TPatternBits dashes;
  dashes.SetPatternFromCode(0x0404);  // 4 on, 4 off
  t.AddLineSegments(std::vector<TPointXY>{{20, 60}, {140, 60}});
  TTracePen pen = t.Pen();
  pen.CoulBaseSolid = kRoad;
  pen.LargLine = 7;
  t.SetPen(pen);
  t.SetTransparency(Enum_PcTransparent::theavy);
  t.StrokeTransThin();
  pen = t.Pen();
  // The pen stores a pointer, so dashes must stay alive until the casing is stroked.
  pen.CurPatternBits = &dashes;
  pen.CoulBaseSolid = kCasing;
  t.SetPen(pen);
  // Width 9 puts the outer rows at (9 - 1) / 2 = 4 pixels from the axis, just outside the 7-pixel
  // body, which reaches 3.
  t.StrokeDashedCasing(9, false);
  SaveAndCompare("dashed-casing");
  // The casing rows (offsets 4 and -4) alternate 4 pixels on, 4 off.
  for (std::int32_t x = 20; x < 60; ++x) {
    // Pixels 20 to 23 give 0 and are on, 24 to 27 give 1 and are off, 28 starts the next dash.
    const bool on = ((x - 20) / 4) % 2 == 0;
    EXPECT_EQ(block.At(x, 64) == kCasing, on) << x;
    EXPECT_EQ(block.At(x, 56) == kCasing, on) << x;
  }
  // The body is blended half way (tag bit 2 marks it), the paper outside untouched.
  const std::uint32_t body = block.At(80, 60);
  EXPECT_EQ(ColourTag(body), kTagBitThinTrans);
  // Half way in 16-bit fixed point: 32768 * 5 >> 16 is 2, so red becomes 244.
  EXPECT_EQ(ColourRed(body), 242 + ((32768 * (247 - 242)) >> 16));
  EXPECT_EQ(block.At(80, 70), kPaper);
}

TEST_F(SceneTest, TransparentLinesOverlapBlendedOncePerLine) {
  const std::uint32_t black = MakeColour(0, 0, 0);
  block.Fill(MakeColour(255, 255, 255));
  for (const auto& way : {std::vector<TPointXY>{{20, 60}, {140, 60}}, std::vector<TPointXY>{{80, 20}, {80, 100}}}) {
    // Without the reset the second stroke would still hold the first way and blend it again.
    t.ResetSegments();
    t.AddLineSegments(way);
    TTracePen pen = t.Pen();
    pen.CoulBaseSolid = black;
    pen.LargLine = 10;
    t.SetPen(pen);
    t.SetTransparency(Enum_PcTransparent::theavy);
    t.StrokeTransRound();
  }
  SaveAndCompare("transparent-overlap");
  EXPECT_EQ(block.At(40, 60), MakeColour(127, 127, 127));
  EXPECT_EQ(block.At(80, 40), MakeColour(127, 127, 127));
  // White goes from 255 to 127 under the first line and from 127 to 63 under the second, each half
  // rounded down. The comparison has no mask, so the tag byte must match too.
  EXPECT_EQ(block.At(80, 60), MakeColour(63, 63, 63));  // each line once
  EXPECT_EQ(block.At(40, 75), MakeColour(255, 255, 255));
}

TEST_F(SceneTest, HatchedArea) {
  std::vector<TPointXY> area = test::Ring({{20, 20}, {140, 20}, {140, 100}, {20, 100}});
  ASSERT_TRUE(t.AddClippedRing(area, static_cast<std::int32_t>(area.size()), settings.ClpRect));
  t.DrawPolygonHatch(0x80808080u, kCasing);
  SaveAndCompare("hatched-area");
  // Steps of 13 rows shift the 8-pixel pattern by 5 each time, so the five rows tested meet it at
  // five different phases. At y = 30 the first painted pixel is x = 26.
  for (std::int32_t y = 30; y < 90; y += 13) {
    for (std::int32_t x = 25; x < 135; ++x) EXPECT_EQ(block.At(x, y) == kCasing, (x + y) % 8 == 0) << x << "," << y;
  }
  EXPECT_EQ(block.At(10, 10), kPaper);
}

TEST_F(SceneTest, SymbolFilledArea) {
  // A 4 x 4 symbol: an opaque dot in the top-left 2 x 2 cells, the rest clear.
  TSymbolPngRawSVG symbol;
  symbol.pngWidth = 4;
  symbol.pngHeight = 4;
  // All bytes start at zero, so cells not set below have alpha 0 and let the fill colour show
  // through.
  symbol.RawPng.assign(4 * 4 * 4, 0);
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 2; ++x) {
      std::uint8_t* p = &symbol.RawPng[(static_cast<std::size_t>(y) * 4 + x) * 4];
      p[1] = 100;  // green
      p[3] = 255;
    }
  }
  std::vector<TPointXY> area = test::Ring({{30, 30}, {130, 30}, {80, 95}});
  ASSERT_TRUE(t.AddClippedRing(area, static_cast<std::int32_t>(area.size()), settings.ClpRect));
  t.FillAreaSymbol(symbol, kWater, true);
  SaveAndCompare("symbol-fill");
  // The tiles are anchored to the block's origin, not to the area: counted from its corner (30,
  // 30), this pixel would fall in cell (2, 2), which is clear.
  EXPECT_EQ(block.At(80, 40), MakeColour(0, 100, 0));  // 80 mod 4 = 0, 40 mod 4 = 0
  EXPECT_EQ(block.At(82, 40), kWater);
  EXPECT_EQ(block.At(80, 42), kWater);
  EXPECT_EQ(block.At(20, 40), kPaper);
}

TEST_F(SceneTest, RoadsWithCasings) {
  // A thin road (offset 1-pixel borders) and a wide one (disc brushes).
  const std::vector<TPointXY> thin{{20, 30}, {70, 45}, {100, 25}, {140, 40}};
  const std::vector<TPointXY> wide{{20, 90}, {60, 70}, {100, 100}, {140, 75}};
  TTracePen pen = t.Pen();
  pen.CoulBaseSolid = kRoad;
  pen.CoulDarker = kCasing;
  pen.SizeCasing = 1;
  t.SetPen(pen);
  t.AddLineSegments(thin);
  pen = t.Pen();
  pen.LargLine = 7;
  t.SetPen(pen);
  t.MarkJoinSides();
  t.StrokeLine();
  // The pen keeps its colours and casing; only the segments are dropped, so the wide stroke does
  // not redraw the thin road.
  t.ResetSegments();
  t.AddLineSegments(wide);
  pen = t.Pen();
  pen.LargLine = 12;
  t.SetPen(pen);
  t.StrokeRound();
  SaveAndCompare("road-casings");
  EXPECT_EQ(block.At(45, 37) & 0x00FFFFFFu, kRoad);  // on the thin road's axis
  EXPECT_EQ(block.At(60, 70) & 0x00FFFFFFu, kRoad);  // the wide road's core
  EXPECT_EQ(ColourTag(block.At(60, 70)), kTagOpaqueCore);
  // Ten pixels above the bend, beyond the 6 of half the width plus 1 of casing.
  EXPECT_EQ(block.At(60, 60), kPaper);
}

TEST_F(SceneTest, ThinCasedLinesOfEveryWidth) {
  // Widths 3 to 8 with casing, each a bent line: the border colour on both
  // sides, the road colour on the axis.
  TTracePen pen = t.Pen();
  pen.CoulBaseSolid = kRoad;
  pen.CoulDarker = kCasing;
  pen.SizeCasing = 1;
  t.SetPen(pen);
  for (std::int32_t w = 3; w <= 8; ++w) {
    // Axes start at y = 20, 34 and so on to 90; the lowest bend, at 96, is still inside the clip
    // rectangle.
    const std::int32_t y = 20 + (w - 3) * 14;
    t.ResetSegments();
    t.AddLineSegments(std::vector<TPointXY>{{20, y}, {80, y + 6}, {140, y}});
    pen = t.Pen();
    pen.LargLine = w;
    t.SetPen(pen);
    t.MarkJoinSides();
    t.StrokeLine();
    // x = 50 is half way to the bend, where the axis has dropped 3 of its 6 pixels.
    EXPECT_EQ(block.At(50, y + 3) & 0x00FFFFFFu, kRoad) << w;
    // Going up by the whole width always clears the border: for w = 3 the line reaches 1.5 + 1 =
    // 2.5 pixels from the axis.
    EXPECT_EQ(block.At(50, y + 3 - w) & 0x00FFFFFFu, kPaper) << w;
  }
  SaveAndCompare("thin-cased-lines");
}

}  // namespace
}  // namespace tavra::viewer
