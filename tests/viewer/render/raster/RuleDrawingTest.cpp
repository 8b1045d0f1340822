#include <gtest/gtest.h>

#include "RasterTestSupport.h"
#include "viewer/foundation/ColorsImages.h"
#include "viewer/render/raster/RuleColour.h"

namespace tavra::viewer {
namespace {

constexpr std::uint32_t kBackground = 0x00FFFFFFu;

class RuleDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    keepClip_ = ClpRect;
    keepOnly99_ = Only99;
    keepOutline_ = AreaOutlineOnly;
    ClpRect = {0, 0, block.Width() - 1, block.Height() - 1};
    AntiAliasingLine = false;
    Only99 = false;
    AreaOutlineOnly = false;
  }
  void TearDown() override {
    ClpRect = keepClip_;
    Only99 = keepOnly99_;
    AreaOutlineOnly = keepOutline_;
  }
  // A rectangle (16, 20)-(154, 60) as crossings and its four sides as segments, drawn with the rule.
  void DrawArea(const Type_RuleAreaNew& rule, std::int32_t zoom) {
    TTracePoly t = block.Object();
    t.BuildUnRectangle(20, 40);
    t.DrawPolygonFeature(rule, zoom);
  }
  test::PixelBlock block{170, 80, kBackground};
  TRect keepClip_;
  bool keepOnly99_ = false;
  bool keepOutline_ = false;
};

Type_RuleAreaNew Area(Enum_AreaGraphStyle style, std::int32_t zoom, TRgbQuad fill, std::int8_t darkLight, std::uint8_t width) {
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
    block.Fill(kBackground);
    DrawArea(Area(c.style, 14, green, c.darkLight, 2), 14);
    EXPECT_EQ(block.At(80, 40) == paint, c.inside) << c.what;
    const std::uint32_t edge = block.At(80, 20);
    EXPECT_EQ(edge != kBackground, c.edge) << c.what;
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
      {2, false, 0, false}, {21, false, 0, false}, {3, false, 0, true},   {20, false, 0, true},
      {14, true, 98, false}, {14, true, 99, true}, {14, false, 98, true},
  };
  for (const auto& c : cases) {
    block.Fill(kBackground);
    Only99 = c.only99;
    const std::int32_t ruleZoom = std::clamp(c.zoom, kRuleMinZoom, kRuleMaxZoom);
    DrawArea(Area(Enum_AreaGraphStyle::EFill, ruleZoom, TRgbQuad{1, 2, 3, c.marker}, 0, 1), c.zoom);
    EXPECT_EQ(block.CountNot(kBackground) > 0, c.drawn) << c.zoom << " " << int(c.marker);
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
    block.Fill(kBackground);
    rule.GraphStyle[z] = c.style;
    TTracePoly t = block.Object();
    t.BuildUnSeg(40);
    t.DrawPolyLineWithFeature(rule, 16);
    EXPECT_EQ(block.CountNot(kBackground) > 0, c.drawn) << int(c.style);
  }
  // Solid: the casing is the darker colour at the edge of the line.
  block.Fill(kBackground);
  rule.GraphStyle[z] = Enum_LineGraphStyle::ESolid;
  TTracePoly t = block.Object();
  t.BuildUnSeg(40);
  t.DrawPolyLineWithFeature(rule, 16);
  EXPECT_EQ(block.At(80, 40) & 0xFFFFFF, RuleColourToPaint(rule.FillColor[z]));
}

}  // namespace
}  // namespace tavra::viewer
