/*
 * Draws areas, lines, contours and tunnels from style rules and checks which pixels they touch and
 * in what colour. The tests fill in a rule at the index of one zoom, build a shape in a fresh
 * TTracePoly, draw it at a zoom and read the fixture's block. Contour tests hand over a list of
 * segments instead of a rule. Settings are passed by reference, so a test changes them before it
 * draws. Pixels stay between draws, so cases that share the block refill it first.
 */
#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <random>

#include "RasterTestSupport.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/UnitTBits.h"
#include "viewer/render/raster/RuleColour.h"

namespace tavra::viewer {
namespace {

// White with a zero fourth byte, so a marker or tag that slips into a pixel shows up in its top 8
// bits.
constexpr std::uint32_t kRuleBackground = 0x00FFFFFFu;

class RuleDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clip rectangle includes its last column and row, hence 169 and 79 for a block of 170 x
    // 80.
    settings.ClpRect = {0, 0, block.Width() - 1, block.Height() - 1};
    // Without anti-aliasing an edge pixel has one exact colour that can be compared.
    settings.AntiAliasingLine = false;
  }
  // A rectangle (16, 20)-(154, 60) as crossings and its four sides as segments, drawn with the rule.
  void DrawArea(const Type_RuleAreaNew& rule, std::int32_t zoom) {
    TTracePoly t = block.Object(settings);
    t.BuildUnRectangle(20, 40);
    t.DrawPolygonFeature(rule, zoom);
  }
  test::PixelBlock block{170, 80, kRuleBackground};
  TRasterSettings settings;
};

// Fills the entry of one zoom and leaves the others at their defaults, so the area must be drawn
// at the same zoom to show this style.
Type_RuleAreaNew Area(Enum_AreaGraphStyle style, std::int32_t zoom, TRgbQuad fill, std::int8_t darkLight,
                      std::uint8_t width) {
  Type_RuleAreaNew rule;
  const std::size_t z = RuleZoomIndex(zoom);
  rule.GraphStyle[z] = style;
  rule.FillColor[z] = fill;
  rule.DarkLight[z] = darkLight;
  rule.WidthContour[z] = width;
  return rule;
}

TEST_F(RuleDrawing, AreaStylesFillAndOutlineByZoom) {
  const TRgbQuad green{40, 160, 60, 0};
  const std::uint32_t paint = RuleColourToPaint(green);
  // The middle is read at (80, 40) and the top edge at (80, 20). A contour with no darkening has
  // the fill colour itself, so that case expects an edge but no visible outline.
  const struct {
    const char* what;
    Enum_AreaGraphStyle style;
    std::int8_t darkLight;
    bool inside;   // the middle is filled
    bool outline;  // the edge differs from the fill colour
    bool edge;     // anything is drawn on the edge
  } cases[] = {
      {"fill", Enum_AreaGraphStyle::EFill, 20, true, false, true},
      {"contour", Enum_AreaGraphStyle::EContour, 20, false, true, true},
      {"fill and contour", Enum_AreaGraphStyle::EFillContour, 20, true, true, true},
      {"fill, contour with no darkening", Enum_AreaGraphStyle::EFillContour, 0, true, false, true},
      {"nothing", Enum_AreaGraphStyle::ENothing, 20, false, false, false},
      {"contour blend draws its outline", Enum_AreaGraphStyle::EcontourBlend, 20, false, false, true},
  };
  for (const auto& c : cases) {
    block.Fill(kRuleBackground);
    DrawArea(Area(c.style, 14, green, c.darkLight, 2), 14);
    EXPECT_EQ(block.At(80, 40) == paint, c.inside) << c.what;
    const std::uint32_t edge = block.At(80, 20);
    EXPECT_EQ(edge != kRuleBackground, c.edge) << c.what;
    // With nothing drawn the edge is background, which also differs from the fill colour and would
    // pass for an outline.
    if (c.edge) {
      EXPECT_EQ(edge != paint, c.outline) << c.what << " " << std::hex << edge;
    }
  }
}

TEST_F(RuleDrawing, ZoomsOutsideTheRuleTablesAndUnmarkedColoursInOnly99DrawNothing) {
  const struct {
    std::int32_t zoom;
    bool only99;
    std::uint8_t marker;
    bool drawn;
  } cases[] = {
      {2, false, 0, false},  {21, false, 0, false}, {3, false, 0, true},   {20, false, 0, true},
      {14, true, 98, false}, {14, true, 99, true},  {14, false, 98, true},
  };
  for (const auto& c : cases) {
    block.Fill(kRuleBackground);
    settings.Only99 = c.only99;
    // For a zoom outside the tables the rule is filled in at the nearest valid one. An empty block
    // then comes from the zoom check in the drawing and not from a rule left blank.
    const std::int32_t ruleZoom = std::clamp(c.zoom, kRuleMinZoom, kRuleMaxZoom);
    DrawArea(Area(Enum_AreaGraphStyle::EFill, ruleZoom, TRgbQuad{1, 2, 3, c.marker}, 0, 1), c.zoom);
    EXPECT_EQ(block.CountNot(kRuleBackground) > 0, c.drawn) << c.zoom << " " << int(c.marker);
    // The marker byte never reaches a pixel.
    for (std::uint32_t p : block.Raw()) EXPECT_EQ(p >> 24, 0u);
  }
}

TEST_F(RuleDrawing, SolidLinesWithCasingAndStylesThatDrawNothing) {
  Type_RuleLineNew rule;
  const std::size_t z = RuleZoomIndex(16);
  rule.FillColor[z] = TRgbQuad{200, 100, 50, 0};
  rule.WidthSize[z] = 5;
  rule.SizeCasing[z] = 1;
  rule.PcCasing[z] = 40;
  const struct {
    Enum_LineGraphStyle style;
    bool drawn;
  } cases[] = {{Enum_LineGraphStyle::ESolid, true},
               {Enum_LineGraphStyle::ENone, false},
               {Enum_LineGraphStyle::ETestLine, false},
               {Enum_LineGraphStyle::ETransparent, true}};
  for (const auto& c : cases) {
    block.Fill(kRuleBackground);
    rule.GraphStyle[z] = c.style;
    TTracePoly t = block.Object(settings);
    t.BuildUnSeg(40);
    t.DrawPolyLineWithFeature(rule, 16);
    EXPECT_EQ(block.CountNot(kRuleBackground) > 0, c.drawn) << int(c.style);
  }
  // Solid: the casing is the darker colour at the edge of the line.
  block.Fill(kRuleBackground);
  rule.GraphStyle[z] = Enum_LineGraphStyle::ESolid;
  TTracePoly t = block.Object(settings);
  t.BuildUnSeg(40);
  t.DrawPolyLineWithFeature(rule, 16);
  // Row 40 is the middle of the line, inside the casing, so it shows the plain fill colour. The
  // mask leaves the fourth byte out of the comparison.
  EXPECT_EQ(block.At(80, 40) & 0xFFFFFF, RuleColourToPaint(rule.FillColor[z]));
}

// Puts the same pixel ends into the 32-bit and the 16-bit fields. The values must fit 16 bits, or
// the casts change them.
TSegAlt Contour(std::int32_t alt, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  TSegAlt r;
  r.Alt = alt;
  r.x1 = x1;
  r.y1 = y1;
  r.x2 = x2;
  r.y2 = y2;
  r.Seg.x1 = static_cast<std::int16_t>(x1);
  r.Seg.y1 = static_cast<std::int16_t>(y1);
  r.Seg.x2 = static_cast<std::int16_t>(x2);
  r.Seg.y2 = static_cast<std::int16_t>(y2);
  return r;
}

// Passes run from coarse steps to fine, and a drawn record gets Alt -1 so that later passes skip
// it. 1500 is not a multiple of 1000 but is one of 500. 1000 is a multiple of both and keeps the
// shade of the first pass. 75 waits for 25, and 30 is left as it was. The list is therefore used
// up by drawing.
TEST_F(RuleDrawing, ContourLevelsAreDrawnOnceByTheCoarsestStepThatDividesThem) {
  TabTSegAlt list{Contour(1500, 10, 10, 150, 10), Contour(1000, 10, 30, 150, 30), Contour(30, 10, 50, 150, 50),
                  Contour(75, 10, 70, 150, 70)};
  TTracePoly t = block.Object(settings);
  t.AffichNivTabSeg(list, false);
  EXPECT_EQ(block.At(80, 10) & 0xFFFFFF, DarkenColor(settings.ContourColorMain, -10));   // the 500 pass
  EXPECT_EQ(block.At(80, 30) & 0xFFFFFF, DarkenColor(settings.ContourColorMain, 10));    // the 1000 pass only
  EXPECT_EQ(block.At(80, 50), kRuleBackground);                                          // 30: no step divides it
  EXPECT_EQ(block.At(80, 70) & 0xFFFFFF, DarkenColor(settings.ContourColorMinor, -50));  // 25
  for (const TSegAlt& r : list) EXPECT_EQ(r.Alt, r.y1 == 50 ? 30 : -1);
  // Tripled intervals: 1500 is now a main level of its own step.
  TabTSegAlt tripled{Contour(1500, 10, 10, 150, 10)};
  block.Fill(kRuleBackground);
  // Three times 1000 does not divide 1500 but three times 500 does, so the shade is the one that
  // 1500 had before.
  t.AffichNivTabSeg(tripled, true);
  EXPECT_EQ(block.At(80, 10) & 0xFFFFFF, DarkenColor(settings.ContourColorMain, -10));
}

// The contour tracer's records: the 16-bit ends in canvas pixels, the 32-bit
// ones the exact ends times 10,000 (unjoined) or zero (joined lines).
TEST_F(RuleDrawing, ContourRecordsAreDrawnAtTheirPixelEnds) {
  auto traced = [](std::int32_t alt, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, bool joined) {
    TSegAlt r;
    r.Alt = alt;
    r.Seg.x1 = x1;
    r.Seg.y1 = y1;
    r.Seg.x2 = x2;
    r.Seg.y2 = y2;
    // A joined record leaves the 32-bit ends unset, so a painter that read them would miss the
    // line at row 60.
    if (!joined) {
      r.x1 = x1 * 10'000;
      r.y1 = y1 * 10'000;
      r.x2 = x2 * 10'000;
      r.y2 = y2 * 10'000;
    }
    return r;
  };
  TabTSegAlt list{traced(1000, 10, 20, 150, 20, false), traced(1000, 10, 60, 150, 60, true)};
  TTracePoly t = block.Object(settings);
  t.AffichNivTabSeg(list, false);
  const std::uint32_t colour = DarkenColor(settings.ContourColorMain, 10);
  EXPECT_EQ(block.At(80, 20) & 0xFFFFFF, colour);
  EXPECT_EQ(block.At(80, 60) & 0xFFFFFF, colour);
  // Columns 10 to 150 are 141 pixels with both ends and 140 without one of them. The margin of 2
  // accepts either for the two lines.
  EXPECT_NEAR(block.CountNot(kRuleBackground), 2 * 140, 2);  // the two lines and nothing else
}

// Segments overlap at random, so the last one painted decides a pixel and any change of order
// between threads would show. Ends reach up to 20 pixels or more outside the block, which brings
// in clipping as well.
TEST_F(RuleDrawing, ContourPassesGiveTheSameBytesOnOneThreadAndOnAll) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> x(-20, 190), y(-20, 100), level(1, 80);
  TabTSegAlt list;
  for (int i = 0; i < 3000; ++i)
    list.push_back(Contour(level(random) * 25, x(random), y(random), x(random), y(random)));
  auto draw = [&](test::PixelBlock& into, std::size_t threads) {
    // The limit lasts until the lambda returns, so the single-thread limit does not carry over to
    // the second draw. It is an upper bound: 64 does not demand that many threads.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    // Drawing overwrites Alt in the list, so both runs need their own copy of the same segments.
    TabTSegAlt copy = list;
    TTracePoly t = into.Object(settings);
    t.AffichNivTabSeg(copy, false);
  };
  test::PixelBlock one(170, 80, kRuleBackground), all(170, 80, kRuleBackground);
  draw(one, 1);
  draw(all, 64);
  // Guards the comparison below, which two blank blocks would pass too.
  EXPECT_GT(one.CountNot(kRuleBackground), 1000);
  EXPECT_EQ(one.Raw(), all.Raw());
}

// The second object is first given a custom transparency of 100. Equal pixels show that the tunnel
// sets its level from the rule and does not inherit what the object held.
TEST_F(RuleDrawing, TunnelsBlendAtTheirOwnLevelWhateverTheObjectDrewBefore) {
  Type_RuleLineNew rule;
  const std::size_t z = RuleZoomIndex(15);
  rule.GraphStyle[z] = Enum_LineGraphStyle::ESolidDot;
  rule.FillColor[z] = TRgbQuad{0, 0, 200, 0};
  rule.WidthSize[z] = 3;
  rule.TunnelTypeTransparent[z] = Enum_PcTransparent::tMedium;
  auto draw = [&](test::PixelBlock& into, bool heavyBefore) {
    TTracePoly t = into.Object(settings);
    if (heavyBefore) t.SetTransparency(Enum_PcTransparent::tcustom, 100);
    t.BuildUnSeg(40);
    t.DrawPolyLineFeatureTunnelBridge(rule, true, 15);
  };
  test::PixelBlock fresh(170, 80, kRuleBackground), reused(170, 80, kRuleBackground);
  draw(fresh, false);
  draw(reused, true);
  EXPECT_GT(fresh.CountNot(kRuleBackground), 100);
  EXPECT_EQ(fresh.Raw(), reused.Raw());
}

TEST_F(RuleDrawing, ThickCustomTunnelsBlendTheirFootprint) {
  Type_RuleLineNew rule;
  const std::size_t z = RuleZoomIndex(17);
  TPatternBits dashes;
  dashes.SetPatternFromCode(0x0A04);            // 10 pixels on, 4 off
  rule.FillColor[z] = TRgbQuad{0, 0, 200, 40};  // custom: 40 %
  // Six above ZoomRound, so the line stays on the thick side of that setting whatever its value.
  rule.WidthSize[z] = static_cast<std::uint8_t>(settings.ZoomRound + 6);
  rule.TunnelTypeTransparent[z] = Enum_PcTransparent::tcustom;
  // The rule stores a pointer, so the pattern must outlive the draws that use it.
  rule.PatternBits[z] = &dashes;
  rule.BrushDot[z] = Enum_Brush::tround;
  for (const Enum_LineGraphStyle style : {Enum_LineGraphStyle::ESolid, Enum_LineGraphStyle::EDot}) {
    block.Fill(kRuleBackground);
    rule.GraphStyle[z] = style;
    TTracePoly t = block.Object(settings);
    t.BuildUnSeg(40);
    t.DrawPolyLineFeatureTunnelBridge(rule, true, 17);
    std::int32_t blended = 0;
    for (std::int32_t x = 20; x < 150; ++x) {
      const std::uint32_t p = block.At(x, 40) & 0xFFFFFF;
      EXPECT_NE(p, RuleColourToPaint(rule.FillColor[z])) << int(style) << " at " << x << ": blended, not painted";
      blended += p != kRuleBackground ? 1 : 0;
    }
    // The loop looks at 130 columns. Dashes of 10 on and 4 off cover at least 90 of them, and a
    // solid line covers them all, so 60 leaves room for both styles.
    EXPECT_GT(blended, 60) << int(style);
    // No marked pixel is left behind for later features to skip.
    for (std::uint32_t p : block.Raw()) EXPECT_NE(p >> 24, kTagFootprint) << int(style);
  }
  // A tunnel of style none draws nothing.
  block.Fill(kRuleBackground);
  // Width, dashes and transparency are still set from above, so the style alone must stop the
  // drawing.
  rule.GraphStyle[z] = Enum_LineGraphStyle::ENone;
  TTracePoly u = block.Object(settings);
  u.BuildUnSeg(40);
  u.DrawPolyLineFeatureTunnelBridge(rule, true, 17);
  EXPECT_EQ(block.CountNot(kRuleBackground), 0);
}

}  // namespace
}  // namespace tavra::viewer
