/*
 * Finds what lies under a map point, or the object with a given id, by filling one working record,
 * Selection. A point search picks the ready tile that holds the point and runs searches by kind
 * over that tile's tables; a match is written into the record by a fill method, and AddHit copies
 * the record into the hit list. Because all kinds write the same record, it has to be reset
 * between them. Hits keep pointers into the tile's objects, and a list stops growing at kMaxHits.
 * Id searches leave their result in the record itself, and tile outlines are turned into records
 * and an information text.
 */
#include "viewer/mapview/SelectionSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "UnitCommune/ImageSat.h"
#include "UnitCommune/StoreWayIds.h"
#include "viewer/foundation/base/TavraUtilsBase.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/foundation/tiles/BlockDecoders.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/foundation/tiles/TileTagLookups.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/mapview/ImageryPass.h"
#include "viewer/mapview/ReliefPasses.h"

namespace tavra::viewer {

namespace {

// Global units: degrees x 5,400,000. The world's east edge; a tile reaching
// the north edge of the Web-Mercator world reaches at least 85 degrees.
constexpr std::int32_t kWorldEast = 180 * 5'400'000;
// 85 x 5,400,000 = 459,000,000 and 180 x 5,400,000 = 972,000,000, so both edges fit in 32 bits.
// InTile compares tile edges against them to decide whether a border point belongs to the tile.
constexpr std::int32_t kWorldNorth = 85 * 5'400'000;

// The rule numbers are compared with a rule's Idx. SearchAreaWays gives kRuleBuilding areas no
// label match outside the hint; SearchLineWays lists a single kRuleRail way per search and uses a
// fixed tolerance factor for kRuleFerry.
constexpr std::uint16_t kRuleBuilding = 92;
constexpr std::uint16_t kRuleRail = 30;
constexpr std::uint16_t kRuleFerry = 83;
constexpr std::int32_t kAdminLevel2 = 105;
// Accepted as well when kAdminLevel2 is asked for; the reverse does not hold, so asking for 104
// finds 104 alone.
constexpr std::int32_t kAdminLevel2Maritime = 104;

// The label zoom and symbol zoom of a node rule (a place rule with population styles reads those).
bool NodeRuleZooms(const TJosm& rule, std::uint8_t& label, std::uint8_t& symbol) {
  // The population styles win when the rule has both, and RuleNode is then not read. If the rule
  // has neither style, the outputs keep the values the caller gave them, which is why callers
  // start both at 0.
  if (rule.TypeKVSpecial.Has(TTypeKVSpecial::typenodeplacepop) && rule.RuleNodePlacePop != nullptr) {
    label = rule.RuleNodePlacePop->MinZoomLabel;
    symbol = rule.RuleNodePlacePop->MinZoomSymbol;
    return true;
  }
  if (rule.RuleNode == nullptr) return false;
  label = rule.RuleNode->MinZoomLabel;
  symbol = rule.RuleNode->MinZoomSymbol;
  return true;
}

// Tests a square, not a circle: each axis must differ by strictly less than the tolerance, so a
// tolerance of 0 matches nothing. Widening to 64 bits first keeps the subtraction from overflowing
// for points on opposite sides of the world.
bool Near(const TCoordLL& a, const TCoordLL& b, std::int64_t tolerance) {
  return std::llabs(std::int64_t{a.XLo} - b.XLo) < tolerance && std::llabs(std::int64_t{a.YLa} - b.YLa) < tolerance;
}

// Linear search in which the first rule with this Ordre wins. Null covers both a missing table and
// no match, and callers then use rule index 0.
const TJosm* FindJosmByOrdre(const TabJosm* table, std::uint16_t ordre) {
  if (table == nullptr) return nullptr;
  for (const TJosm& j : *table) {
    if (j.Ordre == ordre) return &j;
  }
  return nullptr;
}

// Without filters everything counts as shown. With them, both the general relation switch and the
// switch of this relation type must be on.
bool RelationsShown(const TSelectionInputs& in, pbf::TTypeRelation type) {
  if (in.Filters == nullptr) return true;
  return in.Filters->Shows(kShowRelations) && in.Filters->RelationTypeShown(static_cast<unsigned>(type));
}

// The line rule of `ways` starts above this zoom: the relation is not drawn.
bool LineRuleHidden(const TCarOsmFeature& ways, std::uint8_t zoom) {
  // A feature with no rule, or with no line rule, is not hidden; only a known MinZoom above the
  // current zoom hides it. With MinZoom 9, zoom 8 hides the relation and zoom 9 shows it.
  const TJosm* rule = ways.Tag;
  return rule != nullptr && rule->RuleLine != nullptr && rule->RuleLine->MinZoom > zoom;
}

// Null for a missing feature, a missing chain or an empty chain, so callers test one pointer. The
// way still belongs to the chain.
const TPointStoreBis* FirstWay(const TCarOsmFeature* ways) {
  if (ways == nullptr || !ways->ChainFeature || ways->ChainFeature->Count() == 0) return nullptr;
  return ways->ChainFeature->At(0);
}

}  // namespace

// --- tile lookup ---------------------------------------------------------------------------

bool TSelectionSearch::InTile(const MapTileOSM& tile, const TCoordLL& p) noexcept {
  // A tile includes its west and south edges and excludes its east and north ones, so a point on
  // the border of two neighbours belongs to just one of them. The last tile before the world's
  // edge has no neighbour to take the point, so there the edge itself is included: XLo =
  // 972,000,000 is inside a tile whose FinX is 972,000,000.
  const bool eastIn = p.XLo < tile.FinX || (tile.FinX >= kWorldEast && p.XLo == tile.FinX);
  const bool northIn = p.YLa < tile.FinY || (tile.FinY >= kWorldNorth && p.YLa == tile.FinY);
  return tile.DepX <= p.XLo && eastIn && tile.DepY <= p.YLa && northIn;
}

// Resets the record before looking, so a failed lookup leaves an empty record without a tile
// instead of the previous selection. The first ready tile that holds the point wins.
bool TSelectionSearch::TileLookup(const TSelectionInputs& in, const TCoordLL& p) {
  InitSelection();
  SetTile(nullptr);
  for (MapTileOSM* tile : in.Ready) {
    if (tile != nullptr && InTile(*tile, p)) {
      SetTile(tile);
      return true;
    }
  }
  return false;
}

// Differs from TileLookup in that it does not go through SetTile: it stores only the tile
// reference in the record and hands the tile back, so the caller must use the returned pointer and
// not Selection.CarOsmSelect.
const MapTileOSM* TSelectionSearch::TileLookupHint(const TSelectionInputs& in, const TCoordLL& p) {
  InitSelection();
  for (MapTileOSM* tile : in.Ready) {
    if (tile != nullptr && InTile(*tile, p)) {
      Selection.TileRef = TTileRef::Of(tile);
      return tile;
    }
  }
  return nullptr;
}

void TSelectionSearch::SetPoint(const TSelectionPoint& at) {
  Selection.ptOSMLL = at.LL;
  Selection.ptPolyOSM = at.Pixel;
}

// Stores a copy, so later changes to Selection do not alter hits already listed. The call that
// fills the last place still returns true; false comes with the first hit that no longer fits, and
// that hit is dropped.
bool TSelectionSearch::AddHit(TSelectionHits& hits) {
  if (hits.size() >= static_cast<std::size_t>(kMaxHits)) return false;
  hits.push_back(Selection);
  return true;
}

// Tries the first language key over all tags before the second, so tag order cannot make the
// second language win. A relation without tags gives an empty name, while one whose tags match
// neither key gives entry.Name.
std::u16string TSelectionSearch::LocalizedName(const TosmRelArea& entry, const TSelectionInputs& in) const {
  const pbf::TRelationRecord* r = entry.PtRel;
  if (r == nullptr || r->Keys.empty()) return {};
  const pbf::TStringTableRecord* str = entry.StrTable;
  const std::size_t n = std::min(r->Keys.size(), r->Vals.size());
  const std::size_t table = str ? str->S.size() : 0;
  for (const std::string_view key : {in.Filters ? in.Filters->FirstLanguageKey() : std::string_view("name"),
                                     in.Filters ? in.Filters->SecondLanguageKey() : std::string_view("name")}) {
    // Widens the key byte by byte, which is right for ASCII keys such as "name" but does no UTF-8
    // decoding.
    const std::u16string k16(key.begin(), key.end());
    for (std::size_t i = 0; i < n; ++i) {
      // A tag whose key or value index lies past the string table is passed over. With no table
      // the limit is 0, so every tag is skipped and str is never dereferenced.
      if (r->Keys[i] >= table || r->Vals[i] >= table) continue;
      if (StringTableEntryToText(str->S[r->Keys[i]]) == k16) return StringTableEntryToText(str->S[r->Vals[i]]);
    }
  }
  return entry.Name;
}

// --- hits of each kind ---------------------------------------------------------------------

void TSelectionSearch::SetRelationAreaHit(const TosmRelArea& entry, TTypeSelection type, std::uint8_t minZoom) {
  // Shared by boundary and area relations. entry.PtRel must not be null, and the record keeps the
  // address of entry, so the entry has to outlive the record's use of it. The first way, when
  // there is one, stands for the whole relation.
  TSelectionTavra& s = Selection;
  s.TypeSelect = type;
  s.SelectIDSubArea = -1;
  s.ID_RelationArea = &entry;
  s.ID_RelationLine = nullptr;
  s.UneRelationSelectPbf = entry.PtRel;
  s.NameSelect = entry.Name;
  s.SelectID = entry.PtRel->Id;
  s.MinZoomX = minZoom;
  s.IdxSelect = static_cast<std::uint16_t>(entry.IdxFeature);
  const TPointStoreBis* first = FirstWay(entry.Ways.get());
  s.PointStoreSelect = first;
  s.WaySelectPbf = first ? first->PtrWayNodePbf : nullptr;
  s.StringTableSelectWay = entry.StrTable;
  s.OsmKind = TOsmKind::Relation;
  s.OsmId = entry.PtRel->Id;
}

// Needs entry.Ways and entry.PtRel, which callers check first. The localized name replaces
// entry.Name before BuildDataSelect runs, so the texts are built from a record that already holds
// its final name.
void TSelectionSearch::FillBoundaryHit(const TosmRelArea& entry, const TSelectionInputs& in) {
  const Type_RuleLineNew* rule = entry.Ways->Tag ? entry.Ways->Tag->RuleLine : nullptr;
  SetRelationAreaHit(entry, TTypeSelection::TRelBound, rule ? rule->MinZoom : 0);
  if (entry.CurName != -1) Selection.NameSelect = LocalizedName(entry, in);
  BuildDataSelect(true, false, false, false);
}

void TSelectionSearch::FillAreaRelationHit(const TosmRelArea& entry) {
  const Type_RuleAreaNew* rule = entry.Ways->Tag ? entry.Ways->Tag->RuleArea : nullptr;
  SetRelationAreaHit(entry, TTypeSelection::TRelPoly, rule ? rule->MinZoomFill : 0);
  const TPointStoreBis* first = FirstWay(entry.Ways.get());
  TSelectionTavra& s = Selection;
  // The count is held in 8 bits and capped: a way in 300 relations gets TailleRel 255, while
  // RelationSelectPbf still receives the full list. An unchecked cast would turn 300 into 44.
  s.TailleRel = first ? static_cast<std::uint8_t>(std::min<std::size_t>(first->PtrRelPbf.size(), 255)) : 0;
  s.RelationSelectPbf = first ? first->PtrRelPbf : pbf::TabPRelationStringRecord{};
  BuildDataSelect(true, false, false, false);
}

// The way passed in is the one to report, either the one near the point or, in a search by id, the
// relation's first. MinZoomX is not set here, so callers set it afterwards. A relation without a
// name is shown by its reference.
void TSelectionSearch::FillRouteHit(const TosmRelLine& entry, const TPointStoreBis& way) {
  TSelectionTavra& s = Selection;
  s.PointStoreSelect = &way;
  s.TypeSelect = TTypeSelection::TRelLine;
  s.ID_RelationLine = &entry;
  s.ID_RelationArea = nullptr;
  s.NameSelect = entry.Name.empty() ? entry.Ref : entry.Name;
  s.UneRelationSelectPbf = entry.PtRel;
  s.SelectID = entry.PtRel->Id;
  s.IdxSelect = static_cast<std::uint16_t>(entry.IdxFeature);
  s.WaySelectPbf = way.PtrWayNodePbf;
  s.TailleRel = static_cast<std::uint8_t>(std::min<std::size_t>(way.PtrRelPbf.size(), 255));
  s.RelationSelectPbf = way.PtrRelPbf;
  s.StringTableSelectWay = entry.StrTable;
  s.OsmKind = TOsmKind::Relation;
  s.OsmId = entry.PtRel->Id;
  BuildDataSelect(true, false, false, false);
}

// Needs way.PtrWayNodePbf. MinZoomX is left to the caller, because the area and line searches read
// it from different rules. The area is computed only for TWayPoly and rounded to a whole number.
void TSelectionSearch::FillWayHit(const TPointStoreBis& way, TTypeSelection type, std::uint16_t idx) {
  TSelectionTavra& s = Selection;
  s.TypeSelect = type;
  s.IdxSelect = idx;
  s.PointStoreSelect = &way;
  s.WaySelectPbf = way.PtrWayNodePbf;
  s.SelectID = way.PtrWayNodePbf->Id;
  s.TailleRel = static_cast<std::uint8_t>(std::min<std::size_t>(way.PtrRelPbf.size(), 255));
  s.RelationSelectPbf = way.PtrRelPbf;
  s.StringTableSelectWay = way.StrPbf;
  s.NameSelect = WayDisplayName(way);
  if (type == TTypeSelection::TWayPoly) s.Area = static_cast<std::int32_t>(std::llround(way.CalcArea()));
  s.OsmKind = TOsmKind::Way;
  s.OsmId = way.PtrWayNodePbf->Id;
  BuildDataSelect(false, true, false, false);
}

void TSelectionSearch::FillNodeHit(const TPointStoreNode& node, const TPointStoreNodePlace* place,
                                   const TNodeHitKind& kind) {
  TSelectionTavra& s = Selection;
  s.TypeSelect = kind.Type;
  s.IdxSelect = kind.Idx;
  s.NodeSelectPbf = node.PtrWayNodePbf;
  s.SelectID = node.PtrWayNodePbf->Id;
  // An absent MinZoom leaves the record's value alone, which differs from passing 0.
  // SelectNodeById uses this for an entry whose rule gives no zooms.
  if (kind.MinZoom) s.MinZoomX = *kind.MinZoom;
  s.PointStoreSelect = nullptr;
  s.PointStoreNodeSelect = &node;
  if (place != nullptr) s.PointStoreNodePlaceSelect = place;
  s.StringTableSelectWay = node.StrPbf;
  s.NameSelect = NameTagText(node.StrPbf, node.PtrWayNodePbf->Keys, node.PtrWayNodePbf->Vals, false);
  // NameTagText can return the marker for an unreadable text; a node then counts as unnamed
  // instead of showing the marker as its name.
  if (s.NameSelect == kBadStringIndex) s.NameSelect.clear();
  s.NodePoint = node.Count() > 0 ? node.GetCoordLL(0) : TCoordLL{};
  s.OsmKind = TOsmKind::Node;
  s.OsmId = node.PtrWayNodePbf->Id;
  BuildDataSelect(false, false, true, place != nullptr);
}

// Runs after FillBoundaryHit and changes only the name for the hint. An untagged relation gets no
// name, and one tagged boundary=timezone gets the prefix "timezone ". A localized name, when
// CurName is set, replaces both the plain and the prefixed form.
void TSelectionSearch::SetBoundaryHintName(const TosmRelArea& entry, const TSelectionInputs& in) {
  const pbf::TRelationRecord& r = *entry.PtRel;
  if (r.Keys.empty()) {
    Selection.NameSelect.clear();
    return;
  }
  Selection.NameSelect = entry.Name;
  const std::size_t n = std::min(r.Keys.size(), r.Vals.size());
  for (std::size_t t = 0; t < n; ++t) {
    if (StringTableText(entry.StrTable, r.Keys[t]) == u"boundary" &&
        StringTableText(entry.StrTable, r.Vals[t]) == u"timezone") {
      Selection.NameSelect = u"timezone " + entry.Name;
      break;
    }
  }
  if (entry.CurName != -1) Selection.NameSelect = LocalizedName(entry, in);
}

// A negative feature accepts any boundary; otherwise only that feature index matches. The table is
// walked from its end, so later entries come first in the hits.
void TSelectionSearch::SearchBoundaries(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits,
                                        std::int32_t feature) {
  if (at.Tile == nullptr || !RelationsShown(in, pbf::TTypeRelation::Tboundary)) return;
  const TCoordLL p = at.At.LL;
  const TPointXY px = at.At.Pixel;
  const auto& table = at.Tile->OsmRelBoundary1;
  for (std::size_t j = table.size(); j-- > 0;) {
    const TosmRelArea* e = table[j].get();
    if (e == nullptr || !e->Ways || e->PtRel == nullptr) continue;
    if (feature >= 0) {
      bool match = e->IdxFeature == feature || (feature == kAdminLevel2 && e->IdxFeature == kAdminLevel2Maritime);
      // For kOtherBoundary the match can be narrowed to one sub-type through
      // IndexSelectBoundaryOther; -1 leaves it at the feature index alone.
      if (feature == kOtherBoundary && IndexSelectBoundaryOther != -1) {
        match = e->IdxFeature == kOtherBoundary &&
                static_cast<std::int32_t>(e->TypeRelationBoundaryOther) == IndexSelectBoundaryOther;
      }
      if (!match) continue;
    }
    if (LineRuleHidden(*e->Ways, in.ZoomActif)) continue;
    const TPixelRings* rings = RingsOf(in, *e);
    // The box test in map coordinates is cheap and rejects most entries before the ring test,
    // which works in screen pixels. Rings come from the last paint, so a relation that has none
    // there cannot be hit.
    if (rings == nullptr || !CoordLLInBoxWH(p, e->BoxWH)) continue;
    for (const auto& ring : *rings) {
      if (!PointInPolygonXY(ring, px.X, px.Y)) continue;
      FillBoundaryHit(*e, in);
      if (at.Hint) SetBoundaryHintName(*e, in);
      // A refused hit means the list is full, so the whole search ends and not just this relation.
      // With a feature asked for, the ring loop goes on after a hit and each further ring holding
      // the point adds one.
      if (!AddHit(hits)) return;
      if (feature < 0) break;  // one hit per relation
    }
  }
}

// Needs screen.RuleNode. The hit is a point at the relation's centre but keeps OsmKind Relation
// and the relation's id, so it still leads back to the relation. Both way and node store pointers
// are cleared, since no stored node lies behind it.
void TSelectionSearch::FillAreaRelationLabelHit(const TosmRelArea& entry, const TJosm& screen,
                                                const TSelectionInputs& in) {
  TSelectionTavra& s = Selection;
  s.TypeSelect = TTypeSelection::TNodePoint;
  const TJosm* nodeRule = FindJosmByOrdre(in.NodeRules, screen.RuleNode->Ordre);
  s.IdxSelect = nodeRule ? nodeRule->Idx : 0;
  s.NodeSelectPbf = entry.PtRel;
  s.SelectID = entry.PtRel->Id;
  s.MinZoomX = screen.RuleArea ? screen.RuleArea->MinZoomFill : 0;
  s.PointStoreSelect = nullptr;
  s.Center = entry.Center;
  s.NodePoint = entry.Center;
  s.PointStoreNodeSelect = nullptr;
  s.StringTableSelectWay = entry.StrTable;
  s.NameSelect = entry.Name;
  s.OsmKind = TOsmKind::Relation;
  s.OsmId = entry.PtRel->Id;
  BuildDataSelect(false, false, true, false);
}

void TSelectionSearch::SearchAreaRelations(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits,
                                           std::int32_t feature) {
  // With a feature asked for, the entries are filtered as boundaries; without one, as
  // multipolygons. The same table thus answers to two different filter switches.
  const pbf::TTypeRelation shown = feature >= 0 ? pbf::TTypeRelation::Tboundary : pbf::TTypeRelation::Tmultipoly;
  if (at.Tile == nullptr || !RelationsShown(in, shown)) return;
  const TCoordLL p = at.At.LL;
  const TPointXY px = at.At.Pixel;
  const auto& table = at.Tile->OsmRelArea1;
  for (std::size_t j = table.size(); j-- > 0;) {
    const TosmRelArea* e = table[j].get();
    if (e == nullptr || !e->Ways || e->PtRel == nullptr) continue;
    if (feature >= 0 && e->IdxFeature != feature) continue;
    // Its rule on screen: the first visible one of the same feature.
    const TJosm* screen = nullptr;
    // This rule serves only the extra label hit further down. Finding none does not drop the
    // relation, whose own visibility is judged by the zoom of its feature's rule.
    if (in.AreaScreen != nullptr && e->Ways->Tag != nullptr) {
      for (const TJosm* r : *in.AreaScreen) {
        if (r != nullptr && r->visible && r->Idx == e->Ways->Tag->Idx) {
          screen = r;
          break;
        }
      }
    }
    const TJosm* rule = e->Ways->Tag;
    if (rule != nullptr && rule->RuleArea != nullptr && rule->RuleArea->MinZoomFill > in.ZoomActif) continue;
    const TPixelRings* rings = RingsOf(in, *e);
    // Closeness to the centre counts only in a search over all features. The factor is 64-bit, so
    // the product cannot overflow: an EcartPixelSelect of 500 gives a tolerance of 2,000 units on
    // each axis.
    const bool near = feature < 0 && Near(e->Center, p, 4ll * in.EcartPixelSelect);
    // An entry without rings goes on only in the hint and only when the point is near its centre;
    // this is what makes the ring-less branch below reachable.
    if (rings == nullptr && !(at.Hint && near)) continue;
    // A near entry skips both the box test and the polygon test, since a label can be pointed at
    // from outside the shape.
    if (!near && !CoordLLInBoxWH(p, e->BoxWH)) continue;
    if (rings == nullptr) {  // the hint: near an entry without rings, once
      FillAreaRelationHit(*e);
      if (!AddHit(hits)) return;
      continue;
    }
    for (const auto& ring : *rings) {
      if (!near && !PointInPolygonXY(ring, px.X, px.Y)) continue;
      FillAreaRelationHit(*e);
      if (!AddHit(hits)) return;
      // The label point, when the rule on screen has a node rule.
      if (!at.Hint && feature < 0 && screen != nullptr && screen->RuleNode != nullptr) {
        FillAreaRelationLabelHit(*e, *screen, in);
        if (!AddHit(hits)) return;
      }
    }
  }
}

// Collects relation lines in a fixed order of kinds: first those that are not routes, then road,
// train, railway and bus routes, then what is left. Within each pass the table runs from its end.
// When the list fills up, the kinds placed earlier are the ones kept.
void TSelectionSearch::SearchRoutes(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits) {
  const MapTileOSM* tile = at.Tile;
  if (tile == nullptr || (in.Filters != nullptr && !in.Filters->Shows(kShowRelations))) return;
  const auto& table = tile->OsmRelLine1;
  // Four pixels expressed in map units: with TaillePixel_GU at 250.5 the tolerance is 1,002.
  const auto tolerance = static_cast<std::int32_t>(std::lround(4.0L * in.TaillePixel_GU));
  // The search marks live in the record's own pass, not on the shared tile.
  std::vector<bool> taken(table.size(), false);
  // Returns true only to end the whole search, not to report a match. A match that leaves room in
  // the list returns false, so the passes go on.
  auto test = [&](std::size_t j) -> bool {
    const TosmRelLine* e = table[j].get();
    if (taken[j] || e == nullptr || !e->Ways || !e->Ways->ChainFeature || e->PtRel == nullptr) return false;
    TPointStoreBis* way = nullptr;
    if (!e->Ways->ChainFeature->SelectPointStoreBis(at.At.LL, tolerance, way) || way == nullptr) return false;
    // Set once the relation has matched, so the final pass, which visits the whole table, cannot
    // list it twice. Entries that failed the distance test are left unmarked and are simply tested
    // again there.
    taken[j] = true;
    FillRouteHit(*e, *way);
    TSelectionTavra& s = Selection;
    // Relations whose first type is route get 3 whatever their line rule says; the others take the
    // rule's zoom, or 0 without a rule. TypeRelation Tsite then overrides either value with 13.
    if (FirstType(*e->PtRel) == static_cast<std::uint32_t>(pbf::TTypeRelation::Troute)) {
      s.MinZoomX = 3;
    } else {
      s.MinZoomX = e->Ways->Tag && e->Ways->Tag->RuleLine ? e->Ways->Tag->RuleLine->MinZoom : 0;
    }
    if (e->TypeRelation == pbf::TTypeRelation::Tsite) s.MinZoomX = 13;
    // FillRouteHit has already built the texts once, before MinZoomX was known; they are built
    // again from the completed record.
    BuildDataSelect(true, false, false, false);
    // AddHit still returns true for the hit that fills the list, so the size is checked too and
    // the scan ends at once instead of running on to the next match.
    return !AddHit(hits) || hits.size() >= static_cast<std::size_t>(kMaxHits);
  };
  for (std::size_t j = table.size(); j-- > 0;) {
    if (table[j] && table[j]->TypeRelation != pbf::TTypeRelation::Troute && test(j)) return;
  }
  for (const pbf::TTypeRelationRoute type : {pbf::TTypeRelationRoute::Troad, pbf::TTypeRelationRoute::Ttrain,
                                             pbf::TTypeRelationRoute::Trailway, pbf::TTypeRelationRoute::Tbus}) {
    for (std::size_t j = table.size(); j-- > 0;) {
      if (table[j] && table[j]->TypeRelation == pbf::TTypeRelation::Troute && table[j]->TypeRelationroute == type &&
          test(j)) {
        return;
      }
    }
  }
  // Picks up routes of the types not named above. Hits from earlier passes are held back by their
  // marks.
  for (std::size_t j = table.size(); j-- > 0;) {
    if (test(j)) return;
  }
}

// Returns cached boxes and centres for the tile's area ways, so a point can be tested without
// visiting each way object. An index is valid only for the same tile address and the same content
// stamp: new content in the same tile forces a rebuild. Do not keep the reference across calls for
// other tiles, as a later call may replace or drop what it refers to.
const TSelectionSearch::TAreaIndex& TSelectionSearch::AreaIndexOf(const MapTileOSM& tile) {
  const std::uint64_t stamp = tile.ContentStamp();
  for (const TAreaIndex& index : areaIndex_) {
    if (index.Tile == &tile && index.Stamp == stamp) return index;
  }
  // One index per tile: an older one of the same slot, or else the oldest, is replaced.
  auto slot = std::find_if(areaIndex_.begin(), areaIndex_.end(), [&](const TAreaIndex& x) { return x.Tile == &tile; });
  if (slot == areaIndex_.end()) {
    // New indexes go to the end, so the front is the one added longest ago; dropping it keeps the
    // cache at no more than kReadyListCapacity tiles.
    if (areaIndex_.size() >= kReadyListCapacity) areaIndex_.erase(areaIndex_.begin());
    slot = areaIndex_.emplace(areaIndex_.end());
  }
  TAreaIndex& index = *slot;
  index.Tile = &tile;
  index.Stamp = stamp;
  // Entries runs parallel to JOsmArea and each item list parallel to its chain: item i describes
  // way i. SearchAreaWays depends on these positions, so null features and null ways keep their
  // place instead of being left out.
  index.Entries.assign(tile.JOsmArea.size(), {});
  for (std::size_t k = 0; k < tile.JOsmArea.size(); ++k) {
    const TCarOsmFeature* entry = tile.JOsmArea[k].get();
    if (entry == nullptr || !entry->ChainFeature) continue;
    std::vector<TAreaItem>& items = index.Entries[k];
    items.resize(static_cast<std::size_t>(std::max(entry->ChainFeature->Count(), 0)));
    for (std::int32_t i = 0; i < entry->ChainFeature->Count(); ++i) {
      const TPointStoreBis* o = entry->ChainFeature->At(i);
      if (o == nullptr) {
        // With a width of -1 the test dx >= 0 && dx <= -1 fails for every point, even for dx = 0.
        items[static_cast<std::size_t>(i)].Box = {0, 0, -1, -1};  // holds nothing
        continue;
      }
      items[static_cast<std::size_t>(i)] = {o->BoxWH, o->CenterArea ? o->CenterArea->Center : TCoordLL{},
                                            o->CenterArea != nullptr};
    }
  }
  return index;
}

// Goes through the visible area rules in screen order and tests the ways of each against the index
// first, then against their real outline. A way can give two hits: the area itself and, when the
// point is near its centre, its label point.
void TSelectionSearch::SearchAreaWays(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits) {
  const MapTileOSM* tile = at.Tile;
  if (tile == nullptr || in.AreaScreen == nullptr) return;
  const TCoordLL p = at.At.LL;
  for (const TJosm* rule : *in.AreaScreen) {
    if (rule == nullptr || !rule->visible || rule->RuleArea == nullptr) continue;
    std::uint32_t k = 0;
    // k is set by the lookup and is meaningful only when that succeeds. Entries of the index use
    // the same k as JOsmArea.
    if (!tile->SearchdichoWayArea(rule->Idx, k) || rule->RuleArea->MinZoomFill > in.ZoomActif) continue;
    const TCarOsmFeature* entry = tile->JOsmArea[k].get();
    if (entry == nullptr || !entry->ChainFeature) continue;
    const TChainStoreBis& chain = *entry->ChainFeature;
    const std::vector<TAreaItem>& items = AreaIndexOf(*tile).Entries[k];
    // Building areas react to their centre only in the hint; in a normal search they must contain
    // the point.
    const bool labelled = rule->RuleNode != nullptr && (at.Hint || rule->Idx != kRuleBuilding);
    const std::int64_t tolerance = 4ll * in.EcartPixelSelect;
    for (std::int32_t i = 0; i < chain.Count() && static_cast<std::size_t>(i) < items.size(); ++i) {
      const TAreaItem& item = items[static_cast<std::size_t>(i)];
      const bool near = labelled && item.HasCentre && Near(item.Centre, p, tolerance);
      const std::int64_t dx = std::int64_t{p.XLo} - item.Box.XLo, dy = std::int64_t{p.YLa} - item.Box.YLa;
      const bool inBox = dx >= 0 && dx <= item.Box.iLarg && dy >= 0 && dy <= item.Box.iHaut;
      // Settled from the index alone, so ways that are neither near nor under the point are never
      // fetched from the chain. The box includes its far edges.
      if (!near && !inBox) continue;
      const TPointStoreBis* o = chain.At(i);
      // Ways the store made itself (ring closures along tile borders) are no OSM object.
      if (o == nullptr || o->PtrWayNodePbf == nullptr || pbf::IsStoreMadeWayId(o->PtrWayNodePbf->Id)) continue;
      // Near the centre the outline test is skipped: the centre of a curved area may lie outside
      // its outline, yet its label can still be pointed at.
      if (!near && !o->PointInPolygon(p.XLo, p.YLa, 0)) continue;
      TSelectionTavra& s = Selection;
      FillWayHit(*o, TTypeSelection::TWayPoly, rule->Idx);
      s.MinZoomX = rule->RuleArea->MinZoomFill;
      if (!AddHit(hits)) return;
      // Turns the record just stored as an area hit into the label hit; the stored copy is
      // unaffected. near implies HasCentre, so CenterArea may be read. Fields not assigned here,
      // such as OsmKind, OsmId and the string table, keep the way's values.
      if (!at.Hint && near && rule->RuleNode->MinZoomSymbol <= in.ZoomActif) {
        const TJosm* nodeRule = FindJosmByOrdre(in.NodeRules, rule->RuleNode->Ordre);
        s.TypeSelect = TTypeSelection::TNodePoint;
        s.IdxSelect = nodeRule ? nodeRule->Idx : 0;
        s.NodeSelectPbf = o->PtrWayNodePbf;
        // The offset gives the label hit an id of its own, distinct from the area hit of the same
        // way; OsmId still carries the real way id.
        s.SelectID = o->PtrWayNodePbf->Id + kAreaLabelIdOffset;
        s.PointStoreSelect = nullptr;
        s.Center = o->CenterArea->Center;
        s.NodePoint = o->CenterArea->Center;
        s.PointStoreNodeSelect = nullptr;
        // A negative position means the way has no name tag, and the display name set by
        // FillWayHit stays.
        if (const std::int32_t name = WayNamePosition(*o); name >= 0) {
          s.NameSelect = TagValueText(o->StrPbf, o->PtrWayNodePbf->Vals, name);
        }
        BuildDataSelect(false, false, true, false);
        if (!AddHit(hits)) return;
      }
    }
  }
}

// Walks the line rules from the last to the first, the opposite of SearchAreaWays. Each rule
// widens the search with its drawn width, so a thick line can be hit anywhere on its stroke.
void TSelectionSearch::SearchLineWays(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits) {
  const MapTileOSM* tile = at.Tile;
  if (tile == nullptr || in.LineScreen == nullptr) return;
  const TCoordLL p = at.At.LL;
  bool railTaken = false;
  for (std::size_t r = in.LineScreen->size(); r-- > 0;) {
    const TJosm* rule = (*in.LineScreen)[r];
    if (rule == nullptr || !rule->visible || rule->RuleLine == nullptr) continue;
    // FillWayHit does not touch MinZoomX, so the value set here is the one each hit of this rule
    // carries.
    Selection.MinZoomX = rule->RuleLine->MinZoom;
    std::uint32_t k = 0;
    if (!tile->SearchdichoWayLine(rule->Idx, k) || rule->RuleLine->MinZoom > in.ZoomActif) continue;
    const TCarOsmFeature* entry = tile->JOsmLine[k].get();
    if (entry == nullptr || !entry->ChainFeature) continue;
    // The factor multiplies a tolerance of one pixel. A width entry of 5 at the current zoom gives
    // 6 and an entry of 0 gives max(2, 1) = 2. Zooms outside the width table also use 2, which
    // keeps the index in range.
    std::int32_t factor = 2;
    if (in.ZoomActif >= kRuleMinZoom && in.ZoomActif <= kRuleMaxZoom) {
      factor = std::max(2, rule->RuleLine->WidthSize[static_cast<std::size_t>(in.ZoomActif - kRuleMinZoom)] + 1);
    }
    if (rule->Idx == kRuleFerry) factor = 4;
    TabTpointStoreBis found;
    const auto ecart = static_cast<std::int32_t>(std::lround(in.TaillePixel_GU));
    if (!entry->ChainFeature->SelectTabPointStoreBis(p, ecart, found, factor)) continue;
    for (TPointStoreBis* way : found) {
      if (way == nullptr || way->PtrWayNodePbf == nullptr || pbf::IsStoreMadeWayId(way->PtrWayNodePbf->Id)) continue;
      if (rule->Idx == kRuleRail) {
        // Only the first rail way found is listed, over all chains of this search, so parallel
        // tracks do not fill the list.
        if (railTaken) continue;
        railTaken = true;
      }
      FillWayHit(*way, TTypeSelection::TwayLine, rule->Idx);
      if (!AddHit(hits)) return;
    }
  }
}

void TSelectionSearch::SearchNodes(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits) {
  const MapTileOSM* tile = at.Tile;
  if (tile == nullptr || in.NodeScreen == nullptr) return;
  const TCoordLL p = at.At.LL;
  for (const TJosm* rule : *in.NodeScreen) {
    if (rule == nullptr || !rule->visible) continue;
    std::uint8_t label = 0, symbol = 0;
    if (!NodeRuleZooms(*rule, label, symbol)) continue;
    std::uint16_t k = 0;
    if (!tile->SearchIdxNode(rule->Idx, k) || k >= tile->JOsmNode.size() || !tile->JOsmNode[k]) continue;
    // Either the label or the symbol being shown is enough. With label zoom 14 and symbol zoom 12,
    // a node is found from zoom 12 on, and at zoom 13 the hit reports 12, the zoom of the part
    // that is visible.
    if (in.ZoomActif < label && in.ZoomActif < symbol) continue;
    const TChainStoreNode* chain = tile->JOsmNode[k]->ChainFeature.get();
    if (chain == nullptr) continue;
    for (std::int32_t i = 0; i < chain->Count(); ++i) {
      const TPointStoreNode* node = chain->At(i);
      if (node == nullptr || node->PtrWayNodePbf == nullptr || node->Count() == 0) continue;
      if (!Near(node->GetCoordLL(0), p, 4ll * in.EcartPixelSelect)) continue;
      FillNodeHit(*node, nullptr, {TTypeSelection::TNodePoint, rule->Idx, in.ZoomActif >= label ? label : symbol});
      if (!AddHit(hits)) return;
    }
  }
}

// Stricter than SearchNodes: the label zoom must be reached, and the place must be marked visible
// for this very zoom, so places whose label was left out are not found.
void TSelectionSearch::SearchPlaces(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits) {
  const MapTileOSM* tile = at.Tile;
  if (tile == nullptr) return;
  const TCoordLL p = at.At.LL;
  for (std::size_t k = tile->JOsmNodePlace.size(); k-- > 0;) {
    const TCarOsmFeatureNodePlace* entry = tile->JOsmNodePlace[k].get();
    if (entry == nullptr || entry->Tag == nullptr || !entry->Tag->visible || !entry->ChainFeature) continue;
    std::uint8_t label = 0, symbol = 0;
    if (!NodeRuleZooms(*entry->Tag, label, symbol) || in.ZoomActif < label) continue;
    const TChainStoreNodePlace& chain = *entry->ChainFeature;
    for (std::int32_t i = 0; i < chain.Count(); ++i) {
      const TPointStoreNodePlace* place = chain.At(i);
      if (place == nullptr || place->PtrWayNodePbf == nullptr || place->Count() == 0) continue;
      const int z = in.ZoomActif - kFirstLabelZoom;
      // FaitVisible has one entry per label zoom, counted from kFirstLabelZoom. The bounds are
      // checked before the read because the zoom can lie on either side of that range.
      if (z < 0 || z >= kLabelZoomCount || place->FaitVisible[static_cast<std::size_t>(z)] == 0) continue;
      if (!Near(place->GetCoordLL(0), p, 4ll * in.EcartPixelSelect)) continue;
      FillNodeHit(*place, place,
                  {at.Hint ? TTypeSelection::TNodePointPlace : TTypeSelection::TNodePoint, entry->IdxNode, label});
      if (!AddHit(hits)) return;
    }
  }
}

// Adds at most one hit, which carries its two end points in the record itself instead of pointers
// into a tile. OsmKind, OsmId and the data texts are not set here, so the record must be fresh
// when this runs.
void TSelectionSearch::SearchShapes(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits) {
  if (!Shapes || at.Tile == nullptr) return;
  TShapeSearch::THit hit;
  if (!Shapes->FindShape(at.At.LL, in.EcartPixelSelect, in.ZoomActif, hit)) return;
  Selection.PtsLo = {hit.P0.XLo, hit.P1.XLo};
  Selection.ptsLa = {hit.P0.YLa, hit.P1.YLa};
  Selection.TypeSelect = TTypeSelection::TwayShp;
  Selection.SelectID = hit.ID;
  AddHit(hits);
}

void TSelectionSearch::SearchShapePoints(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits) {
  if (!Shapes || at.Tile == nullptr) return;
  TShapeSearch::THit hit;
  // Points get twice the tolerance of shape lines. The single point is stored as both ends, so it
  // has the same two-point form as a line hit.
  if (!Shapes->FindPointShape(at.At.LL, 2 * in.EcartPixelSelect, hit)) return;
  Selection.PtsLo = {hit.P0.XLo, hit.P0.XLo};
  Selection.ptsLa = {hit.P0.YLa, hit.P0.YLa};
  Selection.TypeSelect = TTypeSelection::TwayShp;
  Selection.SelectID = hit.ID;
  AddHit(hits);
}

// --- the searches --------------------------------------------------------------------------

namespace {

// Runs kind searches in turn while the hits are not full; each kind starts
// from a fresh record, so no field of an earlier kind's hit leaks into the
// next. False once the hits are full.
template <typename Fresh>
class TKindRunner {
 public:
  TKindRunner(const TSelectionHits& hits, Fresh fresh) : hits_(hits), fresh_(fresh) {}
  template <typename Search>
  bool operator()(Search search) {
    // hits_ refers to the caller's list, so hits added by the search count here at once. Returning
    // false when full lets callers chain kinds with && and skip the rest.
    if (Full()) return false;
    fresh_();
    search();
    return !Full();
  }

 private:
  bool Full() const noexcept { return hits_.size() >= static_cast<std::size_t>(kMaxHits); }
  const TSelectionHits& hits_;
  Fresh fresh_;
};

}  // namespace

// Lists everything under the point, boundaries first, so larger objects claim places before ways
// and nodes do. With admin set, only boundaries are searched. The list is empty when tiles are
// still incomplete or none holds the point.
TSelectionHits TSelectionSearch::SearchSelectDblClick(const TSelectionInputs& in, const TSelectionPoint& at,
                                                      bool admin) {
  SetPoint(at);
  TSelectionHits hits;
  if (!in.TileOSMComplet || !TileLookup(in, at.LL)) return hits;
  // The tile is taken into the search request once, before the runner starts resetting the record
  // between kinds.
  const TKindSearch here{Selection.CarOsmSelect, at, false};
  TKindRunner run(hits, [this] { InitSelection(); });
  // The result can be dropped: the next run checks for a full list itself before it starts.
  run([&] { SearchBoundaries(in, here, hits, -1); });
  if (!admin) {
    run([&] { SearchAreaRelations(in, here, hits, -1); }) && run([&] { SearchRoutes(in, here, hits); }) &&
        run([&] { SearchAreaWays(in, here, hits); }) && run([&] { SearchLineWays(in, here, hits); }) &&
        run([&] { SearchNodes(in, here, hits); }) && run([&] { SearchPlaces(in, here, hits); }) &&
        run([&] { SearchShapes(in, here, hits); }) && run([&] { SearchShapePoints(in, here, hits); });
  }
  return hits;
}

// The hover variant: it works only in ModeHint, does not store the point in the record, and leaves
// out routes and shapes. Up to zoom 7 it looks at boundaries and area relations; from zoom 8
// boundaries give way to area ways, lines, nodes and places.
TSelectionHits TSelectionSearch::SearchSelectDblClickHint(const TSelectionInputs& in, const TSelectionPoint& at) {
  TSelectionHits hits;
  if (!in.TileOSMComplet || !ModeHint) return hits;
  const TKindSearch here{TileLookupHint(in, at.LL), at, true};
  if (here.Tile == nullptr) return hits;
  TKindRunner run(hits, [this] { InitSelection(); });
  if (in.ZoomActif <= 7) {
    run([&] { SearchBoundaries(in, here, hits, -1); }) && run([&] { SearchAreaRelations(in, here, hits, -1); });
  } else {
    run([&] { SearchAreaRelations(in, here, hits, -1); }) && run([&] { SearchAreaWays(in, here, hits); }) &&
        run([&] { SearchLineWays(in, here, hits); }) && run([&] { SearchNodes(in, here, hits); }) &&
        run([&] { SearchPlaces(in, here, hits); });
  }
  return hits;
}

// Looks for one feature in up to two tables: tab.L in the boundaries and tab.A in the area
// relations. Each part runs only when its count is positive and its number is set.
TSelectionHits TSelectionSearch::SearchUNESelect(const TSelectionInputs& in, const TSelectionPoint& at,
                                                 const TFeatureBase& tab, std::int32_t indexBoundaryOther) {
  SetPoint(at);
  TSelectionHits hits;
  if (!in.TileOSMComplet) return hits;
  // SearchBoundaries reads this member, and it stays set after the call. It matters only when
  // tab.L is kOtherBoundary; -1 accepts every sub-type.
  IndexSelectBoundaryOther = indexBoundaryOther;
  // Both kinds append to one list: the boundary hits stay when multipolygons follow.
  if (tab.ComptRelationBoundary > 0 && tab.L != kNoFeatureNumber && TileLookup(in, at.LL)) {
    SearchBoundaries(in, {Selection.CarOsmSelect, at, false}, hits, tab.L);
  }
  // The repeated TileLookup also resets the record, so nothing of a boundary hit carries over into
  // the area hits. The size check avoids that work when the boundaries have filled the list.
  if (tab.ComptRelationArea > 0 && tab.A != kNoFeatureNumber && hits.size() < static_cast<std::size_t>(kMaxHits) &&
      TileLookup(in, at.LL)) {
    SearchAreaRelations(in, {Selection.CarOsmSelect, at, false}, hits, tab.A);
  }
  return hits;
}

// What to look for comes from the members TypeRelationSelect and TypeRelationSelectRoute, which
// must be set before the call. The route type is looked at only when the relation type is Troute.
TSelectionHits TSelectionSearch::SearchWaterWayRoute(const TSelectionInputs& in, const TSelectionPoint& at) {
  SetPoint(at);
  TSelectionHits hits;
  if (!TileLookup(in, at.LL)) return hits;
  const MapTileOSM* tile = Selection.CarOsmSelect;
  if (in.Filters != nullptr && !in.Filters->Shows(kShowRelations)) return hits;
  const auto& table = tile->OsmRelLine1;
  for (std::size_t j = table.size(); j-- > 0;) {
    const TosmRelLine* e = table[j].get();
    if (e == nullptr || e->PtRel == nullptr) continue;
    std::uint8_t minZoom = e->Ways && e->Ways->Tag && e->Ways->Tag->RuleLine ? e->Ways->Tag->RuleLine->MinZoom : 0;
    bool match = false;
    if (TypeRelationSelect == pbf::TTypeRelation::Troute) {
      if (e->TypeRelation == pbf::TTypeRelation::Troute) {
        using R = pbf::TTypeRelationRoute;
        // Trains stand for trains and railways; every other type for itself.
        if (TypeRelationSelectRoute == R::Ttrain) {
          match = e->TypeRelationroute == R::Ttrain || e->TypeRelationroute == R::Trailway;
        } else {
          match = e->TypeRelationroute == TypeRelationSelectRoute;
        }
        // For bus routes 3 replaces the zoom of the line rule, both as the visibility limit below
        // and as the zoom stored in the hit.
        if (match && TypeRelationSelectRoute == R::Tbus) minZoom = 3;
      }
    } else {
      match = e->TypeRelation == TypeRelationSelect;
    }
    if (!match || minZoom > in.ZoomActif || !e->Ways || !e->Ways->ChainFeature) continue;
    TPointStoreBis* way = nullptr;
    if (!e->Ways->ChainFeature->SelectPointStoreBis(at.LL, in.EcartPixelSelect, way) || way == nullptr) {
      continue;
    }
    FillRouteHit(*e, *way);
    Selection.MinZoomX = minZoom;
    if (!AddHit(hits)) return hits;
  }
  return hits;
}

// Searches the places listed in TabPlacePopDrawn instead of the tile's tables. Each place brings
// its own tolerance, pixpopGU, so the area that reacts differs from place to place. A ready tile
// must still hold the point, otherwise nothing is returned.
TSelectionHits TSelectionSearch::SearchUNNodePlace(const TSelectionInputs& in, const TSelectionPoint& at) {
  SetPoint(at);
  TSelectionHits hits;
  if (!TileLookup(in, at.LL)) return hits;
  for (const TPlacePopDrawn& d : TabPlacePopDrawn) {
    const TPointStoreNodePlace* place = d.Place;
    if (place == nullptr || place->PtrWayNodePbf == nullptr || place->Count() == 0 || d.Entry == nullptr) continue;
    std::uint8_t label = 0, symbol = 0;
    if (d.Entry->Tag != nullptr) NodeRuleZooms(*d.Entry->Tag, label, symbol);
    const std::int64_t id = place->PtrWayNodePbf->Id;
    // The same place can stand in the drawn list more than once; comparing with the ids already
    // listed keeps it to one hit.
    const bool listed =
        std::any_of(hits.begin(), hits.end(), [&](const TSelectionTavra& h) { return h.SelectID == id; });
    if (listed || !Near(place->GetCoordLL(0), at.LL, place->pixpopGU)) continue;
    FillNodeHit(*place, place, {TTypeSelection::TNodePoint, d.Entry->IdxNode, label});
    if (!AddHit(hits)) return hits;
  }
  return hits;
}

// --- tile information and narrower searches ---------------------------------------------------

namespace {

// "##.#": at most one decimal, a trailing zero and a lone leading zero dropped.
std::string FormatOneDecimal(long double value) {
  // Rounds to tenths and formats with integers, so the separator is "." in any locale: 12.34 gives
  // 123 and "12.3", 0.5 gives ".5", 12 gives "12" and 0 gives "0". The value must not be negative,
  // as the result is converted to an unsigned type.
  const auto tenths = static_cast<std::uint64_t>(std::llround(value * 10.0L));
  std::string text = tenths / 10 != 0 ? std::to_string(tenths / 10) : std::string();
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text.empty() ? "0" : text;
}

// The file name part of a path (after the last slash or backslash).
std::string FileNamePart(const std::string& path) {
  // A path without a separator is returned whole, and one that ends in a separator gives an empty
  // string.
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The point lies in one of the rings.
bool InRings(const std::vector<std::vector<TCoordLL>>& rings, const TCoordLL& p) {
  // Each ring is copied into a temporary way so that its polygon test can be used. This costs a
  // copy of the ring per call, so callers test the bounding box first.
  return std::any_of(rings.begin(), rings.end(), [&](const std::vector<TCoordLL>& ring) {
    TStoreWayBase way;
    for (const TCoordLL& c : ring) way.Add(c);
    return way.PointInPolygon(p.XLo, p.YLa, 0);
  });
}

}  // namespace

// Gathers the outlines of both layers into one list, relief before imagery. A layer that is not of
// the pass class expected here adds no records.
std::vector<TTileOutlineRecord> TileOutlineRecords(const TReliefLayer& relief, const TImageryLayer& imagery) {
  std::vector<TTileOutlineRecord> out;
  if (const auto* passes = dynamic_cast<const TReliefPasses*>(&relief)) {
    for (TReliefTileOutline& tile : passes->TileOutlines()) {
      // Starting from reversed extremes means the first point sets all four sides. A tile without
      // points keeps west above east and is skipped below. The full width of 360 degrees is
      // 1,944,000,000 units, which still fits the 32-bit box sizes.
      std::int64_t west = std::numeric_limits<std::int32_t>::max(), south = std::numeric_limits<std::int32_t>::max(),
                   east = std::numeric_limits<std::int32_t>::min(), north = std::numeric_limits<std::int32_t>::min();
      for (const std::vector<TCoordLL>& piece : tile.Pieces)
        for (const TCoordLL& c : piece) {
          west = std::min<std::int64_t>(west, c.XLo);
          east = std::max<std::int64_t>(east, c.XLo);
          south = std::min<std::int64_t>(south, c.YLa);
          north = std::max<std::int64_t>(north, c.YLa);
        }
      if (west > east) continue;
      TTileOutlineRecord r{.Kind = TTileOutlineRecord::TKind::Relief,
                           .Box = {static_cast<std::int32_t>(west), static_cast<std::int32_t>(south),
                                   static_cast<std::int32_t>(east - west), static_cast<std::int32_t>(north - south)},
                           .Polar = tile.Family != TTypeProj::LoLa,
                           .Scale = tile.Scale,
                           .LoX = tile.Column,
                           .LaY = tile.Row};
      // Moved out only after the box has been computed from the pieces. Geodetic tiles keep no
      // rings, as their box is the outline that SearchTileOSM tests.
      if (r.Polar) r.PolarRings = std::move(tile.Pieces);
      out.push_back(std::move(r));
    }
  }
  if (const auto* pass = dynamic_cast<const TImageryPass*>(&imagery)) {
    for (const TSatOutline& tile : pass->SatOutlines()) {
      // The start and end of an outline may come in either order, so they are sorted first; width
      // and height are then never negative.
      const std::int32_t west = std::min(tile.DepX, tile.FinX), east = std::max(tile.DepX, tile.FinX);
      const std::int32_t south = std::min(tile.DepY, tile.FinY), north = std::max(tile.DepY, tile.FinY);
      out.push_back({.Kind = TTileOutlineRecord::TKind::Imagery,
                     .Box = {west, south, east - west, north - south},
                     .Fichier = tile.Fichier,
                     .ColX = tile.ColX,
                     .RowY = tile.RowY});
    }
  }
  return out;
}

// Describes the first outline that holds the point, for the kind of outline the map is drawing,
// and returns an empty text if none does. TileOutlines must already be filled for the relief and
// imagery cases; the OSM case reads the ready tiles directly.
std::u16string TSelectionSearch::SearchTileOSM(const TSelectionInputs& in, const TCoordLL& p) const {
  const std::string nl = "\n\r";
  std::string text;
  switch (in.Tcontour) {
    case Type_Contour::TContourRelief:
      for (const TTileOutlineRecord& o : TileOutlines) {
        if (o.Kind != TTileOutlineRecord::TKind::Relief || !CoordLLInBoxWH(p, o.Box)) continue;
        // For a polar tile the box is only a first filter, since its outline does not follow the
        // meridians and parallels.
        if (o.Polar && !InRings(o.PolarRings, p)) continue;
        // One degree is 5,400,000 units, so one arc second is 5,400,000 / 3,600 = 1,500: a
        // geodetic scale of 4,500 reads "3 seconds". Polar scales are printed as they are, in
        // meters.
        text = "Relief" + nl + (o.Polar ? "Projection : Polar" : "Projection : Geodetic") + nl + "Scale : " +
               (o.Polar ? std::to_string(o.Scale) + " meters" : std::to_string(o.Scale / 1500) + " seconds") + nl +
               "Col : " + std::to_string(o.LoX) + " Row : " + std::to_string(o.LaY);
        break;
      }
      break;
    case Type_Contour::TContourSat:
      for (const TTileOutlineRecord& o : TileOutlines) {
        if (o.Kind != TTileOutlineRecord::TKind::Imagery || !CoordLLInBoxWH(p, o.Box)) continue;
        text = "Imagery" + nl + "Tile : " + FileNamePart(o.Fichier) + nl + "Col : " + std::to_string(o.ColX) + nl +
               "Row : " + std::to_string(o.RowY);
        break;
      }
      break;
    case Type_Contour::TContourOSM:
      // One outline per ready tile, in list order.
      for (const MapTileOSM* tile : in.Ready) {
        if (tile == nullptr) continue;
        const TBoxWH box{tile->DepX, tile->DepY, tile->FinX - tile->DepX, tile->FinY - tile->DepY};
        if (!CoordLLInBoxWH(p, box)) continue;
        // Gives the tile that holds the point at zooms 6 and 3 as well, computed from the point
        // and not from the ready tile.
        const auto z6 = pbf::ImageSat::CoordLLToTile(p.XLo, p.YLa, 6);
        const auto z3 = pbf::ImageSat::CoordLLToTile(p.XLo, p.YLa, 3);
        // The size is turned from bytes into units of 1,024, so 1,536 bytes print as "1.5 Ko".
        text = "Tavra OSM" + nl + "Tile : " + tile->NomQRST + " " +
               FormatOneDecimal(static_cast<long double>(tile->PbfSize) / 1024.0L) + " Ko" + nl +
               "Z : " + std::to_string(tile->ZoomQRST) + "  C : " + std::to_string(tile->LoX) +
               "  R : " + std::to_string(tile->LaY) + nl + "Z : 6 " + " C : " + std::to_string(z6.Column) +
               "  R : " + std::to_string(z6.Row) + nl + "Z : 3 " + " C : " + std::to_string(z3.Column) +
               "  R : " + std::to_string(z3.Row);
        break;
      }
      break;
    case Type_Contour::TContourNone:
      break;
  }
  std::u16string out;
  StringTableEntryToText(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()).swap(out);
  return out;
}

// Finds the member area under the point within the selected relation. It does not reset the
// record, so the selection stays and only the point and SelectIDSubArea change. No value means no
// member was hit, whereas an empty text means a member without a name.
std::optional<std::u16string> TSelectionSearch::SearchSubAreaPoly(const TSelectionInputs& in,
                                                                  const TSelectionPoint& at) {
  SetPoint(at);
  if (!RelationsShown(in, pbf::TTypeRelation::Tboundary)) return std::nullopt;
  for (const UnRelSelectID& e : ListedMembers()) {
    const TosmRelArea* sub = e.SubRelArea;
    // The main entry is passed over so that the selected relation is not reported as a part of
    // itself.
    if (e.Main || sub == nullptr || !sub->Ways || sub->PtRel == nullptr) continue;
    if (LineRuleHidden(*sub->Ways, in.ZoomActif)) continue;
    const TPixelRings* rings = RingsOf(in, *sub);
    if (rings == nullptr || !CoordLLInBoxWH(at.LL, sub->BoxWH)) continue;
    for (const auto& ring : *rings) {
      if (!PointInPolygonXY(ring, at.Pixel.X, at.Pixel.Y)) continue;
      Selection.SelectIDSubArea = sub->PtRel->Id;
      return sub->Name;
    }
  }
  return std::nullopt;
}

// The line counterpart of SearchSubAreaPoly: it measures distance to the member's ways instead of
// testing rings, returns the member's reference instead of its name, and does not pass over main
// entries.
std::optional<std::u16string> TSelectionSearch::SearchSubAreaLine(const TSelectionInputs& in,
                                                                  const TSelectionPoint& at) {
  SetPoint(at);
  if (!RelationsShown(in, pbf::TTypeRelation::Tboundary)) return std::nullopt;
  for (const UnRelSelectID& e : ListedMembers()) {
    const TosmRelLine* sub = e.SubRelLine;
    if (sub == nullptr || !sub->Ways || !sub->Ways->ChainFeature || sub->PtRel == nullptr) continue;
    if (LineRuleHidden(*sub->Ways, in.ZoomActif)) continue;
    TPointStoreBis* way = nullptr;
    if (!sub->Ways->ChainFeature->SelectPointStoreBis(at.LL, in.EcartPixelSelect, way)) continue;
    Selection.SelectIDSubArea = sub->PtRel->Id;
    return sub->Ref;
  }
  return std::nullopt;
}

bool TSelectionSearch::SearchUNEAdminLevel(const TSelectionInputs& in, const TSelectionPoint& at, std::uint16_t tag) {
  SetPoint(at);
  if (!TileLookup(in, at.LL)) return false;
  // Relies on InitSelection leaving the tile in place: CarOsmSelect is read right after it without
  // a null check.
  InitSelection();
  // The boundary kind search, stopped at its first hit and without a hit table.
  const MapTileOSM* tile = Selection.CarOsmSelect;
  if (!RelationsShown(in, pbf::TTypeRelation::Tboundary)) return false;
  for (std::size_t j = tile->OsmRelBoundary1.size(); j-- > 0;) {
    const TosmRelArea* e = tile->OsmRelBoundary1[j].get();
    if (e == nullptr || !e->Ways || e->PtRel == nullptr) continue;
    if (e->IdxFeature != tag && !(tag == kAdminLevel2 && e->IdxFeature == kAdminLevel2Maritime)) continue;
    if (LineRuleHidden(*e->Ways, in.ZoomActif)) continue;
    const TPixelRings* rings = RingsOf(in, *e);
    if (rings == nullptr || !CoordLLInBoxWH(at.LL, e->BoxWH)) continue;
    for (const auto& ring : *rings) {
      if (!PointInPolygonXY(ring, at.Pixel.X, at.Pixel.Y)) continue;
      FillBoundaryHit(*e, in);
      // Puts the plain name back after FillBoundaryHit, which may have chosen a localized one. The
      // data texts are already built by then and are not rebuilt.
      Selection.NameSelect = e->Name;
      return true;
    }
  }
  return false;
}

// Joins the boxes of all pieces of the relation over the ready tiles, since each tile holds its
// own part. Ids up to kAreaLabelIdOffset and ids not found give an all-zero rectangle. A box at
// 10, 20 with size 5 x 8 becomes 10, 20, 15, 28.
TRect TSelectionSearch::CalcBoxRelSelect(const TSelectionInputs& in, std::int64_t id) {
  TRect out{0, 0, 0, 0};
  if (id <= kAreaLabelIdOffset) return out;
  bool found = false;
  TBoxWH box;
  for (const MapTileOSM* tile : in.Ready) {
    if (tile == nullptr) continue;
    for (std::size_t j = tile->OsmRelArea1.size(); j-- > 0;) {
      const TosmRelArea* e = tile->OsmRelArea1[j].get();
      if (e == nullptr || e->PtRel == nullptr || e->PtRel->Id != id) continue;
      box = found ? UnionBoxWH(box, e->BoxWH) : e->BoxWH;
      found = true;
    }
  }
  if (found) out = {box.XLo, box.YLa, box.XLo + box.iLarg, box.YLa + box.iHaut};
  return out;
}

// --- selection by id -----------------------------------------------------------------------

bool TSelectionSearch::SelectNodeById(const MapTileOSM& tile, std::int64_t id, const TSelectionInputs& /*in*/) {
  // Written once for both node tables, whose entry types differ. The record is changed only on a
  // match, so a failed search in one tile leaves nothing behind for the next.
  auto tryChain = [&](const auto& table, bool place) -> bool {
    for (std::size_t k = table.size(); k-- > 0;) {
      const auto* entry = table[k].get();
      if (entry == nullptr || !entry->ChainFeature) continue;
      for (std::int32_t i = 0; i < entry->ChainFeature->Count(); ++i) {
        const auto* node = entry->ChainFeature->At(i);
        if (node == nullptr || node->PtrWayNodePbf == nullptr || node->PtrWayNodePbf->Id != id) continue;
        SetTile(&tile);
        const TPointStoreNodePlace* placeNode = nullptr;
        // Decided at compile time, because an ordinary node cannot be assigned to a place pointer;
        // for the node table the place stays null.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*node)>, TPointStoreNodePlace>) placeNode = node;
        std::uint8_t label = 0, symbol = 0;
        std::optional<std::uint8_t> minZoom;
        // Takes the lower of the two zooms, the first at which either the symbol or the label can
        // appear.
        if (entry->Tag != nullptr && NodeRuleZooms(*entry->Tag, label, symbol)) minZoom = std::min(label, symbol);
        FillNodeHit(*node, placeNode,
                    {place ? TTypeSelection::TNodePointPlace : TTypeSelection::TNodePoint, entry->IdxNode, minZoom});
        return true;
      }
    }
    return false;
  };
  return tryChain(tile.JOsmNode, false) || tryChain(tile.JOsmNodePlace, true);
}

// Lines are tried before areas, so a way stored as both is selected as a line. Areas whose rule is
// missing or not visible are passed over; lines have no such condition.
bool TSelectionSearch::SelectWayById(const MapTileOSM& tile, std::int64_t id, const TSelectionInputs& /*in*/) {
  TSelectionTavra& s = Selection;
  auto tryTable = [&](const std::vector<std::unique_ptr<TCarOsmFeature>>& table, bool area) -> bool {
    for (std::size_t k = table.size(); k-- > 0;) {
      const TCarOsmFeature* entry = table[k].get();
      if (entry == nullptr || !entry->ChainFeature) continue;
      if (area && (entry->Tag == nullptr || !entry->Tag->visible)) continue;
      for (std::int32_t i = 0; i < entry->ChainFeature->Count(); ++i) {
        const TPointStoreBis* o = entry->ChainFeature->At(i);
        if (o == nullptr || o->PtrWayNodePbf == nullptr || o->PtrWayNodePbf->Id != id) continue;
        // The record must name the tile that really holds the way, which can differ from the tile
        // found under the requested point.
        SetTile(&tile);
        FillWayHit(*o, area ? TTypeSelection::TWayPoly : TTypeSelection::TwayLine,
                   area ? entry->IdxArea : entry->Idxline);
        if (entry->Tag != nullptr) {
          if (area && entry->Tag->RuleArea) s.MinZoomX = entry->Tag->RuleArea->MinZoomFill;
          if (!area && entry->Tag->RuleLine) s.MinZoomX = entry->Tag->RuleLine->MinZoom;
        }
        return true;
      }
    }
    return false;
  };
  return tryTable(tile.JOsmLine, false) || tryTable(tile.JOsmArea, true);
}

// Tries boundaries, then area relations, then lines; a relation present in several tables is
// selected from the first of them.
bool TSelectionSearch::SelectRelationById(const MapTileOSM& tile, std::int64_t id, const TSelectionInputs& in) {
  auto tryAreas = [&](const std::vector<std::unique_ptr<TosmRelArea>>& table, TTypeSelection kind) {
    for (std::size_t j = table.size(); j-- > 0;) {
      const TosmRelArea* e = table[j].get();
      if (e == nullptr || !e->Ways || e->PtRel == nullptr || e->PtRel->Id != id) continue;
      SetTile(&tile);
      if (kind == TTypeSelection::TRelBound) {
        FillBoundaryHit(*e, in);
      } else {
        FillAreaRelationHit(*e);
      }
      return true;
    }
    return false;
  };
  if (tryAreas(tile.OsmRelBoundary1, TTypeSelection::TRelBound) || tryAreas(tile.OsmRelArea1, TTypeSelection::TRelPoly))
    return true;
  TSelectionTavra& s = Selection;
  for (std::size_t j = tile.OsmRelLine1.size(); j-- > 0;) {
    const TosmRelLine* e = tile.OsmRelLine1[j].get();
    if (e == nullptr || !e->Ways || e->PtRel == nullptr || e->PtRel->Id != id) continue;
    SetTile(&tile);
    const TPointStoreBis* first = FirstWay(e->Ways.get());
    if (first != nullptr) {
      // Any way of the relation will do here, as there is no point to measure from. The other
      // branch covers a relation whose chain is empty: it is still selected, but without way data.
      FillRouteHit(*e, *first);
    } else {
      s.TypeSelect = TTypeSelection::TRelLine;
      s.ID_RelationLine = e;
      s.UneRelationSelectPbf = e->PtRel;
      s.SelectID = id;
      s.NameSelect = e->Name;
      s.StringTableSelectWay = e->StrTable;
      s.OsmKind = TOsmKind::Relation;
      s.OsmId = id;
      BuildDataSelect(true, false, false, false);
    }
    s.MinZoomX = FirstType(*e->PtRel) == static_cast<std::uint32_t>(pbf::TTypeRelation::Troute) ? 3
                 : e->Ways->Tag && e->Ways->Tag->RuleLine ? e->Ways->Tag->RuleLine->MinZoom
                                                          : 0;
    return true;
  }
  return false;
}

// Selects one object by type and id, near a given point, and raises the event of that type once
// the record is filled. It does nothing unless SelectionIDMode is on. An unknown type returns
// false, with the record already reset by the lookup.
bool TSelectionSearch::SearchSelectID(const TSelectionInputs& in, const TSelection_ID& request) {
  if (!SelectionIDMode) return false;
  Selection.ptOSMLL = request.Near;
  // The result is not needed: with no tile under the point, the search still goes through the
  // other ready tiles.
  TileLookup(in, request.Near);
  // The search of the kind asked for, in one tile, and the event it raises.
  using TById = bool (TSelectionSearch::*)(const MapTileOSM&, std::int64_t, const TSelectionInputs&);
  TById select = nullptr;
  const std::function<void()>* done = nullptr;
  if (request.OsmType == "node") {
    select = &TSelectionSearch::SelectNodeById;
    done = &FOnDoneSelectionOSMNode;
  } else if (request.OsmType == "way") {
    select = &TSelectionSearch::SelectWayById;
    done = &FOnDoneSelectionOSMWay;
  } else if (request.OsmType == "relation") {
    select = &TSelectionSearch::SelectRelationById;
    done = &FOnDoneSelectionOSMRelation;
  } else {
    return false;
  }
  // The tile under the point first, then the other ready tiles: a way's or a
  // route's reported centre may lie in a tile that does not hold it.
  std::vector<const MapTileOSM*> order;
  if (Selection.CarOsmSelect != nullptr) order.push_back(Selection.CarOsmSelect);
  for (const MapTileOSM* t : in.Ready) {
    if (t != nullptr && t != Selection.CarOsmSelect) order.push_back(t);
  }
  for (const MapTileOSM* tile : order) {
    if (!(this->*select)(*tile, request.OsmID, in)) continue;
    // An event without a handler is skipped, and the selection still counts as found.
    if (*done) (*done)();
    return true;
  }
  // Nothing was found, so the record is reset and does not stand for an object.
  InitSelection();
  return false;
}

}  // namespace tavra::viewer
