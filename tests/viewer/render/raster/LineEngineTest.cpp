/*
 * Draws lines on small pixel blocks and reads the pixels back to check strokes, dashes, blending
 * and clipping. A LineTest test sets up the settings, takes a TTracePoly from a block, adds
 * segments, sets the pen, strokes and then compares colours, tags or whole blocks. Two of the
 * tests hold the quick brush strokes to a slow reference that stamps the brush with DrawBrush at
 * every step. The DiscMasks tests check the round masks themselves, both their shape and their
 * building from several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "RasterTestSupport.h"
#include "viewer/foundation/style/UnitTBits.h"
#include "viewer/render/raster/SegmentWalk.h"

namespace tavra::viewer {
namespace {

constexpr std::uint32_t kWhite = MakeColour(255, 255, 255);
constexpr std::uint32_t kBlack = MakeColour(0, 0, 0);
// Differs from the zero that a block holds when no fill colour is given, so a drawn pixel can be
// told from the background.
constexpr std::uint32_t kLineInk = MakeColour(10, 120, 200);

// Lines are clipped to ClpRect: the tests clip to their whole block.
class LineTest : public ::testing::Test {
 protected:
  // The right and bottom of ClpRect are inclusive, hence the - 1: a block of 60 by 40 is clipped
  // to {0, 0, 59, 39}.
  void ClipTo(const test::PixelBlock& b) { settings.ClpRect = {0, 0, b.Width() - 1, b.Height() - 1}; }

  // GoogleTest builds a new fixture for each test, so changes do not leak between tests, but they
  // do last from one round of a loop to the next.
  TRasterSettings settings;
};

// The major axis is x with 5 steps, so both ends included make 6 pixels. A line that wrote a
// second pixel at a step in y would raise the count.
TEST_F(LineTest, PlainOnePixelLineWritesOnePixelPerStep) {
  test::PixelBlock block(10, 6);
  ClipTo(block);
  settings.AntiAliasingLine = false;
  TTracePoly t = block.Object(settings);
  t.AddLineSegments(std::vector<TPointXY>{{0, 0}, {5, 2}});
  t.SetPen({.CoulBaseSolid = kLineInk, .LargLine = 1});
  t.StrokeLine();
  EXPECT_EQ(block.Count(kLineInk), 6) << test::Picture(block, 0, 0, 0, 9, 5);
  EXPECT_EQ(block.At(0, 0), kLineInk);
  EXPECT_EQ(block.At(5, 2), kLineInk);
}

TEST_F(LineTest, ThinLinesCoverTheirWidthAcrossTheMajorAxis) {
  // Horizontal line at row 20: offsets floor(L/2) - L + 1 .. floor(L/2).
  struct Case {
    std::int32_t width;
    std::int32_t firstRow;
    std::int32_t lastRow;
  };
  // Width 4 gives floor(4/2) - 4 + 1 = -1 up to 2, rows 19 to 22, and width 5 gives -2 to 2, rows
  // 18 to 22. An even width therefore has its extra row below the line.
  for (const Case c :
       {Case{1, 20, 20}, Case{2, 20, 21}, Case{3, 19, 21}, Case{4, 19, 22}, Case{5, 18, 22}, Case{6, 18, 23}}) {
    test::PixelBlock block(60, 40);
    ClipTo(block);
    settings.AntiAliasingLine = false;
    TTracePoly t = block.Object(settings);
    t.AddLineSegments(std::vector<TPointXY>{{10, 20}, {50, 20}});
    t.SetPen({.CoulBaseSolid = kLineInk, .LargLine = c.width, .SizeCasing = 0});
    t.StrokeLine();
    // Column 30 is midway between the ends, so the shape of the line's ends has no part in the
    // result. Rows outside the range are checked too, so a line that is too wide also fails.
    for (std::int32_t y = 0; y < 40; ++y) {
      EXPECT_EQ(block.At(30, y) == kLineInk, y >= c.firstRow && y <= c.lastRow) << "width " << c.width << " row " << y;
    }
  }
}

// Leaves AntiAliasingLine at its default, which has to be on for the shared pixels to appear.
TEST_F(LineTest, AntiAliasedLineSharesEachStepBetweenTwoPixels) {
  test::PixelBlock block(20, 10, kWhite);
  ClipTo(block);
  TTracePoly t = block.Object(settings);
  // The line runs 10 across and 5 down, so each step adds 2 x 5 = 10 to an error measured against
  // 2 x 10 = 20.
  t.AddLineSegments(std::vector<TPointXY>{{0, 2}, {10, 7}});
  t.SetPen({.CoulBaseSolid = kBlack, .LargLine = 1});
  t.StrokeLine();
  // Step 1: error 10 of 20: the pixel and the one below share it half and
  // half, each 255 + floor(32768 x -255 / 65536).
  EXPECT_EQ(block.At(1, 2), MakeColour(127, 127, 127));
  EXPECT_EQ(block.At(1, 3), MakeColour(127, 127, 127));
  EXPECT_EQ(block.At(2, 3), MakeColour(0, 0, 0));  // error 20: a whole step down
  EXPECT_EQ(block.At(0, 2), kBlack);
}

// Each disc is built when its diameter is first asked for, from whichever
// thread asks: threads asking for the same diameters at once, in different
// orders, all get the one mask of each, built whole.
TEST(DiscMasks, AreBuiltOnceWhenManyThreadsAskAtOnce) {
  constexpr int kThreads = 8;
  // Sized before the threads start, and each thread appends to its own element alone, so no lock
  // is needed.
  std::vector<std::vector<const TBrushMask*>> seen(kThreads);
  std::atomic<int> ready{0};
  {
    // The destructor of a jthread joins it, so the end of this scope waits for all the threads
    // before seen is read below.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value because the loop changes t while earlier threads
      // are already running.
      threads.emplace_back([&, t] {
        // A start gate: each thread reports in and spins until all eight have, so that the
        // requests really overlap instead of the first thread building everything alone.
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        for (std::int32_t k = 0; k < 60; ++k) {
          const std::int32_t d = t % 2 == 0 ? 200 + k : 259 - k;  // 200 to 259, up or down
          // DiscMask gives null above the largest diameter, so the last values are clamped and ask
          // for the largest disc several times over.
          seen[static_cast<std::size_t>(t)].push_back(DiscMask(std::min(d, kMaxDiscDiameter)));
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    for (std::int32_t k = 0; k < 60; ++k) {
      // Repeats the formula used in the threads, because seen holds the masks in the order of
      // asking and not their diameters.
      const std::int32_t d = std::min(t % 2 == 0 ? 200 + k : 259 - k, kMaxDiscDiameter);
      const TBrushMask* m = seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)];
      // Compares addresses, not contents: a second mask built for the same diameter would fail
      // even if its cells were equal.
      ASSERT_EQ(m, DiscMask(d)) << "thread " << t << ", diameter " << d;
      EXPECT_EQ(m->Size(), d);
      // One run per row is expected, so a mask handed out before it was finished would show up as
      // a short list.
      EXPECT_EQ(m->Runs().size(), static_cast<std::size_t>(d));
    }
  }
}

TEST(DiscMasks, FixedRowsFormulaAndEveryDiameterUpTo255) {
  // Row widths from top to bottom for each diameter, one number per row.
  const std::map<std::int32_t, std::vector<std::int32_t>> fixed{
      {1, {1}},
      {2, {2, 2}},
      {3, {1, 3, 1}},
      {4, {2, 4, 4, 2}},
      {5, {3, 5, 5, 5, 3}},
      {6, {2, 4, 6, 6, 4, 2}},
      {7, {3, 5, 7, 7, 7, 5, 3}},
      {8, {2, 6, 6, 8, 8, 6, 6, 2}},
      {10, {2, 6, 8, 8, 10, 10, 8, 8, 6, 2}},
      {12, {2, 8, 10, 10, 10, 12, 12, 10, 10, 10, 8, 2}},
      {13, {5, 7, 9, 11, 11, 13, 13, 13, 11, 11, 9, 7, 5}},
      {15, {5, 9, 11, 13, 13, 15, 15, 15, 15, 15, 13, 13, 11, 9, 5}},
      {16, {6, 8, 12, 12, 14, 16, 16, 16, 16, 16, 16, 14, 12, 12, 8, 6}},
  };
  for (const auto& [d, widths] : fixed) {
    const TBrushMask* m = DiscMask(d);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->RowWidths(), widths) << "diameter " << d;
  }
  // Diameters outside 1 to kMaxDiscDiameter give a null pointer, so a caller with an unchecked
  // width has to test the result.
  EXPECT_EQ(DiscMask(0), nullptr);
  EXPECT_EQ(DiscMask(256), nullptr);
  // These diameters are held to the table above alone. The remaining ones, 1 to 5 included, must
  // follow the circle formula.
  const std::set<std::int32_t> fixedRows{6, 7, 8, 10, 12, 13, 15, 16};
  for (std::int32_t d = 1; d <= kMaxDiscDiameter; ++d) {
    const TBrushMask* m = DiscMask(d);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Runs().size(), static_cast<std::size_t>(d)) << "one run per row, diameter " << d;
    if (fixedRows.count(d)) continue;
    // The circle of radius d/2 - 1/4 about ((d - 1)/2, (d - 1)/2).
    const double c = (d - 1) / 2.0, r = d / 2.0 - 0.25;
    std::int32_t differ = 0;
    for (std::int32_t j = 0; j < d; ++j) {
      for (std::int32_t i = 0; i < d; ++i) {
        // Adds 1 for each cell where the mask and the circle disagree. For diameter 5, c = 2 and r
        // = 2.25, so row 0 keeps the cells with (i - 2)^2 <= 5.0625 - 4, which are i = 1 to 3: the
        // width of 3 in the table.
        differ += (m->Cell(i, j) != 0) != ((i - c) * (i - c) + (j - c) * (j - c) <= r * r);
      }
    }
    EXPECT_EQ(differ, 0) << "diameter " << d;
  }
}

TEST_F(LineTest, ThinTransparentLineBlendsItsCrossingOnce) {
  test::PixelBlock block(50, 50, kWhite);
  ClipTo(block);
  TTracePoly t = block.Object(settings);
  // The two diagonals cross near (22, 22) and the joins at (40, 40) and (40, 5) overlap as well,
  // so both kinds of overlap are tested for double blending.
  t.AddLineSegments(std::vector<TPointXY>{{5, 5}, {40, 40}, {40, 5}, {5, 40}});
  t.SetPen({.CoulBaseSolid = kBlack, .LargLine = 3});
  t.SetTransparency(Enum_PcTransparent::theavy);
  t.MarkJoinSides();
  t.StrokeTransThin();
  std::int32_t touched = 0;
  for (std::uint32_t p : block.Raw()) {
    // The top byte is the tag. It is left out here, so a tag that the stroke leaves behind neither
    // counts as a touched pixel nor spoils the comparison of colours.
    const std::uint32_t colour = p & 0x00FFFFFFu;
    if (colour == (kWhite & 0x00FFFFFFu)) continue;
    ++touched;
    EXPECT_EQ(colour, MakeColour(127, 127, 127));  // never blended twice
  }
  // Without this the loop above would also pass on a block where nothing was drawn.
  EXPECT_GT(touched, 200);
}

TEST_F(LineTest, ThickTransparentLinesBlendTheirFootprintOnce) {
  struct Case {
    Enum_PcTransparent level;
    std::uint32_t percent;
    // The value of each channel after black is blended over white once. 40 percent is 26214 of
    // 65536, which changes 255 by floor(-101.99) = -102 and gives 153.
    std::uint32_t grey;
  };
  // 50 %: (0 + 255) div 2; custom 40 %: 255 + floor(26214 x -255 / 65536).
  for (const Case c : {Case{Enum_PcTransparent::theavy, 0, 127}, Case{Enum_PcTransparent::tcustom, 40, 153}}) {
    test::PixelBlock block(60, 60, kWhite);
    ClipTo(block);
    TTracePoly t = block.Object(settings);
    t.AddLineSegments(std::vector<TPointXY>{{10, 10}, {50, 30}, {12, 48}});
    t.SetPen({.CoulBaseSolid = kBlack, .LargLine = 8});
    t.SetTransparency(c.level, c.percent);
    t.StrokeTransRound();
    std::int32_t touched = 0;
    for (std::uint32_t p : block.Raw()) {
      if (p == kWhite) continue;
      ++touched;
      // Compares the whole word with its tag, unlike the thin line test, so a footprint mark left
      // on a pixel fails even if the colour is right.
      EXPECT_EQ(p, MakeColour(c.grey, c.grey, c.grey)) << "no marked pixel is left unblended";
    }
    EXPECT_GT(touched, 300);
  }
}

// The pixel (38, 20) lies on the core of the first line and within reach of the second line's
// brush, three columns from its axis. A plain crossing must leave the pixel as it is, while a
// bridge must paint over it.
TEST_F(LineTest, CasingOfALaterLineSparesTheCoreUnlessBridge) {
  for (const bool bridge : {false, true}) {
    test::PixelBlock block(80, 60, kWhite);
    ClipTo(block);
    TTracePoly t = block.Object(settings);
    t.SetPen({.CoulBaseSolid = kLineInk, .CoulDarker = kBlack, .LargLine = 8, .SizeCasing = 1, .Bridge = false});
    t.AddLineSegments(std::vector<TPointXY>{{10, 20}, {70, 20}});
    t.StrokeRound();
    const std::uint32_t core = block.At(38, 20);
    // The rest of the test means something only if the first stroke really left the opaque-core
    // tag on this pixel.
    ASSERT_EQ(ColourTag(core), kTagOpaqueCore);
    // Drops the first line's segment, since the next stroke would otherwise draw it again along
    // with the second line.
    t.ResetSegments();
    // The pen is copied, changed and set again so that the second line keeps the colours, width
    // and casing of the first.
    TTracePen pen = t.Pen();
    pen.Bridge = bridge;
    t.SetPen(pen);
    t.AddLineSegments(std::vector<TPointXY>{{35, 2}, {35, 50}});
    t.StrokeRound();
    EXPECT_EQ(block.At(38, 20) == core, !bridge) << "bridge " << bridge;
  }
}

TEST_F(LineTest, DashPhaseContinuesAcrossJoinedWays) {
  // The pen holds a pointer to this pattern, so it is declared outside the lambda and outlives
  // every object that uses it.
  TPatternBits pattern;
  pattern.SetPatternFromCode(kDefaultPatternCode);  // 3 on, 3 off
  auto draw = [&](bool join, bool twoWays) {
    settings.JoinWays = join;
    settings.AntiAliasingLine = false;
    test::PixelBlock block(40, 10);
    ClipTo(block);
    TTracePoly t = block.Object(settings);
    // The dash fields are in the pen before the segments are added, while the width and colour can
    // wait until just before the stroke.
    t.SetPen({.CurPatternBits = &pattern, .LengthPattern = pattern.Dashlen, .NeedComptDot = true});
    if (twoWays) {
      t.AddLineSegments(std::vector<TPointXY>{{2, 5}, {9, 5}});
      t.AddLineSegments(std::vector<TPointXY>{{9, 5}, {30, 5}});
    } else {
      t.AddLineSegments(std::vector<TPointXY>{{2, 5}, {9, 5}, {30, 5}});
    }
    TTracePen pen = t.Pen();
    pen.LargLine = 1;
    pen.CoulBaseSolid = kLineInk;
    t.SetPen(pen);
    t.StrokeDotThin();
    std::string row;
    // One character per column of row 5, so a failure prints the two dash patterns for comparison.
    for (std::int32_t x = 0; x < 40; ++x) row += block.At(x, 5) == kLineInk ? '#' : '.';
    return row;
  };
  const std::string single = draw(true, false);
  EXPECT_EQ(single, "..###...###...###...###...###...........");
  EXPECT_EQ(draw(true, true), single);
  // At x = 9 the line is 7 steps in, so a continued pattern is at step 1 of 6 and lights 8 to 10.
  // A restart at x = 9 lights 9 to 11 instead, which changes column 11.
  EXPECT_NE(draw(false, true), single);  // the second way restarts its pattern
}

TEST_F(LineTest, BreakMarkersSplitAWayIntoRuns) {
  test::PixelBlock block(50, 10);
  ClipTo(block);
  settings.AntiAliasingLine = false;
  TTracePoly t = block.Object(settings);
  const TLineAddResult r = t.AddLineSegments(std::vector<TPointXY>{{10, 5}, {20, 5}, BreakMarker, {30, 5}, {40, 5}});
  EXPECT_TRUE(r.Stored);
  // The marker must yield two segments and not a third that bridges 20 to 30. The count is
  // asserted because the next lines index the second segment.
  ASSERT_EQ(t.SegmentCount(), 2);
  // The second segment is a run of its own, so it carries both the flag for a start and the flag
  // for an end.
  EXPECT_TRUE(t.Segments()[1].NewSeg);
  EXPECT_TRUE(t.Segments()[1].LastSeg);
  t.SetPen({.CoulBaseSolid = kLineInk, .LargLine = 1});
  t.StrokeLine();
  for (std::int32_t x = 21; x < 30; ++x) EXPECT_EQ(block.At(x, 5), 0u) << x;
  EXPECT_EQ(block.At(15, 5), kLineInk);
  EXPECT_EQ(block.At(35, 5), kLineInk);
}

TEST_F(LineTest, AFullSegmentTableIsReportedAndTheWayResumes) {
  test::PixelBlock block(100, 10);
  ClipTo(block);
  settings.AntiAliasingLine = false;
  TTracePoly t = block.Object(settings);  // the preview set holds 5 segments
  std::vector<TPointXY> way;
  // Ten points make nine segments, more than one filling of the five-segment table but less than
  // two.
  for (std::int32_t x = 0; x <= 90; x += 10) way.push_back({x, 5});
  t.SetPen({.CoulBaseSolid = kLineInk, .LargLine = 1});
  std::int32_t rounds = 0;
  TLineAddResult r = t.AddLineSegments(way);
  while (true) {
    ++rounds;
    t.StrokeLine();
    // The table must be emptied after the stroke and before the next call, or there would be no
    // room for the rest of the way.
    t.ResetSegments();
    if (!r.Full) break;
    // Passes the same way again with the index returned by the previous call, so adding goes on
    // where the table ran full.
    r = t.AddLineSegments(way, r.NextPoint);
  }
  EXPECT_EQ(rounds, 2);
  EXPECT_GT(t.OverflowCount(), 0);
  // Covers the whole length, so a segment lost or skipped at the point of resuming would leave a
  // gap and fail.
  for (std::int32_t x = 0; x <= 90; ++x) EXPECT_EQ(block.At(x, 5), kLineInk) << x;
}

TEST_F(LineTest, WideBrushesAreClippedToTheBlock) {
  // Widths beyond the old 30-pixel masks and square brushes of 259 pixels
  // near the block's corner: everything written stays inside the block.
  test::PixelBlock block(120, 90, kWhite);
  ClipTo(block);
  TPatternBits pattern;
  pattern.SetPatternFromCode(kDefaultPatternCode);
  TTracePoly t = block.Object(settings);
  t.AddLineSegments(std::vector<TPointXY>{{2, 2}, {100, 80}});
  t.SetPen({.CoulBaseSolid = kLineInk, .LargLine = 255, .SizeCasing = 0});
  t.StrokeRound();
  // A disc 255 wide reaches past every side of the block from this line, so every pixel must be
  // painted while none may be written outside.
  EXPECT_EQ(block.CountNot(kWhite), 120 * 90);
  // Wipes the solid stroke so that the count after the dotted one sees new pixels only.
  block.Fill(kWhite);
  TTracePen pen = t.Pen();
  pen.CurPatternBits = &pattern;
  pen.TypeBrush = Enum_Brush::tsquare;
  t.SetPen(pen);
  t.StrokeDotBrush();
  EXPECT_GT(block.CountNot(kWhite), 0);
  pen = t.Pen();
  pen.LargLine = 40;
  t.SetPen(pen);
  block.Fill(kWhite);
  t.StrokeDotBrush();
  // Pattern-on steps stamp a square of side 40 along the diagonal.
  EXPECT_NE(block.At(20, 16), kWhite);
}

TEST_F(LineTest, SweptStampsEqualAStampAtEveryStep) {
  // A brush stroke painted a canvas row at a time must give, for every brush,
  // colour and width, on pixels of all tags, what stamping the disc at each
  // step gives: the soft brushes blend once per covering stamp (through their
  // blend tables), the others once. Background tags include those that a few
  // blends carry into a guard's tag (2 and 3 reach the footprint tag towards
  // tag 0, 9 and 10 the opaque-core tag towards tag 8), so a pixel stops
  // blending part way. Centres run off every side of the block.
  const std::vector<TPointXY> path{{-6, 3}, {30, 9}, {33, 40}, {10, 44}, {10, 20}, {58, 47}, {20, -7}, {-9, 30}};
  // All nine brushes run with each colour, diameter and reserved setting: 9 x 3 x 10 x 2 = 540
  // cases.
  const TBrushOp ops[] = {TBrushOp::BrushSoft50,   TBrushOp::BrushSoft25,   TBrushOp::BrushCasing25,
                          TBrushOp::BrushOpaque,   TBrushOp::BrushMark,     TBrushOp::BrushTrans25M,
                          TBrushOp::BrushTrans38M, TBrushOp::BrushTrans50M, TBrushOp::BrushTransCustomM};
  const std::uint32_t colours[] = {MakeColour(200, 30, 90), WithTag(MakeColour(0, 255, 7), kTagOpaqueCore),
                                   WithTag(MakeColour(255, 0, 128), 0xFF)};
  const std::uint32_t tags[] = {0, kTagFootprint, kTagOpaqueCore, kTagBitDotted, 2, 3, 9, 10, 0xFF};
  constexpr std::size_t kTags = std::size(tags);
  auto background = [&](test::PixelBlock& b) {
    // A constant seed gives the three blocks of a case the same background and makes a failure
    // repeatable.
    std::uint32_t seed = 12345;
    for (std::int32_t y = 0; y < b.Height(); ++y) {
      for (std::int32_t x = 0; x < b.Width(); ++x) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform.
        seed = seed * 1103515245u + 12345u;
        // The low 8 bits of such a generator repeat quickly and are shifted out. Each tag fills a
        // patch of 3 by 2 pixels, and the patches shift along the diagonal so that the brushes
        // meet all nine tags.
        b.Set(x, y, WithTag(seed >> 8 & 0xFFFFFFu, tags[static_cast<std::size_t>(x / 3 + y / 2) % kTags]));
      }
    }
  };
  for (const TBrushOp op : ops) {
    for (const std::uint32_t colour : colours) {
      // The largest discs are taller than the 41 rows, and 61 is also wider than the 52 columns,
      // so a single stamp can run off several sides at once.
      for (const std::int32_t d : {1, 2, 3, 5, 8, 13, 16, 31, 48, 61}) {
        for (const bool reserved : {false, true}) {
          test::PixelBlock swept(52, 41), stroked(52, 41), stamped(52, 41);
          for (test::PixelBlock* block : {&swept, &stroked, &stamped}) background(*block);
          // Larger than the block on every side, so ClpRect does not hide a brush that fails to
          // stop at the block's own edges.
          settings.ClpRect = {-20, -20, 80, 70};
          TTracePoly a = swept.Object(settings);
          TTracePoly b = stroked.Object(settings);
          TTracePoly c = stamped.Object(settings);
          for (TTracePoly* t : {&a, &b, &c}) {
            t->AddLineSegments(path);
            t->SetPen({.CoulActive = colour, .ProcDrawBrush = op, .AlphaBlend = 40000, .WriteONreserved_1 = reserved});
          }
          // Calls the row by row painter directly, so it is tested whatever way StampSegments
          // takes below.
          for (std::int32_t i = 0; i < a.SegmentCount(); ++i) a.StampSegmentSwept(a.Segments()[i], *DiscMask(d));
          b.StampSegments(d);
          // The reference: it walks the same steps and stamps the full disc at each one, which
          // blends a pixel once per covering stamp.
          for (std::int32_t i = 0; i < c.SegmentCount(); ++i) {
            WalkSteps(c.Segments()[i], false,
                      [&](std::int32_t x, std::int32_t y, std::int32_t) { c.DrawBrush(x, y, d); });
          }
          // A lambda, because GoogleTest evaluates the streamed message only on failure and the
          // text is not built for the cases that pass.
          const auto where = [&] {
            std::ostringstream out;
            out << "brush " << static_cast<int>(op) << ", colour " << std::hex << colour << std::dec << ", diameter "
                << d << (reserved ? ", reserved pixels written" : "");
            return out.str();
          };
          // Compares colours and tags of the whole block, and stops at the first difference rather
          // than reporting hundreds of cases.
          ASSERT_EQ(swept.Raw(), stamped.Raw()) << "row by row, " << where();
          ASSERT_EQ(stroked.Raw(), stamped.Raw()) << "stroke, " << where();
        }
      }
    }
  }
}

TEST_F(LineTest, RoundStrokesWithCasingEqualTheirBrushesStampedAtEveryStep) {
  // A cased round stroke leaves out of its casing and rim the pixels its
  // opaque core replaces afterwards, when the core has no guard: the stroke
  // must give what stamping the three brushes at every step gives, on pixels
  // of all tags, for every casing size, width and guard, for bridges, drawn
  // at once or in bands of rows (the core's runs are clipped to the band).
  const std::vector<TPointXY> path{{-6, 3},  {30, 9},  {33, 40}, {10, 44}, {10, 20},
                                   {58, 47}, {20, -7}, {-9, 30}, {45, 30}};
  const std::uint32_t tags[] = {0, kTagFootprint, kTagOpaqueCore, kTagBitDotted, 2, 3, 9, 10, 0xFF};
  auto background = [&](test::PixelBlock& b) {
    std::uint32_t seed = 777;
    for (std::int32_t y = 0; y < b.Height(); ++y) {
      for (std::int32_t x = 0; x < b.Width(); ++x) {
        seed = seed * 1103515245u + 12345u;
        b.Set(x, y, WithTag(seed >> 8 & 0xFFFFFFu, tags[static_cast<std::size_t>(x / 3 + y / 2) % std::size(tags)]));
      }
    }
  };
  // Shared by the reference and the strokes, so both work from the same segments and pen.
  const auto setUp = [&](TTracePoly& t, std::int32_t width, std::int32_t size, bool guard, bool bridge) {
    t.AddLineSegments(path);
    t.SetPen({.CoulBaseSolid = MakeColour(200, 30, 90),
              .CoulDarker = WithTag(MakeColour(20, 40, 60), 3),
              .LargLine = width,
              .SizeCasing = static_cast<std::uint8_t>(size),
              .IdxLine = 0,
              .WriteONreserved_1 = !guard,
              .Bridge = bridge});
  };
  for (const std::int32_t size : {1, 2, 3}) {
    for (const std::int32_t width : {3, 4, 6, 9, 14, 20, 33, 47, 60}) {
      for (const bool guard : {false, true}) {
        for (const bool bridge : {false, true}) {
          test::PixelBlock stamped(52, 41);
          background(stamped);
          settings.ClpRect = {-20, -20, 80, 70};
          TTracePoly c = stamped.Object(settings);
          setUp(c, width, size, guard, bridge);
          const auto stampAll = [&](TBrushOp op, std::uint32_t colour, std::int32_t d) {
            // Narrow lines leave no room inside the casing: width 4 with casing size 2 asks for a
            // core of 4 - 6 = -2, which draws nothing.
            if (d <= 0) return;
            TTracePen pen = c.Pen();
            pen.ProcDrawBrush = op;
            pen.CoulActive = colour;
            c.SetPen(pen);
            for (std::int32_t i = 0; i < c.SegmentCount(); ++i) {
              WalkSteps(c.Segments()[i], false,
                        [&](std::int32_t x, std::int32_t y, std::int32_t) { c.DrawBrush(x, y, d); });
            }
          };
          // The passes go from the outside in and the order matters, because each one paints over
          // the last. Width 20 with casing size 3 stamps discs of 20, then 14, then 12.
          stampAll(bridge ? TBrushOp::BrushSoft25 : TBrushOp::BrushCasing25, c.Pen().CoulDarker, width);
          // A bridge leaves a plain tag on its core where other lines leave the opaque-core tag,
          // so the tags in the result differ too.
          const std::uint32_t core = WithTag(c.Pen().CoulBaseSolid, bridge ? kTagPlain : kTagOpaqueCore);
          if (size == 1 || width > 2 * size) stampAll(TBrushOp::BrushSoft50, core, width - 2 * size);
          stampAll(TBrushOp::BrushOpaque, core, width - 2 * (size + 1));
          // 41 rows draw the block in one go. 7 rows need six bands, and the last, 35 to 42, runs
          // past the block's end.
          for (const std::int32_t rows : {41, 7}) {
            test::PixelBlock stroked(52, 41);
            background(stroked);
            for (std::int32_t top = 0; top < 41; top += rows) {
              TTracePoly t = stroked.Object(settings);
              // The end row is exclusive. If it were drawn as well, the soft brushes would blend
              // the rows where two bands meet twice and the comparison would fail.
              t.SetRowBand(top, top + rows);
              setUp(t, width, size, guard, bridge);
              t.StrokeRound();
            }
            ASSERT_EQ(stroked.Raw(), stamped.Raw()) << "casing " << size << ", width " << width << ", guard " << guard
                                                    << ", bridge " << bridge << ", bands of " << rows << " rows";
          }
        }
      }
    }
  }
}

TEST_F(LineTest, CliffMarksPointAlongTheRightHandNormal) {
  test::PixelBlock block(60, 20);
  ClipTo(block);
  // The marks collect in the pool behind the settings, so they are cleared here and again at the
  // end to keep them out of other counts.
  settings.Pool().ClearCliffRidgeMarks();
  TPatternBits pattern;
  pattern.SetPatternFromCode(kDefaultPatternCode);
  TTracePoly t = block.Object(settings);
  t.AddLineSegments(std::vector<TPointXY>{{10, 10}, {22, 10}});
  t.SetPen({.CoulBaseSolid = MakeColour(1, 2, 3),
            .LargLine = 5,
            .TypeBrush = Enum_Brush::tCliff,
            .CurPatternBits = &pattern,
            .CalcLettre = true});
  t.StrokeDotBrush();
  EXPECT_EQ(t.Pen().LargLine, 6);  // made even
  const std::vector<TCliffRidgeMark> marks = settings.Pool().CliffRidgeMarks();
  // The end point at step 12 would open a third dash, yet it gets no mark, which keeps the count
  // at 6.
  ASSERT_EQ(marks.size(), 6u);  // steps 0-2 and 6-8 of 12
  EXPECT_EQ(marks[0].X, 10);
  EXPECT_EQ(marks[0].Angle, 270);  // eastward line: normal to the south
  EXPECT_EQ(marks[0].CarSymbol, kCliffSymbol);
  // Red is the highest of the three colour bytes, and no tag is set above it.
  EXPECT_EQ(marks[0].Coul, 0x010203);
  EXPECT_EQ(block.CountNot(0), 0);  // marks only, no pixels
  settings.Pool().ClearCliffRidgeMarks();
}

}  // namespace
}  // namespace tavra::viewer
