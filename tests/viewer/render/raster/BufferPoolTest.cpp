/*
 * Checks how TTracePoly objects are lent out and how they draw. The pool hands out one object per
 * buffer set: Take marks a set busy or returns null, and FreeBusy or the end of a TPooledTracePoly
 * gives it back. The fixture owns the objects and binds them to one canvas, while preview objects
 * draw into a pixel block of their own without the pool. A polygon is drawn by resetting the
 * crossings, adding the edges and then filling, in that order. The pixels are then read back from
 * the canvas or block.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

#include "RasterTestSupport.h"
#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/control/TavraCanvas.h"

namespace tavra::viewer {
namespace {

// The map control's set-up: one object per buffer set on its canvas, all free.
class PoolFixture : public ::testing::Test {
 protected:
  // The canvas is sized before the objects are made on it, and FreeBusy leaves each set ready for
  // Take. The pool gets plain pointers; ownership stays with the fixture.
  void SetUp() override {
    InitRasterTables();
    base.Resize(400, 300);
    for (std::int32_t i = 0; i < kTraceBufferSets; ++i) {
      objects[static_cast<std::size_t>(i)] = std::make_unique<TTracePoly>(settings, i, base.GlobeCanvas(), true, true);
      settings.Pool().SetObject(i, objects[static_cast<std::size_t>(i)].get());
      objects[static_cast<std::size_t>(i)]->FreeBusy();
    }
  }
  void TearDown() override {
    // The pool lets go of its pointers before the objects are destroyed, so it is not left
    // pointing at freed memory.
    for (std::int32_t i = 0; i < kTraceBufferSets; ++i) settings.Pool().SetObject(i, nullptr);
    for (auto& o : objects) o.reset();
  }

  TtavraBase base;
  TRasterSettings settings;
  // Refers into settings, so settings must be declared first.
  TTracePolyPool& pool = settings.Pool();
  std::array<std::unique_ptr<TTracePoly>, kTraceBufferSets> objects;
};

TEST_F(PoolFixture, TakesSetsOneToEightAndFailsWhenAllAreBusy) {
  // The counts are compared with their starting values, so the test does not rely on a pool that
  // begins at zero.
  const std::int64_t fails = pool.TakeFailCount();
  const std::int64_t takes = pool.TakeCount();
  std::vector<TTracePoly*> taken;
  for (std::int32_t i = 0; i < 8; ++i) {
    TTracePoly* t = pool.Take();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->NumBuffer(), i + 1);  // never set 0 or set 9, in increasing order
    taken.push_back(t);
  }
  EXPECT_EQ(pool.TakeCount(), takes + 8);
  EXPECT_EQ(pool.Take(), nullptr);
  EXPECT_EQ(pool.Take(), nullptr);
  EXPECT_EQ(pool.TakeFailCount(), fails + 2);
  // Index 4 holds set 5. It is now the only free set, so the next Take has to return that very
  // object.
  taken[4]->FreeBusy();
  TTracePoly* again = pool.Take();
  ASSERT_EQ(again, taken[4]);
  EXPECT_EQ(again->NumBuffer(), 5);
  // The object taken again is the one in taken[4], so this loop frees it too, and only once.
  for (TTracePoly* t : taken) t->FreeBusy();
}

TEST_F(PoolFixture, TakingClearsThePerFeatureFlags) {
  TTracePoly* t = pool.Take();
  ASSERT_NE(t, nullptr);
  // Fields not named here take their defaults. With every set free, Take starts again at set 1, so
  // the next call returns this same object and its flags can be compared.
  t->SetPen({.WriteONreserved_1 = true, .Bridge = true, .CalcLettre = true});
  t->FreeBusy();
  TTracePoly* u = pool.Take();
  ASSERT_EQ(u, t);
  EXPECT_FALSE(u->Pen().WriteONreserved_1);
  EXPECT_FALSE(u->Pen().Bridge);
  EXPECT_FALSE(u->Pen().CalcLettre);
  u->FreeBusy();
}

TEST_F(PoolFixture, APenComesBackWholeAndAPooledObjectGivenBackForgetsItsMarks) {
  Bitmap8 elevation;
  TPatternBits pattern;
  // Every field gets a value that can be told from the others where its type allows, so one lost
  // between SetPen and Pen breaks the comparison.
  const TTracePen pen{.CoulBaseSolid = 1,
                      .CoulDarker = 2,
                      .CoulActive = 3,
                      .LargLine = 4,
                      .SizeCasing = 5,
                      .TypeBrush = Enum_Brush::tsquare,
                      .ProcDrawSeg = TSegPainter::PaintDash,
                      .ProcDrawBrush = TBrushOp::BrushMark,
                      .CurPatternBits = &pattern,
                      .LengthPattern = 6,
                      .NeedComptDot = true,
                      .TypeTransparent = Enum_PcTransparent::theavy,
                      .AlphaBlend = 7,
                      .CasingTunnelTransparent = true,
                      .BridgeLineCenter = true,
                      .BmElev0 = &elevation,
                      .TagRelation = 8,
                      .IdxLine = 9,
                      .WriteONreserved_1 = true,
                      .Bridge = true,
                      .CalcLettre = true};
  TTracePoly* given = nullptr;
  {
    const TPooledTracePoly t(settings);
    t->SetPen(pen);
    EXPECT_EQ(t->Pen(), pen) << "every part of the pen is kept";
    // Keeps the plain pointer past the scope. The object itself belongs to the fixture, so it can
    // still be read after it has gone back to the pool.
    given = &*t;
  }
  // Given back, the object keeps how it draws but not what it drew.
  TTracePen stroke = pen;
  // The elevation bitmap, the relation tag and the three flags belong to one feature and are
  // cleared; colours, widths, brush and pattern stay.
  stroke.BmElev0 = nullptr;
  stroke.TagRelation = 0;
  stroke.WriteONreserved_1 = stroke.Bridge = stroke.CalcLettre = false;
  EXPECT_EQ(given->Pen(), stroke);
}

TEST_F(PoolFixture, PreviewObjectsTouchNoBusyFlag) {
  test::PixelBlock block(20, 20);
  std::vector<TTracePoly*> taken;
  // Drains the pool first: with every set busy, a flag freed by mistake would show up as a Take
  // that succeeds.
  for (TTracePoly* t = pool.Take(); t != nullptr; t = pool.Take()) taken.push_back(t);
  ASSERT_EQ(taken.size(), 8u);
  {
    TTracePoly preview = block.Object();
    EXPECT_EQ(preview.NumBuffer(), kNoBufferSet);
  }
  EXPECT_EQ(pool.Take(), nullptr);  // the preview's end freed nothing
  for (TTracePoly* t : taken) t->FreeBusy();
}

TEST_F(PoolFixture, ObjectsFollowTheCanvasWhenItIsResized) {
  // Set 0 is not handed out by Take, so it is used directly.
  TTracePoly& gui = *objects[0];
  base.Resize(640, 480);
  // BindCanvas picks up the new block after the resize, and must run before anything is drawn with
  // this object.
  gui.BindCanvas();
  ASSERT_EQ(gui.BlockWidth(), 640);
  ASSERT_EQ(gui.BlockHeight(), 480);
  settings.SetClipRectsForCanvas(640, 480);
  gui.ResetCrossings();
  // The ring lies wholly outside the former 400 x 300 area, so it appears only if the object and
  // the clip rectangles both follow the new size.
  const auto ring = test::Ring({{500, 400}, {600, 400}, {600, 450}, {500, 450}});
  gui.AddPolygonEdges(ring.data(), static_cast<std::int32_t>(ring.size()));
  gui.DrawPolygonFill(MakeColour(1, 2, 3));
  TTavraCanvas& canvas = base.GlobeCanvas();
  EXPECT_EQ(canvas.MapPixel(550, 420), MakeColour(1, 2, 3));
  // One pixel left of the ring, to show that the fill stops at its edge.
  EXPECT_EQ(canvas.MapPixel(499, 420), 0u);
}

TEST(BufferPool, PreviewRectangleFillsItsBorderRows) {
  test::PixelBlock block(170, 40);
  TTracePoly t = block.Object();
  const TRect keep = t.Settings().ClpRect;
  // Both corners are inclusive, hence 169 and 39 for a block of 170 x 40. The wider clip is needed
  // only while the segments are built and is put back before the fill.
  t.Settings().ClpRect = {0, 0, 169, 39};
  t.BuildUnRectangle(10, 20);
  t.Settings().ClpRect = keep;
  EXPECT_EQ(t.SegmentCount(), 4);
  t.DrawPolygonFill(MakeColour(9, 9, 9));
  for (std::int32_t y = 0; y < 40; ++y) {
    for (std::int32_t x = 0; x < 170; ++x) {
      // The border belongs to the shape: columns 16 to 154 and rows 10 to 30 are filled, which
      // makes 139 x 21 pixels.
      const bool inside = x >= 16 && x <= 154 && y >= 10 && y <= 30;
      // Stops at the first wrong pixel instead of reporting up to 6800 of them.
      ASSERT_EQ(block.At(x, y) == MakeColour(9, 9, 9), inside) << x << "," << y;
    }
  }
}

TEST(BufferPool, PreviewLineIsOneUnclippedSegment) {
  test::PixelBlock block(170, 12);
  TTracePoly t = block.Object();
  t.BuildUnSeg(5);  // whatever the map's clip rectangle says
  ASSERT_EQ(t.SegmentCount(), 1);
  // A lone segment is both the start and the end of its line, so it carries both marks.
  EXPECT_TRUE(t.Segments()[0].NewSeg);
  EXPECT_TRUE(t.Segments()[0].LastSeg);
  t.StrokeColor(MakeColour(4, 5, 6), 1);
  EXPECT_EQ(block.At(16, 5), MakeColour(4, 5, 6));
  EXPECT_EQ(block.At(153, 5), MakeColour(4, 5, 6));
  EXPECT_EQ(block.At(15, 5), 0u);
}

// Parallel workers, each with its own pooled object, fill disjoint bands of
// one canvas: clean under ThreadSanitizer, and every band is complete.
TEST_F(PoolFixture, ParallelWorkersDrawWithTheirOwnSets) {
  // Set once before the threads start, because the workers share these settings.
  settings.SetClipRectsForCanvas(400, 300);
  // More workers than the eight sets, so at least four have to wait for a set to be given back.
  constexpr int kWorkers = 12;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    // The worker number is captured by value, as the loop changes w while the threads run.
    threads.emplace_back([this, w] {
      TTracePoly* t = nullptr;
      while ((t = pool.Take()) == nullptr) std::this_thread::yield();
      // Bands start 20 rows apart; each fills 16 rows and draws a line at row 17, so none reaches
      // the next. The last starts at 240 and its line is at 257, inside the 300 rows.
      const std::int32_t y0 = 20 + w * 20;
      for (int k = 0; k < 20; ++k) {
        t->ResetCrossings();
        const auto ring = test::Ring({{20, y0}, {380, y0}, {380, y0 + 15}, {20, y0 + 15}});
        t->AddPolygonEdges(ring.data(), static_cast<std::int32_t>(ring.size()));
        t->DrawPolygonFill(MakeColour(static_cast<std::uint32_t>(w + 1), 0, 0));
        t->ResetSegments();
        t->AddLineSegments(std::vector<TPointXY>{{20, y0 + 17}, {380, y0 + 17}});
        // The pen is copied, changed and set back whole, so its other fields keep their values.
        TTracePen pen = t->Pen();
        pen.LargLine = 1;
        pen.CoulBaseSolid = MakeColour(0, static_cast<std::uint32_t>(w + 1), 0);
        t->SetPen(pen);
        t->StrokeLine();
      }
      // Without this the waiting workers would spin in Take for ever.
      t->FreeBusy();
    });
  }
  for (auto& th : threads) th.join();
  TTavraCanvas& canvas = base.GlobeCanvas();
  for (int w = 0; w < kWorkers; ++w) {
    // Colours start at 1, so a band left undrawn, which reads 0, cannot pass for the first
    // worker's.
    EXPECT_EQ(canvas.MapPixel(200, 20 + w * 20 + 7), MakeColour(static_cast<std::uint32_t>(w + 1), 0, 0));
  }
}

// A pooled set's crossings start empty and grow on the first feature that
// needs them (here a tall ring, far more than the first growth step holds);
// the grown buffer then serves a later feature with edge spans exactly as a
// set that never grew serves it.
TEST_F(PoolFixture, ASetGrownByItsFirstFeatureDrawsTheNextOneAsAFreshSetDoes) {
  constexpr std::int32_t kWidth = 400, kHeight = 1200;
  base.Resize(kWidth, kHeight);
  settings.SetClipRectsForCanvas(kWidth, kHeight);
  TTracePoly* grown = pool.Take();
  TTracePoly* fresh = pool.Take();
  ASSERT_NE(grown, nullptr);
  ASSERT_NE(fresh, nullptr);
  grown->BindCanvas();
  fresh->BindCanvas();
  TTavraCanvas& canvas = base.GlobeCanvas();
  const auto count = [&](std::uint32_t colour) {
    std::int32_t n = 0;
    for (std::int32_t y = 0; y < kHeight; ++y)
      for (std::int32_t x = 0; x < kWidth; ++x) n += canvas.MapPixel(x, y) == colour ? 1 : 0;
    return n;
  };
  // An ASSERT inside the lambda leaves only the lambda, so the test goes on after a failure here.
  const auto fill = [](TTracePoly& t, const std::vector<TPointXY>& ring, std::uint32_t colour) {
    t.ResetCrossings();
    t.AddPolygonEdges(ring.data(), static_cast<std::int32_t>(ring.size()));
    ASSERT_FALSE(t.FeatureDropped());
    t.DrawPolygonFill(colour);
  };
  const std::uint32_t tallInk = MakeColour(1, 1, 1), grownInk = MakeColour(2, 2, 2), freshInk = MakeColour(3, 3, 3);
  fill(*grown, test::Ring({{10, 10}, {389, 10}, {389, 1189}, {10, 1189}}), tallInk);
  // Two upright sides over about 1180 rows give some 2360 crossings.
  EXPECT_GT(grown->CrossingCount(), 2000);
  // Both ends count: 10 to 389 is 380 columns and 10 to 1189 is 1180 rows.
  EXPECT_EQ(count(tallInk), 380 * 1180);
  // Shallow edges write spans from the end of the buffer, steep ones crossings from its start.
  const auto slanted = test::Ring({{20, 40}, {300, 60}, {360, 400}, {40, 380}});
  fill(*grown, slanted, grownInk);
  const std::int32_t drawn = count(grownInk);
  // The outline encloses 101,200 pixels of area, so this bound only rules out a fill with large
  // gaps.
  EXPECT_GT(drawn, 90'000);
  fill(*fresh, slanted, freshInk);  // over the same pixels, and no others
  // No pixel of the first fill is left and the second has the same count, so together the two
  // checks prove that both sets covered exactly the same pixels.
  EXPECT_EQ(count(grownInk), 0);
  EXPECT_EQ(count(freshInk), drawn);
  grown->FreeBusy();
  fresh->FreeBusy();
}

}  // namespace
}  // namespace tavra::viewer
