// Golden images of the style drawing: every area and line style, casings,
// tunnels and bridges, drawn through the map view's collectors on a map canvas
// at zooms 10, 14 and 18, and as the style editor's preview strips. The PNGs
// under tests/data/goldens are compared colour by colour (the tag byte left
// out); TAVRA_UPDATE_GOLDENS=1 writes them anew after an intended change.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MapCanvasSupport.h"
#include "RasterTestSupport.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/style/UnitTBits.h"
#include "viewer/render/raster/RuleColour.h"
#include "viewer/mapview/tiledraw/TileRuleDrawing.h"

namespace tavra::viewer {
namespace {

// Renders a fixed table of style variants and compares the resulting sheets with stored pictures.
// For each variant, TRules turns the table row into area and line rule records for one zoom. One
// test passes these through the tile drawing functions onto the shared map canvas, the other draws
// them directly on a small strip per variant. Both gather the pixels in a PixelBlock and hand it
// to CompareWithGolden, whose empty result means a match. The rules must outlive the drawing,
// which reaches them through pointers or references.
constexpr std::uint32_t kSheetPaper = MakeColour(242, 239, 233);

// Chooses the drawing call as well as the layout: areas go in the top row, the other kinds share
// the two columns below.
enum class TKind { Area, Line, Tunnel, Bridge };

// Rows are filled by position, so line, tunnel and bridge rows must name an area style first,
// although only the line style matters to them. Fields left off the end keep these defaults.
struct TVariant {
  const char* name;
  TKind kind;
  Enum_AreaGraphStyle area = Enum_AreaGraphStyle::EFill;
  Enum_LineGraphStyle line = Enum_LineGraphStyle::ESolid;
  std::uint8_t casing = 0;
  bool centreLine = false;
};

const std::vector<TVariant>& Variants() {
  using A = Enum_AreaGraphStyle;
  using L = Enum_LineGraphStyle;
  // The order fixes each variant's place on the sheets, so inserting or moving a row changes the
  // golden pictures. The 18 rows that are not areas exactly fill two columns of nine.
  static const std::vector<TVariant> variants{
      {"fill", TKind::Area, A::EFill},
      {"contour", TKind::Area, A::EContour},
      {"hatch", TKind::Area, A::EHash},
      {"symbol", TKind::Area, A::ESymbol},
      {"fill and contour", TKind::Area, A::EFillContour},
      {"fill and symbol", TKind::Area, A::EFillSymbol},
      {"nothing", TKind::Area, A::ENothing},
      {"contour blend", TKind::Area, A::EcontourBlend},
      {"solid", TKind::Line, A::EFill, L::ESolid},
      {"solid, casing 1", TKind::Line, A::EFill, L::ESolid, 1},
      {"solid, casing 2", TKind::Line, A::EFill, L::ESolid, 2},
      {"solid, casing 3", TKind::Line, A::EFill, L::ESolid, 3},
      {"dotted", TKind::Line, A::EFill, L::EDot},
      {"solid and dotted", TKind::Line, A::EFill, L::ESolidDot, 1},
      {"transparent", TKind::Line, A::EFill, L::ETransparent},
      {"transparent and dotted", TKind::Line, A::EFill, L::ETransparentDot},
      {"none", TKind::Line, A::EFill, L::ENone},
      {"test line", TKind::Line, A::EFill, L::ETestLine},
      {"tunnel solid", TKind::Tunnel, A::EFill, L::ESolid},
      {"tunnel dotted", TKind::Tunnel, A::EFill, L::EDot},
      {"tunnel solid and dotted", TKind::Tunnel, A::EFill, L::ESolidDot},
      {"tunnel transparent", TKind::Tunnel, A::EFill, L::ETransparent},
      {"tunnel transparent and dotted", TKind::Tunnel, A::EFill, L::ETransparentDot},
      {"bridge", TKind::Bridge, A::EFill, L::ESolid, 1},
      {"bridge with centre line", TKind::Bridge, A::EFill, L::ESolid, 2, true},
      {"bridge solid and dotted", TKind::Bridge, A::EFill, L::ESolidDot, 1},
  };
  return variants;
}

// The rule records of one variant at one zoom (widths grow with the zoom).
struct TRules {
  // Fills only the slot of the given zoom, so the drawing call must be given the same zoom. The
  // records point at dots, casingDashes, area and line inside this object; a copy would still
  // point into the original.
  TRules(const TVariant& v, std::int32_t zoom) {
    const std::size_t z = RuleZoomIndex(zoom);
    // Zoom 16 of the preview strips gives 5. The zoom must be at least 6, since a negative result
    // would wrap in the byte: zoom 4 would give 255.
    const auto width = static_cast<std::uint8_t>(zoom / 2 - 3);  // 2, 4, 6
    dots.SetPatternFromCode(0x0604);                             // 6 pixels on, 4 off
    casingDashes.SetPatternFromCode(0x0303);
    area.GraphStyle[z] = v.area;
    area.FillColor[z] = TRgbQuad{90, 170, 120, 0};
    area.DarkLight[z] = 35;
    // Integer division gives 2, 3 and 4 at zooms 10, 14 and 18.
    area.WidthContour[z] = static_cast<std::uint8_t>(width / 2 + 1);
    area.PatternUint32[z] = 0x88888888u;
    line.GraphStyle[z] = v.line;
    line.FillColor[z] = TRgbQuad{40, 120, 230, 0};
    line.WidthSize[z] = width;
    line.SizeCasing[z] = v.casing;
    line.PcCasing[z] = 40;
    line.DotFillColor[z] = TRgbQuad{160, 60, 60, 0};
    line.DotWidthSize[z] = static_cast<std::uint8_t>(width / 2 + 1);
    line.PatternBits[z] = &dots;
    line.BrushDot[z] = Enum_Brush::tround;
    line.TypeTransparent[z] = Enum_PcTransparent::tMedium;
    // Differs from the tMedium of the plain line, so taking the wrong one of the two fields can
    // show in the picture.
    line.TunnelTypeTransparent[z] = Enum_PcTransparent::tLight;
    line.TunnelCasing[z] = true;
    line.TunnelCasingPatternBits[z] = &casingDashes;
    line.TunnelCasingColor[z] = TRgbQuad{60, 60, 60, 0};
    line.BridgeColor[z] = TRgbQuad{200, 200, 200, 0};
    // Bridges take the same casing size as lines but from their own field, so both are set from
    // the variant.
    line.BridgeSizeCasing[z] = v.casing;
    line.BridgePCCasing[z] = 60;
    line.BridgeCenterLine[z] = v.centreLine;
    line.BridgeColorCenterLine[z] = TRgbQuad{0, 200, 255, 0};
    line.BridgeWidthCenterLine[z] = 1;
    josm.Idx = 50;
    josm.visible = true;
    josm.RuleArea = &area;
    josm.RuleLine = &line;
  }
  TPatternBits dots;
  TPatternBits casingDashes;
  Type_RuleAreaNew area;
  Type_RuleLineNew line;
  TJosm josm;
};

class StyleSheetGolden : public test::MapCanvasTest {
 protected:
  void SetUp() override {
    // This override hides the base fixture's SetUp, so it has to be called here, before its
    // settings are adjusted.
    test::MapCanvasTest::SetUp();
    settings.AntiAliasingLine = true;
  }
};

// Areas in a row of squares at the top; lines, tunnels and bridges as bent
// ways in two columns below, each bridge over a road drawn first.
TEST_F(StyleSheetGolden, EveryStyleThroughTheTileCollectorsAtZooms10_14And18) {
  for (const std::int32_t zoom : {10, 14, 18}) {
    // All three zooms draw on the same canvas, so the previous sheet has to be painted over first.
    base.GlobeCanvas().FillMap(kSheetPaper);
    std::int32_t square = 0, row = 0;
    for (const TVariant& v : Variants()) {
      TRules rules(v, zoom);
      TCarOsmFeature entry;
      entry.Tag = &rules.josm;
      TTracePen pen = object->Pen();
      // The drawing object is shared and the bridge case leaves this flag set; without clearing
      // it, the next zoom's first variants would start with it on.
      pen.Bridge = false;
      pen.WriteONreserved_1 = false;
      object->SetPen(pen);
      if (v.kind == TKind::Area) {
        // Squares of 38 pixels at a pitch of 45 leave gaps of 7: the first starts at x = 22, the
        // second at 67.
        const std::int32_t x = 22 + 45 * square++;
        // The first point is repeated at the end to close the ring.
        TPointStoreBis& way = Borrow(entry, Way({{x, 20}, {x + 38, 20}, {x + 38, 60}, {x, 60}, {x, 20}}));
        way.SetWayPoly(true);
        DrawPolygon(*object, entry, nullptr, {}, zoom);
        continue;
      }
      // Rows 0 to 8 go left and 9 to 17 right. A row 18 would land on top of row 9, so more
      // variants need a new layout.
      const std::int32_t x = row < 9 ? 24 : 214;
      const std::int32_t y = 84 + 23 * (row % 9);
      ++row;
      Borrow(entry, Way({{x, y}, {x + 80, y}, {x + 162, y + 10}}));
      switch (v.kind) {
        case TKind::Line:
          DrawPolyLineTileOSM(*object, entry, zoom);
          break;
        case TKind::Tunnel:
          DrawPolyLineTunnelBridge(*object, entry, true, zoom);
          break;
        case TKind::Bridge: {
          // The road must be drawn before the bridge so that the bridge covers it where they
          // cross, at x + 100.
          TRules road({"road", TKind::Line}, zoom);
          TCarOsmFeature under;
          under.Tag = &road.josm;
          Borrow(under, Way({{x + 100, y - 9}, {x + 100, y + 18}}));
          DrawPolyLineTileOSM(*object, under, zoom);
          // The pen is fetched again after the road is drawn, and the flag set only now, so that
          // the road itself is not drawn as a bridge.
          pen = object->Pen();
          pen.Bridge = true;
          object->SetPen(pen);
          DrawPolyLineTunnelBridge(*object, entry, false, zoom);
          break;
        }
        // Areas have already left through the continue above; the case only keeps the switch
        // complete.
        case TKind::Area:
          break;
      }
    }
    test::PixelBlock sheet(kWidth, kHeight);
    for (std::int32_t py = 0; py < kHeight; ++py) {
      for (std::int32_t px = 0; px < kWidth; ++px) sheet.Set(px, py, Pixel(px, py));
    }
    // A mismatch does not stop the loop, so one run reports on all three zooms. Each has its own
    // picture, such as style-sheet-z10.
    EXPECT_EQ(test::CompareWithGolden(sheet, "style-sheet-z" + std::to_string(zoom)), "") << "zoom " << zoom;
  }
}

// The style editor's previews: a drawing object on the preview's own bitmap,
// one rectangle or one horizontal segment, drawn with the rule being edited.
TEST_F(StyleSheetGolden, EditorPreviewStripsOfEveryStyle) {
  constexpr std::int32_t kStripWidth = 170, kStripHeight = 24;
  const std::int32_t zoom = 16;
  const auto count = static_cast<std::int32_t>(Variants().size());
  test::PixelBlock sheet(kStripWidth, kStripHeight * count, kSheetPaper);
  TRasterSettings previewSettings;
  previewSettings.ClpRect = {0, 0, kStripWidth - 1, kStripHeight - 1};
  for (std::int32_t i = 0; i < count; ++i) {
    const TVariant& v = Variants()[static_cast<std::size_t>(i)];
    TRules rules(v, zoom);
    // Each variant gets a fresh bitmap of its own, so nothing it draws can spill into a
    // neighbour's strip.
    test::PixelBlock strip(kStripWidth, kStripHeight, kSheetPaper);
    TTracePoly preview = strip.Object(previewSettings);
    if (v.kind == TKind::Area) {
      preview.BuildUnRectangle(4, 16);
      preview.DrawPolygonFeature(rules.area, zoom);
    } else {
      preview.BuildUnSeg(12);
      TTracePen pen = preview.Pen();
      // Set from the kind for lines and tunnels too, which get false.
      pen.Bridge = v.kind == TKind::Bridge;
      preview.SetPen(pen);
      if (v.kind == TKind::Line) {
        preview.DrawPolyLineWithFeature(rules.line, zoom);
      } else {
        // Tunnels and bridges share this call; the flag is true for a tunnel and false for a
        // bridge.
        preview.DrawPolyLineFeatureTunnelBridge(rules.line, v.kind == TKind::Tunnel, zoom);
      }
    }
    for (std::int32_t y = 0; y < kStripHeight; ++y) {
      // Strip i begins at row i * 24 of the sheet, so the third variant starts at row 48.
      for (std::int32_t x = 0; x < kStripWidth; ++x) sheet.Set(x, i * kStripHeight + y, strip.At(x, y));
    }
  }
  EXPECT_EQ(test::CompareWithGolden(sheet, "preview-strips-z16"), "");
}

}  // namespace
}  // namespace tavra::viewer
