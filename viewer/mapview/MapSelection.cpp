#include "viewer/mapview/MapSelection.h"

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
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/mapview/tiledraw/ChainStrokes.h"
#include "viewer/mapview/tiledraw/TileRuleDrawing.h"
#include "viewer/mapview/ImageryPass.h"
#include "viewer/mapview/ReliefPasses.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/render/raster/PaintNotes.h"

namespace tavra::viewer {

namespace {

// Global units: degrees x 5,400,000. The world's east edge; a tile reaching
// the north edge of the Web-Mercator world reaches at least 85 degrees.
constexpr std::int32_t kWorldEast = 180 * 5'400'000;
constexpr std::int32_t kWorldNorth = 85 * 5'400'000;

constexpr std::uint16_t kRuleBuilding = 92;
constexpr std::uint16_t kRuleRail = 30;
constexpr std::uint16_t kRuleFerry = 83;
constexpr std::int32_t kAdminLevel2 = 105;
constexpr std::int32_t kAdminLevel2Maritime = 104;
constexpr std::int32_t kOtherBoundary = 107;

std::u16string Ascii(std::string_view s) {
  return {s.begin(), s.end()};
}

std::uint32_t FirstType(const pbf::TRelationRecord& r) {
  return r.TypeFeature.empty() ? 0u : r.TypeFeature[0];
}

// The label zoom and symbol zoom of a node rule (a place rule with population styles reads those).
bool NodeRuleZooms(const TJosm& rule, std::uint8_t& label, std::uint8_t& symbol) {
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

bool Near(const TCoordLL& a, const TCoordLL& b, std::int64_t tolerance) {
  return std::llabs(std::int64_t{a.XLo} - b.XLo) < tolerance && std::llabs(std::int64_t{a.YLa} - b.YLa) < tolerance;
}

const TJosm* FindJosmByOrdre(const TabJosm* table, std::uint16_t ordre) {
  if (table == nullptr) return nullptr;
  for (const TJosm& j : *table) {
    if (j.Ordre == ordre) return &j;
  }
  return nullptr;
}

// The text of the name tag (the first "name" key), kBadStringIndex at the
// first unreadable tag when `stopAtBad`, else that tag is passed over.
std::u16string NameTagText(const pbf::TStringTableRecord* str, const pbf::TDynArrayUInt32& keys,
                           const pbf::TDynArrayUInt32& vals, bool stopAtBad) {
  std::u16string text;
  const std::size_t n = std::min(keys.size(), vals.size());
  const std::size_t table = str ? str->S.size() : 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (keys[i] >= table || vals[i] >= table) {
      text = kBadStringIndex;
      if (stopAtBad) return text;
      continue;
    }
    if (StringTableEntryToText(str->S[keys[i]]) == u"name") return StringTableEntryToText(str->S[vals[i]]);
  }
  return text;
}

const TPixelRings* RingsOf(const TSelectionInputs& in, const TosmRelArea& entry) {
  if (in.Notes == nullptr) return nullptr;
  const TPixelRings* rings = in.Notes->Rings(entry);
  return rings != nullptr && !rings->empty() ? rings : nullptr;
}

bool RelationsShown(const TSelectionInputs& in, pbf::TTypeRelation type) {
  if (in.Filters == nullptr) return true;
  return in.Filters->Shows(kShowRelations) && in.Filters->RelationTypeShown(static_cast<unsigned>(type));
}

const TPointStoreBis* FirstWay(const TCarOsmFeature* ways) {
  if (ways == nullptr || !ways->ChainFeature || ways->ChainFeature->Count() == 0) return nullptr;
  return ways->ChainFeature->At(0);
}

// The position of a way's name tag: the one the label pass found, else the
// first "name" tag (looked up here, the shared object is left as it is).
std::int32_t WayNamePosition(const TPointStoreBis& way) {
  if (way.NameRef1 && way.NameRef1->CurName != -1) return way.NameRef1->CurName;
  if (way.PtrWayNodePbf == nullptr) return -1;
  return FindTagPosition(way.StrPbf, way.PtrWayNodePbf->Keys, way.PtrWayNodePbf->Vals, "name", false);
}

// The text the hit lists show for a way: its name and reference, else its name tag.
std::u16string WayDisplayName(const TPointStoreBis& way) {
  std::u16string text = way.BuildNameRef();
  if (text.empty() && way.PtrWayNodePbf != nullptr)
    text = TagValueText(way.StrPbf, way.PtrWayNodePbf->Vals, WayNamePosition(way));
  return text;
}

}  // namespace

// --- helpers -------------------------------------------------------------------------------

TSelectionInputs SelectionInputsOf(Ttavra& map) {
  TSelectionInputs in;
  TMapTileOSM& tiles = map.IMapTileOSM();
  in.Ready = std::span<MapTileOSM* const>(tiles.TileListReady.data(),
                                          static_cast<std::size_t>(std::max(tiles.CountTileReady, 0)));
  in.AreaScreen = &map.AreaScreen;
  in.LineScreen = &map.LineScreen;
  in.NodeScreen = &map.NodeScreen;
  in.NodeRules = &map.Style().NodeRules;
  in.Filters = &map.Filters();
  in.Notes = &map.PaintNotes();
  in.ZoomActif = map.ZoomActif;
  in.TaillePixel_GU = map.TaillePixel_GU;
  in.EcartPixelSelect = map.EcartPixelSelect;
  in.TileOSMComplet = map.TileOSMComplet;
  in.Tcontour = map.Tcontour;
  return in;
}

TRelationEntry FindRelationEntry(const MapTileOSM& tile, const pbf::TRelationRecord& relation) {
  auto inArea = [&](const std::vector<std::unique_ptr<TosmRelArea>>& table) -> TRelationEntry {
    for (std::size_t j = table.size(); j-- > 0;) {
      const TosmRelArea* e = table[j].get();
      if (e && e->PtRel && e->PtRel->Id == relation.Id) return {e, nullptr, e->StrTable, static_cast<std::int32_t>(j)};
    }
    return {};
  };
  auto inLine = [&]() -> TRelationEntry {
    for (std::size_t j = tile.OsmRelLine1.size(); j-- > 0;) {
      const TosmRelLine* e = tile.OsmRelLine1[j].get();
      if (e && e->PtRel && e->PtRel->Id == relation.Id) return {nullptr, e, e->StrTable, static_cast<std::int32_t>(j)};
    }
    return {};
  };
  const bool boundary = FirstType(relation) == static_cast<std::uint32_t>(pbf::TTypeRelation::Tboundary);
  if (boundary) {
    if (auto e = inArea(tile.OsmRelBoundary1)) return e;
  } else if (auto e = inLine()) {
    return e;
  }
  if (auto e = inArea(tile.OsmRelArea1)) return e;
  if (boundary) return inLine();
  return inArea(tile.OsmRelBoundary1);
}

std::u16string StringTableText(const pbf::TStringTableRecord* str, std::uint32_t index) {
  if (str == nullptr || index >= str->S.size()) return kBadStringIndex;
  return StringTableEntryToText(str->S[index]);
}

std::string FormatDegrees3(long double degrees) {
  const long double scaled = std::round(degrees * 1000.0L);  // half away from zero
  const auto milli = static_cast<std::int64_t>(scaled);
  std::string text = milli < 0 ? "-" : "";
  const std::uint64_t a = milli < 0 ? static_cast<std::uint64_t>(-milli) : static_cast<std::uint64_t>(milli);
  const std::uint64_t whole = a / 1000, frac = a % 1000;
  if (whole != 0) text += std::to_string(whole);
  if (frac != 0) {
    std::string f = std::to_string(frac);
    f.insert(0, 3 - f.size(), '0');
    while (!f.empty() && f.back() == '0') f.pop_back();
    text += "." + f;
  }
  if (whole == 0 && frac == 0) text = "0";
  return text;
}

std::string SelectionTextUtf8(std::u16string_view text) {
  return Utf16ToUtf8(text);
}

std::string_view OsmKindName(TOsmKind kind, TTypeSelection type) noexcept {
  if (type == TTypeSelection::TwayShp) return "shape";
  switch (kind) {
    case TOsmKind::Node:
      return "node";
    case TOsmKind::Way:
      return "way";
    case TOsmKind::Relation:
      return "relation";
    case TOsmKind::None:
      break;
  }
  return "none";
}

// --- record operations ---------------------------------------------------------------------

TMapSelection::TMapSelection() : TabSelection(kMaxHits), list_(std::make_shared<TTabRelSelectID>(kRelSelectInitial)) {
  Selection.TabRelSelectID = list_;
  SelectNone();
}

void TMapSelection::InitSelection() {
  TSelectionTavra& s = Selection;
  s.TailleRel = 0;
  s.TypeSelect = TTypeSelection::TNone;
  s.PointStoreSelect = nullptr;
  s.PointStoreNodeSelect = nullptr;
  s.PointStoreNodePlaceSelect = nullptr;
  s.WaySelectPbf = nullptr;
  s.NodeSelectPbf = {};
  s.RelationSelectPbf.clear();
  s.Visible = true;
  s.ID_RelationArea = nullptr;
  s.ID_RelationLine = nullptr;
  s.ID_WayArea = nullptr;
  s.SelectID = -1;
  s.SelectIDSubArea = -1;
  s.Area = 0;
  s.NameSelect.clear();
  s.RefSelect.clear();
  s.OsmKind = TOsmKind::None;
  s.OsmId = -1;
  s.NodePoint = {};
  s.TabRelSelectID = list_;
}

void TMapSelection::SelectNone() {
  TSelectionTavra& s = Selection;
  s.TypeSelect = TTypeSelection::TNone;
  s.PointStoreSelect = nullptr;
  s.PointStoreNodeSelect = nullptr;
  s.PointStoreNodePlaceSelect = nullptr;
  s.CarOsmSelect = nullptr;
  s.TileRef = {};
  s.WaySelectPbf = nullptr;
  s.NodeSelectPbf = {};
  s.RelationSelectPbf.clear();
  s.UneRelationSelectPbf = nullptr;
  s.StringTableSelectWay = nullptr;
  s.ID_RelationArea = nullptr;
  s.ID_RelationLine = nullptr;
  s.ID_WayArea = nullptr;
  s.SelectID = -1;
  s.BoolUneRelationSelectPbf = s.boolWaySelectPbf = s.BoolNodeSelectPbf = s.BoolPointStoreNodePlaceSelect = false;
  s.DataKey.clear();
  s.DataVal.clear();
  s.DataRole.clear();
  s.DataRef.clear();
  s.DataMemberType.clear();
  s.OsmKind = TOsmKind::None;
  s.OsmId = -1;
  s.TabRelSelectID = list_;
  ChgtSubArea = false;
  for (UnRelSelectID& e : *list_) {
    e.ID = -1;
    e.Select0 = false;
  }
}

bool TMapSelection::Resolves(const TSelectionTavra& record, const TSelectionInputs& in) noexcept {
  return record.TileRef.Live(in.Ready);
}

void TMapSelection::SetTile(const MapTileOSM* tile) {
  Selection.CarOsmSelect = tile;
  Selection.TileRef = TTileRef::Of(tile);
}

// --- member lists --------------------------------------------------------------------------

void TMapSelection::AddMember(std::int32_t& count, std::int32_t k, std::int32_t tile, const TosmRelArea* area,
                              const TosmRelLine* line, std::u16string role, const pbf::TRelationRecord* rel, bool main,
                              std::int64_t id) {
  TTabRelSelectID& list = *list_;
  for (std::int32_t i = 0; i < count; ++i) {
    if (list[static_cast<std::size_t>(i)].ID == id && list[static_cast<std::size_t>(i)].NumTile == tile) return;
  }
  if (list.size() <= static_cast<std::size_t>(count) + 1) list.resize(static_cast<std::size_t>(count) + 100);
  UnRelSelectID& e = list[static_cast<std::size_t>(count)];
  if (e.ID != id) ChgtSubArea = true;
  e.Select0 = false;
  e.ID = id;
  e.k = k;
  e.NumTile = tile;
  e.Main = main;
  e.Rel = rel;
  e.Role = std::move(role);
  e.SubRelArea = area;
  e.SubRelLine = line;
  ++count;
}

std::u16string TMapSelection::MemberRole(const MapTileOSM& tile, const pbf::TRelationRecord& parent,
                                         const pbf::TRelationRecord& member) {
  const TRelationEntry entry = FindRelationEntry(tile, parent);
  if (!entry) return {};
  const std::size_t n = std::min({parent.Memids.size(), parent.Types.size(), parent.RolesSid.size()});
  for (std::size_t m = 0; m < n; ++m) {
    if (parent.Types[m] != pbf::TMemberType::membertypeRELATION) continue;
    const pbf::TRelationRecord* r = tile.MemberRelation(parent, m);
    if (r == nullptr || r->Id != member.Id) continue;
    const std::int32_t sid = parent.RolesSid[m];
    return sid < 0 ? std::u16string(kBadStringIndex) : StringTableText(entry.StrTable, static_cast<std::uint32_t>(sid));
  }
  return {};
}

template <typename Table>
std::int32_t TMapSelection::BuildRelationList(const TSelectionInputs& in, Table MapTileOSM::*table, bool pieces) {
  std::int32_t count = 0;
  const std::int64_t selected = Selection.SelectID;
  // A piece relation (9th digit from the right 1 or 2) matches every relation
  // with the same last eight digits.
  bool piece = false;
  if (pieces && selected >= 100'000'000) {
    const std::int64_t digit9 = (selected / 100'000'000) % 10;
    piece = digit9 == 1 || digit9 == 2;
  }
  auto matches = [&](std::int64_t id) { return piece ? id % 100'000'000 == selected % 100'000'000 : id == selected; };
  for (std::size_t i = 0; i < in.Ready.size(); ++i) {
    const MapTileOSM* tile = in.Ready[i];
    if (tile == nullptr) continue;
    const auto& entries = tile->*table;
    for (std::size_t j = 0; j < entries.size(); ++j) {
      const auto* e = entries[j].get();
      if (e == nullptr || e->PtRel == nullptr || !matches(e->PtRel->Id)) continue;
      auto add = [&](std::size_t jj, const pbf::TRelationRecord* rel, std::u16string role, bool main) {
        const auto* entry = entries[jj].get();
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*entry)>, TosmRelLine>) {
          AddMember(count, static_cast<std::int32_t>(jj), static_cast<std::int32_t>(i), nullptr, entry, std::move(role),
                    rel, main, rel->Id);
        } else {
          AddMember(count, static_cast<std::int32_t>(jj), static_cast<std::int32_t>(i), entry, nullptr, std::move(role),
                    rel, main, rel->Id);
        }
      };
      add(j, e->PtRel, {}, true);
      for (const pbf::TRelationRecord* c : e->PtRelIN) {
        if (c == nullptr) continue;
        for (std::size_t j2 = 0; j2 < entries.size(); ++j2) {
          const auto* e2 = entries[j2].get();
          if (e2 == nullptr || e2->PtRel == nullptr || e2->PtRel->Id != c->Id) continue;
          add(j2, c, MemberRole(*tile, *e->PtRel, *c), false);
        }
      }
    }
  }
  return count;
}

std::int32_t TMapSelection::BuildRelationLineSelect(const TSelectionInputs& in) {
  return BuildRelationList(in, &MapTileOSM::OsmRelLine1, false);
}

std::int32_t TMapSelection::BuildRelationAreaSelect(const TSelectionInputs& in) {
  return BuildRelationList(in, &MapTileOSM::OsmRelArea1, true);
}

std::int32_t TMapSelection::BuildRelationBoundarySelect(const TSelectionInputs& in) {
  return BuildRelationList(in, &MapTileOSM::OsmRelBoundary1, false);
}

// --- data fill -----------------------------------------------------------------------------

std::u16string TMapSelection::MemberDescription(pbf::TMemberType type, std::size_t i) const {
  const MapTileOSM* tile = Selection.CarOsmSelect;
  const pbf::TRelationRecord* rel = Selection.UneRelationSelectPbf;
  if (tile == nullptr || rel == nullptr) return {};
  switch (type) {
    case pbf::TMemberType::membertypeNODE: {
      const pbf::TNodeRecord* node = tile->MemberNode(*rel, i);
      if (node == nullptr) return {};
      const TPointStoreNode* object = tile->MemberNodeObject(*rel, i);
      std::u16string name;
      if (!node->Keys.empty()) name = NameTagText(object ? object->StrPbf : nullptr, node->Keys, node->Vals, true);
      const TCoordLL p = NodeRecordToCoordLL(*node);
      const std::string pos = "(" + FormatDegrees3(static_cast<long double>(p.YLa) / kUnitsPerDegree) + "," +
                              FormatDegrees3(static_cast<long double>(p.XLo) / kUnitsPerDegree) + ")";
      return name + u" " + Ascii(pos) + u" id:" + Ascii(std::to_string(node->Id));
    }
    case pbf::TMemberType::membertypeWAY: {
      const pbf::TWayLoLaRecord* way = tile->MemberWay(*rel, i);
      if (way == nullptr) return {};
      const TPointStoreBis* object = tile->MemberWayObject(*rel, i);
      std::u16string text =
          u"ID=" + Ascii(std::to_string(way->Id)) + u" (" + Ascii(std::to_string(object ? object->Count() : 0)) + u")";
      const pbf::TStringTableRecord* str = object ? object->StrPbf : nullptr;
      const std::size_t n = std::min(way->Keys.size(), way->Vals.size());
      for (std::size_t t = 0; t < n; ++t) {
        text += u"\n\r " + StringTableText(str, way->Keys[t]) + u"=" + StringTableText(str, way->Vals[t]);
      }
      return text;
    }
    case pbf::TMemberType::membertypeRELATION: {
      const pbf::TRelationRecord* member = tile->MemberRelation(*rel, i);
      if (member == nullptr) return {};
      std::u16string name;
      if (!member->Keys.empty()) {
        const TRelationEntry entry = FindRelationEntry(*tile, *member);
        if (entry) name = NameTagText(entry.StrTable, member->Keys, member->Vals, false);
      }
      return name + u" id:" + Ascii(std::to_string(member->Id));
    }
  }
  return {};
}

void TMapSelection::BuildDataSelect(bool relation, bool way, bool node, bool place) {
  TSelectionTavra& s = Selection;
  s.BoolUneRelationSelectPbf = relation;
  s.boolWaySelectPbf = way;
  s.BoolNodeSelectPbf = node;
  s.BoolPointStoreNodePlaceSelect = place;
  const pbf::TStringTableRecord* str = s.StringTableSelectWay;
  auto fillTags = [&](const pbf::TDynArrayUInt32& keys, const pbf::TDynArrayUInt32& vals) {
    const std::size_t n = std::min(keys.size(), vals.size());
    s.DataComptKeyVal = static_cast<std::int32_t>(n);
    if (n == 0) return;
    s.DataKey.assign(n, {});
    s.DataVal.assign(n, {});
    for (std::size_t i = 0; i < n; ++i) {
      s.DataKey[i] = StringTableText(str, keys[i]);
      s.DataVal[i] = StringTableText(str, vals[i]);
    }
  };
  auto fillName = [&](std::int32_t position, const pbf::TDynArrayUInt32& vals) {
    if (position >= 0) {
      s.DataCurName = static_cast<std::int16_t>(position);
      s.DataName = TagValueText(str, vals, position);
    } else {
      s.DataCurName = -1;
      s.DataName.clear();
    }
  };
  if (relation) {
    const pbf::TRelationRecord* r = s.UneRelationSelectPbf;
    if (r == nullptr) return;
    s.DataTypeRelation = FirstType(*r);
    const std::size_t members = std::min({r->Memids.size(), r->Types.size(), r->RolesSid.size()});
    s.DataComptRef = static_cast<std::int32_t>(members);
    if (members > 0) {
      s.DataRole.assign(members, {});
      s.DataRef.assign(members, {});
      s.DataMemberType.assign(members, pbf::TMemberType::membertypeNODE);
      for (std::size_t i = 0; i < members; ++i) {
        s.DataMemberType[i] = r->Types[i];
        // An unresolved member has an empty role and text.
        if (s.CarOsmSelect != nullptr && !s.CarOsmSelect->TPrimitiveBlockLoLa.empty()) {
          s.DataRef[i] = MemberDescription(r->Types[i], i);
        }
        const bool resolved =
            s.CarOsmSelect != nullptr &&
            ((r->Types[i] == pbf::TMemberType::membertypeNODE && s.CarOsmSelect->MemberNode(*r, i)) ||
             (r->Types[i] == pbf::TMemberType::membertypeWAY && s.CarOsmSelect->MemberWay(*r, i)) ||
             (r->Types[i] == pbf::TMemberType::membertypeRELATION && s.CarOsmSelect->MemberRelation(*r, i)));
        if (resolved) {
          const std::int32_t sid = r->RolesSid[i];
          s.DataRole[i] =
              sid < 0 ? std::u16string(kBadStringIndex) : StringTableText(str, static_cast<std::uint32_t>(sid));
        }
      }
    }
    if (s.ID_RelationArea != nullptr) {
      s.DataCurName = s.ID_RelationArea->CurName;
      s.DataName = s.ID_RelationArea->Name;
    } else if (s.ID_RelationLine != nullptr) {
      // A line relation's label may be its reference: the data shows its name tag.
      fillName(FindTagPosition(str, r->Keys, r->Vals, "name", false), r->Vals);
    } else {
      s.DataCurName = -1;
      s.DataName.clear();
    }
    fillTags(r->Keys, r->Vals);
  } else if (way) {
    const pbf::TWayLoLaRecord* w = s.WaySelectPbf;
    if (w == nullptr) return;
    fillName(s.PointStoreSelect ? WayNamePosition(*s.PointStoreSelect) : -1, w->Vals);
    fillTags(w->Keys, w->Vals);
  } else if (node) {
    if (place && s.PointStoreNodePlaceSelect != nullptr) s.NodePopulation = s.PointStoreNodePlaceSelect->Population;
    const pbf::TDynArrayUInt32* keys = s.NodeSelectPbf.Keys();
    const pbf::TDynArrayUInt32* vals = s.NodeSelectPbf.Vals();
    if (keys == nullptr || vals == nullptr) return;
    const TNameRef* ref = s.PointStoreNodeSelect ? s.PointStoreNodeSelect->NameRef1.get() : nullptr;
    fillName(ref != nullptr ? ref->CurName : -1, *vals);
    fillTags(*keys, *vals);
  }
}

// --- tile lookup ---------------------------------------------------------------------------

bool TMapSelection::InTile(const MapTileOSM& tile, const TCoordLL& p) noexcept {
  const bool eastIn = p.XLo < tile.FinX || (tile.FinX >= kWorldEast && p.XLo == tile.FinX);
  const bool northIn = p.YLa < tile.FinY || (tile.FinY >= kWorldNorth && p.YLa == tile.FinY);
  return tile.DepX <= p.XLo && eastIn && tile.DepY <= p.YLa && northIn;
}

bool TMapSelection::TileLookup(const TSelectionInputs& in) {
  InitSelection();
  SetTile(nullptr);
  for (MapTileOSM* tile : in.Ready) {
    if (tile != nullptr && InTile(*tile, Selection.ptOSMLL)) {
      SetTile(tile);
      return true;
    }
  }
  return false;
}

bool TMapSelection::TileLookupHint(const TSelectionInputs& in) {
  InitSelection();
  Selection.CarOsmSelectHint = nullptr;
  for (MapTileOSM* tile : in.Ready) {
    if (tile != nullptr && InTile(*tile, Selection.ptOSMLLHint)) {
      Selection.CarOsmSelectHint = tile;
      Selection.TileRef = TTileRef::Of(tile);
      return true;
    }
  }
  return false;
}

bool TMapSelection::AddHit(std::int32_t& ComptTag) {
  if (ComptTag >= kMaxHits) return false;
  TabSelection[static_cast<std::size_t>(ComptTag)] = Selection;
  ++ComptTag;
  return true;
}

std::u16string TMapSelection::LocalizedName(const TosmRelArea& entry, const TSelectionInputs& in) const {
  const pbf::TRelationRecord* r = entry.PtRel;
  if (r == nullptr || r->Keys.empty()) return {};
  const pbf::TStringTableRecord* str = entry.StrTable;
  const std::size_t n = std::min(r->Keys.size(), r->Vals.size());
  const std::size_t table = str ? str->S.size() : 0;
  for (const std::string_view key : {in.Filters ? in.Filters->FirstLanguageKey() : std::string_view("name"),
                                     in.Filters ? in.Filters->SecondLanguageKey() : std::string_view("name")}) {
    const std::u16string k16 = Ascii(key);
    for (std::size_t i = 0; i < n; ++i) {
      if (r->Keys[i] >= table || r->Vals[i] >= table) continue;
      if (StringTableEntryToText(str->S[r->Keys[i]]) == k16) return StringTableEntryToText(str->S[r->Vals[i]]);
    }
  }
  return entry.Name;
}

// --- hits of each kind ---------------------------------------------------------------------

void TMapSelection::SetRelationAreaHit(const TosmRelArea& entry, TTypeSelection type, std::uint8_t minZoom) {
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

void TMapSelection::FillBoundaryHit(const TosmRelArea& entry, const TSelectionInputs& in) {
  const Type_RuleLineNew* rule = entry.Ways->Tag ? entry.Ways->Tag->RuleLine : nullptr;
  SetRelationAreaHit(entry, TTypeSelection::TRelBound, rule ? rule->MinZoom : 0);
  if (entry.CurName != -1) Selection.NameSelect = LocalizedName(entry, in);
  BuildDataSelect(true, false, false, false);
}

void TMapSelection::FillAreaRelationHit(const TosmRelArea& entry) {
  const Type_RuleAreaNew* rule = entry.Ways->Tag ? entry.Ways->Tag->RuleArea : nullptr;
  SetRelationAreaHit(entry, TTypeSelection::TRelPoly, rule ? rule->MinZoomFill : 0);
  const TPointStoreBis* first = FirstWay(entry.Ways.get());
  TSelectionTavra& s = Selection;
  s.TailleRel = first ? static_cast<std::uint8_t>(std::min<std::size_t>(first->PtrRelPbf.size(), 255)) : 0;
  s.RelationSelectPbf = first ? first->PtrRelPbf : pbf::TabPRelationStringRecord{};
  BuildDataSelect(true, false, false, false);
}

void TMapSelection::FillRouteHit(const TosmRelLine& entry, const TPointStoreBis& way) {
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

void TMapSelection::FillNodeHit(const TPointStoreNode& node, const TPointStoreNodePlace* place,
                                const TNodeHitKind& kind) {
  TSelectionTavra& s = Selection;
  s.TypeSelect = kind.Type;
  s.IdxSelect = kind.Idx;
  s.NodeSelectPbf = node.PtrWayNodePbf;
  s.SelectID = node.PtrWayNodePbf->Id;
  if (kind.MinZoom) s.MinZoomX = *kind.MinZoom;
  s.PointStoreSelect = nullptr;
  s.PointStoreNodeSelect = &node;
  if (place != nullptr) s.PointStoreNodePlaceSelect = place;
  s.StringTableSelectWay = node.StrPbf;
  s.NameSelect = NameTagText(node.StrPbf, node.PtrWayNodePbf->Keys, node.PtrWayNodePbf->Vals, false);
  if (s.NameSelect == kBadStringIndex) s.NameSelect.clear();
  s.NodePoint = node.Count() > 0 ? node.GetCoordLL(0) : TCoordLL{};
  s.OsmKind = TOsmKind::Node;
  s.OsmId = node.PtrWayNodePbf->Id;
  BuildDataSelect(false, false, true, place != nullptr);
}

bool TMapSelection::SearchBoundaries(const TSelectionInputs& in, std::int32_t& ComptTag, bool hint,
                                     std::int32_t feature) {
  const MapTileOSM* tile = hint ? Selection.CarOsmSelectHint : Selection.CarOsmSelect;
  if (tile == nullptr || !RelationsShown(in, pbf::TTypeRelation::Tboundary)) return false;
  const TCoordLL p = hint ? Selection.ptOSMLLHint : Selection.ptOSMLL;
  const TPointXY px = hint ? Selection.ptPolyOSMHint : Selection.ptPolyOSM;
  const auto& table = tile->OsmRelBoundary1;
  for (std::size_t j = table.size(); j-- > 0;) {
    const TosmRelArea* e = table[j].get();
    if (e == nullptr || !e->Ways || e->PtRel == nullptr) continue;
    if (feature >= 0) {
      bool match = e->IdxFeature == feature || (feature == kAdminLevel2 && e->IdxFeature == kAdminLevel2Maritime);
      if (feature == kOtherBoundary && IndexSelectBoundaryOther != -1) {
        match = e->IdxFeature == kOtherBoundary &&
                static_cast<std::int32_t>(e->TypeRelationBoundaryOther) == IndexSelectBoundaryOther;
      }
      if (!match) continue;
    }
    const TJosm* rule = e->Ways->Tag;
    if (rule != nullptr && rule->RuleLine != nullptr && rule->RuleLine->MinZoom > in.ZoomActif) continue;
    const TPixelRings* rings = RingsOf(in, *e);
    if (rings == nullptr || !CoordLLInBoxWH(p, e->BoxWH)) continue;
    for (const auto& ring : *rings) {
      if (!PointInPolygonXY(ring, px.X, px.Y)) continue;
      FillBoundaryHit(*e, in);
      if (hint) {
        // The hint's text: a timezone's value before its name.
        const pbf::TRelationRecord& r = *e->PtRel;
        if (r.Keys.empty()) {
          Selection.NameSelect.clear();
        } else {
          Selection.NameSelect = e->Name;
          const std::size_t n = std::min(r.Keys.size(), r.Vals.size());
          for (std::size_t t = 0; t < n; ++t) {
            if (StringTableText(e->StrTable, r.Keys[t]) == u"boundary" &&
                StringTableText(e->StrTable, r.Vals[t]) == u"timezone") {
              Selection.NameSelect = u"timezone " + e->Name;
              break;
            }
          }
          if (e->CurName != -1) Selection.NameSelect = LocalizedName(*e, in);
        }
      }
      if (!AddHit(ComptTag)) return true;
      if (feature < 0) break;  // one hit per relation
    }
  }
  return ComptTag > 0;
}

bool TMapSelection::SearchAreaRelations(const TSelectionInputs& in, std::int32_t& ComptTag, bool hint,
                                        std::int32_t feature) {
  const MapTileOSM* tile = hint ? Selection.CarOsmSelectHint : Selection.CarOsmSelect;
  const pbf::TTypeRelation shown = feature >= 0 ? pbf::TTypeRelation::Tboundary : pbf::TTypeRelation::Tmultipoly;
  if (tile == nullptr || !RelationsShown(in, shown)) return false;
  const TCoordLL p = hint ? Selection.ptOSMLLHint : Selection.ptOSMLL;
  const TPointXY px = hint ? Selection.ptPolyOSMHint : Selection.ptPolyOSM;
  const auto& table = tile->OsmRelArea1;
  for (std::size_t j = table.size(); j-- > 0;) {
    const TosmRelArea* e = table[j].get();
    if (e == nullptr || !e->Ways || e->PtRel == nullptr) continue;
    if (feature >= 0 && e->IdxFeature != feature) continue;
    // Its rule on screen: the first visible one of the same feature.
    const TJosm* screen = nullptr;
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
    const bool near = feature < 0 && Near(e->Center, p, 4ll * in.EcartPixelSelect);
    if (rings == nullptr && !(hint && near)) continue;
    if (!near && !CoordLLInBoxWH(p, e->BoxWH)) continue;
    if (rings == nullptr) {  // the hint: near an entry without rings, once
      FillAreaRelationHit(*e);
      if (!AddHit(ComptTag)) return true;
      continue;
    }
    for (const auto& ring : *rings) {
      if (!near && !PointInPolygonXY(ring, px.X, px.Y)) continue;
      FillAreaRelationHit(*e);
      if (!AddHit(ComptTag)) return true;
      // The label point, when the rule on screen has a node rule.
      if (!hint && feature < 0 && screen != nullptr && screen->RuleNode != nullptr) {
        TSelectionTavra& s = Selection;
        s.TypeSelect = TTypeSelection::TNodePoint;
        const TJosm* nodeRule = FindJosmByOrdre(in.NodeRules, screen->RuleNode->Ordre);
        s.IdxSelect = nodeRule ? nodeRule->Idx : 0;
        s.NodeSelectPbf = e->PtRel;
        s.SelectID = e->PtRel->Id;
        s.MinZoomX = screen->RuleArea ? screen->RuleArea->MinZoomFill : 0;
        s.PointStoreSelect = nullptr;
        s.Center = e->Center;
        s.NodePoint = e->Center;
        s.PointStoreNodeSelect = nullptr;
        s.StringTableSelectWay = e->StrTable;
        s.NameSelect = e->Name;
        s.OsmKind = TOsmKind::Relation;
        s.OsmId = e->PtRel->Id;
        BuildDataSelect(false, false, true, false);
        if (!AddHit(ComptTag)) return true;
      }
    }
  }
  return ComptTag > 0;
}

bool TMapSelection::SearchRoutes(const TSelectionInputs& in, std::int32_t& ComptTag) {
  const MapTileOSM* tile = Selection.CarOsmSelect;
  if (tile == nullptr || (in.Filters != nullptr && !in.Filters->Shows(kShowRelations))) return false;
  const auto& table = tile->OsmRelLine1;
  const auto tolerance = static_cast<std::int32_t>(std::lround(4.0L * in.TaillePixel_GU));
  // The search marks live in the record's own pass, not on the shared tile.
  std::vector<bool> taken(table.size(), false);
  auto test = [&](std::size_t j) -> bool {
    const TosmRelLine* e = table[j].get();
    if (taken[j] || e == nullptr || !e->Ways || !e->Ways->ChainFeature || e->PtRel == nullptr) return false;
    TPointStoreBis* way = nullptr;
    if (!e->Ways->ChainFeature->SelectPointStoreBis(Selection.ptOSMLL, tolerance, way) || way == nullptr) return false;
    taken[j] = true;
    FillRouteHit(*e, *way);
    TSelectionTavra& s = Selection;
    if (FirstType(*e->PtRel) == static_cast<std::uint32_t>(pbf::TTypeRelation::Troute)) {
      s.MinZoomX = 3;
    } else {
      s.MinZoomX = e->Ways->Tag && e->Ways->Tag->RuleLine ? e->Ways->Tag->RuleLine->MinZoom : 0;
    }
    if (e->TypeRelation == pbf::TTypeRelation::Tsite) s.MinZoomX = 13;
    BuildDataSelect(true, false, false, false);
    return !AddHit(ComptTag) || ComptTag >= kMaxHits;
  };
  for (std::size_t j = table.size(); j-- > 0;) {
    if (table[j] && table[j]->TypeRelation != pbf::TTypeRelation::Troute && test(j)) return true;
  }
  for (const pbf::TTypeRelationRoute type : {pbf::TTypeRelationRoute::Troad, pbf::TTypeRelationRoute::Ttrain,
                                             pbf::TTypeRelationRoute::Trailway, pbf::TTypeRelationRoute::Tbus}) {
    for (std::size_t j = table.size(); j-- > 0;) {
      if (table[j] && table[j]->TypeRelation == pbf::TTypeRelation::Troute && table[j]->TypeRelationroute == type &&
          test(j)) {
        return true;
      }
    }
  }
  for (std::size_t j = table.size(); j-- > 0;) {
    if (test(j)) return true;
  }
  return ComptTag > 0;
}

const TMapSelection::TAreaIndex& TMapSelection::AreaIndexOf(const MapTileOSM& tile) {
  const std::uint64_t stamp = tile.ContentStamp();
  for (const TAreaIndex& index : areaIndex_) {
    if (index.Tile == &tile && index.Stamp == stamp) return index;
  }
  // One index per tile: an older one of the same slot, or else the oldest, is replaced.
  auto slot = std::find_if(areaIndex_.begin(), areaIndex_.end(), [&](const TAreaIndex& x) { return x.Tile == &tile; });
  if (slot == areaIndex_.end()) {
    if (areaIndex_.size() >= kReadyListCapacity) areaIndex_.erase(areaIndex_.begin());
    slot = areaIndex_.emplace(areaIndex_.end());
  }
  TAreaIndex& index = *slot;
  index.Tile = &tile;
  index.Stamp = stamp;
  index.Entries.assign(tile.JOsmArea.size(), {});
  for (std::size_t k = 0; k < tile.JOsmArea.size(); ++k) {
    const TCarOsmFeature* entry = tile.JOsmArea[k].get();
    if (entry == nullptr || !entry->ChainFeature) continue;
    std::vector<TAreaItem>& items = index.Entries[k];
    items.resize(static_cast<std::size_t>(std::max(entry->ChainFeature->Count(), 0)));
    for (std::int32_t i = 0; i < entry->ChainFeature->Count(); ++i) {
      const TPointStoreBis* o = entry->ChainFeature->At(i);
      if (o == nullptr) {
        items[static_cast<std::size_t>(i)].Box = {0, 0, -1, -1};  // holds nothing
        continue;
      }
      items[static_cast<std::size_t>(i)] = {o->BoxWH, o->CenterArea ? o->CenterArea->Center : TCoordLL{},
                                            o->CenterArea != nullptr};
    }
  }
  return index;
}

bool TMapSelection::SearchAreaWays(const TSelectionInputs& in, std::int32_t& ComptTag, bool hint) {
  const MapTileOSM* tile = hint ? Selection.CarOsmSelectHint : Selection.CarOsmSelect;
  if (tile == nullptr || in.AreaScreen == nullptr) return false;
  const TCoordLL p = hint ? Selection.ptOSMLLHint : Selection.ptOSMLL;
  for (const TJosm* rule : *in.AreaScreen) {
    if (rule == nullptr || !rule->visible || rule->RuleArea == nullptr) continue;
    std::uint32_t k = 0;
    if (!tile->SearchdichoWayArea(rule->Idx, k) || rule->RuleArea->MinZoomFill > in.ZoomActif) continue;
    const TCarOsmFeature* entry = tile->JOsmArea[k].get();
    if (entry == nullptr || !entry->ChainFeature) continue;
    const TChainStoreBis& chain = *entry->ChainFeature;
    const std::vector<TAreaItem>& items = AreaIndexOf(*tile).Entries[k];
    const bool labelled = rule->RuleNode != nullptr && (hint || rule->Idx != kRuleBuilding);
    const std::int64_t tolerance = 4ll * in.EcartPixelSelect;
    for (std::int32_t i = 0; i < chain.Count() && static_cast<std::size_t>(i) < items.size(); ++i) {
      const TAreaItem& item = items[static_cast<std::size_t>(i)];
      const bool near = labelled && item.HasCentre && Near(item.Centre, p, tolerance);
      const std::int64_t dx = std::int64_t{p.XLo} - item.Box.XLo, dy = std::int64_t{p.YLa} - item.Box.YLa;
      const bool inBox = dx >= 0 && dx <= item.Box.iLarg && dy >= 0 && dy <= item.Box.iHaut;
      if (!near && !inBox) continue;
      const TPointStoreBis* o = chain.At(i);
      // Ways the store made itself (ring closures along tile borders) are no OSM object.
      if (o == nullptr || o->PtrWayNodePbf == nullptr || pbf::IsStoreMadeWayId(o->PtrWayNodePbf->Id)) continue;
      if (!near && !o->PointInPolygon(p.XLo, p.YLa, 0)) continue;
      TSelectionTavra& s = Selection;
      s.Area = static_cast<std::int32_t>(std::llround(o->CalcArea()));
      s.IdxSelect = rule->Idx;
      s.TypeSelect = TTypeSelection::TWayPoly;
      s.WaySelectPbf = o->PtrWayNodePbf;
      s.PointStoreSelect = o;
      s.SelectID = o->PtrWayNodePbf->Id;
      s.MinZoomX = rule->RuleArea->MinZoomFill;
      s.TailleRel = static_cast<std::uint8_t>(std::min<std::size_t>(o->PtrRelPbf.size(), 255));
      if (s.TailleRel != 0) s.RelationSelectPbf = o->PtrRelPbf;
      s.StringTableSelectWay = o->StrPbf;
      s.NameSelect = WayDisplayName(*o);
      s.OsmKind = TOsmKind::Way;
      s.OsmId = o->PtrWayNodePbf->Id;
      BuildDataSelect(false, true, false, false);
      if (!AddHit(ComptTag)) return true;
      if (!hint && near && rule->RuleNode->MinZoomSymbol <= in.ZoomActif) {
        const TJosm* nodeRule = FindJosmByOrdre(in.NodeRules, rule->RuleNode->Ordre);
        s.TypeSelect = TTypeSelection::TNodePoint;
        s.IdxSelect = nodeRule ? nodeRule->Idx : 0;
        s.NodeSelectPbf = o->PtrWayNodePbf;
        s.SelectID = o->PtrWayNodePbf->Id + kAreaLabelIdOffset;
        s.PointStoreSelect = nullptr;
        s.Center = o->CenterArea->Center;
        s.NodePoint = o->CenterArea->Center;
        s.PointStoreNodeSelect = nullptr;
        if (const std::int32_t name = WayNamePosition(*o); name >= 0) {
          s.NameSelect = TagValueText(o->StrPbf, o->PtrWayNodePbf->Vals, name);
        }
        BuildDataSelect(false, false, true, false);
        if (!AddHit(ComptTag)) return true;
      }
    }
  }
  return ComptTag > 0;
}

bool TMapSelection::SearchLineWays(const TSelectionInputs& in, std::int32_t& ComptTag, bool hint) {
  const MapTileOSM* tile = hint ? Selection.CarOsmSelectHint : Selection.CarOsmSelect;
  if (tile == nullptr || in.LineScreen == nullptr) return false;
  const TCoordLL p = hint ? Selection.ptOSMLLHint : Selection.ptOSMLL;
  bool railTaken = false;
  for (std::size_t r = in.LineScreen->size(); r-- > 0;) {
    const TJosm* rule = (*in.LineScreen)[r];
    if (rule == nullptr || !rule->visible || rule->RuleLine == nullptr) continue;
    Selection.MinZoomX = rule->RuleLine->MinZoom;
    std::uint32_t k = 0;
    if (!tile->SearchdichoWayLine(rule->Idx, k) || rule->RuleLine->MinZoom > in.ZoomActif) continue;
    const TCarOsmFeature* entry = tile->JOsmLine[k].get();
    if (entry == nullptr || !entry->ChainFeature) continue;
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
        if (railTaken) continue;
        railTaken = true;
      }
      TSelectionTavra& s = Selection;
      s.PointStoreSelect = way;
      s.IdxSelect = rule->Idx;
      s.WaySelectPbf = way->PtrWayNodePbf;
      s.TypeSelect = TTypeSelection::TwayLine;
      s.SelectID = way->PtrWayNodePbf->Id;
      s.TailleRel = static_cast<std::uint8_t>(std::min<std::size_t>(way->PtrRelPbf.size(), 255));
      s.RelationSelectPbf = way->PtrRelPbf;
      s.StringTableSelectWay = way->StrPbf;
      s.NameSelect = WayDisplayName(*way);
      s.OsmKind = TOsmKind::Way;
      s.OsmId = way->PtrWayNodePbf->Id;
      BuildDataSelect(false, true, false, false);
      if (!AddHit(ComptTag)) return true;
    }
  }
  return ComptTag > 0;
}

bool TMapSelection::SearchNodes(const TSelectionInputs& in, std::int32_t& ComptTag, bool hint) {
  const MapTileOSM* tile = hint ? Selection.CarOsmSelectHint : Selection.CarOsmSelect;
  if (tile == nullptr || in.NodeScreen == nullptr) return false;
  const TCoordLL p = hint ? Selection.ptOSMLLHint : Selection.ptOSMLL;
  for (const TJosm* rule : *in.NodeScreen) {
    if (rule == nullptr || !rule->visible) continue;
    std::uint8_t label = 0, symbol = 0;
    if (!NodeRuleZooms(*rule, label, symbol)) continue;
    std::uint16_t k = 0;
    if (!tile->SearchIdxNode(rule->Idx, k) || k >= tile->JOsmNode.size() || !tile->JOsmNode[k]) continue;
    if (in.ZoomActif < label && in.ZoomActif < symbol) continue;
    const TChainStoreNode* chain = tile->JOsmNode[k]->ChainFeature.get();
    if (chain == nullptr) continue;
    for (std::int32_t i = 0; i < chain->Count(); ++i) {
      const TPointStoreNode* node = chain->At(i);
      if (node == nullptr || node->PtrWayNodePbf == nullptr || node->Count() == 0) continue;
      if (!Near(node->GetCoordLL(0), p, 4ll * in.EcartPixelSelect)) continue;
      FillNodeHit(*node, nullptr, {TTypeSelection::TNodePoint, rule->Idx, in.ZoomActif >= label ? label : symbol});
      if (!AddHit(ComptTag)) return true;
    }
  }
  return ComptTag > 0;
}

bool TMapSelection::SearchPlaces(const TSelectionInputs& in, std::int32_t& ComptTag, bool hint) {
  const MapTileOSM* tile = hint ? Selection.CarOsmSelectHint : Selection.CarOsmSelect;
  if (tile == nullptr) return false;
  const TCoordLL p = hint ? Selection.ptOSMLLHint : Selection.ptOSMLL;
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
      if (z < 0 || z >= kLabelZoomCount || place->FaitVisible[static_cast<std::size_t>(z)] == 0) continue;
      if (!Near(place->GetCoordLL(0), p, 4ll * in.EcartPixelSelect)) continue;
      FillNodeHit(*place, place,
                  {hint ? TTypeSelection::TNodePointPlace : TTypeSelection::TNodePoint, entry->IdxNode, label});
      if (!AddHit(ComptTag)) return true;
    }
  }
  return ComptTag > 0;
}

bool TMapSelection::SearchShapes(const TSelectionInputs& in, std::int32_t& ComptTag) {
  if (!Shapes || Selection.CarOsmSelect == nullptr) return false;
  TShapeSearch::THit hit;
  if (!Shapes->FindShape(Selection.ptOSMLL, in.EcartPixelSelect, in.ZoomActif, hit)) return false;
  Selection.PtsLo = {hit.P0.XLo, hit.P1.XLo};
  Selection.ptsLa = {hit.P0.YLa, hit.P1.YLa};
  Selection.TypeSelect = TTypeSelection::TwayShp;
  Selection.SelectID = hit.ID;
  AddHit(ComptTag);
  return true;
}

bool TMapSelection::SearchShapePoints(const TSelectionInputs& in, std::int32_t& ComptTag) {
  if (!Shapes || Selection.CarOsmSelect == nullptr) return false;
  TShapeSearch::THit hit;
  if (!Shapes->FindPointShape(Selection.ptOSMLL, 2 * in.EcartPixelSelect, hit)) return false;
  Selection.PtsLo = {hit.P0.XLo, hit.P0.XLo};
  Selection.ptsLa = {hit.P0.YLa, hit.P0.YLa};
  Selection.TypeSelect = TTypeSelection::TwayShp;
  Selection.SelectID = hit.ID;
  AddHit(ComptTag);
  return true;
}

// --- the searches --------------------------------------------------------------------------

bool TMapSelection::SearchSelectDblClick(const TSelectionInputs& in, std::int32_t& ComptTag, bool admin) {
  ComptTag = 0;
  if (!in.TileOSMComplet) return false;
  if (TileLookup(in)) {
    // Each kind starts from a fresh record, so no field of an earlier kind's hit leaks into the next.
    auto run = [&](auto search) {
      if (ComptTag >= kMaxHits) return false;
      InitSelection();
      search();
      return ComptTag < kMaxHits;
    };
    run([&] { SearchBoundaries(in, ComptTag, false, -1); });
    if (!admin) {
      run([&] { SearchAreaRelations(in, ComptTag, false, -1); }) && run([&] { SearchRoutes(in, ComptTag); }) &&
          run([&] { SearchAreaWays(in, ComptTag, false); }) && run([&] { SearchLineWays(in, ComptTag, false); }) &&
          run([&] { SearchNodes(in, ComptTag, false); }) && run([&] { SearchPlaces(in, ComptTag, false); }) &&
          run([&] { SearchShapes(in, ComptTag); }) && run([&] { SearchShapePoints(in, ComptTag); });
    }
  }
  return ComptTag > 0;
}

bool TMapSelection::SearchSelectDblClickHint(const TSelectionInputs& in, std::int32_t& ComptTag) {
  ComptTag = 0;
  if (!in.TileOSMComplet || !ModeHint) return false;
  if (!TileLookupHint(in)) return false;
  auto run = [&](auto search) {
    if (ComptTag >= kMaxHits) return false;
    InitSelection();
    search();
    return ComptTag < kMaxHits;
  };
  if (in.ZoomActif <= 7) {
    run([&] { SearchBoundaries(in, ComptTag, true, -1); }) && run([&] { SearchAreaRelations(in, ComptTag, true, -1); });
  } else {
    run([&] { SearchAreaRelations(in, ComptTag, true, -1); }) && run([&] { SearchAreaWays(in, ComptTag, true); }) &&
        run([&] { SearchLineWays(in, ComptTag, true); }) && run([&] { SearchNodes(in, ComptTag, true); }) &&
        run([&] { SearchPlaces(in, ComptTag, true); });
  }
  return ComptTag > 0;
}

bool TMapSelection::SearchUNESelect(const TSelectionInputs& in, const TFeatureBase& tab,
                                    std::int32_t indexBoundaryOther, std::int32_t& ComptTag) {
  ComptTag = 0;
  if (!in.TileOSMComplet) return false;
  IndexSelectBoundaryOther = indexBoundaryOther;
  // Both kinds append to one table: the boundary hits stay when multipolygons follow.
  if (tab.ComptRelationBoundary > 0 && tab.L != kNoFeatureNumber && TileLookup(in)) {
    SearchBoundaries(in, ComptTag, false, tab.L);
  }
  if (tab.ComptRelationArea > 0 && tab.A != kNoFeatureNumber && ComptTag < kMaxHits && TileLookup(in)) {
    SearchAreaRelations(in, ComptTag, false, tab.A);
  }
  return ComptTag > 0;
}

bool TMapSelection::SearchWaterWayRoute(const TSelectionInputs& in, std::int32_t& ComptTag) {
  ComptTag = 0;
  if (!TileLookup(in)) return false;
  const MapTileOSM* tile = Selection.CarOsmSelect;
  if (in.Filters != nullptr && !in.Filters->Shows(kShowRelations)) return false;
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
        if (match && TypeRelationSelectRoute == R::Tbus) minZoom = 3;
      }
    } else {
      match = e->TypeRelation == TypeRelationSelect;
    }
    if (!match || minZoom > in.ZoomActif || !e->Ways || !e->Ways->ChainFeature) continue;
    TPointStoreBis* way = nullptr;
    if (!e->Ways->ChainFeature->SelectPointStoreBis(Selection.ptOSMLL, in.EcartPixelSelect, way) || way == nullptr) {
      continue;
    }
    FillRouteHit(*e, *way);
    Selection.MinZoomX = minZoom;
    if (!AddHit(ComptTag)) return true;
  }
  return ComptTag > 0;
}

// --- tile information and narrower searches ---------------------------------------------------

namespace {

// "##.#": at most one decimal, a trailing zero and a lone leading zero dropped.
std::string FormatOneDecimal(long double value) {
  const auto tenths = static_cast<std::uint64_t>(std::llround(value * 10.0L));
  std::string text = tenths / 10 != 0 ? std::to_string(tenths / 10) : std::string();
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text.empty() ? "0" : text;
}

// The file name part of a path (after the last slash or backslash).
std::string FileNamePart(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The point lies in one of the rings.
bool InRings(const std::vector<std::vector<TCoordLL>>& rings, const TCoordLL& p) {
  return std::any_of(rings.begin(), rings.end(), [&](const std::vector<TCoordLL>& ring) {
    TStoreWayBase way;
    for (const TCoordLL& c : ring) way.Add(c);
    return way.PointInPolygon(p.XLo, p.YLa, 0);
  });
}

}  // namespace

std::vector<TTileOutlineRecord> TileOutlineRecords(const TReliefLayer& relief, const TImageryLayer& imagery) {
  std::vector<TTileOutlineRecord> out;
  if (const auto* passes = dynamic_cast<const TReliefPasses*>(&relief)) {
    for (TReliefTileOutline& tile : passes->TileOutlines()) {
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
      if (r.Polar) r.PolarRings = std::move(tile.Pieces);
      out.push_back(std::move(r));
    }
  }
  if (const auto* pass = dynamic_cast<const TImageryPass*>(&imagery)) {
    for (const TSatOutline& tile : pass->SatOutlines()) {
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

std::u16string TMapSelection::SearchTileOSM(const TSelectionInputs& in, const TCoordLL& p) const {
  const std::string nl = "\n\r";
  std::string text;
  switch (in.Tcontour) {
    case Type_Contour::TContourRelief:
      for (const TTileOutlineRecord& o : TileOutlines) {
        if (o.Kind != TTileOutlineRecord::TKind::Relief || !CoordLLInBoxWH(p, o.Box)) continue;
        if (o.Polar && !InRings(o.PolarRings, p)) continue;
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
        const auto z6 = pbf::ImageSat::CoordLLToTile(p.XLo, p.YLa, 6);
        const auto z3 = pbf::ImageSat::CoordLLToTile(p.XLo, p.YLa, 3);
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

bool TMapSelection::SearchSubAreaPoly(const TSelectionInputs& in, std::u16string& NameSelect1) {
  if (!RelationsShown(in, pbf::TTypeRelation::Tboundary)) return false;
  for (std::int32_t i = 0; i < NbRelSelect && static_cast<std::size_t>(i) < list_->size(); ++i) {
    const UnRelSelectID& e = (*list_)[static_cast<std::size_t>(i)];
    const TosmRelArea* sub = e.SubRelArea;
    if (e.Main || sub == nullptr || !sub->Ways || sub->PtRel == nullptr) continue;
    const TJosm* rule = sub->Ways->Tag;
    if (rule != nullptr && rule->RuleLine != nullptr && rule->RuleLine->MinZoom > in.ZoomActif) continue;
    const TPixelRings* rings = RingsOf(in, *sub);
    if (rings == nullptr || !CoordLLInBoxWH(Selection.ptOSMLL, sub->BoxWH)) continue;
    for (const auto& ring : *rings) {
      if (!PointInPolygonXY(ring, Selection.ptPolyOSM.X, Selection.ptPolyOSM.Y)) continue;
      NameSelect1 = sub->Name;
      Selection.SelectIDSubArea = sub->PtRel->Id;
      return true;
    }
  }
  return false;
}

bool TMapSelection::SearchSubAreaLine(const TSelectionInputs& in, std::u16string& NameSelect1) {
  if (!RelationsShown(in, pbf::TTypeRelation::Tboundary)) return false;
  for (std::int32_t i = 0; i < NbRelSelect && static_cast<std::size_t>(i) < list_->size(); ++i) {
    const UnRelSelectID& e = (*list_)[static_cast<std::size_t>(i)];
    const TosmRelLine* sub = e.SubRelLine;
    if (sub == nullptr || !sub->Ways || !sub->Ways->ChainFeature || sub->PtRel == nullptr) continue;
    const TJosm* rule = sub->Ways->Tag;
    if (rule != nullptr && rule->RuleLine != nullptr && rule->RuleLine->MinZoom > in.ZoomActif) continue;
    TPointStoreBis* way = nullptr;
    if (!sub->Ways->ChainFeature->SelectPointStoreBis(Selection.ptOSMLL, in.EcartPixelSelect, way)) continue;
    NameSelect1 = sub->Ref;
    Selection.SelectIDSubArea = sub->PtRel->Id;
    return true;
  }
  return false;
}

bool TMapSelection::SearchUNEAdminLevel(const TSelectionInputs& in, std::uint16_t tag) {
  if (!TileLookup(in)) return false;
  InitSelection();
  // The boundary kind search, stopped at its first hit and without a hit table.
  const MapTileOSM* tile = Selection.CarOsmSelect;
  if (!RelationsShown(in, pbf::TTypeRelation::Tboundary)) return false;
  for (std::size_t j = tile->OsmRelBoundary1.size(); j-- > 0;) {
    const TosmRelArea* e = tile->OsmRelBoundary1[j].get();
    if (e == nullptr || !e->Ways || e->PtRel == nullptr) continue;
    if (e->IdxFeature != tag && !(tag == kAdminLevel2 && e->IdxFeature == kAdminLevel2Maritime)) continue;
    const TJosm* rule = e->Ways->Tag;
    if (rule != nullptr && rule->RuleLine != nullptr && rule->RuleLine->MinZoom > in.ZoomActif) continue;
    const TPixelRings* rings = RingsOf(in, *e);
    if (rings == nullptr || !CoordLLInBoxWH(Selection.ptOSMLL, e->BoxWH)) continue;
    for (const auto& ring : *rings) {
      if (!PointInPolygonXY(ring, Selection.ptPolyOSM.X, Selection.ptPolyOSM.Y)) continue;
      FillBoundaryHit(*e, in);
      Selection.NameSelect = e->Name;
      return true;
    }
  }
  return false;
}

TRect TMapSelection::CalcBoxRelSelect(const TSelectionInputs& in, std::int64_t id) {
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

bool TMapSelection::SearchSelectID(const TSelectionInputs& in) {
  if (!SelectionIDMode) return false;
  TileLookup(in);
  // The tile under the point first, then the other ready tiles: a way's or a
  // route's reported centre may lie in a tile that does not hold it.
  std::vector<const MapTileOSM*> order;
  if (Selection.CarOsmSelect != nullptr) order.push_back(Selection.CarOsmSelect);
  for (const MapTileOSM* t : in.Ready) {
    if (t != nullptr && t != Selection.CarOsmSelect) order.push_back(t);
  }
  const std::string& type = Selection_ID.OsmType;
  const std::int64_t id = Selection_ID.OsmID;
  TSelectionTavra& s = Selection;
  for (const MapTileOSM* tile : order) {
    if (type == "node") {
      auto tryChain = [&](const auto& table, bool place) -> bool {
        for (std::size_t k = table.size(); k-- > 0;) {
          const auto* entry = table[k].get();
          if (entry == nullptr || !entry->ChainFeature) continue;
          for (std::int32_t i = 0; i < entry->ChainFeature->Count(); ++i) {
            const auto* node = entry->ChainFeature->At(i);
            if (node == nullptr || node->PtrWayNodePbf == nullptr || node->PtrWayNodePbf->Id != id) continue;
            SetTile(tile);
            const TPointStoreNodePlace* placeNode = nullptr;
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*node)>, TPointStoreNodePlace>) placeNode = node;
            std::uint8_t label = 0, symbol = 0;
            std::optional<std::uint8_t> minZoom;
            if (entry->Tag != nullptr && NodeRuleZooms(*entry->Tag, label, symbol)) minZoom = std::min(label, symbol);
            FillNodeHit(
                *node, placeNode,
                {place ? TTypeSelection::TNodePointPlace : TTypeSelection::TNodePoint, entry->IdxNode, minZoom});
            return true;
          }
        }
        return false;
      };
      if (tryChain(tile->JOsmNode, false) || tryChain(tile->JOsmNodePlace, true)) {
        if (FOnDoneSelectionOSMNode) FOnDoneSelectionOSMNode();
        return true;
      }
    } else if (type == "way") {
      auto tryTable = [&](const std::vector<std::unique_ptr<TCarOsmFeature>>& table, bool area) -> bool {
        for (std::size_t k = table.size(); k-- > 0;) {
          const TCarOsmFeature* entry = table[k].get();
          if (entry == nullptr || !entry->ChainFeature) continue;
          if (area && (entry->Tag == nullptr || !entry->Tag->visible)) continue;
          for (std::int32_t i = 0; i < entry->ChainFeature->Count(); ++i) {
            const TPointStoreBis* o = entry->ChainFeature->At(i);
            if (o == nullptr || o->PtrWayNodePbf == nullptr || o->PtrWayNodePbf->Id != id) continue;
            SetTile(tile);
            s.TypeSelect = area ? TTypeSelection::TWayPoly : TTypeSelection::TwayLine;
            s.SelectID = id;
            s.PointStoreSelect = o;
            s.IdxSelect = area ? entry->IdxArea : entry->Idxline;
            s.WaySelectPbf = o->PtrWayNodePbf;
            s.TailleRel = static_cast<std::uint8_t>(std::min<std::size_t>(o->PtrRelPbf.size(), 255));
            if (s.TailleRel != 0) s.RelationSelectPbf = o->PtrRelPbf;
            s.StringTableSelectWay = o->StrPbf;
            s.NameSelect = WayDisplayName(*o);
            if (area) s.Area = static_cast<std::int32_t>(std::llround(o->CalcArea()));
            if (entry->Tag != nullptr) {
              if (area && entry->Tag->RuleArea) s.MinZoomX = entry->Tag->RuleArea->MinZoomFill;
              if (!area && entry->Tag->RuleLine) s.MinZoomX = entry->Tag->RuleLine->MinZoom;
            }
            s.OsmKind = TOsmKind::Way;
            s.OsmId = id;
            BuildDataSelect(false, true, false, false);
            return true;
          }
        }
        return false;
      };
      if (tryTable(tile->JOsmLine, false) || tryTable(tile->JOsmArea, true)) {
        if (FOnDoneSelectionOSMWay) FOnDoneSelectionOSMWay();
        return true;
      }
    } else if (type == "relation") {
      bool found = false;
      auto tryAreas = [&](const std::vector<std::unique_ptr<TosmRelArea>>& table, TTypeSelection kind) {
        for (std::size_t j = table.size(); j-- > 0 && !found;) {
          const TosmRelArea* e = table[j].get();
          if (e == nullptr || !e->Ways || e->PtRel == nullptr || e->PtRel->Id != id) continue;
          SetTile(tile);
          if (kind == TTypeSelection::TRelBound) {
            FillBoundaryHit(*e, in);
          } else {
            FillAreaRelationHit(*e);
          }
          found = true;
        }
      };
      tryAreas(tile->OsmRelBoundary1, TTypeSelection::TRelBound);
      tryAreas(tile->OsmRelArea1, TTypeSelection::TRelPoly);
      for (std::size_t j = tile->OsmRelLine1.size(); j-- > 0 && !found;) {
        const TosmRelLine* e = tile->OsmRelLine1[j].get();
        if (e == nullptr || !e->Ways || e->PtRel == nullptr || e->PtRel->Id != id) continue;
        SetTile(tile);
        const TPointStoreBis* first = FirstWay(e->Ways.get());
        if (first != nullptr) {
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
        found = true;
      }
      if (found) {
        if (FOnDoneSelectionOSMRelation) FOnDoneSelectionOSMRelation();
        return true;
      }
    } else {
      return false;
    }
  }
  InitSelection();
  return false;
}

// --- drawing ---------------------------------------------------------------------------------

std::unique_ptr<TPointStoreBis> DiscRing(const TCoordLL& centre, std::int32_t radius, std::int32_t n) {
  auto ring = std::make_unique<TPointStoreBis>();
  const TVector3 axis = CoordLLToVector(centre);
  TCoordLL start = centre;
  start.YLa = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{centre.YLa} + radius, -90ll * kUnitsPerDegree, 90ll * kUnitsPerDegree));
  const TVector3 v0 = CoordLLToVector(start);
  ring->Add(start);
  for (std::int32_t k = 1; k <= n; ++k) {
    const long double angle = 2.0L * 3.14159265358979323846L * k / n;
    const TMatrix m = QuaternionToMatrix(QuaternionFromAxisAngle(axis, angle));
    TCoordLL p = start;
    VectorToCoordLL(MatrixMulVector(m, v0), p);
    ring->Add(k == n ? start : p);
  }
  ring->BoxWH = ring->CalcBoxWH();
  return ring;
}

bool PlaceDiscSize(std::uint16_t rule, std::int64_t population, std::uint8_t zoom, bool bandZ6Z8, long double pixelGU,
                   TPlaceDisc& disc) {
  if (rule == 136 || rule == 142 || rule == 144 || rule == 138) return false;
  const long double px = std::max(std::nearbyint(pixelGU), 14'000.0L);
  // A negative population (a tag of the data) counts as none.
  std::int64_t pop = std::max<std::int64_t>(population, 0);
  if (pop == 0 && rule == 140) pop = 200;
  if (pop == 0 && rule == 146) pop = 10'000;
  if (pop == 0 && rule == 149) pop = 50'000;
  const long double r = std::nearbyint(std::sqrt(static_cast<long double>(pop))) * 200.0L;
  if (r == 0) return false;
  std::int32_t f = zoom <= 4 ? 3 : zoom == 5 ? 4 : zoom == 6 ? 5 : 4;
  if (bandZ6Z8) f = 4;
  const auto size = static_cast<std::int64_t>(std::nearbyint(r * f / px));
  disc.Diameter = static_cast<std::int32_t>(size < f ? f : std::min<std::int64_t>(size + f, 1 << 20));
  disc.Radius = static_cast<std::int32_t>(std::min(std::nearbyint(disc.Diameter * px / 2.0L), 2.0e9L));
  disc.Population = pop;
  return true;
}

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

bool TMapSelection::DrawRelation(Ttavra& map, const TSelectionInputs& in) {
  TTracePoly& t = map.GuiTracePoly();
  const std::uint32_t colour = map.Raster().SelectionColor;
  const bool line = Selection.TypeSelect == TTypeSelection::TRelLine;
  const bool boundary = Selection.TypeSelect == TTypeSelection::TRelBound;
  // The entries through their tiles (the list keeps where they stand).
  auto chainOf = [&](const UnRelSelectID& e, TosmRelArea*& area) -> TChainStoreBis* {
    area = nullptr;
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
  const TTabRelSelectID& list = *list_;
  for (int pass = 0; pass < 3; ++pass) {
    for (std::int32_t i = 0; i < NbRelSelect; ++i) {
      const UnRelSelectID& e = list[static_cast<std::size_t>(i)];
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
  ~TSelectionModeScope() { settings_.SelectionMode = false; }
  TSelectionModeScope(const TSelectionModeScope&) = delete;
  TSelectionModeScope& operator=(const TSelectionModeScope&) = delete;

 private:
  TRasterSettings& settings_;
};

bool InPlaceSet(const std::array<std::uint64_t, 4>& set, std::uint16_t rule) {
  return rule < 256 && ((set[rule / 64] >> (rule % 64)) & 1u) != 0;
}

}  // namespace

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
        if (drawn && map.ZoomActif >= listZoom && TabPlacePopDrawn.size() < kMaxPlacePopDrawn) {
          TabPlacePopDrawn.push_back({place, entry.get()});
        }
      }
    }
  }
}

bool TMapSelection::SearchUNNodePlace(const TSelectionInputs& in, std::int32_t& ComptTag) {
  ComptTag = 0;
  if (!TileLookup(in)) return false;
  for (const TPlacePopDrawn& d : TabPlacePopDrawn) {
    const TPointStoreNodePlace* place = d.Place;
    if (place == nullptr || place->PtrWayNodePbf == nullptr || place->Count() == 0 || d.Entry == nullptr) continue;
    std::uint8_t label = 0, symbol = 0;
    if (d.Entry->Tag != nullptr) NodeRuleZooms(*d.Entry->Tag, label, symbol);
    const std::int64_t id = place->PtrWayNodePbf->Id;
    bool listed = false;
    for (std::int32_t i = 0; i < ComptTag && !listed; ++i)
      listed = TabSelection[static_cast<std::size_t>(i)].SelectID == id;
    if (listed || !Near(place->GetCoordLL(0), Selection.ptOSMLL, place->pixpopGU)) continue;
    FillNodeHit(*place, place, {TTypeSelection::TNodePoint, d.Entry->IdxNode, label});
    if (!AddHit(ComptTag)) return true;
  }
  return ComptTag > 0;
}

void TMapSelection::AffichCarOsmSelect(Ttavra& map) {
  if (!TileInfoShown || Selection.CarOsmSelect == nullptr) return;
  const TSelectionInputs in = SelectionInputsOf(map);
  // The tile is read only while it is ready and holds the content the selection saw.
  const MapTileOSM* tile = Selection.CarOsmSelect;
  const bool live = Selection.TileRef.Tile == tile
                        ? Selection.TileRef.Live(in.Ready)
                        : std::find(in.Ready.begin(), in.Ready.end(), tile) != in.Ready.end();
  if (!live) return;
  constexpr std::int32_t kLonStep = kUnitsPerDegree;
  constexpr std::int32_t kLatStep = 5 * kUnitsPerDegree;
  auto way = std::make_unique<TStoreWayBase>();
  const TCoordLL a{tile->DepX, tile->DepY}, b{tile->FinX, tile->DepY}, c{tile->FinX, tile->FinY},
      d{tile->DepX, tile->FinY};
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
  SearchSelectID(SelectionInputsOf(map));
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
  TTracePoly& t = map.GuiTracePoly();
  const std::uint32_t colour = map.Raster().SelectionColor;
  if (!in.Ready.empty()) {
    switch (s.TypeSelect) {
      case TTypeSelection::TRelPoly:
      case TTypeSelection::TRelLine:
      case TTypeSelection::TRelBound:
        NbRelSelect = s.TypeSelect == TTypeSelection::TRelPoly   ? BuildRelationAreaSelect(in)
                      : s.TypeSelect == TTypeSelection::TRelLine ? BuildRelationLineSelect(in)
                                                                 : BuildRelationBoundarySelect(in);
        if (NbRelSelect > 0) {
          if (s.SelectIDSubArea != -1) {
            for (std::int32_t i = 0; i < NbRelSelect; ++i) {
              UnRelSelectID& e = (*list_)[static_cast<std::size_t>(i)];
              e.Select0 = e.Rel != nullptr && e.Rel->Id == s.SelectIDSubArea;
            }
          }
          drawn = DrawRelation(map, in);
        }
        break;
      case TTypeSelection::TNodePoint:
      case TTypeSelection::TNodePointPlace:
        // A node is drawn from its position, kept by value, while its tile holds it.
        if (!Resolves(s, in)) break;
        if (InPlaceSet(SetPlacePop, s.IdxSelect) && s.PointStoreNodePlaceSelect != nullptr) {
          // The selected place is found again in its (live) tile as a writable object.
          for (const auto& entry : s.TileRef.Tile->JOsmNodePlace) {
            if (!entry || !entry->ChainFeature) continue;
            for (std::int32_t k = 0; k < entry->ChainFeature->Count(); ++k) {
              TPointStoreNodePlace* place = entry->ChainFeature->At(k);
              if (place == s.PointStoreNodePlaceSelect) {
                DrawPlaceDisc(map, *place, s.IdxSelect, colour, colour, 99, true);
              }
            }
          }
        } else {
          // 20 pixels at the node: measured on the view (a Mercator pixel is
          // smaller on the ground away from the equator), else at the scale.
          auto radius = static_cast<std::int32_t>(std::nearbyint(kNodeDiscPixels * in.TaillePixel_GU));
          TPointXY xy{};
          TCoordLL above;
          if (map.Projection().CoordLL2XY(s.NodePoint, xy) &&
              map.Projection().DeviceXYToLL(xy.X, xy.Y - kNodeDiscPixels, above) && above.YLa != s.NodePoint.YLa) {
            radius = static_cast<std::int32_t>(
                std::min<std::int64_t>(std::llabs(std::int64_t{above.YLa} - s.NodePoint.YLa), 90ll * kUnitsPerDegree));
          }
          auto ring = DiscRing(s.NodePoint, radius, 30);
          DrawUNWayPolygonSelect(t, *ring, colour, colour, 0, 99);
        }
        drawn = true;
        break;
      case TTypeSelection::TwayLine:
      case TTypeSelection::TWayPoly: {
        if (s.SelectID == -1) break;
        const bool area = s.TypeSelect == TTypeSelection::TWayPoly;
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
        break;
      }
      default:
        break;
    }
  }
  if (!drawn && s.TypeSelect != TTypeSelection::TwayShp) s.TypeSelect = TTypeSelection::TAbort;
}

}  // namespace tavra::viewer
