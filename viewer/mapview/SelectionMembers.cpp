/*
 * Keeps the record of the selected map object and turns it into lists and texts for display. Free
 * helpers look up names, tags and relation entries in a tile's tables; the class resets the
 * record, collects a relation's entries from the ready tiles into a shared member list, and
 * expands the chosen relation, way or node into tag, role and member texts. The methods
 * communicate through `Selection` and `list_`, not through parameters. The tile, the string table
 * and the object pointers must therefore be in the record before BuildDataSelect runs, and
 * SelectID before a member list is built.
 */
#include "viewer/mapview/SelectionMembers.h"

#include <algorithm>
#include <string_view>

#include "viewer/foundation/base/TavraUtilsBase.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/foundation/tiles/BlockDecoders.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/foundation/tiles/TileTagLookups.h"
#include "viewer/mapview/Ttavra.h"

namespace tavra::viewer {

namespace {

// Widens byte by byte without decoding, so it suits only ASCII such as the numbers and coordinates
// built below.
std::u16string Ascii(std::string_view s) {
  return {s.begin(), s.end()};
}

}  // namespace

// --- helpers -------------------------------------------------------------------------------

std::uint32_t FirstType(const pbf::TRelationRecord& r) {
  // A relation without types gives 0, which callers cannot tell from a stored type of 0.
  return r.TypeFeature.empty() ? 0u : r.TypeFeature[0];
}

// Returns the value of the first tag whose key is "name", or an empty text if there is none. A tag
// with an index outside the table yields the kBadStringIndex text: with `stopAtBad` at once,
// otherwise only if no name follows. Without a string table every index counts as bad.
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

// Missing notes, missing rings and an empty ring set all come back as null, so callers need a
// single test.
const TPixelRings* RingsOf(const TSelectionInputs& in, const TosmRelArea& entry) {
  if (in.Notes == nullptr) return nullptr;
  const TPixelRings* rings = in.Notes->Rings(entry);
  return rings != nullptr && !rings->empty() ? rings : nullptr;
}

// A position already chosen in NameRef1 wins over a search of the tags; -1 means that the way has
// no name.
std::int32_t WayNamePosition(const TPointStoreBis& way) {
  if (way.NameRef1 && way.NameRef1->CurName != -1) return way.NameRef1->CurName;
  if (way.PtrWayNodePbf == nullptr) return -1;
  return FindTagPosition(way.StrPbf, way.PtrWayNodePbf->Keys, way.PtrWayNodePbf->Vals, "name", false);
}

std::u16string WayDisplayName(const TPointStoreBis& way) {
  std::u16string text = way.BuildNameRef();
  if (text.empty() && way.PtrWayNodePbf != nullptr)
    text = TagValueText(way.StrPbf, way.PtrWayNodePbf->Vals, WayNamePosition(way));
  return text;
}

TSelectionInputs SelectionInputsOf(Ttavra& map) {
  TSelectionInputs in;
  TMapTileOSM& tiles = map.IMapTileOSM();
  // The span looks directly into the tile list, so the inputs hold only as long as that list is
  // unchanged. A negative count is raised to 0, as it would otherwise turn into a huge size.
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

// Looks first in the table where the relation's type suggests it is, then in the others:
// boundaries go through boundary, area and line, the rest through line, area and boundary. The
// result carries the string table needed to read the relation's texts, and is empty if no table
// holds the id.
TRelationEntry FindRelationEntry(const MapTileOSM& tile, const pbf::TRelationRecord& relation) {
  auto inArea = [&](const std::vector<std::unique_ptr<TosmRelArea>>& table) -> TRelationEntry {
    // The search runs backwards, so the last of several entries with the same id is found. Testing
    // before the decrement keeps the unsigned index from wrapping on an empty table.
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

// A null table or an index past its end gives a marker text, so callers can print the result
// without checking first.
std::u16string StringTableText(const pbf::TStringTableRecord* str, std::uint32_t index) {
  if (str == nullptr || index >= str->S.size()) return kBadStringIndex;
  return StringTableEntryToText(str->S[index]);
}

// Gives at most three decimals, without trailing zeros and without a zero before the point:
// 48.8567 becomes "48.857", 12.5 stays "12.5", and -0.05 becomes "-.05". A value that rounds to
// zero gives "0" with no sign.
std::string FormatDegrees3(long double degrees) {
  const long double scaled = std::round(degrees * 1000.0L);  // half away from zero
  const auto milli = static_cast<std::int64_t>(scaled);
  std::string text = milli < 0 ? "-" : "";
  const std::uint64_t a = milli < 0 ? static_cast<std::uint64_t>(-milli) : static_cast<std::uint64_t>(milli);
  const std::uint64_t whole = a / 1000, frac = a % 1000;
  if (whole != 0) text += std::to_string(whole);
  if (frac != 0) {
    std::string f = std::to_string(frac);
    // The leading zeros lost in the conversion are put back, so 48.007 has "007" after the point
    // and not "7".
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

// A shape is recognised by its selection type, whatever the kind says.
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

TSelectionMembers::TSelectionMembers() : list_(std::make_shared<TTabRelSelectID>(kRelSelectInitial)) {
  // The record shares the list with this object, so members added later show through the record,
  // and through copies of it too.
  Selection.TabRelSelectID = list_;
  SelectNone();
}

// The part common to both resets: object pointers and ids. The tile, the string table, the data
// texts and the list's entries stay as they are.
void TSelectionMembers::ClearObject() {
  TSelectionTavra& s = Selection;
  s.TypeSelect = TTypeSelection::TNone;
  s.PointStoreSelect = nullptr;
  s.PointStoreNodeSelect = nullptr;
  s.PointStoreNodePlaceSelect = nullptr;
  s.WaySelectPbf = nullptr;
  s.NodeSelectPbf = {};
  s.RelationSelectPbf.clear();
  s.ID_RelationArea = nullptr;
  s.ID_RelationLine = nullptr;
  s.ID_WayArea = nullptr;
  s.SelectID = -1;
  s.OsmKind = TOsmKind::None;
  s.OsmId = -1;
  // Ties the record back to the list that AddMember fills, in case another record was assigned
  // over it.
  s.TabRelSelectID = list_;
}

// Prepares the record for a new pick. The tile reference survives, and so do the old list entries,
// which AddMember compares with the new ones.
void TSelectionMembers::InitSelection() {
  ClearObject();
  TSelectionTavra& s = Selection;
  s.TailleRel = 0;
  s.Visible = true;
  s.SelectIDSubArea = -1;
  s.Area = 0;
  s.NameSelect.clear();
  s.RefSelect.clear();
  s.NodePoint = {};
}

// Also drops the tile, the string table, the kind flags and the tag and member texts. Name, area
// and sub-area are left to InitSelection.
void TSelectionMembers::SelectNone() {
  ClearObject();
  TSelectionTavra& s = Selection;
  s.CarOsmSelect = nullptr;
  s.TileRef = {};
  s.UneRelationSelectPbf = nullptr;
  s.StringTableSelectWay = nullptr;
  s.BoolUneRelationSelectPbf = s.boolWaySelectPbf = s.BoolNodeSelectPbf = s.BoolPointStoreNodePlaceSelect = false;
  s.DataKey.clear();
  s.DataVal.clear();
  s.DataRole.clear();
  s.DataRef.clear();
  s.DataMemberType.clear();
  ChgtSubArea = false;
  // The list keeps its size, and only the ids are invalidated. The next real member put into a
  // slot then differs from -1 and sets ChgtSubArea.
  for (UnRelSelectID& e : *list_) {
    e.ID = -1;
    e.Select0 = false;
  }
}

// Decides from the tile reference and the tiles ready now; the record's object pointers play no
// part.
bool TSelectionMembers::Resolves(const TSelectionTavra& record, const TSelectionInputs& in) noexcept {
  return record.TileRef.Live(in.Ready);
}

// NbRelSelect is held between 0 and the list's size, since slots beyond it may still hold members
// of an earlier list. The span points into the list, and a resize in AddMember invalidates it.
std::span<const UnRelSelectID> TSelectionMembers::ListedMembers() const noexcept {
  const auto n = std::min(static_cast<std::size_t>(std::max(NbRelSelect, 0)), list_->size());
  return {list_->data(), n};
}

// The raw pointer and the reference must change together, because Resolves tests the one while the
// data fill reads the other.
void TSelectionMembers::SetTile(const MapTileOSM* tile) {
  Selection.CarOsmSelect = tile;
  Selection.TileRef = TTileRef::Of(tile);
}

// --- member lists --------------------------------------------------------------------------

void TSelectionMembers::AddMember(std::int32_t& count, std::int32_t k, std::int32_t tile, const TosmRelArea* area,
                                  const TosmRelLine* line, std::u16string role, const pbf::TRelationRecord* rel,
                                  bool main, std::int64_t id) {
  TTabRelSelectID& list = *list_;
  // A member is a duplicate only if id and tile both agree: a relation found in two tiles is
  // listed twice, once with each tile's entry. The first one added stays, with its role and its
  // Main flag.
  for (std::int32_t i = 0; i < count; ++i) {
    if (list[static_cast<std::size_t>(i)].ID == id && list[static_cast<std::size_t>(i)].NumTile == tile) return;
  }
  // One slot beyond the new member is kept free: with 100 slots and a count of 99 the list grows
  // to 199. The reference to the slot is taken afterwards, since a resize may move the elements.
  if (list.size() <= static_cast<std::size_t>(count) + 1) list.resize(static_cast<std::size_t>(count) + 100);
  UnRelSelectID& e = list[static_cast<std::size_t>(count)];
  // The slot still holds the member from the previous build, so this comparison must come before
  // the id is overwritten. It tells whether the list now differs at this place.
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

// The parent's entry supplies the string table for its role texts. If the member occurs more than
// once, its first role counts; with no entry or no match the role is empty.
std::u16string TSelectionMembers::MemberRole(const MapTileOSM& tile, const pbf::TRelationRecord& parent,
                                             const pbf::TRelationRecord& member) {
  const TRelationEntry entry = FindRelationEntry(tile, parent);
  if (!entry) return {};
  // The three arrays are parallel, so the shortest one bounds the walk.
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

// Scans one kind of table in all ready tiles. Each entry that matches the selected id is added as
// main, followed by those relations of its PtRelIN that have an entry in the same table; it goes
// no deeper. Members are stored by their index in Ready and in the table, so the list is tied to
// the tile list it was built from. The count is returned, and slots past it are left alone.
template <typename Table>
std::int32_t TSelectionMembers::BuildRelationList(const TSelectionInputs& in, Table MapTileOSM::*table, bool pieces) {
  std::int32_t count = 0;
  const std::int64_t selected = Selection.SelectID;
  // A piece relation (9th digit from the right 1 or 2) matches every relation
  // with the same last eight digits.
  bool piece = false;
  // For 100'000'123 the ninth digit is 1, so 200'000'123 matches as well, and so does 123. For
  // 300'000'123 the digit is 3 and only the exact id matches.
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
        // The table's entry type decides at compile time which of the two entry pointers is
        // filled; the other stays null.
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
        // The same relation can have several entries in a table, so the search does not stop at
        // the first; AddMember keeps just one per tile.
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

std::int32_t TSelectionMembers::BuildRelationLineSelect(const TSelectionInputs& in) {
  return BuildRelationList(in, &MapTileOSM::OsmRelLine1, false);
}

// Only areas are matched by their last eight digits; lines and boundaries need the whole id.
std::int32_t TSelectionMembers::BuildRelationAreaSelect(const TSelectionInputs& in) {
  return BuildRelationList(in, &MapTileOSM::OsmRelArea1, true);
}

std::int32_t TSelectionMembers::BuildRelationBoundarySelect(const TSelectionInputs& in) {
  return BuildRelationList(in, &MapTileOSM::OsmRelBoundary1, false);
}

// --- data fill -----------------------------------------------------------------------------

std::u16string TSelectionMembers::MemberDescription(pbf::TMemberType type, std::size_t i) const {
  // Describes member `i` of the selected relation, looked up in the selected tile. `type` must be
  // that member's own type, as it chooses the lookup. A member that the tile cannot resolve gives
  // an empty text.
  const MapTileOSM* tile = Selection.CarOsmSelect;
  const pbf::TRelationRecord* rel = Selection.UneRelationSelectPbf;
  if (tile == nullptr || rel == nullptr) return {};
  switch (type) {
    case pbf::TMemberType::membertypeNODE: {
      const pbf::TNodeRecord* node = tile->MemberNode(*rel, i);
      if (node == nullptr) return {};
      const TPointStoreNode* object = tile->MemberNodeObject(*rel, i);
      std::u16string name;
      // The string table belongs to the node's object; without one, a tagged node shows the
      // bad-index text as its name.
      if (!node->Keys.empty()) name = NameTagText(object ? object->StrPbf : nullptr, node->Keys, node->Vals, true);
      const TCoordLL p = NodeRecordToCoordLL(*node);
      const std::string pos = "(" + FormatDegrees3(static_cast<long double>(p.YLa) / kUnitsPerDegree) + "," +
                              FormatDegrees3(static_cast<long double>(p.XLo) / kUnitsPerDegree) + ")";
      // Gives for example "Name (48.857,2.352) id:123", latitude first; a node without a name
      // starts with the space.
      return name + u" " + Ascii(pos) + u" id:" + Ascii(std::to_string(node->Id));
    }
    case pbf::TMemberType::membertypeWAY: {
      const pbf::TWayLoLaRecord* way = tile->MemberWay(*rel, i);
      if (way == nullptr) return {};
      const TPointStoreBis* object = tile->MemberWayObject(*rel, i);
      // The point count and the string table come from the way's object. Without it the count
      // reads 0 and each tag shows the bad-index text.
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
        // Unlike for nodes, a bad index does not end the search here, so a valid name further on
        // is still found.
        if (entry) name = NameTagText(entry.StrTable, member->Keys, member->Vals, false);
      }
      return name + u" id:" + Ascii(std::to_string(member->Id));
    }
  }
  return {};
}

// Fills the data fields from the pointers already in the record. If several flags are set, all are
// stored, but only the first of relation, way and node is expanded; `place` matters only in the
// node branch. When the object's pointer is null, the flags are set and the data fields keep their
// former values.
void TSelectionMembers::BuildDataSelect(bool relation, bool way, bool node, bool place) {
  TSelectionTavra& s = Selection;
  s.BoolUneRelationSelectPbf = relation;
  s.boolWaySelectPbf = way;
  s.BoolNodeSelectPbf = node;
  s.BoolPointStoreNodePlaceSelect = place;
  // One table serves all three kinds, whatever its name says, and must belong to the tile of the
  // selected object.
  const pbf::TStringTableRecord* str = s.StringTableSelectWay;
  auto fillTags = [&](const pbf::TDynArrayUInt32& keys, const pbf::TDynArrayUInt32& vals) {
    const std::size_t n = std::min(keys.size(), vals.size());
    s.DataComptKeyVal = static_cast<std::int32_t>(n);
    // Without tags only the count changes, so readers must go by DataComptKeyVal and not by the
    // size of the vectors.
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
      // The node type is only a filler; the loop replaces it for every member, resolved or not.
      s.DataMemberType.assign(members, pbf::TMemberType::membertypeNODE);
      for (std::size_t i = 0; i < members; ++i) {
        s.DataMemberType[i] = r->Types[i];
        // An unresolved member has an empty role and text.
        if (s.CarOsmSelect != nullptr && !s.CarOsmSelect->TPrimitiveBlockLoLa.empty()) {
          s.DataRef[i] = MemberDescription(r->Types[i], i);
        }
        // The lookup is repeated by type because an empty description alone would not show whether
        // the member was found.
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
    // An area's entry already holds its chosen name, so it is copied together with its position.
    // With neither an area nor a line entry the name is emptied.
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
    // The position comes from PointStoreSelect but the values from WaySelectPbf, so both must
    // describe the same way.
    fillName(s.PointStoreSelect ? WayNamePosition(*s.PointStoreSelect) : -1, w->Vals);
    fillTags(w->Keys, w->Vals);
  } else if (node) {
    if (place && s.PointStoreNodePlaceSelect != nullptr) s.NodePopulation = s.PointStoreNodePlaceSelect->Population;
    const pbf::TDynArrayUInt32* keys = s.NodeSelectPbf.Keys();
    const pbf::TDynArrayUInt32* vals = s.NodeSelectPbf.Vals();
    if (keys == nullptr || vals == nullptr) return;
    const TNameRef* ref = s.PointStoreNodeSelect ? s.PointStoreNodeSelect->NameRef1.get() : nullptr;
    // Nodes rely on the position in NameRef1 alone; unlike for ways, the tags are not searched
    // when it is missing.
    fillName(ref != nullptr ? ref->CurName : -1, *vals);
    fillTags(*keys, *vals);
  }
}

}  // namespace tavra::viewer
