/*
 * Draws the selection over the map within a paint: place discs sized by population, the relations
 * of one chosen kind, the highlight of the current selection and the outline of its tile.
 * Selection is shared state that the drawing itself may change: it is dropped below its least zoom
 * and set to TAbort when the highlight finds nothing to draw. Each place keeps the radius of its
 * last disc in pixpopGU, which the highlight of a selected place reads, so PopulationPass has to
 * come before Highlight.
 */
#include "viewer/mapview/MapSelection.h"

#include <algorithm>
#include <cmath>

#include "viewer/foundation/base/TavraUtilsBase.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/mapview/tiledraw/ChainStrokes.h"
#include "viewer/mapview/tiledraw/TileRuleDrawing.h"
#include "viewer/mapview/Ttavra.h"

namespace tavra::viewer {

// --- the discs and the relation ---------------------------------------------------------------------------------

std::unique_ptr<TPointStoreBis> DiscRing(const TCoordLL& centre, std::int32_t radius, std::int32_t n) {
  auto ring = std::make_unique<TPointStoreBis>();
  const TVector3 axis = CoordLLToVector(centre);
  TCoordLL start = centre;
  // The ring starts radius units from the centre along YLa. The sum is made in 64 bits and held at
  // 90 degrees, so a centre at 80 degrees with a radius of 20 degrees starts at 90 and gives a
  // ring of only 10 degrees.
  start.YLa = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{centre.YLa} + radius, -90ll * kUnitsPerDegree, 90ll * kUnitsPerDegree));
  const TVector3 v0 = CoordLLToVector(start);
  ring->Add(start);
  for (std::int32_t k = 1; k <= n; ++k) {
    // Turning the start vector about the centre's axis keeps each point at the same angular
    // distance. With n = 18 the step is 20 degrees.
    const long double angle = 2.0L * 3.14159265358979323846L * k / n;
    const TMatrix m = QuaternionToMatrix(QuaternionFromAxisAngle(axis, angle));
    TCoordLL p = start;
    VectorToCoordLL(MatrixMulVector(m, v0), p);
    // The last point repeats the start exactly, so rounding in the rotation can't leave the ring
    // open.
    ring->Add(k == n ? start : p);
  }
  ring->BoxWH = ring->CalcBoxWH();
  return ring;
}

// The root of the population, times 200, is a ground size that f scales and px turns into pixels.
// One million at zoom 7 with px = 14,000 gives r = 200,000, size = 57, Diameter = 61 and Radius =
// 427,000. On false, disc is left untouched.
bool PlaceDiscSize(std::uint16_t rule, std::int64_t population, std::uint8_t zoom, bool bandZ6Z8, long double pixelGU,
                   TPlaceDisc& disc) {
  if (rule == 136 || rule == 142 || rule == 144 || rule == 138) return false;
  // The floor of 14,000 units per pixel stops the pixel diameter from growing on further zooming
  // in, and keeps the division below away from zero.
  const long double px = std::max(std::nearbyint(pixelGU), 14'000.0L);
  // A negative population (a tag of the data) counts as none.
  std::int64_t pop = std::max<std::int64_t>(population, 0);
  // Three rules assume a population when none is known, so their places still show: rule 140 gets
  // r = 14 * 200 = 2,800. Under other rules an unknown population gives r = 0 and no disc.
  if (pop == 0 && rule == 140) pop = 200;
  if (pop == 0 && rule == 146) pop = 10'000;
  if (pop == 0 && rule == 149) pop = 50'000;
  const long double r = std::nearbyint(std::sqrt(static_cast<long double>(pop))) * 200.0L;
  if (r == 0) return false;
  // f is both the scale and the smallest diameter: 3 up to zoom 4, 4 at zoom 5, 5 at zoom 6 and 4
  // beyond. In the Z6Z8 band it is 4 at zoom 6 too.
  std::int32_t f = zoom <= 4 ? 3 : zoom == 5 ? 4 : zoom == 6 ? 5 : 4;
  if (bandZ6Z8) f = 4;
  const auto size = static_cast<std::int64_t>(std::nearbyint(r * f / px));
  // Below f the diameter is f, from f on it is size + f: with f = 4, a size of 3 gives 4 and a
  // size of 4 gives 8. The caps here and on Radius keep both values inside 32 bits.
  disc.Diameter = static_cast<std::int32_t>(size < f ? f : std::min<std::int64_t>(size + f, 1 << 20));
  disc.Radius = static_cast<std::int32_t>(std::min(std::nearbyint(disc.Diameter * px / 2.0L), 2.0e9L));
  disc.Population = pop;
  return true;
}

// Returns true only when a disc was drawn, which PopulationDrawing uses to list the place. A
// selected disc takes its size from pixpopGU rather than from the population, yet still has to
// pass PlaceDiscSize and the view test.
bool TMapSelection::DrawPlaceDisc(Ttavra& map, TPointStoreNodePlace& place, std::uint16_t rule, std::uint32_t fill,
                                  std::uint32_t line, std::uint8_t blend, bool selected) {
  if (place.Count() == 0) return false;
  const bool z6z8 = map.CurrentBand < map.Bands().size() && map.Bands()[map.CurrentBand].ZoomBase == "Z6Z8";
  TPlaceDisc disc;
  if (!PlaceDiscSize(rule, place.Population, map.ZoomActif, z6z8, map.TaillePixel_GU, disc)) return false;
  TPointXY xy{};
  if (!map.Projection().CoordLL2XY(place.GetCoordLL(0), xy)) return false;
  const TRect& v = map.Projection().View.VisibleRect;
  std::int32_t d = disc.Diameter;
  if (xy.Y < v.Top - d || xy.Y > v.Bottom + d || xy.X < v.Left - d || xy.X > v.Right + d) return false;
  const long double px = std::max(std::nearbyint(map.TaillePixel_GU), 14'000.0L);
  if (selected) {
    // pixpopGU holds the radius of the disc last drawn, so at the same scale this gives its
    // diameter back: 2 * 427,000 / 14,000 = 61. The blue line replaces the caller's colour.
    d = static_cast<std::int32_t>(std::nearbyint(2.0L * place.pixpopGU / px));
    line = kPlaceDiscBlue;
  }
  TTracePoly& t = map.GuiTracePoly();
  if (d <= 13 && map.ZoomActif < 9) {
    t.DrawCircleDiam(place.GetCoordLL(0), d, line);
    if (!selected) place.pixpopGU = disc.Radius;
    return true;
  }
  if (!selected && disc.Population >= 100'000) {
    line = kPopulationYellow;
    fill = kPopulationOrange;
    blend = 99;
  }
  const auto radius = static_cast<std::int32_t>(std::nearbyint(d * px / 2.0L));
  auto ring = DiscRing(place.GetCoordLL(0), radius, 18);
  DrawUNWayPolygonSelect(t, *ring, fill, line, 1, blend);
  place.pixpopGU = radius;
  return true;
}

// Three walks over the member list set the stacking: plain members first, the main relation above
// them, the chosen sub-area in red on top. An entry with both Main and Select0 is drawn in the
// last two.
bool TMapSelection::DrawRelation(Ttavra& map, const TSelectionInputs& in) {
  TTracePoly& t = map.GuiTracePoly();
  const std::uint32_t colour = map.Raster().SelectionColor;
  const bool line = Selection.TypeSelect == TTypeSelection::TRelLine;
  const bool boundary = Selection.TypeSelect == TTypeSelection::TRelBound;
  // The entries through their tiles (the list keeps where they stand).
  auto chainOf = [&](const UnRelSelectID& e, TosmRelArea*& area) -> TChainStoreBis* {
    area = nullptr;
    // NumTile indexes this paint's ready list and k the tile's table, so both are checked before
    // use; an entry that doesn't fit is skipped.
    if (e.NumTile < 0 || static_cast<std::size_t>(e.NumTile) >= in.Ready.size() || e.k < 0) return nullptr;
    MapTileOSM* tile = in.Ready[static_cast<std::size_t>(e.NumTile)];
    const auto k = static_cast<std::size_t>(e.k);
    if (line) {
      if (k >= tile->OsmRelLine1.size() || !tile->OsmRelLine1[k]->Ways) return nullptr;
      return tile->OsmRelLine1[k]->Ways->ChainFeature.get();
    }
    auto& table = boundary ? tile->OsmRelBoundary1 : tile->OsmRelArea1;
    if (k >= table.size() || !table[k]->Ways) return nullptr;
    area = table[k].get();
    return area->Ways->ChainFeature.get();
  };
  bool drawn = false;
  for (int pass = 0; pass < 3; ++pass) {
    for (const UnRelSelectID& e : ListedMembers()) {
      TosmRelArea* area = nullptr;
      TChainStoreBis* chain = chainOf(e, area);
      if (chain == nullptr) continue;
      if (pass == 0 && !e.Main && !e.Select0) {
        DrawPolyLineCoul(t, *chain, colour, line ? 2 : (IndexSelectFeatureAll == 702 ? 2 : 1));
        drawn = true;
      } else if (pass == 1 && e.Main) {
        if (!line && area != nullptr && in.Notes != nullptr) {
          if (const TPixelRings* rings = in.Notes->Rings(*area)) t.DrawBoundarySelect(*rings, colour, 31);
        }
        DrawPolyLineCoul(t, *chain, colour, 3);
        for (std::int32_t w = 0; w < chain->Count(); ++w) {
          TPointStoreBis* way = chain->At(w);
          if (way != nullptr && way->ID == Selection.SelectIDWayRel) DrawPointStore(t, *way, kSelectionRed, 3);
        }
        drawn = true;
      } else if (pass == 2 && e.Select0) {
        DrawPolyLineCoul(t, *chain, kSelectionRed, 2);
        drawn = true;
      }
    }
  }
  return drawn;
}

// --- the draw cycle's seam -----------------------------------------------------------------

namespace {

// Sets the rasteriser's selection mode for the life of the object.
class TSelectionModeScope {
 public:
  explicit TSelectionModeScope(TRasterSettings& settings) : settings_(settings) { settings_.SelectionMode = true; }
  // The mode is set to false rather than to its former value, so an inner scope that ends would
  // switch it off for the outer one. Scopes must follow each other, not nest.
  ~TSelectionModeScope() { settings_.SelectionMode = false; }
  TSelectionModeScope(const TSelectionModeScope&) = delete;
  TSelectionModeScope& operator=(const TSelectionModeScope&) = delete;

 private:
  TRasterSettings& settings_;
};

// One bit per rule index over four 64-bit words: rule 140 is bit 12 of word 2. An index of 256 or
// more would read past the array, so it counts as not in the set.
bool InPlaceSet(const std::array<std::uint64_t, 4>& set, std::uint16_t rule) {
  return rule < 256 && ((set[rule / 64] >> (rule % 64)) & 1u) != 0;
}

}  // namespace

// Highlights the relations of the kind chosen in IndexSelectFeatureAll, tile by tile: a blended
// fill where rings were noted, and a one-pixel outline in either case. AffichArea is required even
// for the boundary kinds.
void TMapSelection::SelectAllBlendPass(Ttavra& map) {
  if (!map.OSMTileSatON || !map.ModeSelectFeatureAll || !map.AffichArea) return;
  if (IndexSelectFeatureAll >= FeatureBaseTable.size()) return;
  const TFeatureBase& row = FeatureBaseTable[IndexSelectFeatureAll];
  const TSelectionInputs in = SelectionInputsOf(map);
  TTracePoly& t = map.GuiTracePoly();
  const std::uint32_t fill = map.Raster().SelectionColor;
  const std::uint32_t outline = map.Raster().SelectionLineColor;
  const auto highlight = [&](TosmRelArea& rel) {
    if (!rel.Ways || !rel.Ways->ChainFeature) return;
    if (const TPixelRings* rings = RingsOf(in, rel)) t.DrawBoundarySelect(*rings, fill, 31);
    DrawPolyLineCoul(t, *rel.Ways->ChainFeature, outline, 1);
  };
  const std::uint16_t n = IndexSelectFeatureAll;
  const bool areaRow = n == 127 || n == 704 || n == 705 || n == 706 || n == 709;
  for (MapTileOSM* tile : in.Ready) {
    if (tile == nullptr) continue;
    if (areaRow && !ModeSelectPopulation) {
      for (const TJosm* rule : map.AreaScreen) {
        std::int32_t r = 0;
        // The search puts the first entry of the rule in r. The entries of a rule stand together,
        // so the loop ends at the first other IdxFeature.
        if (rule == nullptr || !rule->visible || !tile->SearchdichoRelationArea(rule->Idx, r)) continue;
        for (auto i = static_cast<std::size_t>(std::max(r, 0)); i < tile->OsmRelArea1.size(); ++i) {
          TosmRelArea& rel = *tile->OsmRelArea1[i];
          if (rel.IdxFeature != rule->Idx) break;
          const bool kind =
              rel.TypeRelation == pbf::TTypeRelation::Tmultipoly || rel.TypeRelation == pbf::TTypeRelation::Tboundary;
          if (kind && rel.IdxFeature == row.A) highlight(rel);
        }
      }
    }
    for (const auto& rel : tile->OsmRelBoundary1) {
      if (!rel) continue;
      if (n == 702 && rel->IdxFeature == 188) highlight(*rel);
      if (row.L == kOtherBoundary && rel->IdxFeature == kOtherBoundary &&
          static_cast<std::int32_t>(rel->TypeRelationBoundaryOther) == IndexSelectBoundaryOther) {
        highlight(*rel);
      }
    }
  }
}

void TMapSelection::PopulationPass(Ttavra& map) {
  // The population discs, then the relations of the kind chosen as a whole.
  PopulationDrawing(map);
  // Opened only after PopulationDrawing, whose own scope clears the mode when it returns.
  const TSelectionModeScope mode(map.Raster());
  SelectAllBlendPass(map);
}

void TMapSelection::PopulationDrawing(Ttavra& map) {
  TSelectionTavra& s = Selection;
  if (!ModeSelectPopulation || !map.OSMTileSatON) return;
  const bool none = s.TypeSelect == TTypeSelection::TNone || s.TypeSelect == TTypeSelection::TAbort;
  if (none && !map.ModeSelectFeatureAll) return;
  if (!map.ModeSelectFeatureAll && s.MinZoomX > map.ZoomActif) {
    s.TypeSelect = TTypeSelection::TNone;
    return;
  }
  TabPlacePopDrawn.clear();
  const TSelectionModeScope mode(map.Raster());
  TMapTileOSM& tiles = map.IMapTileOSM();
  for (int i = 0; i < tiles.CountTileReady; ++i) {
    MapTileOSM* tile = tiles.TileListReady[static_cast<std::size_t>(i)];
    if (tile == nullptr) continue;
    for (const auto& entry : tile->JOsmNodePlace) {
      if (!entry || !entry->ChainFeature || !InPlaceSet(SetPlacePop, entry->IdxNode)) continue;
      std::uint8_t listZoom = 0;
      if (entry->Tag != nullptr && entry->Tag->TypeKVSpecial.Has(TTypeKVSpecial::typenodeplacepop) &&
          entry->Tag->RuleNodePlacePop != nullptr) {
        listZoom = entry->Tag->RuleNodePlacePop->MinZoomLabel;
      }
      for (std::int32_t k = 0; k < entry->ChainFeature->Count(); ++k) {
        TPointStoreNodePlace* place = entry->ChainFeature->At(k);
        if (place == nullptr) continue;
        const bool drawn =
            DrawPlaceDisc(map, *place, entry->IdxNode, kPopulationFillColor, map.Raster().CircleAccentColor, 31, false);
        // The label zoom and the cap limit the list alone; the disc is on the map by now.
        if (drawn && map.ZoomActif >= listZoom && TabPlacePopDrawn.size() < kMaxPlacePopDrawn) {
          TabPlacePopDrawn.push_back({place, entry.get()});
        }
      }
    }
  }
}

void TMapSelection::AffichCarOsmSelect(Ttavra& map) {
  if (!TileInfoShown || Selection.CarOsmSelect == nullptr) return;
  const TSelectionInputs in = SelectionInputsOf(map);
  // The tile is read only while it is ready and holds the content the selection saw.
  const MapTileOSM* tile = Selection.CarOsmSelect;
  // When TileRef names this tile, its Live test decides; otherwise the pointer itself is looked
  // for among the ready tiles. The tile isn't dereferenced here until live is known.
  const bool live = Selection.TileRef.Tile == tile
                        ? Selection.TileRef.Live(in.Ready)
                        : std::find(in.Ready.begin(), in.Ready.end(), tile) != in.Ready.end();
  if (!live) return;
  constexpr std::int32_t kLonStep = kUnitsPerDegree;
  constexpr std::int32_t kLatStep = 5 * kUnitsPerDegree;
  auto way = std::make_unique<TStoreWayBase>();
  const TCoordLL a{tile->DepX, tile->DepY}, b{tile->FinX, tile->DepY}, c{tile->FinX, tile->FinY},
      d{tile->DepX, tile->FinY};
  // Four edges in turn, a to b to c to d and back to a, close the box.
  AddSegmentStepLon(a, b, *way, kLonStep);
  AddSegmentStepLat(b, c, *way, kLatStep);
  AddSegmentStepLon(c, d, *way, kLonStep);
  AddSegmentStepLat(d, a, *way, kLatStep);
  way->Pris = true;
  way->BoxWH = {std::min(tile->DepX, tile->FinX), std::min(tile->DepY, tile->FinY), std::abs(tile->FinX - tile->DepX),
                std::abs(tile->FinY - tile->DepY)};
  TChainStoreBase chain;
  chain.Add(std::move(way));
  DrawPolyLineCoulBaseDebFin(map.GuiTracePoly(), chain, 0, 0, kSelectionRed, 1, false);
}

void TMapSelection::SelectByIdentifier(Ttavra& map) {
  SearchSelectID(SelectionInputsOf(map), Selection_ID);
}

// The member list is rebuilt at each paint, because its entries index the ready tiles of that
// paint. An empty list returns false, and Highlight then aborts the selection.
bool TMapSelection::HighlightRelation(Ttavra& map, const TSelectionInputs& in) {
  TSelectionTavra& s = Selection;
  NbRelSelect = s.TypeSelect == TTypeSelection::TRelPoly   ? BuildRelationAreaSelect(in)
                : s.TypeSelect == TTypeSelection::TRelLine ? BuildRelationLineSelect(in)
                                                           : BuildRelationBoundarySelect(in);
  if (NbRelSelect <= 0) return false;
  if (s.SelectIDSubArea != -1) {
    for (std::int32_t i = 0; i < NbRelSelect; ++i) {
      UnRelSelectID& e = RelSelectList()[static_cast<std::size_t>(i)];
      e.Select0 = e.Rel != nullptr && e.Rel->Id == s.SelectIDSubArea;
    }
  }
  return DrawRelation(map, in);
}

bool TMapSelection::HighlightNode(Ttavra& map, const TSelectionInputs& in) {
  TSelectionTavra& s = Selection;
  // A node is drawn from its position, kept by value, while its tile holds it.
  if (!Resolves(s, in)) return false;
  const std::uint32_t colour = map.Raster().SelectionColor;
  if (InPlaceSet(SetPlacePop, s.IdxSelect) && s.PointStoreNodePlaceSelect != nullptr) {
    // The selected place is found again in its (live) tile as a writable object.
    for (const auto& entry : s.TileRef.Tile->JOsmNodePlace) {
      if (!entry || !entry->ChainFeature) continue;
      for (std::int32_t k = 0; k < entry->ChainFeature->Count(); ++k) {
        TPointStoreNodePlace* place = entry->ChainFeature->At(k);
        if (place == s.PointStoreNodePlaceSelect) DrawPlaceDisc(map, *place, s.IdxSelect, colour, colour, 99, true);
      }
    }
    // True even if the disc lay outside the view, so panning away doesn't abort the selection.
    return true;
  }
  // 20 pixels at the node: measured on the view (a Mercator pixel is
  // smaller on the ground away from the equator), else at the scale.
  auto radius = static_cast<std::int32_t>(std::nearbyint(kNodeDiscPixels * in.TaillePixel_GU));
  TPointXY xy{};
  TCoordLL above;
  // The point 20 pixels above the node gives the radius as a difference in YLa. When the
  // projection fails or both values are equal, the radius at the scale stays.
  if (map.Projection().CoordLL2XY(s.NodePoint, xy) &&
      map.Projection().DeviceXYToLL(xy.X, xy.Y - kNodeDiscPixels, above) && above.YLa != s.NodePoint.YLa) {
    radius = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::llabs(std::int64_t{above.YLa} - s.NodePoint.YLa), 90ll * kUnitsPerDegree));
  }
  auto ring = DiscRing(s.NodePoint, radius, 30);
  DrawUNWayPolygonSelect(map.GuiTracePoly(), *ring, colour, colour, 0, 99);
  return true;
}

bool TMapSelection::HighlightWay(Ttavra& map, const TSelectionInputs& in) {
  const TSelectionTavra& s = Selection;
  if (s.SelectID == -1) return false;
  TTracePoly& t = map.GuiTracePoly();
  const std::uint32_t colour = map.Raster().SelectionColor;
  const bool area = s.TypeSelect == TTypeSelection::TWayPoly;
  bool drawn = false;
  // The search goes on after a hit, because several tiles can hold a part of the same way and each
  // part has to light up.
  for (MapTileOSM* tile : in.Ready) {
    std::uint32_t k = 0;
    if (tile == nullptr ||
        !(area ? tile->SearchdichoWayArea(s.IdxSelect, k) : tile->SearchdichoWayLine(s.IdxSelect, k))) {
      continue;
    }
    TCarOsmFeature& entry = *(area ? tile->JOsmArea[k] : tile->JOsmLine[k]);
    if (!entry.ChainFeature) continue;
    for (std::int32_t i = 0; i < entry.ChainFeature->Count(); ++i) {
      TPointStoreBis* o = entry.ChainFeature->At(i);
      if (o == nullptr) continue;
      if (area) {
        if (o->ID != s.SelectID) continue;
        DrawUNWayPolygonSelect(t, *o, colour, colour, 3, 31);
      } else if (in.ZoomActif >= 6) {
        if (o->ID != s.SelectID) continue;
        DrawPolyLineTileOSMpointstoreSelect(t, entry, i, in.ZoomActif);
      } else {
        // At small scales the whole named road or river lights up.
        if (s.NameSelect.empty() || WayDisplayName(*o) != s.NameSelect) continue;
        DrawPolyLineTileOSMpointstoreSelect(t, entry, i, in.ZoomActif);
      }
      drawn = true;
    }
  }
  return drawn;
}

void TMapSelection::Highlight(Ttavra& map) {
  const TSelectionInputs in = SelectionInputsOf(map);
  TSelectionTavra& s = Selection;
  if (!map.OSMTileSatON || s.TypeSelect == TTypeSelection::TNone || s.TypeSelect == TTypeSelection::TAbort) return;
  if (!map.ModeSelectFeatureAll && s.MinZoomX > in.ZoomActif && !map.Owner().FileMode &&
      s.TypeSelect != TTypeSelection::TwayShp) {
    SelectNone();
    return;
  }
  bool drawn = false;
  ChgtSubArea = false;
  NbRelSelect = 0;
  const TSelectionModeScope mode(map.Raster());
  if (!in.Ready.empty()) {
    switch (s.TypeSelect) {
      case TTypeSelection::TRelPoly:
      case TTypeSelection::TRelLine:
      case TTypeSelection::TRelBound:
        drawn = HighlightRelation(map, in);
        break;
      case TTypeSelection::TNodePoint:
      case TTypeSelection::TNodePointPlace:
        drawn = HighlightNode(map, in);
        break;
      case TTypeSelection::TwayLine:
      case TTypeSelection::TWayPoly:
        drawn = HighlightWay(map, in);
        break;
      default:
        break;
    }
  }
  // Nothing found, or no tile ready, ends the selection: TAbort makes later calls return at once.
  // TwayShp is exempt, as no case above draws it.
  if (!drawn && s.TypeSelect != TTypeSelection::TwayShp) s.TypeSelect = TTypeSelection::TAbort;
}

}  // namespace tavra::viewer
