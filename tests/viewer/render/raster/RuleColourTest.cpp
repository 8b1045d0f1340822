#include <gtest/gtest.h>

#include "RasterTestSupport.h"
#include "viewer/render/raster/RuleColour.h"

namespace tavra::viewer {
namespace {

TEST(RuleColour, FourthByteIsReadNotWrittenAsATag) {
  const TRgbQuad marked{10, 20, 30, kOnly99Marker};
  EXPECT_EQ(RuleColourToPaint(marked), MakeColour(30, 20, 10, 0));
  EXPECT_TRUE(RuleColourMarked99(marked));
  EXPECT_FALSE(RuleColourMarked99(TRgbQuad{10, 20, 30, 98}));
  EXPECT_TRUE(RuleColourThin(TRgbQuad{0, 0, 0, 2}));
  EXPECT_EQ(RuleColourPercent(TRgbQuad{0, 0, 0, 40}), 40u);
  EXPECT_EQ(RuleColourPercent(TRgbQuad{0, 0, 0, 250}), 100u);
  EXPECT_EQ(RuleZoomIndex(3), 0u);
  EXPECT_EQ(RuleZoomIndex(20), kRuleZoomCount - 1);
  EXPECT_EQ(RuleZoomIndex(40), kRuleZoomCount - 1);
}

TEST(RuleColour, HatchOfAnAreaRuleLeavesPlainPixels) {
  // A fill colour with a fourth byte of 1 would have marked the hatch as a
  // transparent footprint, which later painters skip.
  Type_RuleAreaNew rule;
  const std::size_t z = RuleZoomIndex(15);
  rule.FillColor[z] = TRgbQuad{50, 60, 70, 1};
  rule.PatternUint32[z] = 0xFFFFFFFFu;
  test::PixelBlock block(20, 20);
  TTracePoly t = block.Object();
  const auto ring = test::Ring({{2, 2}, {15, 2}, {15, 15}, {2, 15}});
  t.AddPolygonEdges(ring.data(), static_cast<std::int32_t>(ring.size()));
  t.AffichPolygonFeatureTrameOnly(rule, 15);
  EXPECT_EQ(block.At(8, 8), MakeColour(70, 60, 50, 0));
  // A later opaque line still paints over it.
  t.Settings().ClpRect = {0, 0, 19, 19};
  t.Settings().AntiAliasingLine = false;
  t.AddLineSegments(std::vector<TPointXY>{{0, 8}, {19, 8}});
  TTracePen pen = t.Pen();
  pen.LargLine = 1;
  pen.CoulBaseSolid = MakeColour(1, 1, 1);
  t.SetPen(pen);
  t.StrokeLine();
  EXPECT_EQ(block.At(8, 8), MakeColour(1, 1, 1));
}

}  // namespace
}  // namespace tavra::viewer
