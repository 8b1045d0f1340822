/*
 * Walks the object chains of one decoded tile and rewrites the display state held on the objects
 * themselves: shown or hidden, label marks, label tag, projection. The visibility passes work by
 * overwriting, first for the line and area entries, then for the relations, so the order of their
 * loops decides the result. The passes take no lock on the tile and depend on nothing else working
 * on it meanwhile. The switches and label languages come from the tile's filters, while zoom,
 * altitude and projection are handed in.
 */
#include "viewer/foundation/tiles/TileRebuildPasses.h"

#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/TileTagLookups.h"
#include "viewer/foundation/base/UtilSansTG.h"

namespace tavra::viewer {

namespace {

constexpr int kLastLabelZoom = kFirstLabelZoom + kLabelZoomCount - 1;

// A missing chain and an empty slot are both skipped, so the passes can hand over any entry
// without checks of their own.
template <typename Chain, typename Visit>
void ForEachObject(const Chain* chain, Visit visit) {
  if (chain == nullptr) return;
  for (std::int32_t i = 0; i < chain->Count(); ++i)
    if (auto* object = chain->At(i)) visit(*object);
}

void SetShown(const TCarOsmFeature& entry, bool shown) {
  ForEachObject(entry.ChainFeature.get(), [shown](TPointStoreBis& o) { o.Affich = shown; });
}

// An entry without a rule counts as hidden.
bool RuleVisible(const TCarOsmFeature& entry) noexcept {
  return entry.Tag != nullptr && entry.Tag->visible;
}

bool KindShown(const TViewFilters& filters, pbf::TTypeRelation kind) noexcept {
  return filters.RelationTypeShown(static_cast<unsigned>(kind));
}

bool IsRoute(const TosmRelLine& line) noexcept {
  return line.TypeRelation == pbf::TTypeRelation::Troute;
}

// A route of a route kind shown, while routes are shown.
bool RouteShown(const TViewFilters& filters, const TosmRelLine& line) noexcept {
  return IsRoute(line) && KindShown(filters, pbf::TTypeRelation::Troute) &&
         filters.RouteTypeShown(static_cast<unsigned>(line.TypeRelationroute));
}

// Node, way and relation-area objects spell these four arrays differently, so the caller passes
// the arrays rather than the object.
template <typename Marks>
void ClearMarks(Marks& faitVisible, Marks& noVisible, Marks& faitVisiblePng, Marks& noVisiblePng, std::size_t i) {
  faitVisible[i] = 0;
  noVisible[i] = 1;
  faitVisiblePng[i] = 0;
  noVisiblePng[i] = 1;
}

}  // namespace

void ApplyObjectVisibility(MapTileOSM& tile) {
  const TViewFilters& filters = tile.Filters();
  // Read once, so that lines and areas are judged by the same state of the switches even if they
  // change during the pass.
  const std::uint8_t switches = filters.ElementKindSwitches.load(std::memory_order_relaxed);
  const bool lines = (switches & kShowLines) != 0;
  const bool areas = (switches & kShowAreas) != 0;
  for (const auto& entry : tile.JOsmLine) SetShown(*entry, lines && RuleVisible(*entry));
  for (const auto& entry : tile.JOsmArea) SetShown(*entry, areas && RuleVisible(*entry));

  // All relation ways are hidden before one is shown again. Hiding and showing relation by
  // relation would let a hidden boundary switch off a way that it shares with a route already
  // shown.
  for (const auto& line : tile.OsmRelLine1) SetShown(*line->Ways, false);
  for (const auto& boundary : tile.OsmRelBoundary1) SetShown(*boundary->Ways, false);
  for (const auto& area : tile.OsmRelArea1) SetShown(*area->Ways, false);

  for (const auto& line : tile.OsmRelLine1) {
    // A route is shown without asking its rule; other relation lines need a visible rule as well
    // as a kind that is shown.
    if (RouteShown(filters, *line) ||
        (!IsRoute(*line) && KindShown(filters, line->TypeRelation) && RuleVisible(*line->Ways)))
      SetShown(*line->Ways, true);
  }
  for (const auto* table : {&tile.OsmRelBoundary1, &tile.OsmRelArea1})
    for (const auto& area : *table)
      if (KindShown(filters, area->TypeRelation) && RuleVisible(*area->Ways)) SetShown(*area->Ways, true);
}

void ResetZoomMarks(MapTileOSM& tile, int zoom) {
  if (zoom < kFirstLabelZoom || zoom > kLastLabelZoom) return;
  // The marks have one slot per zoom, counted from the first label zoom: with labels from zoom 3
  // on, zoom 5 uses slot 2. The check above keeps the index from going below zero or past the last
  // slot.
  const auto i = static_cast<std::size_t>(zoom - kFirstLabelZoom);
  auto node = [i](TPointStoreNode& o) { ClearMarks(o.FaitVisible, o.NoVisible, o.FaitVisiblePng, o.NoVisiblePng, i); };
  auto way = [i](TPointStoreBis& o) {
    // This flag has no zoom index, so clearing the marks of one zoom resets it for every zoom.
    o.BoolRefCoordFait = false;
    ClearMarks(o.Faitvisible, o.Novisible, o.Faitvisiblepng, o.Novisiblepng, i);
  };
  for (const auto& entry : tile.JOsmNodePlace) ForEachObject(entry->ChainFeature.get(), node);
  for (const auto& entry : tile.JOsmNode) ForEachObject(entry->ChainFeature.get(), node);
  for (const auto& entry : tile.JOsmArea) ForEachObject(entry->ChainFeature.get(), way);
  for (const auto& entry : tile.JOsmLine) ForEachObject(entry->ChainFeature.get(), way);
  // Relation areas carry marks of their own, apart from those of the ways in their chains.
  for (const auto& area : tile.OsmRelArea1)
    ClearMarks(area->Faitvisible, area->Novisible, area->Faitvisiblepng, area->Novisiblepng, i);
}

void RebuildNodeLanguage(MapTileOSM& tile) {
  const std::string_view first = tile.Filters().FirstLanguageKey();
  const std::string_view second = tile.Filters().SecondLanguageKey();
  auto pick = [&](TPointStoreNode& o) { PickLabelLanguage(o, first, second); };
  for (auto it = tile.JOsmNode.rbegin(); it != tile.JOsmNode.rend(); ++it)
    ForEachObject((*it)->ChainFeature.get(), pick);
  for (const auto& entry : tile.JOsmNodePlace) ForEachObject(entry->ChainFeature.get(), pick);
  tile.InitLanguage = true;
}

void SetLineProjection(MapTileOSM& tile, std::int32_t alti, std::uint8_t proj) {
  for (const auto& entry : tile.JOsmLine) {
    ForEachObject(entry->ChainFeature.get(), [&](TPointStoreBis& o) {
      o.Alti1 = alti;
      o.TypeProjection = proj;
      // The cached path belongs to the altitude and projection just replaced, so it must go with
      // them.
      o.OutPut1.clear();
    });
  }
}

void ShowAllObjects(MapTileOSM& tile, bool shown) {
  const TViewFilters& filters = tile.Filters();
  for (const auto* table : {&tile.JOsmLine, &tile.JOsmArea})
    for (const auto& entry : *table) SetShown(*entry, shown);
  for (const auto& line : tile.OsmRelLine1) SetShown(*line->Ways, shown);
  for (const auto* table : {&tile.OsmRelBoundary1, &tile.OsmRelArea1})
    for (const auto& area : *table) SetShown(*area->Ways, shown);
  // This matters when shown is false: the relation lines chosen in the filters stay visible while
  // the rest is hidden. Unlike ApplyObjectVisibility, it does not ask the rule of a line that is
  // not a route.
  for (const auto& line : tile.OsmRelLine1)
    if (RouteShown(filters, *line) || (!IsRoute(*line) && KindShown(filters, line->TypeRelation)))
      SetShown(*line->Ways, true);
}

}  // namespace tavra::viewer
