#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "MapCanvasSupport.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/projection/ProjModels.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/foundation/control/TavraCanvas.h"
#include "viewer/foundation/projection/TavraProjection.h"
#include "viewer/render/raster/RuleColour.h"
#include "viewer/mapview/tiledraw/TileRuleDrawing.h"

namespace tavra::viewer {
namespace {

constexpr std::int32_t kZoom = 14;
constexpr TRgbQuad kRed{30, 30, 220, 0};  // blue, green, red, marker
constexpr TRgbQuad kBlue{220, 40, 40, 0};

// A line rule number `idx` of one style at kZoom: width 3, no casing.
struct TLineRule {
  TLineRule(std::uint16_t idx, Enum_LineGraphStyle style) {
    const std::size_t z = RuleZoomIndex(kZoom);
    record.GraphStyle[z] = style;
    record.FillColor[z] = kRed;
    record.WidthSize[z] = 3;
    record.DotFillColor[z] = kBlue;
    record.DotWidthSize[z] = 1;
    record.BridgeColor[z] = kBlue;
    pattern.SetPatternFromCode(0xF0F0F0F0F0F0F0F0ull);
    record.PatternBits[z] = &pattern;
    josm.Idx = idx;
    josm.visible = true;
    josm.RuleLine = &record;
  }
  Type_RuleLineNew record;
  TPatternBits pattern;
  TJosm josm;
};

class TracePolyTilesTest : public test::MapCanvasTest {};

// Three ways at rows 60, 100 and 140: a shown way, a way the classification
// hid (no line flag) and a tunnel; which of them each collector draws.
TEST_F(TracePolyTilesTest, LineCollectorsTakeTheWaysTheirRuleAndKindSelect) {
  enum class Collector { Tile, NoTunnel };
  const struct {
    const char* what;
    std::uint16_t idx;
    Enum_LineGraphStyle style;
    Collector collector;
    bool drawn[3];
  } cases[] = {
      {"shown ways of rule 50", 50, Enum_LineGraphStyle::ESolid, Collector::Tile, {true, false, true}},
      {"rule 101 takes every way", 101, Enum_LineGraphStyle::ESolid, Collector::Tile, {true, true, true}},
      {"rule 106 takes every way", 106, Enum_LineGraphStyle::ETransparent, Collector::Tile, {true, true, true}},
      {"solid and dots way by way", 50, Enum_LineGraphStyle::ESolidDot, Collector::Tile, {true, false, true}},
      {"tunnels left out", 50, Enum_LineGraphStyle::ESolid, Collector::NoTunnel, {true, false, false}},
      {"style none", 50, Enum_LineGraphStyle::ENone, Collector::Tile, {false, false, false}},
  };
  const std::int32_t rows[3] = {60, 100, 140};
  for (const auto& c : cases) {
    base.GlobeCanvas().FillMap(0);
    TLineRule rule(c.idx, c.style);
    TCarOsmFeature entry;
    entry.Tag = &rule.josm;
    TPointStoreBis* ways[3];
    for (int i = 0; i < 3; ++i) ways[i] = &Borrow(entry, Way({{50, rows[i]}, {350, rows[i]}}));
    ways[1]->SetWayLine(false);
    ways[2]->SetTunnel(true);
    if (c.collector == Collector::Tile) {
      DrawPolyLineTileOSM(*object, entry, kZoom);
    } else {
      DrawPolyLineTileOSMSaufTunnel(*object, entry, kZoom);
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(DrawnInRow(rows[i], 60, 340) > 200, c.drawn[i]) << c.what << ", way " << i;
      if (c.style != Enum_LineGraphStyle::ENone) {
        EXPECT_EQ(notes.Drawn(*ways[i]), c.drawn[i]) << c.what << ", way " << i << " noted as drawn";
      }
    }
    EXPECT_EQ(object->SegmentCount(), 0);
  }
}

// The selection highlight draws one object of the entry; coast lines draw
// every object of the land chain whatever its flags.
TEST_F(TracePolyTilesTest, SelectedObjectAndCoastLinesIgnoreTheDisplayFlags) {
  TLineRule rule(50, Enum_LineGraphStyle::ESolidDot);
  TCarOsmFeature entry;
  entry.Tag = &rule.josm;
  for (const std::int32_t y : {60, 100, 140}) Borrow(entry, Way({{50, y}, {350, y}})).SetWayLine(false);
  const bool keepMode = settings.SelectionMode;
  settings.SelectionMode = true;
  DrawPolyLineTileOSMpointstoreSelect(*object, entry, 1, kZoom);
  settings.SelectionMode = keepMode;
  EXPECT_EQ(DrawnInRow(60, 60, 340), 0);
  EXPECT_EQ(Pixel(200, 100) & 0xFFFFFF, settings.SelectionLineColor & 0xFFFFFF);
  EXPECT_EQ(DrawnInRow(140, 60, 340), 0);
  DrawPolyLineTileOSMpointstoreSelect(*object, entry, 7, kZoom);  // no such object: nothing

  base.GlobeCanvas().FillMap(0);
  TLineRule coast(106, Enum_LineGraphStyle::ESolid);
  TCarOsmFeature coastRule;
  coastRule.Tag = &coast.josm;
  coast.josm.visible = false;
  DrawCoastLineTileTerre(*object, coastRule, *entry.ChainFeature, kZoom);
  for (const std::int32_t y : {60, 100, 140}) EXPECT_GT(DrawnInRow(y, 60, 340), 250) << y;
  EXPECT_EQ(object->SegmentCount(), 0);
}

// A rule whose ways hold more segments than the table: the table is stroked
// whenever it fills up and the last ways are drawn too.
TEST_F(TracePolyTilesTest, DenseRuleOverflowingTheSegmentTableIsDrawnWhole) {
  base.Projection().View.PixelTolerance = 0;  // every pixel of the ways makes a segment
  TLineRule rule(50, Enum_LineGraphStyle::ESolid);
  rule.record.WidthSize[RuleZoomIndex(kZoom)] = 1;
  TCarOsmFeature entry;
  entry.Tag = &rule.josm;
  std::int64_t segments = 0;
  for (std::int32_t y = 20; y < 280; y += 1) {
    std::vector<TPointXY> points;
    for (std::int32_t x = 20; x < 380; x += 1) points.push_back({x, y});
    segments += static_cast<std::int64_t>(points.size()) - 1;
    Borrow(entry, Way(points));
  }
  ASSERT_GT(segments, object->SegmentCapacity()) << "the fixture must overflow the table";
  DrawPolyLineTileOSM(*object, entry, kZoom);
  EXPECT_GT(object->OverflowCount(), 0) << "the table filled up";
  for (std::int32_t y : {20, 150, 278, 279}) EXPECT_GT(DrawnInRow(y, 30, 370), 330) << "row " << y;
  EXPECT_EQ(object->SegmentCount(), 0);
}

// Bridges of one rule gathered from every ready tile that has bridges of the layer.
TEST_F(TracePolyTilesTest, BridgesOfOneLayerAreGatheredOverReadyTilesAndStubsAreLeftOut) {
  TLineRule rule(40, Enum_LineGraphStyle::ESolid);
  const std::uint32_t bridge = RuleColourToPaint(kBlue);
  TMapTileOSM tiles;
  MapTileOSM first, second, low;
  const struct {
    const char* what;
    MapTileOSM* tile;
    std::int8_t layer;
    std::int32_t length;  // pixels from x = 100
    bool shown;
    bool drawn;
  } cases[] = {
      {"layer 1", &first, 1, 200, true, true},
      {"layer 2 is another pass", &first, 2, 200, true, false},
      {"9-pixel stub", &first, 1, 9, true, false},
      {"10-pixel stub", &first, 1, 10, true, false},
      {"11 pixels", &first, 1, 11, true, true},
      {"hidden", &first, 1, 200, false, false},
      {"layer 1 of a second tile", &second, 1, 200, true, true},
      {"tile whose bridges stay below the layer", &low, 1, 200, true, false},
  };
  for (MapTileOSM* tile : {&first, &second, &low}) {
    tile->JOsmLineBridge.push_back(std::make_unique<TCarOsmFeature>());
    tile->JOsmLineBridge.back()->Idxline = 40;
    tile->JOsmLineBridge.back()->Tag = &rule.josm;
  }
  first.MaxBridgeLayer = 2;
  second.MaxBridgeLayer = 1;
  low.MaxBridgeLayer = 0;
  std::int32_t y = 30;
  std::vector<std::int32_t> rows;
  for (const auto& c : cases) {
    TPointStoreBis& way = Borrow(*c.tile->JOsmLineBridge.front(), Way({{100, y}, {100 + c.length, y}}));
    way.LayerBridge = c.layer;
    way.Affich = c.shown;
    rows.push_back(y);
    y += 30;
  }
  tiles.TileListReady[0] = &first;
  tiles.TileListReady[1] = &low;
  tiles.TileListReady[2] = &second;
  tiles.CountTileReady = 3;

  DrawBridgeAllTile(*object, tiles.ReadyBridgeEntries(40, 1), 40, kZoom, 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Pixel(104, rows[i]) == bridge, cases[i].drawn) << cases[i].what;
  }
  // A rule no ready tile has bridges of draws nothing.
  base.GlobeCanvas().FillMap(0);
  DrawBridgeAllTile(*object, tiles.ReadyBridgeEntries(41, 1), 41, kZoom, 1);
  EXPECT_EQ(DrawnInRow(rows[0], 0, kWidth - 1), 0);
  for (MapTileOSM* tile : {&first, &second, &low}) tile->JOsmLineBridge.clear();
}

// Bridges of many tiles holding more segments than the table are all drawn.
TEST_F(TracePolyTilesTest, BridgeSetOverflowingTheSegmentTableIsDrawnWhole) {
  base.Projection().View.PixelTolerance = 0;  // every pixel of the ways makes a segment
  TLineRule rule(40, Enum_LineGraphStyle::ESolid);
  rule.record.WidthSize[RuleZoomIndex(kZoom)] = 1;
  TMapTileOSM tiles;
  MapTileOSM north, south;
  std::int64_t segments = 0;
  for (MapTileOSM* tile : {&north, &south}) {
    tile->JOsmLineBridge.push_back(std::make_unique<TCarOsmFeature>());
    tile->JOsmLineBridge.back()->Idxline = 40;
    tile->JOsmLineBridge.back()->Tag = &rule.josm;
    tile->MaxBridgeLayer = 0;
    const std::int32_t y0 = tile == &north ? 20 : 150;
    for (std::int32_t y = y0; y < y0 + 130; ++y) {
      std::vector<TPointXY> points;
      for (std::int32_t x = 20; x < 380; ++x) points.push_back({x, y});
      segments += static_cast<std::int64_t>(points.size()) - 1;
      Borrow(*tile->JOsmLineBridge.back(), Way(points)).LayerBridge = 0;
    }
  }
  ASSERT_GT(segments, object->SegmentCapacity()) << "the fixture must overflow the table";
  tiles.TileListReady[0] = &north;
  tiles.TileListReady[1] = &south;
  tiles.CountTileReady = 2;
  DrawBridgeAllTile(*object, tiles.ReadyBridgeEntries(40, 0), 40, kZoom, 0);
  EXPECT_GT(object->OverflowCount(), 0) << "the table filled up";
  for (std::int32_t y : {20, 149, 150, 279}) EXPECT_GT(DrawnInRow(y, 30, 370), 330) << "row " << y;
  EXPECT_EQ(object->SegmentCount(), 0);
  for (MapTileOSM* tile : {&north, &south}) tile->JOsmLineBridge.clear();
}

// Rule 30 bridges that carry tags are drawn a second time as relation 30, and
// the relation mark is cleared afterwards.
TEST_F(TracePolyTilesTest, BridgeRule30DrawsItsTaggedBridgesAgainAsRelation30) {
  TLineRule rule(30, Enum_LineGraphStyle::ESolidDot);
  rule.record.DotWidthSize[RuleZoomIndex(kZoom)] = 3;
  pbf::TStringTableRecord strings;
  TMapTileOSM tiles;
  MapTileOSM tile;
  tile.JOsmLineBridge.push_back(std::make_unique<TCarOsmFeature>());
  tile.JOsmLineBridge.back()->Idxline = 30;
  tile.JOsmLineBridge.back()->Tag = &rule.josm;
  tile.MaxBridgeLayer = 0;
  TPointStoreBis& tagged = Borrow(*tile.JOsmLineBridge.back(), Way({{50, 100}, {350, 100}}));
  tagged.LayerBridge = 0;
  tagged.StrPbf = &strings;
  TPointStoreBis& plain = Borrow(*tile.JOsmLineBridge.back(), Way({{50, 200}, {350, 200}}));
  plain.LayerBridge = 0;
  tiles.TileListReady[0] = &tile;
  tiles.CountTileReady = 1;
  TTracePen pen = object->Pen();
  pen.IdxLine = 30;
  pen.Bridge = true;
  object->SetPen(pen);
  DrawBridgeAllTile(*object, tiles.ReadyBridgeEntries(30, 0), 30, kZoom, 0);
  EXPECT_EQ(object->Pen().TagRelation, 0);
  // The dots of the tagged bridge were drawn over again darkened by 30 %.
  std::int32_t darker = 0, plainDarker = 0;
  const std::uint32_t dark = DarkenColor(RuleColourToPaint(kBlue), 30);
  for (std::int32_t x = 60; x < 340; ++x) {
    darker += (Pixel(x, 100) & 0xFFFFFF) == dark ? 1 : 0;
    plainDarker += (Pixel(x, 200) & 0xFFFFFF) == dark ? 1 : 0;
  }
  EXPECT_GT(darker, 50);
  EXPECT_EQ(plainDarker, 0);
  tile.JOsmLineBridge.clear();
}

// Area rules of a tile, object by object, and of a relation.
TEST_F(TracePolyTilesTest, AreasAreFilledAndOutlinedByTheirRule) {
  const TRgbQuad green{40, 160, 60, 0};
  const std::uint32_t fill = RuleColourToPaint(green);
  const struct {
    const char* what;
    Enum_AreaGraphStyle style;
    std::int8_t darkLight;
    bool shown;
    bool inside;        // the middle is filled
    std::uint32_t rim;  // the edge pixel
  } cases[] = {
      {"fill and outline", Enum_AreaGraphStyle::EFillContour, 30, true, true, DarkenColor(fill, 30)},
      {"fill, outline darkened by 0 is none", Enum_AreaGraphStyle::EFillContour, 0, true, true, fill},
      {"outline alone", Enum_AreaGraphStyle::EContour, 30, true, false, DarkenColor(fill, 30)},
      {"contour blend: the outline in the fill colour", Enum_AreaGraphStyle::EcontourBlend, 30, true, false, fill},
      {"hidden area", Enum_AreaGraphStyle::EFill, 0, false, false, 0},
  };
  for (const auto& c : cases) {
    base.GlobeCanvas().FillMap(0);
    Type_RuleAreaNew area;
    const std::size_t z = RuleZoomIndex(kZoom);
    area.GraphStyle[z] = c.style;
    area.FillColor[z] = green;
    area.DarkLight[z] = c.darkLight;
    area.WidthContour[z] = 3;
    TJosm josm;
    josm.visible = true;
    josm.RuleArea = &area;
    TCarOsmFeature entry;
    entry.Tag = &josm;
    TPointStoreBis& square = Borrow(entry, Way({{100, 100}, {300, 100}, {300, 200}, {100, 200}, {100, 100}}));
    square.SetWayLine(false);
    // Shown by its own flag, or as an area way while areas are switched on.
    square.Affich = c.shown;
    square.SetWayPoly(c.shown);
    DrawPolygon(*object, entry, nullptr, {}, kZoom);
    EXPECT_EQ(Pixel(200, 150) == fill, c.inside) << c.what;
    EXPECT_EQ(Pixel(200, 100) & 0xFFFFFF, c.rim) << c.what;
    EXPECT_EQ(object->SegmentCount(), 0);
  }
}

TEST_F(TracePolyTilesTest, RelationInTheNoStyleListKeepsItsRingsButIsNotFilled) {
  const TRgbQuad green{40, 160, 60, 0};
  Type_RuleAreaNew area;
  area.GraphStyle[RuleZoomIndex(kZoom)] = Enum_AreaGraphStyle::EFill;
  area.FillColor[RuleZoomIndex(kZoom)] = green;
  TJosm josm;
  josm.visible = true;
  josm.RuleArea = &area;
  pbf::TRelationRecord record;
  record.Id = (std::int64_t{3} << 32) + 77;  // an id above 32 bits
  // The list is handed in: the process-wide list says the opposite and is not read.
  const std::vector<std::int64_t> keep = NoStyleRelationIds;
  for (const bool listed : {false, true}) {
    base.GlobeCanvas().FillMap(0);
    const std::vector<std::int64_t> noStyle =
        listed ? std::vector<std::int64_t>{5, record.Id} : std::vector<std::int64_t>{77};
    NoStyleRelationIds = listed ? std::vector<std::int64_t>{77} : std::vector<std::int64_t>{5, record.Id};
    TosmRelArea rel;
    rel.Ways = std::make_unique<TCarOsmFeature>();
    rel.Ways->Tag = &josm;
    rel.PtRel = &record;
    Borrow(*rel.Ways, Way({{100, 100}, {300, 100}, {300, 200}, {100, 200}, {100, 100}}));
    rel.TabSI = {{false, false}};
    DrawPolygon(*object, *rel.Ways, &rel, noStyle, kZoom);
    ASSERT_NE(notes.Rings(rel), nullptr) << "listed " << listed;
    EXPECT_EQ(notes.Rings(rel)->size(), 1u) << "listed " << listed;
    EXPECT_EQ(Pixel(200, 150) == RuleColourToPaint(green), !listed) << "listed " << listed;
  }
  NoStyleRelationIds = keep;
}

// A projection that fails on a way of exactly three points.
class FailingMerca : public TProjMerca {
 public:
  std::int32_t PointStoreToGaPointsBaseLine(TStoreWay& points, const TWayProjectKind& kind, std::int32_t deb,
                                            TPointBuffer& buffer) const override {
    if (points.Count() == 3) throw ETavraException("projection failed on the way");
    return TProjMerca::PointStoreToGaPointsBaseLine(points, kind, deb, buffer);
  }
};

// An error while a rule's lines are drawn reaches the pass instead of being
// swallowed with a half-drawn stroke.
TEST_F(TracePolyTilesTest, ErrorsWhileDrawingARuleReachTheCaller) {
  base.SetProjectionModel(std::make_unique<FailingMerca>());
  base.LocateToLL(0, 0);
  TLineRule rule(50, Enum_LineGraphStyle::ESolid);
  TCarOsmFeature entry;
  entry.Tag = &rule.josm;
  Borrow(entry, Way({{50, 60}, {350, 60}}));
  Borrow(entry, Way({{50, 100}, {200, 100}, {350, 100}}));
  EXPECT_THROW(DrawPolyLineTileOSM(*object, entry, kZoom), ETavraException);
  EXPECT_THROW(DrawPolyLineTunnelBridge(*object, entry, true, kZoom), ETavraException);
  // Zooms outside the rule tables are refused before anything is loaded.
  EXPECT_NO_THROW(DrawPolyLineTileOSM(*object, entry, 21));
  EXPECT_NO_THROW(DrawPolyLineTileOSM(*object, entry, 2));
}

// A dotted tunnel entering the view keeps its dash phase from the way's
// start, whatever rule the same drawing object drew before it: solid (no dash
// bookkeeping) or dotted with another pattern length.
TEST_F(TracePolyTilesTest, TunnelDashPhaseDoesNotDependOnTheRuleDrawnBefore) {
  TLineRule tunnelRule(50, Enum_LineGraphStyle::ESolidDot);
  tunnelRule.pattern.SetPatternFromCode(0x0607);  // 6 on, 7 off
  TCarOsmFeature tunnels;
  tunnels.Tag = &tunnelRule.josm;
  Borrow(tunnels, Way({{-37, 100}, {350, 100}})).SetTunnel(true);

  TLineRule solid(60, Enum_LineGraphStyle::ESolid);
  TLineRule otherDots(70, Enum_LineGraphStyle::ESolidDot);
  otherDots.pattern.SetPatternFromCode(0x0305);
  auto tunnelRow = [&](TLineRule* before) {
    base.GlobeCanvas().FillMap(0);
    if (before != nullptr) {
      TCarOsmFeature entry;
      entry.Tag = &before->josm;
      Borrow(entry, Way({{50, 200}, {350, 200}}));
      DrawPolyLineTileOSM(*object, entry, kZoom);
    }
    DrawPolyLineTunnelBridge(*object, tunnels, true, kZoom);
    std::vector<std::uint32_t> row;
    for (std::int32_t y = 97; y <= 103; ++y)
      for (std::int32_t x = 0; x < 360; ++x) row.push_back(Pixel(x, y));
    return row;
  };
  const auto afterSolid = tunnelRow(&solid);
  ASSERT_GT(DrawnInRow(100, 0, 340), 200) << "the tunnel is drawn";
  EXPECT_TRUE(tunnelRow(&otherDots) == afterSolid) << "the phase follows the rule drawn before";
  EXPECT_TRUE(tunnelRow(&tunnelRule) == afterSolid);
}

}  // namespace
}  // namespace tavra::viewer

namespace tavra::viewer {
namespace {

// The label task collects the marks of cliff rules while the paint's thread
// draws the same tile: it writes no pixel, no object flag and no paint note, and its marks
// go to its own list in drawing order (the shared list stays empty).
TEST_F(TracePolyTilesTest, LetterModeCollectsCliffMarksWithoutDrawing) {
  base.GlobeCanvas().FillMap(0);
  settings.Pool().ClearCliffRidgeMarks();
  TLineRule rule(14, Enum_LineGraphStyle::ESolidDot);
  const std::size_t z = RuleZoomIndex(kZoom);
  rule.record.BrushDot[z] = Enum_Brush::tCliff;
  rule.record.DotWidthSize[z] = static_cast<std::uint8_t>(std::max<int>(settings.ZoomRound, 6));
  TCarOsmFeature entry;
  entry.Tag = &rule.josm;
  TPointStoreBis& first = Borrow(entry, Way({{50, 80}, {350, 80}}));
  TPointStoreBis& second = Borrow(entry, Way({{50, 200}, {350, 200}}));
  first.SetTptsPrisVisible(false);
  second.SetTptsPrisVisible(true);
  notes.NoteDrawn(first, false);
  notes.NoteDrawn(second, true);
  std::vector<TCliffRidgeMark> marks;
  CollectLetterMarks(*object, entry, kZoom, marks);
  ASSERT_FALSE(marks.empty());
  EXPECT_EQ(DrawnInRow(80, 0, kWidth - 1) + DrawnInRow(200, 0, kWidth - 1), 0) << "no pixel in letter mode";
  EXPECT_FALSE(first.TptsPrisVisible());
  EXPECT_TRUE(second.TptsPrisVisible());
  EXPECT_FALSE(notes.Drawn(first));
  EXPECT_TRUE(notes.Drawn(second));
  EXPECT_TRUE(settings.Pool().CliffRidgeMarks().empty());
  // The first way's marks come before the second's, each along its way.
  EXPECT_NEAR(marks.front().Y, 80, 8);
  EXPECT_NEAR(marks.back().Y, 200, 8);
  for (std::size_t i = 1; i < marks.size(); ++i) EXPECT_LE(marks[i - 1].Y, marks[i].Y);
  // The drawing collector of the same rule does write the map (the solid part).
  DrawPolyLineTileOSM(*object, entry, kZoom);
  EXPECT_GT(DrawnInRow(80, 0, kWidth - 1), 0);
  settings.Pool().ClearCliffRidgeMarks();
}

}  // namespace
}  // namespace tavra::viewer
