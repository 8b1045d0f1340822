// Place names ranked by importance, and the names and symbols of relation
// areas, area ways and tagged nodes (with the heights of peaks).
#include <algorithm>
#include <cmath>

#include "platform/Numeric.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/foundation/tiles/TileTagLookups.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/mapview/labels/LabelCandidates.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/mapview/labels/LabelPass.h"

namespace tavra::viewer {

namespace {

constexpr std::int32_t kLowZoomPlaces = 4;
constexpr char kElevationKey[] = "ele";

// No tag search is started here: a node whose CurName is still negative gives an empty name, as
// does one without a record.
std::u16string NodeName(const TPointStoreNode& node) {
  if (!node.NameRef1 || node.NameRef1->CurName < 0 || node.PtrWayNodePbf == nullptr) return {};
  return TagValueText(node.StrPbf, node.PtrWayNodePbf->Vals, node.NameRef1->CurName);
}

std::u16string WayName(const TPointStoreBis& way) {
  if (!way.NameRef1 || way.NameRef1->CurName < 0 || way.PtrWayNodePbf == nullptr) return {};
  return TagValueText(way.StrPbf, way.PtrWayNodePbf->Vals, way.NameRef1->CurName);
}

const TSymbolPngRawSVG* SymbolAt(std::uint16_t index) noexcept {
  return index < SymbolTable.size() ? &SymbolTable[index] : nullptr;
}

const TJosm* NodeRuleByIndexAbsolute(const TMapStyle& style, std::uint16_t index) noexcept {
  for (const TJosm& e : style.NodeRules)
    if (e.IndexAbsolute == index) return &e;
  return nullptr;
}

const TJosm* NodeRuleByOrdre(const TMapStyle& style, std::uint16_t ordre) noexcept {
  for (const TJosm& e : style.NodeRules)
    if (e.Ordre == ordre) return &e;
  return nullptr;
}

bool Ticked(const TLabelOptions& options, const std::vector<TNodeRuleCheckEntry>& checks,
            std::uint16_t feature) noexcept {
  // With AllNodeRulesTicked the table is not looked at; otherwise any state other than 0 counts as
  // ticked.
  return options.AllNodeRulesTicked || NodeRuleCheckState(checks, feature) != 0;
}

bool RelationKindShown(std::uint64_t switches, const TViewFilters& filters, pbf::TTypeRelation type) noexcept {
  const auto ordinal = static_cast<unsigned>(type);
  // The type's ordinal is its bit in switches: ordinal 3 tests bit 3, the value 8. The test
  // against 64 comes first because a shift by the full width or more is undefined.
  return ordinal < 64 && ((switches >> ordinal) & 1u) != 0 && filters.RelationTypeShown(ordinal);
}

// TPts carries no type of its own, so the cast rests on Pointer0. Whoever builds a candidate must
// set the two together; any kind other than relation or way is read as a node.
TLabelMemory MemoryOfCandidate(const TPopnodePlace& c) {
  switch (c.Pointer0) {
    case kKindRelation:
      return MemoryOf(*static_cast<TosmRelArea*>(const_cast<void*>(c.TPts)));
    case kKindWay:
      return MemoryOf(*static_cast<TPointStoreBis*>(const_cast<void*>(c.TPts)));
    default:
      return MemoryOf(*static_cast<TPointStoreNode*>(const_cast<void*>(c.TPts)));
  }
}

// What orders places of one feature: the population, or for a country that
// gives none (the start data's countries carry no figure) its area in km2
// from the country table, so that large countries win over micro-states.
std::int64_t PlaceRank(const TPointStoreNodePlace& place) noexcept {
  // With Population 0 and an area of 357000 the rank is 357000; with a population of 83 the area
  // is ignored and the rank is 83.
  if (place.Population == 0 && place.AreaPolym > 0) return platform::RoundEven64(place.AreaPolym);
  return place.Population;
}

}  // namespace

// --- Places ------------------------------------------------------------------------------------

void TLabelPass::PlacePass(TLabelMapView& map, const TRun& run) {
  candidates_.clear();
  // placeIds_ is filled here but read by DrawPointCandidates, so this pass has to run before that
  // one in the same paint.
  placeIds_.clear();
  capitals_.clear();
  const TTavraProjection& projection = map.LabelProjection();
  TMapTileOSM& tiles = map.LabelTiles();
  for (PTJosm rule : map.ScreenNodeRules()) {
    if (!rule->visible || !rule->TypeKVSpecial.Has(TTypeKVSpecial::typenodeplace)) continue;
    const bool byPopulation = rule->TypeKVSpecial.Has(TTypeKVSpecial::typenodeplacepop);
    const Type_RuleNodeNew* record = byPopulation ? rule->RuleNodePlacePop : rule->RuleNode;
    if (record == nullptr || run.Zoom < record->MinZoomLabel) continue;
    TLabelStyle style = NodeStyle(*record, run.Zoom);
    if (style.Size0 < kMinLabelSize) continue;
    std::int32_t size = record->FontSize[run.Z];
    for (int k = 0; k < tiles.CountTileReady; ++k) {
      MapTileOSM* tile = tiles.TileListReady[static_cast<std::size_t>(k)];
      std::uint16_t at = 0;
      if (tile == nullptr || !tile->SearchIdxNodePlace(rule->Idx, at)) continue;
      const TChainStoreNodePlace* chain = tile->JOsmNodePlace[at]->ChainFeature.get();
      if (chain == nullptr) continue;
      for (std::int32_t i = 0; i < chain->Count(); ++i) {
        TPointStoreNodePlace* place = chain->At(i);
        if (place == nullptr || !place->NameRef1 || place->NameRef1->CurName < 0 || place->Count() < 1) continue;
        TPointXY pt;
        const bool visible = projection.CoordLL2XY(place->GetCoordLL(0), pt) && PointInLabelRect(pt, run.LabelClipRect);
        // style and size are declared outside the tile loop and carry over from place to place, so
        // a population rule sets them anew for each place before they are tested or stored.
        if (byPopulation) size = PlaceClassStyle(*rule->RuleNodePlacePop, run.Zoom, place->Population, style);
        if (!visible || size <= 3 || candidates_.size() >= kMaxLabelCandidates) continue;
        placeIds_.push_back(place->ID);
        TPopnodePlace c;
        c.TPts = place;
        c.ID = place->ID;
        c.Ordre = rule->Ordre;
        c.Idx = rule->Idx;
        c.Pop = PlaceRank(*place);
        c.PVal = NodeName(*place);
        c.WriteText = ToWriteText(style);
        c.pt = pt;
        c.Pointer0 = kKindNode;
        AddCandidate(std::move(c));
      }
    }
  }
  DrawPlaceCandidates(run);
}

void TLabelPass::DrawPlaceCandidates(const TRun& run) {
  SortPlaceCandidates(candidates_, run.Zoom > kLowZoomPlaces);
  capitals_.clear();
  // One node can come in through the capital rule and through another place rule, as two
  // candidates with the same ID. The sorted capital IDs let the draw loops drop the second by
  // binary search.
  for (const TPopnodePlace& c : candidates_)
    if (c.Idx == kNodeCapital) capitals_.push_back(c.ID);
  std::sort(capitals_.begin(), capitals_.end());
  main_.Clip = run.LabelClipRect;
  if (run.Zoom > kLowZoomPlaces)
    PlaceDraws(run);
  else
    PlaceDrawsLowZoom(run);
}

void TLabelPass::PlaceDraws(const TRun& run) {
  const auto isCapitalId = [&](std::int64_t id) { return std::binary_search(capitals_.begin(), capitals_.end(), id); };
  // Four rounds: capitals placed before, new capitals, other places placed before, other new
  // places. Within a round the order of SortPlaceCandidates holds, so a new capital is tried ahead
  // of an ordinary name that was already on the map.
  for (const bool capitals : {true, false}) {
    for (const bool before : {true, false}) {
      for (TPopnodePlace& c : candidates_) {
        if ((c.Idx == kNodeCapital) != capitals) continue;
        if (!capitals && isCapitalId(c.ID)) continue;  // written once, as the capital
        auto& node = *static_cast<TPointStoreNode*>(const_cast<void*>(c.TPts));
        const bool placedBefore = node.FaitVisible[run.Z] != 0;
        // At this zoom, FaitVisible 1 puts a name in the round of those placed before; 0 with
        // NoVisible 1 puts it in the round of new ones; 0 with NoVisible 0 leaves it out.
        if (before != placedBefore || (!before && node.NoVisible[run.Z] == 0)) continue;
        main_.CurrentLabelStyle = FromWriteText(c.WriteText);
        main_.FaitVisible = before;
        main_.AffichNodePlace(c.pt, c.PVal);
        if (main_.BoxPlaced) Record(TLabelSource::Place, &c, c.pt, c.PVal);
        if (!before) Remember(node.FaitVisible, node.NoVisible, run.Z, run.Complete);
      }
    }
  }
}

void TLabelPass::PlaceDrawsLowZoom(const TRun& run) {
  const auto isCapitalId = [&](std::int64_t id) { return std::binary_search(capitals_.begin(), capitals_.end(), id); };
  // Capitals get no rounds of their own here; they only suppress their doubles. What was placed
  // before still goes first.
  for (const bool before : {true, false}) {
    for (TPopnodePlace& c : candidates_) {
      if (c.Idx != kNodeCapital && isCapitalId(c.ID)) continue;
      auto& node = *static_cast<TPointStoreNode*>(const_cast<void*>(c.TPts));
      const bool placedBefore = node.FaitVisible[run.Z] != 0;
      if (before != placedBefore || (!before && node.NoVisible[run.Z] == 0)) continue;
      main_.CurrentLabelStyle = FromWriteText(c.WriteText);
      // The test applies to names placed before as well: one that fails is not drawn in this
      // paint, though its FaitVisible stays set.
      if (!main_.AffichNodePlaceTest(c.pt, c.PVal)) continue;
      main_.FaitVisible = before;
      main_.AffichNodePlace(c.pt, c.PVal);
      if (main_.BoxPlaced) Record(TLabelSource::Place, &c, c.pt, c.PVal);
      // The flags of a new name change only when BoxInClip and BoxPlaced are both set and the run
      // is complete. In any other case they stay, and the name is tried as a new one at the next
      // paint.
      if (!before && main_.BoxInClip && main_.BoxPlaced && run.Complete) {
        node.FaitVisible[run.Z] = 1;
        node.NoVisible[run.Z] = 0;
      }
    }
  }
}

// --- Relation areas and area ways ---------------------------------------------------------------

namespace {

// The node rule of an area rule, whether its symbol is ticked, and the symbol.
struct TAreaNodeRule {
  // Null when the area rule has no node rule; the callers then take the style from the area rule
  // and do not need Shown or TickedRule.
  const Type_RuleNodeNew* N = nullptr;
  bool Shown = false;
  bool TickedRule = false;
  const TSymbolPngRawSVG* Symbol = nullptr;
};

TAreaNodeRule AreaNodeRule(const TMapStyle& style, const TJosm& rule, const TLabelOptions& options,
                           const std::vector<TNodeRuleCheckEntry>& checks, std::int32_t zoom, std::size_t z,
                           bool symbolNeedsZoom) {
  TAreaNodeRule r;
  r.N = rule.RuleNode;
  // Two lookups with different keys: IndexAbsolute finds the node rule that answers for Shown,
  // while the record's Ordre finds the one whose visibility and tick count.
  const TJosm* same = NodeRuleByIndexAbsolute(style, rule.IndexAbsolute);
  r.Shown = same != nullptr && same->visible;
  if (r.N == nullptr) return r;
  const TJosm* e = NodeRuleByOrdre(style, r.N->Ordre);
  const bool ticked = e != nullptr && e->visible && Ticked(options, checks, e->Idx);
  const bool symbolZoom = zoom >= r.N->MinZoomSymbol && r.N->ImageIndex[z] != 0;
  // RelationAreas passes true, AreaWays false. For a ticked rule with MinZoomSymbol 15 at zoom 14,
  // TickedRule is false for the relation and true for the way; Symbol is null for both.
  if (symbolNeedsZoom) {
    r.TickedRule = symbolZoom && ticked;
  } else {
    r.TickedRule = ticked;
  }
  if (ticked && symbolZoom) r.Symbol = SymbolAt(r.N->ImageIndex[z]);
  return r;
}

}  // namespace

void TLabelPass::RelationAreas(TLabelMapView& map, const TRun& run) {
  TMapTileOSM& tiles = map.LabelTiles();
  const TViewFilters& filters = tiles.Filters();
  if (!filters.Shows(kShowLabels)) return;
  const std::uint64_t switches = map.LabelViewState().RelationTypeSwitches;
  // Tmultipoly acts as the switch for the whole pass: with it off, relations of other kinds are
  // not labelled either. Each relation's own kind is tested again in the loop.
  if (!RelationKindShown(switches, filters, pbf::TTypeRelation::Tmultipoly) || !filters.Shows(kShowRelations)) return;
  const TTavraProjection& projection = map.LabelProjection();
  for (PTJosm rule : map.ScreenAreaRules()) {
    if (!rule->visible || rule->Idx == kAreaBuilding || rule->RuleArea == nullptr) continue;
    const Type_RuleAreaNew& r = *rule->RuleArea;
    const TAreaNodeRule n =
        AreaNodeRule(map.LabelStyle(), *rule, Options, map.LabelSettings().NodeRuleChecks, run.Zoom, run.Z, true);
    if (run.Zoom < r.MinZoomLabel && (n.N == nullptr || run.Zoom < n.N->MinZoomSymbol)) continue;
    const TLabelStyle style = n.N != nullptr ? NodeStyle(*n.N, run.Zoom) : AreaStyle(r, run.Zoom);
    if (style.Size0 < kMinLabelSize) continue;
    const std::uint8_t minLabel = n.N != nullptr ? n.N->MinZoomLabel : r.MinZoomLabel;
    for (int k = 0; k < tiles.CountTileReady; ++k) {
      MapTileOSM* tile = tiles.TileListReady[static_cast<std::size_t>(k)];
      std::int32_t first = 0;
      if (tile == nullptr || !tile->SearchdichoRelationArea(rule->Idx, first)) continue;
      // Relies on the relations of one feature lying side by side, with first at the start of
      // their run; the loop stops at the first other feature.
      for (auto i = static_cast<std::size_t>(first); i < tile->TailleOsmRelArea(); ++i) {
        TosmRelArea& rel = *tile->OsmRelArea1[i];
        if (rel.IdxFeature != rule->Idx) break;
        if (!RelationKindShown(switches, filters, rel.TypeRelation) || rel.CurName < 0 || rel.PtRel == nullptr)
          continue;
        TPointXY pt;
        if (!projection.CoordLL2XY(rel.Center, pt) || !PointInLabelRect(pt, run.LabelClipRect)) continue;
        // The area rule's own LabelSize has to be above 3 even where the style comes from the node
        // rule.
        if (!((n.Shown && n.TickedRule) || n.N == nullptr) || r.LabelSize[run.Z] <= 3) continue;
        TPopnodePlace c;
        c.TPts = &rel;
        c.PtPngRaw = n.Symbol;
        c.ID = rel.PtRel->Id;
        c.Ordre = n.N != nullptr ? n.N->Ordre : kNoNodeRuleOrder;
        c.Pop = platform::RoundEven64(rel.AreaMax);
        // Below the label zoom the name stays empty and the candidate stands for its symbol alone:
        // with minLabel 16 and a symbol from 14, zoom 15 gives no name.
        if (run.Zoom >= minLabel) c.PVal = rel.Name;
        c.WriteText = ToWriteText(style);
        c.pt = pt;
        c.Pointer0 = kKindRelation;
        if (!AddCandidate(std::move(c))) return;
      }
    }
  }
}

void TLabelPass::AreaWays(TLabelMapView& map, const TRun& run) {
  const TTavraProjection& projection = map.LabelProjection();
  TMapTileOSM& tiles = map.LabelTiles();
  for (PTJosm rule : map.ScreenAreaRules()) {
    if (!rule->visible || rule->Idx == kAreaBuilding || rule->RuleArea == nullptr) continue;
    const Type_RuleAreaNew& r = *rule->RuleArea;
    const Type_RuleNodeNew* nodeRule = rule->RuleNode;
    // Tested before AreaNodeRule, so that rules out of reach at this zoom cost no search of the
    // node rules.
    if (!(run.Zoom >= r.MinZoomLabel || (nodeRule != nullptr && run.Zoom >= nodeRule->MinZoomSymbol))) continue;
    const TAreaNodeRule n =
        AreaNodeRule(map.LabelStyle(), *rule, Options, map.LabelSettings().NodeRuleChecks, run.Zoom, run.Z, false);
    const TLabelStyle style = n.N != nullptr ? NodeStyle(*n.N, run.Zoom) : AreaStyle(r, run.Zoom);
    if (rule->Idx == kAreaBuildingPart || !((n.Shown && n.TickedRule) || n.N == nullptr) || style.Size0 < kMinLabelSize)
      continue;
    for (int k = 0; k < tiles.CountTileReady; ++k) {
      MapTileOSM* tile = tiles.TileListReady[static_cast<std::size_t>(k)];
      std::uint32_t at = 0;
      if (tile == nullptr || !tile->SearchdichoWayArea(rule->Idx, at)) continue;
      const TChainStoreBis* chain = tile->JOsmArea[at]->ChainFeature.get();
      if (chain == nullptr) continue;
      for (std::int32_t i = 0; i < chain->Count(); ++i) {
        TPointStoreBis* way = chain->At(i);
        if (way == nullptr || !way->CenterArea) continue;
        TPointXY pt;
        if (!projection.CoordLL2XY(way->CenterArea->Center, pt) || !PointInLabelRect(pt, run.LabelClipRect)) continue;
        TPopnodePlace c;
        c.TPts = way;
        c.PtPngRaw = n.Symbol;
        c.ID = way->ID;
        c.Ordre = n.N != nullptr ? n.N->Ordre : kNoNodeRuleOrder;
        c.Pop = platform::RoundEven64(way->CenterArea->AreaPolym);
        c.PVal = WayName(*way);
        c.WriteText = ToWriteText(style);
        c.pt = pt;
        c.Pointer0 = kKindWay;
        if (!AddCandidate(std::move(c))) return;
      }
    }
  }
  MergeAreaPieces(candidates_);
}

// --- Nodes -------------------------------------------------------------------------------------

void TLabelPass::Nodes(TLabelMapView& map, const TRun& run) {
  TMapTileOSM& tiles = map.LabelTiles();
  if (!tiles.Filters().Shows(kShowLabels)) return;
  const TTavraProjection& projection = map.LabelProjection();
  for (PTJosm rule : map.ScreenNodeRules()) {
    // Place rules are left to PlacePass, which takes just those with typenodeplace, so the two
    // passes never share a rule.
    if (!rule->visible || rule->TypeKVSpecial.Has(TTypeKVSpecial::typenodeplace) || rule->RuleNode == nullptr) continue;
    const Type_RuleNodeNew& n = *rule->RuleNode;
    if (run.Zoom < n.MinZoomSymbol && run.Zoom < n.MinZoomLabel) continue;
    if (!Ticked(Options, map.LabelSettings().NodeRuleChecks, rule->Idx)) continue;
    const TLabelStyle style = NodeStyle(n, run.Zoom);
    const TSymbolPngRawSVG* symbol = SymbolAt(n.ImageIndex[run.Z]);
    // Symbol and text both depend on WritePng: with it off each candidate has neither and is
    // dropped below.
    const bool symbolShown =
        Options.WritePng && symbol != nullptr && !symbol->Name.empty() && run.Zoom >= n.MinZoomSymbol;
    const bool textShown = Options.WritePng && run.Zoom >= n.MinZoomLabel;
    for (int k = 0; k < tiles.CountTileReady; ++k) {
      MapTileOSM* tile = tiles.TileListReady[static_cast<std::size_t>(k)];
      std::uint16_t at = 0;
      if (tile == nullptr || !tile->SearchIdxNode(rule->Idx, at)) continue;
      const TChainStoreNode* chain = tile->JOsmNode[at]->ChainFeature.get();
      if (chain == nullptr) continue;
      for (std::int32_t i = 0; i < chain->Count(); ++i) {
        TPointStoreNode* node = chain->At(i);
        if (node == nullptr || node->Count() < 1) continue;
        TPointXY pt;
        if (!projection.CoordLL2XY(node->GetCoordLL(0), pt) || !PointInLabelRect(pt, run.LabelClipRect)) continue;
        if (candidates_.size() >= kMaxLabelCandidates) return;
        TPopnodePlace c;
        c.PtPngRaw = symbolShown ? symbol : nullptr;
        if (Options.WriteName && textShown) c.PVal = NodeName(*node);
        if (c.PtPngRaw == nullptr && c.PVal.empty()) continue;
        if (style.Size0 < kMinLabelSize) c.PVal.clear();
        c.Pop = -1;
        if (rule->Idx == kNodePeak && node->PtrWayNodePbf != nullptr) {
          const pbf::TNodeRecord& record = *node->PtrWayNodePbf;
          // Bounded by the shorter list, so a record with more keys than values is not read past
          // its end.
          for (std::size_t t = 0; t < record.Keys.size() && t < record.Vals.size(); ++t) {
            // Bytes up to the space are cut from both ends, so ' ele ' still matches. The
            // comparison is unsigned so that UTF-8 bytes from 0x80 up do not turn negative and get
            // cut.
            std::string_view key = StringTableBytes(node->StrPbf, record.Keys[t]);
            while (!key.empty() && static_cast<unsigned char>(key.front()) <= ' ') key.remove_prefix(1);
            while (!key.empty() && static_cast<unsigned char>(key.back()) <= ' ') key.remove_suffix(1);
            if (key != kElevationKey) continue;
            AppendElevation(c.PVal, c.Pop, StringTableBytes(node->StrPbf, record.Vals[t]));
          }
        }
        c.TPts = node;
        c.ID = node->ID;
        c.Ordre = rule->Ordre;
        c.WriteText = ToWriteText(style);
        c.pt = pt;
        c.Pointer0 = kKindNode;
        AddCandidate(std::move(c));
      }
    }
  }
}

// --- Drawing of areas, relations and nodes -----------------------------------------------------

void TLabelPass::DrawPointCandidates(const TRun& run) {
  std::sort(placeIds_.begin(), placeIds_.end());
  OrderPointCandidates(candidates_, placeIds_);
  for (TPopnodePlace& c : candidates_) c.PtCenter = true;
  main_.Clip = run.LabelClipRect;
  // Candidates with IDSuiv set are passed over in all four rounds, as are those outside the wide
  // visible rectangle.
  const auto taken = [&](const TPopnodePlace& c) { return !c.IDSuiv && PointInLabelRect(c.pt, run.VisibleRectWide); };
  const auto symbolPass = [&](TPopnodePlace& c, bool before) {
    const auto* symbol = static_cast<const TSymbolPngRawSVG*>(c.PtPngRaw);
    main_.CurrentLabelStyle = FromWriteText(c.WriteText);
    main_.FaitVisiblePng = before;
    main_.PtCenter = true;
    // Copied before the call, which is handed c.pt, so that Record and the test in round C use the
    // point the candidate came with.
    const TPointXY at = c.pt;
    main_.AffichNodeSymbol(c.pt, u"", symbol);
    // The placer's PtCenter after the symbol is kept with the candidate, because textPass runs in
    // a later round, after other candidates have changed the placer.
    c.PtCenter = main_.PtCenter;
    if (main_.SymbolPlaced) {
      Record(TLabelSource::Symbol, &c, at, u"");
    }
    return at;
  };
  const auto textPass = [&](TPopnodePlace& c, bool before) {
    main_.CurrentLabelStyle = FromWriteText(c.WriteText);
    main_.FaitVisible = before;
    main_.PtCenter = c.PtCenter;
    // With OnlyNode no text is drawn and BoxPlaced keeps its old value, which is why round D tests
    // OnlyNode before it calls Remember.
    if (Options.OnlyNode) return;
    main_.AffichNodeSymbol1(c.pt, c.PVal, static_cast<const TSymbolPngRawSVG*>(c.PtPngRaw));
    if (main_.BoxPlaced) Record(c.Pointer0 == kKindNode ? TLabelSource::Node : TLabelSource::Area, &c, c.pt, c.PVal);
  };
  // A: symbols placed before.
  for (TPopnodePlace& c : candidates_) {
    // The order of the rounds is the priority: what was placed before comes ahead of what is new,
    // and within each the symbols come ahead of the texts.
    if (!taken(c) || (*MemoryOfCandidate(c).Symbol)[run.Z] == 0) continue;
    symbolPass(c, true);
  }
  // B: texts placed before.
  for (TPopnodePlace& c : candidates_) {
    if (!taken(c) || (*MemoryOfCandidate(c).Text)[run.Z] == 0) continue;
    textPass(c, true);
  }
  // C: new symbols.
  for (TPopnodePlace& c : candidates_) {
    // m is a copy but its members point at the object's own flags, so the writes below last beyond
    // this paint.
    const TLabelMemory m = MemoryOfCandidate(c);
    if (!taken(c) || (*m.Symbol)[run.Z] != 0 || (*m.SymbolTry)[run.Z] == 0) continue;
    const TPointXY at = symbolPass(c, false);
    if (PointWellInside(at, run.VisibleRect)) {
      // In a run that is not complete the symbol is drawn but its flags stay, so it is a new one
      // again at the next paint.
      if (main_.SymbolPlaced && run.Complete) {
        (*m.Symbol)[run.Z] = 1;
        (*m.SymbolTry)[run.Z] = 0;
      } else if (!main_.SymbolPlaced) {
        // Undoes the value symbolPass stored, so the text of a symbol that was not placed starts
        // from the default again.
        c.PtCenter = true;
      }
    }
  }
  // D: new texts.
  for (TPopnodePlace& c : candidates_) {
    const TLabelMemory m = MemoryOfCandidate(c);
    if (!taken(c) || (*m.Text)[run.Z] != 0 || (*m.TextTry)[run.Z] == 0) continue;
    textPass(c, false);
    if (!Options.OnlyNode && PointWellInside(c.pt, run.VisibleRect)) Remember(*m.Text, *m.TextTry, run.Z, run.Complete);
  }
  main_.Clip = run.LabelClipRect;
}

}  // namespace tavra::viewer
