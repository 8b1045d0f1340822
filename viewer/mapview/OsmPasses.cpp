// The OSM layer of a paint: the band and tile choice, the rules present on
// screen, the per-tile area and line pass, the major-road pass, the bridge
// pass and the outlines of an opened store file.
#include <algorithm>
#include <cmath>

#include "viewer/foundation/tiles/Store.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/mapview/tiledraw/BandShapes.h"
#include "viewer/mapview/tiledraw/ChainStrokes.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/render/raster/RowBands.h"
#include "viewer/render/raster/RuleColour.h"

namespace tavra::viewer {

namespace {

// Feature numbers the passes treat apart.
constexpr std::uint16_t kLineCliff = 14, kLineRidge = 15, kLineRail = 30, kLineFerry = 83;
// Both ranges are used with both ends included: 66 to 80 get WriteONreserved_1 in the area and
// line pass, and 72 to 80 are drawn again by the major-road pass.
constexpr std::uint16_t kLineServiceFirst = 66, kLineMotorway = 80, kLineMajorFirst = 72;
constexpr std::uint16_t kLineCoastline = 106, kLineCoastWidthRule = 105, kLineRailAbandoned = 158;
constexpr std::uint16_t kAreaNationalPark = 99, kAreaNatureReserve = 101, kAreaProtected = 547;
// A relation area whose first type entry has this low byte only keeps its rings.
constexpr std::uint32_t kRingsOnlyType = 23;
// Samples per tile edge when a tile's box is projected to find its reach.
constexpr int kReachSamples = 4;
constexpr std::int32_t kReachSlack = 2;
// The passes over the ready tiles in the paint notes, in drawing order.
constexpr std::size_t kAreaLineNotes = 0;
constexpr std::size_t kMajorRoadNotes = 1;

bool MinZoomReached(std::int32_t zoom, std::uint8_t minZoom) noexcept {
  return zoom >= minZoom;
}

// Marks every rule of the tiles' lists, then walks the drawing order: each
// present rule once, in drawing order, whatever its order number.
void CollectScreen(const TabJosm& table, const PtTabJosm& order, const TMapTileOSM& tiles,
                   PtTabJosm MapTileOSM::*present, PtTabJosm& screen) {
  // Rules are marked by their position in the table, not by their number, and come out in the
  // sequence of the order list. A rule the tiles hold but the order list lacks is left out.
  screen.clear();
  std::vector<bool> marked(table.size(), false);
  const auto position = [&](PTJosm rule) -> std::ptrdiff_t {
    // A rule pointer that doesn't lie in this table has no position and is passed over, so it
    // can't index marked out of range.
    if (rule == nullptr || table.empty() || rule < table.data() || rule >= table.data() + table.size()) return -1;
    return rule - table.data();
  };
  for (int k = 0; k < tiles.CountTileReady; ++k) {
    const MapTileOSM* tile = tiles.TileListReady[static_cast<std::size_t>(k)];
    if (tile == nullptr) continue;
    for (PTJosm rule : tile->*present) {
      const std::ptrdiff_t at = position(rule);
      if (at >= 0) marked[static_cast<std::size_t>(at)] = true;
    }
  }
  for (PTJosm rule : order) {
    const std::ptrdiff_t at = position(rule);
    if (at >= 0 && marked[static_cast<std::size_t>(at)]) {
      screen.push_back(rule);
      marked[static_cast<std::size_t>(at)] = false;  // a rule listed twice in the order is drawn once
    }
  }
}

}  // namespace

// Paves band 0 for an opened file only to count its tiles; more than kOverviewTiles sets the flag.
// It is cleared first so that the early return leaves it false. The paving overwrites FPaveMap,
// which ChooseOsmTiles fills anew for its own band.
void Ttavra::OverviewTest() {
  ModeMaxPbfTile = false;
  if (!FOwner.FileMode || !OSMTileSatON) return;
  FPaveMap->PaveQRST((*FBands)[0], 0);
  ModeMaxPbfTile = FPaveMap->ComptPave > kOverviewTiles;
}

// Fills PaveNew with the tiles of the view, hands them to FTiles, then rebuilds the rules on
// screen. True means the layer is complete for this view; a layer switched off counts as complete.
bool Ttavra::ChooseOsmTiles() {
  if (!OSMTileSatON) {
    TooManyTiles = false;
    return true;
  }
  TMapTileOSM& m = *FTiles;
  m.ComptPaveNew = 0;
  m.FileMode = FOwner.FileMode;
  std::uint8_t idxj = 0;
  if (FOwner.FileMode)
    m.CountTileReady = 0;
  else
    idxj = FctBaseOSMActif();
  CurrentBand = idxj;
  const OSMZoom& band = (*FBands)[idxj];
  m.PointerOsmBase = &band;
  Projection().ProjectionModel().NbDecoupTileSpherical = band.DecoupSpherical;
  FPaveMap->Init(BandStartZoom(band, idxj));
  FPaveMap->PaveQRST(band, idxj);
  const std::int32_t found = FPaveMap->ComptPave;
  // This return skips BuildScreenRules, so the rule lists stay as they were too. A count equal to
  // kTooManyTiles is already too many.
  if (found >= kTooManyTiles) {
    // Said once when the view enters the state; the lists of the last choice stay.
    if (!TooManyTiles) ReportError(kTooManyTilesMessage);
    TooManyTiles = true;
    return false;
  }
  TooManyTiles = false;
  // copy_n can't grow PaveNew, so tiles beyond its size are left out.
  const std::int32_t n = std::min<std::int32_t>(found, static_cast<std::int32_t>(m.PaveNew.size()));
  std::copy_n(FPaveMap->Pave.begin(), n, m.PaveNew.begin());
  m.ComptPaveNew = n;
  // An empty view is complete, but the rule lists still have to be rebuilt, or they would keep the
  // rules of tiles that are gone.
  if (n == 0) {
    m.CountTileReady = 0;
    BuildScreenRules();
    return true;
  }
  m.GlobeZoomActif = ZoomActif;
  if (band.ModeTile)
    m.InitTabNewSatSmall(*FStyle, true);
  else
    m.InitTabNewSatBig(*FStyle, true);
  const bool ready = m.LayerComplete();
  BuildScreenRules();
  return ready;
}

void Ttavra::BuildScreenRules() {
  const TMapTileOSM& m = *FTiles;
  // The highest layer starts at -1, which makes BridgePass return at once when no ready tile has a
  // bridge. BridgeLayers gathers the layers of all ready tiles, so that pass can skip the gaps.
  MaxBridgeLayer = -1;
  BridgeLayers.reset();
  for (int k = 0; k < m.CountTileReady; ++k) {
    const MapTileOSM* tile = m.TileListReady[static_cast<std::size_t>(k)];
    if (tile == nullptr) continue;
    MaxBridgeLayer = std::max(MaxBridgeLayer, tile->MaxBridgeLayer);
    BridgeLayers |= tile->BridgeLayers;
  }
  const TMapStyle& style = *FStyle;
  CollectScreen(style.AreaRules, style.AreaRuleOrder, m, &MapTileOSM::AreaJosmIdx, AreaScreen);
  CollectScreen(style.LineRules, style.LineRuleOrder, m, &MapTileOSM::LineJosmIdx, LineScreen);
  CollectScreen(style.NodeRules, style.NodeRuleOrder, m, &MapTileOSM::NodeJosmIdx, NodeScreen);
}

// Projects 16 points on the edges of a geographic box, takes their pixel bounds and widens them by
// reach. The caller relies on the result covering all that is drawn for the tile, so doubt is
// settled by a larger rectangle.
TRect Ttavra::GeoBoxReach(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                          std::int32_t reach) const {
  const TTavraProjection& p = Projection();
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  bool ok = true;
  std::int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (int i = 0; i <= kReachSamples && ok; ++i) {
    for (int j = 0; j <= kReachSamples && ok; ++j) {
      if (i != 0 && i != kReachSamples && j != 0 && j != kReachSamples) continue;  // edges only
      // 64-bit arithmetic keeps the product with i from overflowing: a width of 360 degrees is
      // multiplied by up to 4 before the division.
      const TCoordLL c{static_cast<std::int32_t>(x0 + (x1 - x0) * i / kReachSamples),
                       static_cast<std::int32_t>(y0 + (y1 - y0) * j / kReachSamples)};
      TPointXY pt;
      ok = p.CoordLL2XY(c, pt);
      left = std::min(left, pt.X), right = std::max(right, pt.X);
      top = std::min(top, pt.Y), bottom = std::max(bottom, pt.Y);
    }
  }
  // Unknown reach: the whole canvas.
  if (!ok) return TRect{0, 0, GlobeCanvas().CanvasWidth(), GlobeCanvas().CanvasHeight()};
  // On the globe a box's edges bulge between the samples: allow for it.
  const std::int32_t bulge = TypeProjection() == TTypeProjection::TypeSpherical ? (right - left) / 8 + 1 : 0;
  // With left = 100, right = 500 and reach = 12 on the globe, bulge is 400 / 8 + 1 = 51 and the
  // rectangle runs from 37 to 564.
  return TRect{left - reach - bulge, top - reach - bulge, right + reach + bulge + 1, bottom + reach + bulge + 1};
}

// One rectangle per ready index, in the same order, because TilePass uses the indices in the
// classes of ColourTiles on TileListReady. A null tile keeps its place with the whole canvas.
std::vector<TRect> Ttavra::ReadyTileReach() const {
  const TMapTileOSM& m = *FTiles;
  const std::int32_t w = GlobeCanvas().CanvasWidth();
  const std::int32_t h = GlobeCanvas().CanvasHeight();
  const std::int32_t reach = FDrawer->WidestStroke(*FStyle, ZoomActif) / 2 + kReachSlack;
  std::vector<TRect> rects;
  rects.reserve(static_cast<std::size_t>(m.CountTileReady));
  for (int k = 0; k < m.CountTileReady; ++k) {
    const MapTileOSM* tile = m.TileListReady[static_cast<std::size_t>(k)];
    rects.push_back(tile != nullptr ? GeoBoxReach(tile->DepX, tile->DepY, tile->FinX, tile->FinY, reach)
                                    : TRect{0, 0, w, h});
  }
  return rects;
}

// Runs body over each ready tile, cut into row bands, in classes taken one after another; within a
// class, tiles and bands may run at once. Body should therefore write only to its own trace object
// and notes. What has to be written to a tile belongs in prepare, which runs once per tile before
// its bands start.
void Ttavra::TilePass(std::size_t notesPass, const std::function<void(TTracePoly&, MapTileOSM&)>& body,
                      const std::function<void(MapTileOSM&)>& prepare) {
  TMapTileOSM& m = *FTiles;
  const std::int32_t count = m.CountTileReady;
  // Each tile is drawn in row bands (see RowBands.h), the bands of the tiles
  // of a class at once; every band notes in a part of its own.
  const std::int32_t height = GlobeCanvas().CanvasHeight();
  std::int64_t south = 0, north = 0;
  // Row bands need latitudes per row; a projection without them gets a single band of the full
  // canvas height.
  const bool banded = Projection().ProjectionModel().RowLatitudes(0, height, south, north);
  const std::vector<TRowBand> bands = RowBands(height, banded ? kTileBandRows : std::max(height, 1));
  const auto bandCount = static_cast<std::int32_t>(bands.size());
  FPaintNotes.BeginPass(notesPass, static_cast<std::size_t>(std::max(count, 0)) * bands.size());
  if (count <= 0) return;
  const std::vector<TRect> reach = ReadyTileReach();
  // The classes are formed from these rectangles alone, so a reach that is too small could let two
  // tiles write the same pixels at once.
  const auto classes = ColourTiles(reach);
  const std::int32_t bandReach = FDrawer->WidestStroke(*FStyle, ZoomActif) / 2 + kReachSlack;
  // The shapes' latitudes, read by every band of the pass from one table per chain.
  TBandShapes shapes;
  for (const auto& members : classes) {
    if (prepare) {
      FPasses->RunRange(static_cast<std::int32_t>(members.size()), FOwner.ParallelPasses, [&](std::int32_t j) {
        if (MapTileOSM* tile = m.TileListReady[static_cast<std::size_t>(members[static_cast<std::size_t>(j)])])
          prepare(*tile);
      });
    }
    // Each item is one tile and one band. With 4 bands, item 9 is band 1 of members[2].
    const std::int32_t items = static_cast<std::int32_t>(members.size()) * bandCount;
    const bool parallel = FOwner.ParallelPasses && items > kPlainLoopItems;
    FPasses->RunRange(items, parallel, [&](std::int32_t i) {
      const std::int32_t k = members[static_cast<std::size_t>(i / bandCount)];
      const std::int32_t b = i % bandCount;
      MapTileOSM* tile = m.TileListReady[static_cast<std::size_t>(k)];
      if (tile == nullptr) return;
      const TPooledTracePoly t(FRaster);
      const TRowBand& band = bands[static_cast<std::size_t>(b)];
      t->SetRowBand(band.Top, band.Bottom, bandReach);
      if (bandCount > 1) t->SetBandShapes(&shapes);
      // The part is numbered by the tile's place in the ready list, not in its class, so classes
      // can't share one: tile 5, band 1 of 4 has part 21.
      t->SetPaintNotes(&FPaintNotes.Part(notesPass, static_cast<std::size_t>(k * bandCount + b)));
      body(*t, *tile);
    });
  }
}

void Ttavra::AreaLinePass() {
  if (!OSMTileSatON || FTiles->CountTileReady <= 0) return;
  TilePass(
      kAreaLineNotes, [this](TTracePoly& t, MapTileOSM& tile) { AreaLineTile(t, tile); },
      [this](MapTileOSM& tile) { PrepareAreaTile(tile); });
}

// One switch bit per type. An ordinal of 64 or more is turned down first, as shifting a 64-bit
// value that far is undefined.
bool Ttavra::RelationTypeShown(pbf::TTypeRelation type) const noexcept {
  const auto ordinal = static_cast<unsigned>(type);
  return ordinal < 64 && ((FOwner.RelationTypeSwitches >> ordinal) & 1u) != 0;
}

bool Ttavra::AreaRelationsShown() const {
  return ModeSelectFeatureAll ||
         (RelationTypeShown(pbf::TTypeRelation::Tmultipoly) && FTiles->Filters().Shows(kShowRelations));
}

// Writes NotAffichClip to the chains AreaLineTile is about to draw. It is done ahead because the
// bands of a tile share these chains and may run in parallel.
void Ttavra::PrepareAreaTile(MapTileOSM& tile) {
  if (!AffichArea) return;
  const TViewFilters& filters = FTiles->Filters();
  const bool relations = AreaRelationsShown();
  const auto prepare = [&](TCarOsmFeature& feature, std::uint16_t number) {
    if (!feature.ChainFeature || !IsBuiltInAreaFeature(number)) return;
    TChainStoreBis& chain = *feature.ChainFeature;
    for (std::int32_t i = 0; i < chain.Count(); ++i) {
      if (TPointStoreBis* o = chain.At(i)) o->NotAffichClip = !AffichClip;
    }
  };
  for (PTJosm rule : AreaScreen) {
    if (!rule->visible || rule->RuleArea == nullptr || !IsBuiltInAreaFeature(rule->Idx)) continue;
    std::uint32_t k = 0;
    if (filters.Shows(kShowAreas) && tile.SearchdichoWayArea(rule->Idx, k)) prepare(*tile.JOsmArea[k], rule->Idx);
    std::int32_t r = 0;
    if (relations && tile.SearchdichoRelationArea(rule->Idx, r)) {
      for (auto i = static_cast<std::size_t>(r); i < tile.TailleOsmRelArea(); ++i) {
        TosmRelArea& rel = *tile.OsmRelArea1[i];
        if (rel.IdxFeature != rule->Idx) break;
        if (RelationTypeShown(rel.TypeRelation) && rel.Ways) prepare(*rel.Ways, rule->Idx);
      }
    }
  }
}

// Paints one tile in one band, from bottom to top: areas, tunnels, lines with the rail relations,
// the coast mask, boundaries, then the outlines of nature areas. Moving a step changes what covers
// what.
void Ttavra::AreaLineTile(TTracePoly& t, MapTileOSM& tile) {
  const std::int32_t zoom = ZoomActif;
  const std::size_t z = RuleZoomIndex(zoom);
  TFeatureDrawer& drawer = *FDrawer;
  const TViewFilters& filters = FTiles->Filters();
  const bool relationsShown = filters.Shows(kShowRelations);
  const bool areaRelations = AreaRelationsShown();
  // The trace object comes from a pool, so flags that earlier use may have left are cleared. pen
  // is a copy, and a change to it counts only after SetPen.
  TTracePen pen = t.Pen();
  pen.Bridge = false;
  pen.WriteONreserved_1 = false;
  pen.TagRelation = 0;
  t.SetPen(pen);

  if (AffichArea) {
    for (PTJosm rule : AreaScreen) {
      if (!rule->visible || rule->RuleArea == nullptr) continue;
      const bool fills = MinZoomReached(zoom, rule->RuleArea->MinZoomFill);
      std::uint32_t k = 0;
      if (filters.Shows(kShowAreas) && tile.SearchdichoWayArea(rule->Idx, k)) {
        TCarOsmFeature& feature = *tile.JOsmArea[k];
        pen = t.Pen();
        pen.BmElev0 = nullptr;
        t.SetPen(pen);
        if (fills) drawer.DrawPolygon(t, feature, nullptr, zoom);
      }
      std::int32_t r = 0;
      if (areaRelations && tile.SearchdichoRelationArea(rule->Idx, r)) {
        for (auto i = static_cast<std::size_t>(r); i < tile.TailleOsmRelArea(); ++i) {
          TosmRelArea& rel = *tile.OsmRelArea1[i];
          if (rel.IdxFeature != rule->Idx) break;
          if (!RelationTypeShown(rel.TypeRelation) || !rel.Ways) continue;
          // Only the low byte of the first type entry counts, so 0x117 matches 23 as well. Such a
          // relation gets its rings even below the rule's fill zoom.
          const bool ringsOnly = rel.PtRel != nullptr && !rel.PtRel->TypeFeature.empty() &&
                                 (rel.PtRel->TypeFeature.front() & 0xFFu) == kRingsOnlyType;
          if (ringsOnly) {
            drawer.ProjectRelationRings(t, *rel.Ways, rel);
          } else if (fills) {
            pen = t.Pen();
            pen.BmElev0 = nullptr;
            t.SetPen(pen);
            drawer.DrawPolygon(t, *rel.Ways, &rel, zoom);
          }
        }
      }
    }
  }

  // Tunnels go first so that surface lines cover them. The line step below then leaves tunnels out
  // by VisibleNoTunnel; with AffichTunnel off it draws with Visible instead.
  if (AffichTunnel && AffichLine) {
    for (PTJosm rule : LineScreen) {
      if (!rule->visible || rule->RuleLine == nullptr || rule->TypeKVSpecial.Has(TTypeKVSpecial::typewayafter) ||
          rule->TypeKVSpecial.Has(TTypeKVSpecial::typewayboundary))
        continue;
      std::uint16_t idx = 0;
      if (tile.SearchIdxTunnel(rule->Idx, idx) && MinZoomReached(zoom, rule->RuleLine->MinZoom)) {
        pen = t.Pen();
        pen.IdxLine = rule->Idx;
        t.SetPen(pen);
        drawer.DrawLines(t, *tile.JOsmLineTunnel[idx], TLineObjects::Tunnels, zoom);
      }
    }
  }

  if (AffichLine) {
    for (PTJosm rule : LineScreen) {
      if (!rule->visible || rule->RuleLine == nullptr) continue;
      const std::uint16_t number = rule->Idx;
      if (!rule->TypeKVSpecial.Has(TTypeKVSpecial::typewayboundary) &&
          !rule->TypeKVSpecial.Has(TTypeKVSpecial::typewayCoastline)) {
        pen = t.Pen();
        // CalcLettre is off for features 14 and 15 only; the write flag is on for 30, 66 to 80 and
        // 83. Both are set for each rule, as the pen keeps its state from one rule to the next.
        pen.CalcLettre = number != kLineCliff && number != kLineRidge;
        pen.IdxLine = number;
        pen.WriteONreserved_1 =
            number == kLineRail || (number >= kLineServiceFirst && number <= kLineMotorway) || number == kLineFerry;
        t.SetPen(pen);
        std::uint32_t k = 0;
        if (tile.SearchdichoWayLine(number, k) && MinZoomReached(zoom, rule->RuleLine->MinZoom)) {
          drawer.DrawLines(t, *tile.JOsmLine[k], AffichTunnel ? TLineObjects::VisibleNoTunnel : TLineObjects::Visible,
                           zoom);
        }
      }
      std::int32_t r = 0;
      // Rail relations are drawn right after the rail ways, so both keep the same place in the
      // drawing order. TagRelation marks the pen for them and goes back to 0 afterwards, or later
      // lines would carry it.
      if (number == kLineRail && tile.SearchdichoRelationline(kLineRail, r)) {
        pen = t.Pen();
        pen.WriteONreserved_1 = true;
        t.SetPen(pen);
        for (auto i = static_cast<std::size_t>(r); i < tile.TailleOsmRelLine(); ++i) {
          TosmRelLine& rel = *tile.OsmRelLine1[i];
          if (rel.IdxFeature != kLineRail) break;
          pen = t.Pen();
          pen.TagRelation = kLineRail;
          t.SetPen(pen);
          if (rel.Ways && rel.Ways->Idxline != kLineRailAbandoned)
            drawer.DrawLines(t, *rel.Ways, TLineObjects::VisibleNoTunnel, zoom);
        }
        pen = t.Pen();
        pen.TagRelation = 0;
        pen.WriteONreserved_1 = false;
        t.SetPen(pen);
      }
    }
  }

  std::uint32_t coast = 0;
  const TabJosm& lineRules = FStyle->LineRules;
  if (tile.SearchdichoWayLine(kLineCoastline, coast) && tile.JOsmLine[coast]->ChainFeature && !lineRules.empty()) {
    std::size_t at = 0;
    // The table isn't empty here, so the first rule can fill in when rule 105 is missing. The mask
    // is 3 wider than that rule's line at this zoom.
    const TJosm& widthRule = SearchJosmIdx(lineRules, kLineCoastWidthRule, at) ? lineRules[at] : lineRules.front();
    if (widthRule.RuleLine != nullptr)
      drawer.DrawMaskLine(t, *tile.JOsmLine[coast]->ChainFeature, widthRule.RuleLine->WidthSize[z] + 3);
  }

  if (RelationTypeShown(pbf::TTypeRelation::Tboundary) && relationsShown && tile.TailleOsmRelBoundary() > 0) {
    pen = t.Pen();
    pen.WriteONreserved_1 = true;
    t.SetPen(pen);
    for (auto& relation : tile.OsmRelBoundary1) {
      TosmRelArea& rel = *relation;
      if (!rel.Ways || rel.Ways->Tag == nullptr || rel.Ways->Tag->RuleLine == nullptr) continue;
      const TJosm& rule = *rel.Ways->Tag;
      if (!MinZoomReached(zoom, rule.RuleLine->MinZoom)) continue;
      // In select-all mode the rings are projected even for a hidden rule, because the highlight
      // of a whole kind fills from them; the lines still need the rule to be visible.
      if (ModeSelectFeatureAll) {
        if (!IsBoundaryLineFeature(rule.Idx)) continue;
        drawer.ProjectRelationRings(t, *rel.Ways, rel);
        if (rule.visible) drawer.DrawLines(t, *rel.Ways, TLineObjects::Visible, zoom);
      } else if (rule.visible) {
        drawer.ProjectRelationRings(t, *rel.Ways, rel);
        drawer.DrawLines(t, *rel.Ways, TLineObjects::Visible, zoom);
      }
    }
    pen = t.Pen();
    pen.WriteONreserved_1 = false;
    t.SetPen(pen);
  }

  if (AffichNature) {
    for (auto& relation : tile.OsmRelArea1) {
      TosmRelArea& rel = *relation;
      if (!rel.Ways || !rel.Ways->ChainFeature || rel.Ways->Tag == nullptr || rel.Ways->Tag->RuleArea == nullptr)
        continue;
      const TJosm& rule = *rel.Ways->Tag;
      const Type_RuleAreaNew& area = *rule.RuleArea;
      const bool nature = rule.Idx == kAreaNationalPark || rule.Idx == kAreaNatureReserve || rule.Idx == kAreaProtected;
      if (rule.visible && nature && MinZoomReached(zoom, area.MinZoomFill) &&
          area.GraphStyle[z] == Enum_AreaGraphStyle::EcontourBlend) {
        drawer.DrawLineColour(t, *rel.Ways->ChainFeature, RuleColourToPaint(area.FillColor[z]), area.WidthContour[z]);
      }
    }
  }
}

void Ttavra::MajorRoadPass() {
  if (!OSMTileSatON || FTiles->CountTileReady <= 0 || !AffichLine) return;
  // Has its own slot in the paint notes, apart from those of the area and line pass. No prepare
  // step is passed, since no area is drawn.
  TilePass(kMajorRoadNotes, [this](TTracePoly& t, MapTileOSM& tile) { MajorRoadTile(t, tile); });
}

// Draws features 72 to 80 again once all tiles have had their areas and lines, so a neighbour's
// area can't cover a road at the tile's edge.
void Ttavra::MajorRoadTile(TTracePoly& t, MapTileOSM& tile) {
  for (PTJosm rule : LineScreen) {
    if (!rule->visible || rule->RuleLine == nullptr || rule->Idx < kLineMajorFirst || rule->Idx > kLineMotorway)
      continue;
    TTracePen pen = t.Pen();
    pen.WriteONreserved_1 = true;
    pen.IdxLine = rule->Idx;
    t.SetPen(pen);
    std::uint32_t k = 0;
    if (tile.SearchdichoWayLine(rule->Idx, k) && MinZoomReached(ZoomActif, rule->RuleLine->MinZoom)) {
      FDrawer->DrawLines(t, *tile.JOsmLine[k], AffichTunnel ? TLineObjects::VisibleNoTunnel : TLineObjects::Visible,
                         ZoomActif);
    }
  }
}

void Ttavra::BridgePass() {
  if (!OSMTileSatON || FTiles->CountTileReady <= 0 || MaxBridgeLayer < 0) return;
  // Bridges are drawn by one trace object across all ready tiles, layer by layer and within a
  // layer in rule order, so a higher bridge lies over a lower one even when they come from
  // different tiles.
  const TPooledTracePoly t(FRaster);
  TTracePen pen = t->Pen();
  pen.WriteONreserved_1 = true;
  pen.Bridge = true;
  t->SetPen(pen);
  // An int counter: the highest layer (127) is the largest std::int8_t, so an 8-bit counter would wrap.
  for (int layer = 0; layer <= MaxBridgeLayer; ++layer) {
    if (!BridgeLayers.test(static_cast<std::size_t>(layer))) continue;
    for (PTJosm rule : LineScreen) {
      if (!rule->visible || rule->RuleLine == nullptr || rule->TypeKVSpecial.Has(TTypeKVSpecial::typewayafter) ||
          rule->TypeKVSpecial.Has(TTypeKVSpecial::typewayboundary) ||
          rule->TypeKVSpecial.Has(TTypeKVSpecial::typewayCoastline) ||
          !MinZoomReached(ZoomActif, rule->RuleLine->MinZoom))
        continue;
      // Gathers the bridges of this rule and layer from the ready tiles, so each rule is drawn in
      // one call per layer. The cast is exact, as layer never passes MaxBridgeLayer.
      const std::vector<TCarOsmFeature*> entries =
          FTiles->ReadyBridgeEntries(rule->Idx, static_cast<std::int8_t>(layer));
      if (entries.empty()) continue;
      pen = t->Pen();
      pen.IdxLine = rule->Idx;
      t->SetPen(pen);
      FDrawer->DrawBridges(*t, entries, rule->Idx, ZoomActif, static_cast<std::int8_t>(layer));
    }
  }
}

void Ttavra::StoreOutlinePass() {
  if (!MapPbfTile) return;
  TTavraProjection& p = Projection();
  const std::int32_t keptTolerance = p.View.PixelTolerance;
  // Zero for the outlines only. Restore puts the former value back however the function is left,
  // so later passes see it unchanged.
  p.View.PixelTolerance = 0;
  struct Restore {
    TTavraProjection& p;
    std::int32_t tolerance;
    ~Restore() { p.View.PixelTolerance = tolerance; }
  } restore{p, keptTolerance};
  TTracePoly& t = *FTracePolys[kGuiBufferSet];
  std::int32_t drawn = 0;
  for (const auto& [first, last] : OutlineBatches(MapPbfTile->Count())) {
    FDrawer->DrawChainRange(t, *MapPbfTile, first, last, kStoreOutlineColour, 1);
    drawn += last - first + 1;
  }
  if (FOnDoneFileStat) FOnDoneFileStat(*this, "Tiles Osm: " + std::to_string(drawn), kStatusPanelOutlines);
}

void Ttavra::GpxTrackPass() {
  if (!ChainGPX) return;
  TTavraProjection& p = Projection();
  TTracePoly& t = *FTracePolys[kGuiBufferSet];
  for (std::int32_t i = 0; i < ChainGPX->Count(); ++i) {
    TStoreWayBase* line = ChainGPX->At(i);
    if (line == nullptr || line->Count() < 2) continue;
    // A box across the antimeridian is left to the line engine.
    const TBoxWH& b = line->BoxWH;
    // 64 bits let the east edge pass 180 degrees without wrapping: a box from 179 degrees, 2 wide,
    // gives 181 and skips the visibility test.
    const std::int64_t east = std::int64_t{b.XLo} + b.iLarg;
    if (east <= kUnits180Degrees) {
      const std::int32_t north = b.YLa + b.iHaut;
      const std::int32_t e = static_cast<std::int32_t>(east);
      if (!p.TileLLVisible(TCoordLL{b.XLo, north}, TCoordLL{e, north}, TCoordLL{e, b.YLa}, TCoordLL{b.XLo, b.YLa},
                           false))
        continue;
    }
    DrawPointStore(t, *line, kGpxTrackColour, 1);
  }
}

}  // namespace tavra::viewer
