/*
 * Paints small closed rings into a PixelBlock and reads pixels back to pin down fill, blend, hatch
 * and symbol tiling, then checks the clipping functions on bare point lists. A painting test takes
 * a TTracePoly on the block, adds ring edges and calls a painter. The edges must come first,
 * because the painters work from the crossings stored in that object. Pixels outside the shape
 * keep the block's starting value, so stray writes show.
 */
#include <gtest/gtest.h>

#include "RasterTestSupport.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/render/raster/PolygonClip.h"

namespace tavra::viewer {
namespace {

constexpr std::uint32_t kFillInk = MakeColour(200, 10, 10);

// The count includes the closing point that test::Ring repeats, so the edge back to the start is
// there. A second call adds to the crossings already stored.
void AddRing(TTracePoly& t, const std::vector<TPointXY>& ring) {
  t.AddPolygonEdges(ring.data(), static_cast<std::int32_t>(ring.size()));
}

TEST(PolygonFill, TriangleVertexRowsAndFlatBottom) {
  test::PixelBlock block(32, 40);
  TTracePoly t = block.Object();
  AddRing(t, test::Ring({{10, 10}, {20, 30}, {0, 30}}));
  t.DrawPolygonFill(kFillInk);
  // The top vertex row gets the two crossings of the turn: one pixel.
  for (std::int32_t x = 0; x < 32; ++x) EXPECT_EQ(block.At(x, 10) == kFillInk, x == 10) << x;
  // The flat bottom edge is an explicit span from 0 to 20.
  for (std::int32_t x = 0; x < 32; ++x) EXPECT_EQ(block.At(x, 30) == kFillInk, x <= 20) << x;
  EXPECT_EQ(block.At(10, 9), 0u);
  EXPECT_EQ(block.At(10, 31), 0u);
  // Every row between is one run around the middle column.
  for (std::int32_t y = 11; y < 30; ++y) EXPECT_EQ(block.At(10, y), kFillInk) << y;
}

// Crossings of both rings are paired along a row. Row 27 has them at columns 5, 20, 35 and 50, so
// the fill covers 5 to 20 and 35 to 50 and leaves column 27 empty.
TEST(PolygonFill, TwoRingsInOneBufferLeaveAHole) {
  test::PixelBlock block(60, 60);
  TTracePoly t = block.Object();
  AddRing(t, test::Ring({{5, 5}, {50, 5}, {50, 50}, {5, 50}}));
  AddRing(t, test::Ring({{20, 20}, {35, 20}, {35, 35}, {20, 35}}));
  t.DrawPolygonFill(kFillInk);
  EXPECT_EQ(block.At(10, 10), kFillInk);
  EXPECT_EQ(block.At(27, 27), 0u) << test::Picture(block, 0, 0, 0, 59, 59);
  EXPECT_EQ(block.At(45, 45), kFillInk);
}

// The ring is added once and painted four times, so a blend must leave the stored crossings in
// place.
TEST(PolygonFill, BlendTagsOnceThenTwiceAndOnlySelectionGoesOn) {
  test::PixelBlock block(20, 20, MakeColour(255, 255, 255));
  TTracePoly t = block.Object();
  const auto ring = test::Ring({{2, 2}, {15, 2}, {15, 15}, {2, 15}});
  AddRing(t, ring);
  const std::uint32_t grey = MakeColour(0, 0, 0);
  t.DrawPolygonBlend(grey, 128);
  // (0 x 128 + 255 x 127 + 127) div 256 = 127, tag 5.
  EXPECT_EQ(block.At(8, 8), MakeColour(127, 127, 127, kTagBlendedOnce));
  t.DrawPolygonBlend(grey, 128);
  // (0 x 128 + 127 x 127 + 127) div 256 = 63, blended from the first result and not from the white
  // background.
  const std::uint32_t twice = block.At(8, 8);
  EXPECT_EQ(twice, MakeColour(63, 63, 63, kTagBlendedTwice));
  t.DrawPolygonBlend(grey, 128);
  EXPECT_EQ(block.At(8, 8), twice);  // a third blend leaves it
  t.DrawPolygonBlend(t.Settings().SelectionColor, 128);
  EXPECT_NE(block.At(8, 8), twice);  // the selection colour still blends
}

// The 32 mask bits repeat along a row and shift by one column per row, which gives the slant.
// Columns 8 to 71 are 64 pixels, so one set bit paints 64 / 32 = 2 a row: on row 5, columns 27 and
// 59.
TEST(PolygonFill, HatchMasksDrawDiagonals) {
  struct Case {
    std::uint32_t mask;
    std::int32_t expectedPerRow;
  };
  for (const Case c : {Case{0x80000000u, 2}, Case{0xFFFFFFFFu, 64}}) {
    test::PixelBlock block(80, 40);
    TTracePoly t = block.Object();
    AddRing(t, test::Ring({{8, 4}, {71, 4}, {71, 30}, {8, 30}}));
    t.DrawPolygonHatch(c.mask, kFillInk);
    for (std::int32_t y = 5; y < 30; ++y) {
      std::int32_t n = 0;
      for (std::int32_t x = 8; x <= 71; ++x) {
        const bool on = block.At(x, y) == kFillInk;
        n += on;
        if (c.mask == 0x80000000u) {
          EXPECT_EQ(on, (x + y) % 32 == 0) << x << "," << y;
        }
      }
      EXPECT_EQ(n, c.expectedPerRow) << y;
    }
  }
}

TEST(PolygonFill, CrossingBufferGrowsInsteadOfOverrunning) {
  // The preview set holds 1,000 crossings; this ring needs about 1,200.
  test::PixelBlock block(40, 700);
  TTracePoly t = block.Object();
  AddRing(t, test::Ring({{5, 10}, {30, 10}, {30, 610}, {5, 610}}));
  EXPECT_FALSE(t.FeatureDropped());
  // Keeps the test meaningful: a ring that fitted the starting capacity would prove nothing about
  // growth.
  EXPECT_GT(t.CrossingCount(), kPreviewCrossingEntries);
  t.DrawPolygonFill(kFillInk);
  // Columns 5 to 30 make 26 and rows 10 to 610 make 601, both ends included.
  EXPECT_EQ(block.Count(kFillInk), 26 * 601);
}

// Rows lie end to end in memory, so an unclipped negative column would land at the right end of a
// neighbouring row. Columns 0 to 4 on rows 5 to 8 give 20 pixels; a higher count means such a
// spill.
TEST(PolygonFill, PointsLeftOfTheBlockDoNotAliasIntoTheRowAbove) {
  test::PixelBlock block(20, 12);
  TTracePoly t = block.Object();
  AddRing(t, test::Ring({{-6, 5}, {4, 5}, {4, 8}, {-6, 8}}));
  t.DrawPolygonFill(kFillInk);
  EXPECT_EQ(block.Count(kFillInk), 5 * 4) << test::Picture(block, 0, 0, 0, 19, 11);
  for (std::int32_t y = 5; y <= 8; ++y) EXPECT_EQ(block.At(0, y), kFillInk);
}

// The ring starts at (1, 1) so that the tile's origin can be told: from the canvas corner (2, 2)
// takes tile pixel (0, 0), red, while from the ring's corner it would take (1, 1), green.
TEST(PolygonFill, SymbolFillTilesFromTheCanvasOrigin) {
  TSymbolPngRawSVG symbol;
  symbol.pngWidth = 2;
  symbol.pngHeight = 2;
  // Opaque red, transparent, half blue, opaque green (blue, green, red, alpha).
  symbol.RawPng = {0, 0, 255, 255, 9, 9, 9, 0, 255, 0, 0, 128, 0, 255, 0, 255};
  const std::uint32_t fill = MakeColour(100, 100, 100);
  {
    test::PixelBlock block(10, 10);
    TTracePoly t = block.Object();
    AddRing(t, test::Ring({{1, 1}, {8, 1}, {8, 8}, {1, 8}}));
    t.FillAreaSymbol(symbol, fill, true);
    EXPECT_EQ(block.At(2, 2), MakeColour(255, 0, 0));
    EXPECT_EQ(block.At(3, 2), fill);  // alpha 0 shows the fill
    // Alpha 128 over 100: red and green give 12827 div 255 = 50, blue 45467 div 255 = 178.
    EXPECT_EQ(block.At(2, 3),
              MakeColour((127 * 100 + 127) / 255, (127 * 100 + 127) / 255, (127 * 100 + 128 * 255 + 127) / 255));
    EXPECT_EQ(block.At(0, 0), 0u);
  }
  {
    test::PixelBlock block(10, 10, MakeColour(1, 2, 3, 7));
    TTracePoly t = block.Object();
    AddRing(t, test::Ring({{1, 1}, {8, 1}, {8, 8}, {1, 8}}));
    t.FillAreaSymbol(symbol, fill, false);
    EXPECT_EQ(block.At(3, 2), MakeColour(1, 2, 3, 7));  // alpha 0 leaves the pixel
    EXPECT_EQ(block.At(2, 2), MakeColour(255, 0, 0, 255));
  }
}

TEST(PolygonClipping, BoxesSidesAndScanCrossings) {
  const std::vector<TPointXY> square = test::Ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  EXPECT_TRUE(PolygonBoxTouches(square.data(), 5, {10, 10, 20, 20}));  // touching on a corner
  EXPECT_FALSE(PolygonBoxTouches(square.data(), 5, {11, 0, 20, 20}));
  EXPECT_FALSE(PolygonBoxTouches(square.data(), 1, {-5, -5, 5, 5}));  // a single point

  std::vector<TPointXY> pts = square;
  EXPECT_EQ(ClipPolygonSides(pts, 5, {2, 2, 8, 8}, 0), 5);
  EXPECT_EQ(pts, square);
  // One side is selected, so just the right limit of 5 counts. The point count may change, so the
  // result is read up to n.
  const std::int32_t n = ClipPolygonSides(pts, 5, {-100, 100, 5, -100}, kClipKeepXBelowRight);
  for (std::int32_t i = 0; i < n; ++i) EXPECT_LE(pts[static_cast<std::size_t>(i)].X, 5);
  EXPECT_EQ(pts.front(), pts[static_cast<std::size_t>(n - 1)]);

  const TRect wide{2, 2, 500, 500};
  std::vector<std::uint32_t> list;
  const auto ring = test::Ring({{10, 10}, {30, 10}, {30, 20}, {10, 20}});
  ASSERT_TRUE(PolygonScanCrossings(ring.data(), static_cast<std::int32_t>(ring.size()), wide, list));
  EXPECT_EQ(list.size(), 20u);  // two edges of 10 rows each
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  // A crossing holds its row above the low 15 bits and its column in them, so plain number order
  // is row, then column. An edge from row 10 to 20 leaves out its upper end and gives rows 11 to
  // 20.
  EXPECT_EQ(list.front(), (11u << 15) | 10u);
  const std::vector<TPointXY> point{{10, 10}};
  EXPECT_FALSE(PolygonScanCrossings(point.data(), 1, wide, list));
}

}  // namespace
}  // namespace tavra::viewer
