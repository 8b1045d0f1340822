// The style editor's preview strip drawn without a window: its geometry, the
// rows below the minimum zoom, the labels it leaves out, and golden sheets of
// every kind of sample (areas, lines with their labels, tunnels and bridges,
// node symbols and labels, place sizes), compared colour by colour with the
// fourth byte left out and the map goldens' slack.
#include "viewer/tools/styleeditor/preview/PaintPreview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/viewer/render/raster/RasterTestSupport.h"
#include "tests/viewer/render/text/TextTestSupport.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/foundation/style/UnitTBits.h"
#include "viewer/render/raster/RasterSettings.h"

using namespace tavra::viewer;
using namespace tavra::viewer::styleeditor;
using tavra::viewer::test::PixelBlock;

namespace {

// The map goldens' slack: 2 per colour byte, at most one pixel in a thousand.
constexpr std::int32_t kChannelSlack = 2;
constexpr std::int32_t kMaxDifferentPixels = kPreviewWidth * kPreviewHeight / 1000;
constexpr std::int32_t kSymbolSide = 12;

template <typename T>
void AllZooms(TZoomArray<T>& a, T v) {
  a.fill(v);
}

// Records of every kind with values that grow with the zoom.
struct TSampleRules {
  TSampleRules() {
    dots.SetPatternFromCode(0x0604);
    casingDashes.SetPatternFromCode(0x0303);
    for (std::size_t s = 0; s < kRuleZoomCount; ++s) {
      const auto zoom = static_cast<std::int32_t>(s) + kRuleMinZoom;
      const auto width = static_cast<std::uint8_t>(1 + zoom / 3);
      area.GraphStyle[s] = Enum_AreaGraphStyle::EFill;
      area.FillColor[s] = TRgbQuad{90, 170, 120, 0};
      area.DarkLight[s] = 40;
      area.WidthContour[s] = static_cast<std::uint8_t>(1 + zoom % 3);
      area.PatternUint32[s] = 0x88888888u;
      area.ImageIndex[s] = 0;
      area.LabelColor[s] = TRgbQuad{30, 30, 120, 0};
      area.LabelSize[s] = static_cast<std::uint8_t>(6 + zoom / 2);
      area.LabelStyle[s] = static_cast<std::uint8_t>(1 + s % 6);
      line.GraphStyle[s] = Enum_LineGraphStyle::ESolid;
      line.FillColor[s] = TRgbQuad{40, 120, 230, 0};
      line.WidthSize[s] = width;
      line.SizeCasing[s] = 1;
      line.PcCasing[s] = 40;
      line.DotFillColor[s] = TRgbQuad{160, 60, 60, 0};
      line.DotWidthSize[s] = static_cast<std::uint8_t>(width / 2 + 1);
      line.PatternBits[s] = &dots;
      line.BrushDot[s] = Enum_Brush::tround;
      line.TypeTransparent[s] = Enum_PcTransparent::tMedium;
      line.TunnelTypeTransparent[s] = Enum_PcTransparent::tLight;
      line.TunnelCasing[s] = true;
      line.TunnelCasingPatternBits[s] = &casingDashes;
      line.TunnelCasingColor[s] = TRgbQuad{60, 60, 60, 0};
      line.BridgeColor[s] = TRgbQuad{200, 200, 200, 0};
      line.BridgeSizeCasing[s] = 1;
      line.BridgePCCasing[s] = 60;
      line.BridgeCenterLine[s] = zoom % 2 == 0;
      line.BridgeColorCenterLine[s] = TRgbQuad{0, 200, 255, 0};
      line.BridgeWidthCenterLine[s] = 1;
      line.LabelColor[s] = TRgbQuad{40, 140, 40, 0};  // the shield's fill
      line.LabelStyle[s] = 2;                         // "Bold"
      line.LabelSize[s] = static_cast<std::uint8_t>(6 + zoom / 3);
      line.Label2Color[s] = TRgbQuad{20, 20, 20, 0};
      line.Label2Style[s] = 1;
      line.Label2Size[s] = static_cast<std::uint8_t>(6 + zoom / 2);
      node.ImageIndex[s] = 0;
      node.LabelColor[s] = TRgbQuad{0, 0, 160, 0};
      node.FontStyle[s] = static_cast<std::uint8_t>(1 + 10);
      node.FontSize[s] = static_cast<std::uint8_t>(6 + zoom / 2);
      place.LabelColor[s] = TRgbQuad{80, 0, 0, 0};
      place.FontStyle[s] = 2;
      for (std::size_t c = 0; c < kPlacePopClasses; ++c)
        place.Pop[s][c].Size = static_cast<std::uint8_t>(6 + c * 2 + static_cast<std::size_t>(zoom) / 4);
    }
    area.MinZoomFill = 3;
    area.MinZoomLabel = 5;
    line.MinZoom = 4;
    line.MinZoomLabel = 6;
    line.MinZoomLabel2 = 8;
    node.MinZoomSymbol = 5;
    node.MinZoomLabel = 7;
    place.MinZoomLabel = 6;
  }
  TPatternBits dots;
  TPatternBits casingDashes;
  Type_RuleAreaNew area;
  Type_RuleLineNew line;
  Type_RuleNodeNew node;
  Type_RuleNodePlaceNew place;
};

// A 12 x 12 symbol: a red ring on transparent pixels.
TSymbolPngRawSVG RingSymbol() {
  TSymbolPngRawSVG s;
  s.Name = "ring";
  s.pngWidth = s.pngHeight = kSymbolSide;
  TImageBGRA image{kSymbolSide, kSymbolSide, std::vector<std::uint8_t>(kSymbolSide * kSymbolSide * 4, 0)};
  for (int y = 0; y < kSymbolSide; ++y)
    for (int x = 0; x < kSymbolSide; ++x) {
      const double d = std::hypot(x - 5.5, y - 5.5);
      if (d > 5.5 || d < 3) continue;
      std::uint8_t* p = &image.Pixels[static_cast<std::size_t>(y * kSymbolSide + x) * 4];
      p[0] = 20, p[1] = 20, p[2] = 220, p[3] = 255;
    }
  s.RawPng = image.Pixels;
  s.Png = EncodePngBGRA(image);
  s.SizePng = static_cast<std::int32_t>(s.Png.size());
  return s;
}

class PaintPreviewTest : public tavra::test::GlyphFilesTest {
 protected:
  void SetUp() override {
    GlyphFilesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    keepSymbols_ = SymbolTable;
    SymbolTable = {RingSymbol()};
  }
  void TearDown() override {
    SymbolTable = keepSymbols_;
    GlyphFilesTest::TearDown();
  }
  std::vector<TSymbolPngRawSVG> keepSymbols_;
};

// Strips side by side, each painted from its rule.
PixelBlock Sheet(const std::vector<TPreviewRule>& strips) {
  PixelBlock sheet(kPreviewWidth * static_cast<std::int32_t>(strips.size()), kPreviewHeight);
  TPreviewPainter painter;
  for (std::size_t i = 0; i < strips.size(); ++i) {
    painter.PaintPreview(strips[i]);
    for (std::int32_t y = 0; y < kPreviewHeight; ++y)
      for (std::int32_t x = 0; x < kPreviewWidth; ++x)
        sheet.Set(static_cast<std::int32_t>(i) * kPreviewWidth + x, y, painter.At(x, y));
  }
  return sheet;
}

TPreviewRule AreaStrip(const Type_RuleAreaNew& a, TPreviewTab tab = TPreviewTab::FeatureArea) {
  TPreviewRule r;
  r.Area = &a;
  r.Tab = tab;
  r.StrVal = "forest";
  return r;
}
TPreviewRule LineStrip(const Type_RuleLineNew& l, TPreviewTab tab = TPreviewTab::FeatureLine) {
  TPreviewRule r;
  r.Line = &l;
  r.Tab = tab;
  r.StrVal = "Main Street";
  r.FontRef = TRgbQuad{255, 255, 255, 0};
  return r;
}

TEST(PaintPreviewGeometry, StripRowsButtonsAndScale) {
  EXPECT_EQ(kPreviewHeight, 1464);
  EXPECT_EQ(kPreviewTopMargin, 27);
  EXPECT_EQ(PreviewCentreLine(3), 54);
  EXPECT_EQ(PreviewCentreLine(20), 54 + 80 * 17);
  EXPECT_EQ(ZoomButtonTop(4), 121);
  EXPECT_DOUBLE_EQ(ZoomButtonScale(15), 8388608.0 / 1'944'000'000.0);
  // After scrolling, the active row's centre line lies 121 pixels below the top of the view.
  for (std::int32_t z : {5, 12, 20}) EXPECT_EQ(PreviewCentreLine(z) - PreviewScrollPosition(z), 121) << z;
  // The glyph style of each font style item; anything else is "Normal".
  EXPECT_EQ(PreviewGlyphStyle(1), TStyle::GBold);
  EXPECT_EQ(PreviewGlyphStyle(4), TStyle::GSemiBold);
  EXPECT_EQ(PreviewGlyphStyle(5), TStyle::GSemiBoldItalic);
  EXPECT_EQ(PreviewGlyphStyle(9), TStyle::GNormal);
}

TEST_F(PaintPreviewTest, RowsBelowTheMinimumZoomSayZoomAndShowNoSample) {
  TSampleRules rules;
  rules.area.MinZoomFill = 12;
  TPreviewPainter painter;
  painter.PaintPreview(AreaStrip(rules.area));
  const std::uint32_t fill = 0x0078AA5Au;  // red 120, green 170, blue 90
  for (std::int32_t z = kRuleMinZoom; z <= kRuleMaxZoom; ++z) {
    const std::int32_t y = PreviewCentreLine(z);
    EXPECT_EQ(painter.At(20, y - 30) & 0xFFFFFF, z < 12 ? kPreviewBackground : fill) << "zoom " << z;
    // The text sits around the middle of the row, only below the minimum zoom.
    std::int32_t dark = 0;
    for (std::int32_t x = 40; x < 127; ++x)
      for (std::int32_t dy = -12; dy <= 12; ++dy) {
        const std::uint32_t p = painter.At(x, y + dy);
        dark += (p & 0xFF) < 60 && ((p >> 8) & 0xFF) < 60 && ((p >> 16) & 0xFF) < 60;
      }
    if (z < 12) {
      EXPECT_GT(dark, 20) << "zoom " << z;
    } else {
      EXPECT_EQ(dark, 0) << "zoom " << z;
    }
  }
}

TEST_F(PaintPreviewTest, WhatDrawsNothing) {
  TSampleRules rules;
  // A symbol index outside the table, a label of size 0 or with an
  // undecodable style byte: the strip stays empty on those rows.
  AllZooms<std::uint16_t>(rules.node.ImageIndex, 999);
  rules.node.MinZoomSymbol = 3;
  rules.node.MinZoomLabel = 3;
  AllZooms<std::uint8_t>(rules.node.FontSize, 0);
  rules.area.MinZoomLabel = 3;
  AllZooms<std::uint8_t>(rules.area.LabelStyle, 0);
  AllZooms(rules.area.GraphStyle, Enum_AreaGraphStyle::ENothing);
  TPreviewRule symbol;
  symbol.Node = &rules.node;
  symbol.Tab = TPreviewTab::SymbolNode;
  TPreviewRule label = symbol;
  label.Tab = TPreviewTab::LabelNode;
  label.StrVal = "x";
  TPreviewPainter painter;
  for (const TPreviewRule& r : {symbol, label, AreaStrip(rules.area, TPreviewTab::LabelArea)}) {
    painter.PaintPreview(r);
    std::int32_t drawn = 0;
    for (std::int32_t y = 0; y < kPreviewHeight; ++y)
      for (std::int32_t x = 0; x < kPreviewWidth; ++x) drawn += (painter.At(x, y) & 0xFFFFFF) != kPreviewBackground;
    EXPECT_EQ(drawn, 0) << static_cast<int>(r.Tab);
  }
}

TEST_F(PaintPreviewTest, GoldenSheets) {
  TSampleRules base;
  // Areas: fill from zoom 12 (rows below say so), hatch, symbol, contour on top, label.
  TSampleRules fill, hatch, symbol, contour, label;
  fill.area.MinZoomFill = 12;
  AllZooms(hatch.area.GraphStyle, Enum_AreaGraphStyle::EHash);
  AllZooms(symbol.area.GraphStyle, Enum_AreaGraphStyle::EFillSymbol);
  AllZooms(contour.area.GraphStyle, Enum_AreaGraphStyle::EcontourBlend);
  // Lines: casing, solid and pattern, transparent, tunnel, bridge, shield, name.
  TSampleRules casing, solidDot, transparent;
  AllZooms(solidDot.line.GraphStyle, Enum_LineGraphStyle::ESolidDot);
  AllZooms(transparent.line.GraphStyle, Enum_LineGraphStyle::ETransparent);
  // Nodes: symbol, label, place sizes.
  TPreviewRule nodeSymbol, nodeLabel, placeSizes;
  nodeSymbol.Node = &base.node;
  nodeSymbol.Tab = TPreviewTab::SymbolNode;
  nodeLabel.Node = &base.node;
  nodeLabel.Tab = TPreviewTab::LabelNode;
  placeSizes.Place = &base.place;
  placeSizes.Tab = TPreviewTab::PlaceNode;

  const struct {
    const char* name;
    std::vector<TPreviewRule> strips;
  } sheets[] = {
      {"preview-areas",
       {AreaStrip(fill.area), AreaStrip(hatch.area), AreaStrip(symbol.area), AreaStrip(contour.area),
        AreaStrip(label.area, TPreviewTab::LabelArea)}},
      {"preview-lines",
       {LineStrip(casing.line), LineStrip(solidDot.line), LineStrip(transparent.line),
        LineStrip(base.line, TPreviewTab::Tunnel), LineStrip(base.line, TPreviewTab::Bridge),
        LineStrip(base.line, TPreviewTab::ReferenceLine), LineStrip(base.line, TPreviewTab::NameLine)}},
      {"preview-nodes", {nodeSymbol, nodeLabel, placeSizes}},
  };
  for (const auto& sheet : sheets) {
    const PixelBlock block = Sheet(sheet.strips);
    EXPECT_EQ(tavra::viewer::test::CompareWithGolden(block, sheet.name, kChannelSlack, kMaxDifferentPixels), "")
        << sheet.name;
  }
}

}  // namespace
