// Classification of a decoded tile's objects into per-rule tables. Content
// does not depend on the zoom at which the tile happens to be decoded: bridge
// and tunnel tables and one-way flags are always built, and the drawing
// decides by zoom whether to use them.
#include <algorithm>

#include "UnitCommune/StoreWayIds.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/StartDataTables.h"
#include "viewer/foundation/tiles/TileRebuildPasses.h"
#include "viewer/foundation/tiles/TileTagLookups.h"

namespace tavra::viewer {

namespace {

// Initial room of the tables.
constexpr std::size_t kAreaTableRoom = 5000, kLineTableRoom = 5000, kTunnelBridgeRoom = 1000;
constexpr std::size_t kNodeTableRoom = 5000, kPlaceTableRoom = 2000;
constexpr std::size_t kRelationAreaRoom = 5000, kRelationLineRoom = 1000, kOpenWayRoom = 1000;

constexpr std::uint32_t kOtherWayFeature = 108;
constexpr std::uint32_t kDragLiftFeature = 163;
constexpr std::uint32_t kBuildingAreaFeature = 92;
constexpr std::uint32_t kServiceYardFeature = 29;
constexpr std::uint32_t kServiceSpurFeature = 160;
constexpr std::uint32_t kRailFeature = 30;
// A way whose lone building feature the catalogue overrides.
constexpr std::int64_t kBuildingOverrideWayId = 277'481'152;
constexpr std::string_view kAerialwayKey = "aerialway";

// Special-feature bits of a way.
constexpr std::uint32_t kBridgeBit = 0x2, kTunnelBit = 0x4, kOneWayBit = 0x8, kNameBit = 0x10, kRefBit = 0x20;
constexpr std::uint32_t kCoastBit = 0x200;
// Tiles of bands starting below this zoom label every line.
constexpr std::uint8_t kLabelAllLinesBelowZoom = 13;

// Ids made by the store itself mark ways that must not be drawn as lines. ClassifyWay skips them
// in its line loop, while their area features are still classified.
bool IsOutline(std::int64_t id) noexcept {
  return pbf::IsStoreMadeWayId(id);
}

// The tables keep feature numbers in 16 bits. Larger numbers are clamped to kNoFeatureNumber,
// because a plain cast would wrap: 70000 would become 4464 and pick an unrelated rule.
std::uint16_t FeatureKey(std::uint32_t feature) noexcept {
  return feature > kNoFeatureNumber ? kNoFeatureNumber : static_cast<std::uint16_t>(feature);
}

// The unique_ptr is just the form in which the chain takes a pointer. One object can go into
// several chains, for example a bridge way into the line and the bridge table, so a chain must not
// delete what it gets here or the object would be freed twice.
template <typename Chain, typename Object>
void AppendBorrowed(Chain& chain, Object* object) {
  chain.Add(std::unique_ptr<Object>(object));
}

// Clearing alone keeps the capacity, so the shrink is what asks for the memory back. Call it once
// no later pass reads the list.
void ReleaseList(pbf::TDynArrayUInt32& list) {
  list.clear();
  list.shrink_to_fit();
}

// Creates the pair only when there is none, so repeated calls for a way with several features or
// label bits keep what is already stored. Both positions start at -1.
void EnsureNameRef(TPointStoreBis& object) {
  if (!object.NameRef1) object.NameRef1 = std::make_unique<TNameRef>(TNameRef{-1, -1});
}

// The rule of `key` in a table sorted by Idx; rule 0 when absent, none for an empty table.
PTJosm RuleOf(TabJosm& table, std::uint32_t key) noexcept {
  if (table.empty()) return nullptr;
  std::size_t index = 0;
  // After a failed search the index is set to 0 again, whatever the search left in it, so the
  // result always points at an existing rule. That pointer leads into the table itself and dies if
  // the table is reallocated.
  if (!SearchJosmIdx(table, FeatureKey(key), index)) index = 0;
  return &table[index];
}

// Marks the order position of `rule`; positions outside the order list are ignored.
void MarkPresent(std::vector<bool>& present, PTJosm rule) {
  if (rule != nullptr && rule->Ordre < present.size()) present[rule->Ordre] = true;
}

// Walking the order list, not the features, gives each present rule once and in list order. With
// positions 3 and 1 marked, in whatever sequence, out receives order[1] and then order[3].
void CollectPresent(const PtTabJosm& order, std::vector<bool>& present, PtTabJosm& out) {
  out.clear();
  for (std::size_t i = 0; i < order.size() && i < present.size(); ++i) {
    if (present[i]) out.push_back(order[i]);
  }
  std::fill(present.begin(), present.end(), false);
}

// Needs a table sorted by ascending key. In keys 3, 7, 9, 12 a search for 9 probes position 1,
// moves lo to 2 and finds it there. With equal keys it may stop at any of them. After a miss k is
// either unchanged or the last probe, so it has a meaning only when the result is true.
template <typename Table, typename Key>
bool HalvingSearch(const Table& table, std::uint16_t val, std::int64_t& k, Key key) noexcept {
  if (table.empty()) return false;
  // A single row sets k to 0 even when its key differs, whereas an empty table or a value outside
  // the key range leaves k as it was.
  if (table.size() == 1) {
    k = 0;
    return key(*table[0]) == val;
  }
  if (val < key(*table.front()) || val > key(*table.back())) return false;
  std::int64_t lo = 0, hi = static_cast<std::int64_t>(table.size()) - 1;
  while (lo <= hi) {
    k = lo + (hi - lo) / 2;
    const auto v = key(*table[static_cast<std::size_t>(k)]);
    if (v == val) return true;
    if (v < val)
      lo = k + 1;
    else
      hi = k - 1;
  }
  return false;
}

// Works on unsorted tables, which the node, bridge and tunnel tables are, and on tables still
// being filled. A miss leaves idx untouched.
template <typename Table, typename Key>
bool LinearSearch(const Table& table, std::uint16_t val, std::uint16_t& idx, Key key) noexcept {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (key(*table[i]) == val) {
      idx = static_cast<std::uint16_t>(i);
      return true;
    }
  }
  return false;
}

}  // namespace

// Keeps one entry per feature; area chooses which of the two index fields is compared and set. The
// scan is linear because the tables are sorted only after classification has ended. Entries sit
// behind pointers, so a returned reference survives growth of the table.
TCarOsmFeature& MapTileOSM::FindOrAddEntry(std::vector<std::unique_ptr<TCarOsmFeature>>& table, std::uint16_t feature,
                                           bool area) {
  for (auto& entry : table) {
    if ((area ? entry->IdxArea : entry->Idxline) == feature) return *entry;
  }
  auto& entry = table.emplace_back(std::make_unique<TCarOsmFeature>());
  (area ? entry->IdxArea : entry->Idxline) = feature;
  return *entry;
}

// Runs nodes, then relations, then ways, then rule binding and sorting. Relations must precede
// ways: they mark the member ways they draw, which ClassifyWay checks before making an area, and
// they read way features that ClassifyWay releases. Each block contributes its first primitive
// group, and blocks without one are skipped.
bool MapTileOSM::RemplirNodeWayRelation(TMapStyle& style) {
  JOsmArea.clear(), JOsmLine.clear(), JOsmLineTunnel.clear(), JOsmLineBridge.clear();
  JOsmNode.clear(), JOsmNodePlace.clear();
  OsmRelArea1.clear(), OsmRelBoundary1.clear(), OsmRelLine1.clear();
  JOsmArea.reserve(kAreaTableRoom), JOsmLine.reserve(kLineTableRoom);
  JOsmLineTunnel.reserve(kTunnelBridgeRoom), JOsmLineBridge.reserve(kTunnelBridgeRoom);
  JOsmNode.reserve(kNodeTableRoom), JOsmNodePlace.reserve(kPlaceTableRoom);
  OsmRelArea1.reserve(kRelationAreaRoom), OsmRelBoundary1.reserve(kRelationAreaRoom);
  OsmRelLine1.reserve(kRelationLineRoom);
  TOuter1.reserve(kOpenWayRoom);
  // -1 means that no bridge has been met; ClassifyWay raises it while it fills BridgeLayers.
  MaxBridgeLayer = -1;
  BridgeLayers.reset();
  NbRel = 0;

  // The pair of block and position in the block links a decoded record to its drawable object, so
  // neither list may be reordered before these passes are over.
  for (std::size_t b = 0; b < TPrimitiveBlockLoLa.size(); ++b) {
    auto& block = TPrimitiveBlockLoLa[b];
    if (block->PrimitivegroupLoLa.empty()) continue;
    auto& nodes = block->PrimitivegroupLoLa.front().Nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) ClassifyNode(nodes[i], NodeObject(b, i));
  }
  for (auto& block : TPrimitiveBlockLoLa) {
    if (block->PrimitivegroupLoLa.empty()) continue;
    for (const auto& relation : block->PrimitivegroupLoLa.front().Relations) {
      ClassifyRelation(style, block->Stringtable, relation);
      ++NbRel;
    }
  }
  // A separate pass, because BuildRelationLine reads the line features of member relations.
  // Releasing each relation right after its own classification would hide a river member from a
  // relation that comes later.
  for (auto& block : TPrimitiveBlockLoLa) {
    if (block->PrimitivegroupLoLa.empty()) continue;
    for (auto& relation : block->PrimitivegroupLoLa.front().Relations) {
      ReleaseList(relation.LineFeature);
      ReleaseList(relation.AreaFeature);
    }
  }
  for (std::size_t b = 0; b < TPrimitiveBlockLoLa.size(); ++b) {
    auto& block = TPrimitiveBlockLoLa[b];
    if (block->PrimitivegroupLoLa.empty()) continue;
    auto& ways = block->PrimitivegroupLoLa.front().Wayslola;
    for (std::size_t i = 0; i < ways.size(); ++i) ClassifyWay(ways[i], WayObject(b, i));
  }

  // These four change their unit in place, so code that reads them before this point sees other
  // values than code that runs after it.
  DepX = StoreCoordToUnits(DepX), DepY = StoreCoordToUnits(DepY);
  FinX = StoreCoordToUnits(FinX), FinY = StoreCoordToUnits(FinY);
  JOsmArea.shrink_to_fit(), JOsmLine.shrink_to_fit(), JOsmLineTunnel.shrink_to_fit(), JOsmLineBridge.shrink_to_fit();
  JOsmNode.shrink_to_fit(), JOsmNodePlace.shrink_to_fit();
  OsmRelArea1.shrink_to_fit(), OsmRelBoundary1.shrink_to_fit(), OsmRelLine1.shrink_to_fit();
  TOuter1.clear();
  TOuter1.shrink_to_fit();

  // Must come before the sorting: it fills OrdreFeature of the boundaries, which byOrdre compares.
  RebindRules(style);

  auto byOrdre = [](const auto& a, const auto& b) { return a->OrdreFeature < b->OrdreFeature; };
  auto byFeature = [](const auto& a, const auto& b) { return a->IdxFeature < b->IdxFeature; };
  // Boundaries are sorted by the order of their rule, while the tables below are sorted by feature
  // number, as the halving searches require.
  std::sort(OsmRelBoundary1.begin(), OsmRelBoundary1.end(), byOrdre);
  std::sort(JOsmNodePlace.begin(), JOsmNodePlace.end(),
            [](const auto& a, const auto& b) { return a->IdxNode < b->IdxNode; });
  // Each relation adds its own row per feature, so equal numbers occur; sorting puts them side by
  // side for the relation searches, which return the first of a run.
  std::sort(OsmRelArea1.begin(), OsmRelArea1.end(), byFeature);
  std::sort(OsmRelLine1.begin(), OsmRelLine1.end(), byFeature);
  std::sort(JOsmArea.begin(), JOsmArea.end(), [](const auto& a, const auto& b) { return a->IdxArea < b->IdxArea; });
  std::sort(JOsmLine.begin(), JOsmLine.end(), [](const auto& a, const auto& b) { return a->Idxline < b->Idxline; });
  ApplyObjectVisibility(*this);
  return true;
}

// A node with several features enters one table entry per feature, always as the same object. A
// node without features returns early and gets no label language.
void MapTileOSM::ClassifyNode(pbf::TNodeRecord& node, TPointStoreNode* object) {
  if (object == nullptr || node.NodeFeature.empty()) return;
  for (const std::uint32_t feature : node.NodeFeature) {
    const std::uint16_t key = FeatureKey(feature);
    if (IsPlaceNodeFeature(feature)) {
      // BuildPtStore made a place object for every node with a place feature.
      auto* place = static_cast<TPointStoreNodePlace*>(object);
      std::uint16_t i = 0;
      TCarOsmFeatureNodePlace* entry = nullptr;
      if (SearchIdxNodePlace(key, i)) {
        entry = JOsmNodePlace[i].get();
      } else {
        entry = JOsmNodePlace.emplace_back(std::make_unique<TCarOsmFeatureNodePlace>()).get();
      }
      // Comes before AddTriPop, so that the place joins the chain after its population has been
      // looked up in the start data.
      PlacePopulation(*place, startData_);
      entry->IdxNode = key;
      entry->ChainFeature->AddTriPop(std::unique_ptr<TPointStoreNodePlace>(place));
    } else {
      std::uint16_t i = 0;
      TCarOsmFeatureNode* entry = nullptr;
      if (SearchIdxNode(key, i)) {
        entry = JOsmNode[i].get();
      } else {
        entry = JOsmNode.emplace_back(std::make_unique<TCarOsmFeatureNode>()).get();
      }
      entry->IdxNode = key;
      AppendBorrowed(*entry->ChainFeature, object);
    }
  }
  // Done once per node, after the loop, since the label does not depend on which feature is drawn.
  PickLabelLanguage(*object, Filters().FirstLanguageKey(), Filters().SecondLanguageKey());
  ReleaseList(node.NodeFeature);
}

// Puts one way into the area, line, bridge and tunnel tables its features call for; a closed way
// can land in both areas and lines. It then empties the record's lists, so whatever still needs
// them has to run earlier.
void MapTileOSM::ClassifyWay(pbf::TWayLoLaRecord& way, TPointStoreBis* object) {
  if (object == nullptr) return;
  auto& lines = way.LineFeature;
  auto& areas = way.AreaFeature;
  // The line part below ignores a way whose first feature is kOtherWayFeature. Swapping the number
  // for ways with an aerialway tag is what gets them into the line table.
  if (!lines.empty() && lines.front() == kOtherWayFeature &&
      FindTagPosition(object->StrPbf, way.Keys, way.Vals, kAerialwayKey, false) >= 0) {
    lines.front() = kDragLiftFeature;
  }
  // The flags record which lists the way had before the erasures below and before both lists are
  // emptied at the end.
  object->SetWayLine(!lines.empty());
  object->SetWayPoly(!areas.empty());
  object->SetWayBoundary(std::any_of(lines.begin(), lines.end(), IsBoundaryLineFeature));

  // A visible mark at this point comes from a relation that already draws the way, so it gets no
  // area of its own. The test stands outside the loop because the loop sets the same mark, and
  // testing inside would drop a second area feature.
  if (object->Closed() && !areas.empty() && !object->TptsPrisVisible()) {
    // The building number goes only if another area is listed beside it: 92 with 40 leaves 40,
    // while 92 alone stays.
    if (way.Id == kBuildingOverrideWayId && areas.size() >= 2) {
      std::erase(areas, kBuildingAreaFeature);
    }
    for (const std::uint32_t area : areas) {
      if (area == kNoFeatureNumber) continue;
      if ((way.SpecialFeatures & kNameBit) != 0) {
        EnsureNameRef(*object);
        FindNameTag(*object);
      }
      if ((way.SpecialFeatures & kRefBit) != 0) EnsureNameRef(*object);
      TCarOsmFeature& entry = FindOrAddEntry(JOsmArea, FeatureKey(area), true);
      object->CalcCentroidArea();
      AppendBorrowed(*entry.ChainFeature, object);
      object->SetTptsPrisVisible(true);
    }
  }

  // Unlike areas, lines do not look at the visible mark, so a way used by a relation is still
  // drawn by its own line features.
  if (!lines.empty() && lines.front() != kOtherWayFeature) {
    // A track listed both as rail and as yard or spur would be drawn twice. The list 30, 29
    // becomes 29.
    if (lines.size() >= 2 && std::any_of(lines.begin(), lines.end(), [](std::uint32_t l) {
          return l == kServiceYardFeature || l == kServiceSpurFeature;
        })) {
      std::erase(lines, kRailFeature);
    }
    for (const std::uint32_t line : lines) {
      // Boundary lines get their entries from the relations instead.
      if (IsBoundaryLineFeature(line) || IsOutline(way.Id)) continue;
      const std::uint16_t key = FeatureKey(line);
      TCarOsmFeature& entry = FindOrAddEntry(JOsmLine, key, false);
      // The bridge entry is an addition: the same object also joins the line table below.
      // FindLayerTag has to run before LayerBridge is read. Layers 1 and 3 set those two bits and
      // leave MaxBridgeLayer at 3.
      if ((way.SpecialFeatures & kBridgeBit) != 0) {
        AppendBorrowed(*FindOrAddEntry(JOsmLineBridge, key, false).ChainFeature, object);
        FindLayerTag(*object);
        MaxBridgeLayer = std::max(MaxBridgeLayer, object->LayerBridge);
        BridgeLayers.set(static_cast<std::size_t>(object->LayerBridge));
      }
      if ((way.SpecialFeatures & kTunnelBit) != 0) {
        AppendBorrowed(*FindOrAddEntry(JOsmLineTunnel, key, false).ChainFeature, object);
        object->SetTunnel(true);
      }
      if ((way.SpecialFeatures & kOneWayBit) != 0) object->SetOneWay(true);
      object->SetCoastLine((way.SpecialFeatures & kCoastBit) != 0);
      // With MinZoom1 at 12 every line gets a NameRef1; at 13 a line needs the name or the ref
      // bit.
      if ((way.SpecialFeatures & kNameBit) != 0 || MinZoom1 < kLabelAllLinesBelowZoom) EnsureNameRef(*object);
      if ((way.SpecialFeatures & kRefBit) != 0 || MinZoom1 < kLabelAllLinesBelowZoom) EnsureNameRef(*object);
      AppendBorrowed(*entry.ChainFeature, object);
      object->SetTptsPrisVisible(true);
    }
  }
  // Emptied even if the way entered no table. Keys and Vals stay.
  way.LolaBis.clear();
  way.LolaBis.shrink_to_fit();
  way.Refs.clear();
  way.Refs.shrink_to_fit();
  ReleaseList(lines);
  ReleaseList(areas);
}

// Points each entry at its rule inside the style's tables and rebuilds the lists of rules present
// in the tile. The pointers hold only while those tables stay in place, so a changed style needs
// another call. Sorting the boundaries by their new order is left to the caller.
void MapTileOSM::RebindRules(TMapStyle& style) {
  // Each family of rules has its own flags, sized to its order list. The visitor writes the rule
  // straight into the entry's Tag and marks it as present.
  auto bind = [](TabJosm& rules, const PtTabJosm& order, PtTabJosm& out, auto&& forEach) {
    std::vector<bool> present(order.size(), false);
    forEach([&](std::uint32_t key, PTJosm& tag) {
      tag = RuleOf(rules, key);
      MarkPresent(present, tag);
    });
    CollectPresent(order, present, out);
  };
  bind(style.AreaRules, style.AreaRuleOrder, AreaJosmIdx, [&](auto&& visit) {
    for (auto& e : JOsmArea) visit(e->IdxArea, e->Tag);
    for (auto& r : OsmRelArea1) visit(static_cast<std::uint32_t>(r->IdxFeature), r->Ways->Tag);
  });
  bind(style.LineRules, style.LineRuleOrder, LineJosmIdx, [&](auto&& visit) {
    for (auto& e : JOsmLine) visit(e->Idxline, e->Tag);
    for (auto& r : OsmRelLine1) visit(static_cast<std::uint32_t>(r->IdxFeature), r->Ways->Tag);
  });
  bind(style.NodeRules, style.NodeRuleOrder, NodeJosmIdx, [&](auto&& visit) {
    for (auto& e : JOsmNode) visit(e->IdxNode, e->Tag);
    for (auto& e : JOsmNodePlace) visit(e->IdxNode, e->Tag);
  });
  // Boundaries take line rules but mark nothing, so LineJosmIdx does not list a rule used by
  // boundaries alone. Without line rules the order is 0.
  for (auto& r : OsmRelBoundary1) {
    r->Ways->Tag = RuleOf(style.LineRules, static_cast<std::uint32_t>(r->IdxFeature));
    r->OrdreFeature = r->Ways->Tag != nullptr ? r->Ways->Tag->Ordre : 0;
  }
  // No marking is needed here: ClassifyWay makes a line entry for every key it puts into the
  // bridge or tunnel table, so the rule is marked already.
  for (auto& e : JOsmLineBridge) e->Tag = RuleOf(style.LineRules, e->Idxline);
  for (auto& e : JOsmLineTunnel) e->Tag = RuleOf(style.LineRules, e->Idxline);
}

// --- searches --------------------------------------------------------------------------------

bool MapTileOSM::SearchdichoWayArea(std::uint16_t val, std::uint32_t& k) const noexcept {
  std::int64_t pos = k;
  const bool found = HalvingSearch(JOsmArea, val, pos, [](const TCarOsmFeature& e) { return e.IdxArea; });
  k = static_cast<std::uint32_t>(pos);
  return found;
}

bool MapTileOSM::SearchdichoWayLine(std::uint16_t val, std::uint32_t& k) const noexcept {
  std::int64_t pos = k;
  const bool found = HalvingSearch(JOsmLine, val, pos, [](const TCarOsmFeature& e) { return e.Idxline; });
  k = static_cast<std::uint32_t>(pos);
  return found;
}

// Several relations may share a feature, so after a hit the position steps back to the first equal
// row. For 5, 8, 8, 8, 11 a search for 8 hits position 2 and returns 1, from where a caller can
// walk forward.
bool MapTileOSM::SearchdichoRelationArea(std::uint16_t val, std::int32_t& k) const noexcept {
  std::int64_t pos = k;
  const bool found = HalvingSearch(OsmRelArea1, val, pos, [](const TosmRelArea& e) { return e.IdxFeature; });
  while (found && pos > 0 && OsmRelArea1[static_cast<std::size_t>(pos - 1)]->IdxFeature == val) --pos;
  k = static_cast<std::int32_t>(pos);
  return found;
}

bool MapTileOSM::SearchdichoRelationline(std::uint16_t val, std::int32_t& k) const noexcept {
  std::int64_t pos = k;
  const bool found = HalvingSearch(OsmRelLine1, val, pos, [](const TosmRelLine& e) { return e.IdxFeature; });
  while (found && pos > 0 && OsmRelLine1[static_cast<std::size_t>(pos - 1)]->IdxFeature == val) --pos;
  k = static_cast<std::int32_t>(pos);
  return found;
}

bool MapTileOSM::SearchIdxNode(std::uint16_t idxNode, std::uint16_t& idx) const noexcept {
  return LinearSearch(JOsmNode, idxNode, idx, [](const TCarOsmFeatureNode& e) { return e.IdxNode; });
}
// Linear although the table ends up sorted, because ClassifyNode calls it while the table is still
// growing.
bool MapTileOSM::SearchIdxNodePlace(std::uint16_t idxNode, std::uint16_t& idx) const noexcept {
  return LinearSearch(JOsmNodePlace, idxNode, idx, [](const TCarOsmFeatureNodePlace& e) { return e.IdxNode; });
}
bool MapTileOSM::SearchIdxTunnel(std::uint16_t idxLine, std::uint16_t& idx) const noexcept {
  return LinearSearch(JOsmLineTunnel, idxLine, idx, [](const TCarOsmFeature& e) { return e.Idxline; });
}
bool MapTileOSM::SearchIdxBridge(std::uint16_t idxLine, std::uint16_t& idx) const noexcept {
  return LinearSearch(JOsmLineBridge, idxLine, idx, [](const TCarOsmFeature& e) { return e.Idxline; });
}

// An unknown number gives false here, with no fallback to rule 0 as in RuleOf.
bool MapTileOSM::TestBoundary(const TMapStyle& style, std::uint16_t idx) noexcept {
  std::size_t i = 0;
  return SearchJosmIdx(style.LineRules, idx, i) &&
         style.LineRules[i].TypeKVSpecial.Has(TTypeKVSpecial::typewayboundary);
}

bool MapTileOSM::TestNodePlace(const TMapStyle& style, std::uint16_t idx) noexcept {
  std::size_t i = 0;
  return SearchJosmIdx(style.NodeRules, idx, i) && style.NodeRules[i].TypeKVSpecial.Has(TTypeKVSpecial::typenodeplace);
}

}  // namespace tavra::viewer
