/*
 * Checks how a placer decides whether a label, shield or symbol may stand on the map, and what it
 * then writes. The fixture fills the glyph cache with plain bars, so sizes and pixel counts can be
 * worked out by hand, and wires the placer to a renderer, a collision bitmap and bottom-up pixel
 * layers. Each test makes requests, then reads the outcome from flags such as BoxPlaced, from the
 * queues and from pixels counted in the layers. Occupied places carry over from one request to the
 * next within a test, so the order of the calls matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/viewer/render/labels/LabelTestSupport.h"
#include "tests/viewer/render/raster/RasterTestSupport.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/render/labels/UnitTEXTGlyph.h"
#include "viewer/render/text/GlyphCoverage.h"
#include "viewer/render/text/TextTestSupport.h"

using namespace tavra::viewer;
using tavra::test::PixelRect;
using tavra::viewer::test::PixelBlock;

namespace {

constexpr std::int32_t kW = 320;
constexpr std::int32_t kH = 200;

// Every glyph a bar 4 pixels wide and 6 high above the baseline, advancing 6
// (at size 8); the style's height unit is 6.
TStyleOutlines BarStyle() {
  TStyleOutlines style = tavra::test::EmptyStyle(6);
  // Starts at 33, so the blank at 32 gets no bar here; the range reaches past the Hebrew letters
  // at 0x05D0 used below.
  for (std::uint32_t c = 33; c < 0x700; ++c) {
    style[c].pts = {PixelRect(1, -6, 5, 0)};
    style[c].metrics = {4, 6, 1, 0, 6, 0};
  }
  style[0].metrics = {5, 6, 0, 0, 6, 0};
  return style;
}

class LabelPlacer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The outline and coverage caches outlive a test, so both are emptied before the bars go in;
    // coverage left from other outlines could otherwise be drawn in place of the bars.
    GlyphOutlineCache = {};
    FreeGlyphCoverageCache();
    // Every style slot gets the same bars, so the style a label asks for does not change its
    // shape.
    for (auto& s : GlyphOutlineCache) s = BarStyle();
    glyph.SetLayers(Top(map), Top(halo), Top(text), kW, kH);
    tavra::viewer::test::WirePlacer(placer, glyph, collider, collision.Bm(), Top(text), kW, kH);
    // At size 8 a bar is 4 x 6 pixels and the advance 6, the base for the pixel figures in the
    // tests.
    placer.CurrentLabelStyle = {0x0000FF, 8, 0, 0, TStyle::GNormal};
    placer.ContourLabelStyle = placer.CurrentLabelStyle;
  }
  void TearDown() override {
    GlyphOutlineCache = {};
    FreeGlyphCoverageCache();
  }
  // The layers are stored bottom-up, so image row 0 is the last row in memory and row y lies y *
  // kW pixels before it.
  std::uint32_t* Top(std::vector<std::uint32_t>& layer) { return layer.data() + (kH - 1) * kW; }
  // Turns a top-down row into the stored one: (0, 0) is at index 199 * 320 = 63680 and (0, 199) at
  // index 0. There is no bounds check, so the point must lie inside the layer.
  std::uint32_t Text(std::int32_t x, std::int32_t y) const { return text[std::size_t(kH - 1 - y) * kW + x]; }
  std::int32_t TextPixels() const {
    std::int32_t n = 0;
    for (std::uint32_t p : text) n += p != kEmptyTextPixel;
    return n;
  }
  std::int32_t Occupied() const {
    std::int32_t n = 0;
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x) n += collision.At(x, y) != 0;
    return n;
  }

  // The parentheses matter: braces around a size and a value would make a vector of two elements.
  // The renderer and the placer keep pointers into these layers, so they must not be resized
  // during a test.
  std::vector<std::uint32_t> map = std::vector<std::uint32_t>(std::size_t(kW) * kH, 0);
  std::vector<std::uint32_t> halo = std::vector<std::uint32_t>(std::size_t(kW) * kH, kEmptyTextPixel);
  std::vector<std::uint32_t> text = std::vector<std::uint32_t>(std::size_t(kW) * kH, kEmptyTextPixel);
  PixelBlock block{kW, kH};
  // Made from the block above it, so the two members must stay in this order.
  TTracePoly collider = block.Object();
  TOwnedBitmap8 collision{kW, kH};
  TTextGlyph glyph;
  TTExtGlyphTavra placer{nullptr};
};

// The length test is made on the trimmed name, and the blank that joins two words is not counted.
// Abcd (4) and Efghijk (7) make 11 and share a line, while Abcde (5) and Fghijkl (7) make 12 and
// are parted. A single word longer than the limit stays whole.
TEST(LabelText, BlocksSplitAtBlanksSlashesAndHyphens) {
  const struct {
    std::u16string in;
    std::vector<std::u16string> lines;
  } cases[] = {
      {u"Aix-en-Provence", {u"Aix en", u"Provence"}},
      {u"  Paris \t", {u"Paris"}},
      {u"Stratford-upon-Avon", {u"Stratford", u"upon Avon"}},
      {u"Llanfairpwllgwyngyll town", {u"Llanfairpwllgwyngyll", u"town"}},
      {u"Nord/Pas de Calais", {u"Nord Pas de", u"Calais"}},
      // 12 characters after trimming stay one line, separators kept; 13 are split.
      {u"Aix-Provence", {u"Aix-Provence"}},
      {u" Aix-Provence\t", {u"Aix-Provence"}},
      {u"Aix-Provences", {u"Aix", u"Provences"}},
      // Words join while the line and the next word together stay below 12 characters.
      {u"Abcd Efghijk Lm", {u"Abcd Efghijk", u"Lm"}},
      {u"Abcde Fghijkl", {u"Abcde", u"Fghijkl"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitBlockText(c.in), c.lines);
}

TEST_F(LabelPlacer, PlaceNamesAreRefusedWhereTheyCollideUnlessAlreadyVisible) {
  placer.AffichNodePlace({100, 100}, u"Aix-en-Provence");
  EXPECT_TRUE(placer.BoxPlaced);
  EXPECT_EQ(placer.LabelsDrawn, 1);
  const std::int32_t occupied = Occupied();
  EXPECT_GT(occupied, 0);
  EXPECT_GT(TextPixels(), 0);
  // Only 4 pixels right and 2 down, so the box overlaps the first one. It passes the clip test but
  // not the collision test, and a refused name must leave the bitmap as it was.
  placer.AffichNodePlace({104, 102}, u"Aix-en-Provence");
  EXPECT_TRUE(placer.BoxInClip);
  EXPECT_FALSE(placer.BoxPlaced);
  EXPECT_EQ(Occupied(), occupied);
  // With this flag set the same request goes through in spite of the overlap.
  placer.FaitVisible = true;
  placer.AffichNodePlace({104, 102}, u"Aix-en-Provence");
  EXPECT_TRUE(placer.BoxPlaced);
  EXPECT_EQ(placer.LabelsDrawn, 2);
  // Outside the clip rectangle: nothing, not even the bitmap.
  placer.AffichNodePlace({2, 2}, u"Edge");
  // FaitVisible is still true here, so the flag lifts the collision test but not the clip test.
  EXPECT_FALSE(placer.BoxInClip);
  EXPECT_FALSE(placer.BoxPlaced);
}

TEST_F(LabelPlacer, BigTextIsDrawnUncachedAndTinyTextTakesNoBox) {
  placer.CurrentLabelStyle.Size0 = 24;
  placer.AffichNodePlace({160, 100}, u"Big");
  EXPECT_TRUE(placer.BoxPlaced);
  // Size 24 is three times size 8, so the full bars would cover 3 * 12 * 18 = 648 pixels; the
  // bound of 432 leaves room for how the edges are rasterised.
  EXPECT_GT(TextPixels(), 3 * 12 * 12);  // three bars of 12 x 18 pixels
  const std::int32_t occupied = Occupied();
  placer.CurrentLabelStyle.Size0 = 3;
  placer.AffichNodePlace({40, 40}, u"Tiny");
  EXPECT_FALSE(placer.BoxPlaced);
  EXPECT_EQ(Occupied(), occupied);
  EXPECT_EQ(placer.LabelsDrawn, 1);
}

TEST_F(LabelPlacer, ShieldsReadColonsAndArePaintedWithPlainPixels) {
  const std::uint32_t brush = 0x0030C050;  // blue in the low byte
  placer.AffichRefLineNew({160, 100}, u"A7;E80", brush);
  ASSERT_TRUE(placer.BoxPlaced);
  EXPECT_EQ(placer.Name, u"A7:E80");
  std::int32_t brushPixels = 0, penPixels = 0;
  for (std::uint32_t p : text) {
    // Untouched pixels hold kEmptyTextPixel and pass as well; a 0 would mean that something wrote
    // a bare zero into the layer.
    EXPECT_NE(p, 0u);
    brushPixels += p == brush;
    penPixels += p == DarkenColor(brush, 35);
  }
  EXPECT_GT(brushPixels, 0);
  EXPECT_GT(penPixels, 0);
  // The shield's left edge is pen, its inside brush (top byte 0 in both).
  const std::int32_t x0 = 160 - placer.textLenPxls / 2 - 3;
  // The two halves cancel, so this is row 100, the row the shield was asked for.
  const std::int32_t midY = 100 - placer.HeightText / 2 + placer.HeightText / 2;
  EXPECT_EQ(Text(x0, midY), DarkenColor(brush, 35));
  EXPECT_EQ(Text(x0 + 1, midY) >> 24, 0u);
  // Two pixels right and one down still overlaps, so shields are held to the collision bitmap just
  // as names are.
  placer.AffichRefLineNew({162, 101}, u"A7;E80", brush);
  EXPECT_FALSE(placer.BoxPlaced);
}

// A symbol is centred on its point: 16 x 12 at (100, 100) has its left at 100 - 8 = 92 and its
// bottom at 100 + 6 = 106. The point is changed in place when a name has to move below the symbol,
// which is why each request gets a variable of its own.
TEST_F(LabelPlacer, SymbolsMoveTheirNameBelowOnlyWhenPlaced) {
  TSymbolPngRawSVG symbol;
  symbol.pngWidth = 16;
  symbol.pngHeight = 12;
  TPointXY pt{100, 100};
  placer.AffichNodeSymbol(pt, u"", &symbol);  // no name: the symbol only
  EXPECT_TRUE(placer.SymbolPlaced);
  EXPECT_EQ(placer.LabelsDrawn, 0);
  ASSERT_EQ(placer.SymbolQueue.size(), 1u);
  EXPECT_EQ(placer.SymbolQueue[0].Left, 92);
  EXPECT_EQ(placer.SymbolQueue[0].Bottom, 106);

  TPointXY other{200, 100};
  placer.AffichNodeSymbol(other, u"Inn", &symbol);
  EXPECT_TRUE(placer.SymbolPlaced);
  EXPECT_FALSE(placer.PtCenter);
  // Half the symbol's height and two steps of 2 take the name's point from 100 to 110.
  EXPECT_EQ(other.Y, 100 + 6 + 2 + 2);
  EXPECT_TRUE(placer.BoxPlaced);

  // A refused symbol must leave the point alone and put PtCenter back to true, although the
  // request before had cleared it.
  TPointXY refused{101, 101};  // the first symbol is there
  placer.AffichNodeSymbol(refused, u"Well", &symbol);
  EXPECT_FALSE(placer.SymbolPlaced);
  EXPECT_TRUE(placer.PtCenter);
  EXPECT_EQ(refused.Y, 101);
  EXPECT_EQ(placer.SymbolQueue.size(), 2u);
}

TEST_F(LabelPlacer, LineNamesNeedAStraightRunAndReadFromLeftToRight) {
  // Right to left: the text path is turned round.
  placer.AffichNameLine({{{300, 120}, {200, 118}, {20, 110}}}, u"Rue");
  ASSERT_TRUE(placer.BoxPlaced);
  // Stops the test here if the path is too short, since front and back of an empty path are
  // undefined.
  ASSERT_GE(placer.TextPath.size(), 2u);
  EXPECT_LT(placer.TextPath.front().X, placer.TextPath.back().X);
  EXPECT_GT(TextPixels(), 0);
  // A way turning 90 degrees at every point, and a straight way shorter than its name.
  placer.AffichNameLine({{{10, 10}, {40, 10}, {40, 40}, {70, 40}, {70, 70}}}, u"Zigzag");
  // The way is 4 * 30 = 120 pixels long, ample for six letters of 6 pixels, so it is the turns
  // that rule it out.
  EXPECT_FALSE(placer.BoxPlaced);
  placer.AffichNameLine({{{10, 180}, {25, 180}}}, u"Long name");
  // The eight letters alone need 48 pixels and the way has 15.
  EXPECT_FALSE(placer.BoxPlaced);
  EXPECT_EQ(placer.LabelsDrawn, 1);
}

TEST_F(LabelPlacer, MarksAreWrittenAsGivenAndPreviewsIgnoreTheBitmap) {
  // Alef, then bet: reordering for a right-to-left run would swap them, so an unchanged Name shows
  // that it was left out.
  placer.AffichLettre({100, 100}, u"\u05D0\u05D1", 30, 10, 0x0000FF);
  EXPECT_EQ(placer.Name, u"\u05D0\u05D1");  // no bidirectional reordering
  EXPECT_TRUE(placer.BoxPlaced);
  placer.AffichLettre({100, 100}, u"x", 30, 3, 0x0000FF);
  EXPECT_FALSE(placer.BoxPlaced);

  const std::int32_t occupied = Occupied();
  const std::int32_t before = TextPixels();
  placer.TraiterNameTextHSV(u"Preview", {100, 100}, 0x00FF00);
  EXPECT_GT(TextPixels(), before);
  EXPECT_EQ(Occupied(), occupied);
  // A preview has to work with neither a drawing object nor a bitmap, and has to accept an empty
  // name.
  placer.Collider = nullptr;
  placer.Collision = nullptr;
  placer.TraiterNameTextHSV(u"", {10, 10}, 0x00FF00);
  placer.TraiterNameTextHSV(u"Again", {20, 150}, 0x00FF00);
  EXPECT_EQ(Occupied(), occupied);
}

TEST_F(LabelPlacer, ContourLabelsAreSpacedQueuedAndDrawnWithLcdText) {
  // Two straight stretches joined by a steep one: labels only where they lie 151 pixels apart.
  TTPath path;
  for (std::int32_t x = 5; x <= 145; x += 10) path.push_back({x, 40});
  for (std::int32_t x = 150; x <= 310; x += 10) path.push_back({x, 190});
  // AffichNameLineXY empties the list it is given, so each call gets a new copy of path.
  TTPaths paths{path};
  placer.AffichNameLineXY(paths, u"250");
  EXPECT_TRUE(paths.empty());
  ASSERT_GE(placer.ContourLabelQueue.size(), 2u);
  // A reference, so it also sees the labels that later calls append.
  const auto& q = placer.ContourLabelQueue;
  for (std::size_t i = 1; i < q.size(); ++i) {
    EXPECT_TRUE(std::abs(q[i].Box.Left - q[i - 1].Box.Left) > 150 || std::abs(q[i].Box.Top - q[i - 1].Box.Top) > 150);
  }
  // Boxes leaving the visible rectangle are dropped.
  placer.VisibleRect = {0, 0, 100, kH - 1};
  TTPaths clipped{path};
  // Taken before the call, so the loop below looks only at labels queued under the narrower
  // rectangle.
  const std::size_t queued = q.size();
  placer.AffichNameLineXY(clipped, u"300");
  for (std::size_t i = queued; i < q.size(); ++i) EXPECT_LE(q[i].Box.Right, 100);

  placer.AffichTabNivELev();
  std::int32_t lcd = 0;
  // The map layer starts at 0, so any other value was written by the contour labels.
  for (std::uint32_t p : map) lcd += p != 0;
  EXPECT_GT(lcd, 0);
  EXPECT_EQ(glyph.BlendChar, 255u);

  // With 149 queued nothing more is taken, and the paths are still released.
  placer.ContourLabelQueue.resize(149);
  TTPaths more{path};
  placer.AffichNameLineXY(more, u"350");
  EXPECT_EQ(placer.ContourLabelQueue.size(), 149u);
  EXPECT_TRUE(more.empty());
}

TEST_F(LabelPlacer, TheMarginModeOutlinesBoxesInBlue) {
  placer.Settings.CollisionMargin = true;
  placer.AffichNodePlace({100, 100}, u"Box");
  ASSERT_TRUE(placer.BoxPlaced);
  const TPointXY corner = placer.Box().front();
  // The corner is looked up in the text layer, where the outline is drawn along with the names.
  EXPECT_EQ(Text(corner.X, corner.Y), kMarginBlue);
}

// Each object is changed in one field and the other object is checked for it, so state shared
// between placers would show in either direction.
TEST(LabelPlacers, EachPlacerKeepsItsOwnRequestState) {
  TTExtGlyphTavra names{nullptr}, contours{nullptr};
  contours.Straightness = -0.5;
  names.BoxPlaced = true;
  EXPECT_EQ(names.Straightness, kDefaultStraightness);
  EXPECT_FALSE(contours.BoxPlaced);
}

}  // namespace
