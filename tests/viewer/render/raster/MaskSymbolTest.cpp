/*
 * Checks polygon filling in an 8-bit occupancy mask and the drawing of small symbols on a pixel
 * block. The collision tests write one box into the mask and then ask whether other boxes are
 * still free, covering refusal at the edges and the variant that clips instead. The land test
 * shows one call that fills the mask and paints the block together. The symbol tests build a
 * picture in memory and check how it is blended, tagged and clipped.
 */
#include <gtest/gtest.h>

#include "RasterTestSupport.h"
#include "viewer/foundation/style/SymbolTable.h"

namespace tavra::viewer {
namespace {

constexpr std::uint8_t kOccupied = 255;

// The calls below pass a count of 5 for these four corners, so the ring must hold a closing point
// as well.
std::vector<TPointXY> Box(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  return test::Ring({{l, t}, {r, t}, {r, b}, {l, b}});
}

std::int32_t Occupied(const TOwnedBitmap8& bm) {
  std::int32_t n = 0;
  for (std::int32_t y = 0; y < bm.Bm().Height(); ++y) {
    for (std::int32_t x = 0; x < bm.Bm().Width; ++x) n += bm.At(x, y) == kOccupied;
  }
  return n;
}

class CollisionTest : public ::testing::Test {
 protected:
  // Members are built in order of declaration, so the block has to stand before the object taken
  // from it. The mask has the same size as the block.
  test::PixelBlock block{64, 48};
  TTracePoly t = block.Object();
  TOwnedBitmap8 bm{64, 48};
};

TEST_F(CollisionTest, BoxesCollideOnTheirRightButNotOnTheirLeft) {
  const auto first = Box(20, 10, 30, 20);
  ASSERT_TRUE(t.AffichPolygonBmElevGaPoints(bm.Bm(), 5, first.data(), kOccupied));
  const std::int32_t written = Occupied(bm);
  EXPECT_GT(written, 0);
  struct Case {
    std::vector<TPointXY> box;
    bool free;
  };
  // The check reaches one column past a box's right edge but not past its left: a box ending at 19
  // meets the occupied column 20, while one starting at 31 is free.
  const Case cases[] = {
      {Box(5, 10, 19, 20), false},   // right edge one pixel left of the first box
      {Box(31, 10, 40, 20), true},   // left edge one pixel right of it
      {Box(22, 12, 26, 16), false},  // inside
      {Box(20, 30, 30, 40), true},   // below
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.AffichPolygonBmElevGaPointsTest(bm.Bm(), 5, c.box.data(), kOccupied), c.free);
  }
  EXPECT_EQ(Occupied(bm), written);  // the test never writes
}

TEST_F(CollisionTest, ShapesLeavingTheBitmapAreRefusedAndWriteNothing) {
  // One box for each side: past the bottom row 47, above row 0, left of column 0 and past the
  // right column 63.
  const std::vector<std::vector<TPointXY>> outside{Box(10, 40, 20, 60), Box(10, -5, 20, 5), Box(-4, 10, 5, 20),
                                                   Box(60, 10, 70, 20)};
  for (const auto& box : outside) {
    EXPECT_FALSE(t.AffichPolygonBmElevGaPoints(bm.Bm(), 5, box.data(), kOccupied));
    EXPECT_FALSE(t.AffichPolygonBmElevGaPointsTest(bm.Bm(), 5, box.data(), kOccupied));
  }
  EXPECT_EQ(Occupied(bm), 0);
  // With no points the answer is false and the null pointer must not be read.
  EXPECT_FALSE(t.AffichPolygonBmElevGaPoints(bm.Bm(), 0, nullptr, kOccupied));
}

TEST_F(CollisionTest, WriteOnlyClipsRowsAndColumnsToTheBitmap) {
  // A box over the left edge: no byte of the previous row's end may change.
  const auto box = Box(-10, 5, 4, 9);
  EXPECT_TRUE(t.AffichPolygonBmElevGaPointsSansCollision(bm.Bm(), 5, box.data(), kOccupied));
  for (std::int32_t y = 0; y < 48; ++y) {
    for (std::int32_t x = 0; x < 64; ++x) {
      if (bm.At(x, y) == kOccupied) {
        ASSERT_TRUE(y >= 5 && y <= 9 && x <= 4) << x << "," << y;
      }
    }
  }
  for (std::int32_t x = 0; x <= 4; ++x) EXPECT_EQ(bm.At(x, 7), kOccupied) << x;
  const auto below = Box(10, 40, 20, 90);
  // Returns true although the box reaches row 90, where AffichPolygonBmElevGaPoints would refuse
  // it.
  EXPECT_TRUE(t.AffichPolygonBmElevGaPointsSansCollision(bm.Bm(), 5, below.data(), kOccupied));
  EXPECT_EQ(bm.At(15, 46), kOccupied);  // the last row is the clipped flat side
}

TEST(LandMask, ClippedPolygonMarksTheMaskAndPaintsLand) {
  test::PixelBlock block(64, 48);
  TTracePoly t = block.Object();
  TOwnedBitmap8 bm(64, 48);
  // The limits are inclusive, as the marked corners (15, 15) and (48, 32) show.
  t.Settings().ClpRect = {15, 15, 48, 32};
  // Covers the whole block, so the edges of the result come from ClpRect and not from the polygon.
  const auto box = Box(0, 0, 63, 47);
  t.AffichPolygonBmElevGaPointsClip(bm.Bm(), 5, box.data(), 35);
  EXPECT_EQ(bm.At(15, 15), 35);
  EXPECT_EQ(bm.At(48, 32), 35);
  EXPECT_EQ(bm.At(14, 20), 0);
  EXPECT_EQ(block.At(30, 20), MakeColour(241, 238, 232));
  EXPECT_EQ(block.At(50, 20), 0u);
}

TSymbolPngRawSVG Symbol(std::uint8_t w, std::uint8_t h, std::uint32_t bgr, std::uint8_t alpha) {
  TSymbolPngRawSVG s;
  s.pngWidth = w;
  s.pngHeight = h;
  s.RawPng.reserve(static_cast<std::size_t>(w) * h * 4);
  for (std::int32_t i = 0; i < w * h; ++i) {
    // Four bytes per pixel: the colour from its lowest byte upwards, then alpha.
    s.RawPng.insert(s.RawPng.end(), {static_cast<std::uint8_t>(bgr), static_cast<std::uint8_t>(bgr >> 8),
                                     static_cast<std::uint8_t>(bgr >> 16), alpha});
  }
  return s;
}

TEST(SymbolDraw, BlendsByAlphaAndClearsTags) {
  struct Case {
    std::uint8_t alpha;
    std::uint32_t before;
    std::uint32_t after;
  };
  const std::uint32_t red = MakeColour(255, 0, 0);
  // At alpha 128 the sum is 32767, and div 256 gives 127. At alpha 255 the same formula would give
  // 65152 div 256 = 254, so the expected 255 means that opaque pixels are copied. At alpha 0 even
  // the tag 7 stays.
  const Case cases[] = {
      {128, MakeColour(0, 0, 0, 7), MakeColour(127, 0, 0, 0)},  // (255 x 128 + 0 x 127 + 127) div 256
      {255, MakeColour(9, 9, 9, 7), MakeColour(255, 0, 0, 0)},
      {0, MakeColour(9, 9, 9, 7), MakeColour(9, 9, 9, 7)},
  };
  for (const Case& c : cases) {
    test::PixelBlock block(8, 8, c.before);
    TTracePoly t = block.Object();
    const TSymbolPngRawSVG s = Symbol(2, 2, red, c.alpha);
    t.DrawPngRawDCText(s, {3, 3, 5, 5});
    EXPECT_EQ(block.At(3, 3), c.after) << int(c.alpha);
    EXPECT_EQ(block.At(4, 4), c.after);
    // The right and bottom of the rectangle lie outside the 2 by 2 picture, so this pixel keeps
    // its colour and tag.
    EXPECT_EQ(block.At(5, 5), c.before);
  }
  test::PixelBlock block(8, 8);
  TTracePoly t = block.Object();
  t.DrawPngRawDCText(TSymbolPngRawSVG{}, {0, 0, 4, 4});  // no picture
  EXPECT_EQ(block.CountNot(0), 0);
}

TEST(SymbolDraw, RectanglesAreClippedToTheBlockAndTheSymbol) {
  test::PixelBlock block(8, 8);
  TTracePoly t = block.Object();
  const TSymbolPngRawSVG s = Symbol(4, 4, MakeColour(1, 2, 3), 255);
  t.DrawPngRawDCText(s, {-2, -2, 2, 2});  // top-left corner outside
  t.DrawPngRawDCText(s, {6, 6, 20, 20});  // larger than the symbol, beyond the block
  // Placed at -2 the symbol covers -2 to 1, which leaves 2 x 2 pixels inside. Placed at 6 it
  // covers 6 to 9, of which 6 and 7 are in the block, again 2 x 2.
  EXPECT_EQ(block.Count(MakeColour(1, 2, 3)), 4 + 4);
  EXPECT_EQ(block.At(0, 0), MakeColour(1, 2, 3));
  EXPECT_EQ(block.At(7, 7), MakeColour(1, 2, 3));
}

}  // namespace
}  // namespace tavra::viewer
