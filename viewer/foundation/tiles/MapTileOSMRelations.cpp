// Relation features of a tile: multipolygons and other area relations become
// relation areas whose open member ways are joined into rings (but for the
// ways the store marks as closing no ring), boundaries become boundary
// entries, routes and other line relations become relation
// lines with their label text. Members are addressed by (block, index) inside
// the tile; a member that points outside the tile, or at an element of another
// kind, is skipped.
#include <algorithm>
#include <array>
#include <cmath>

#include "UnitCommune/StoreWayIds.h"
#include "viewer/foundation/base/UnicodeBlockRanges.h"
#include "viewer/foundation/tiles/BlockDecoders.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/TileTagLookups.h"

namespace tavra::viewer {

namespace {

using pbf::TTypeRelation;
using pbf::TTypeRelationRoute;

constexpr std::uint32_t kMaritimeAreaFeature = 548;
constexpr std::uint32_t kAdminLevel3Feature = 103, kAdminLevel2Feature = 105;
constexpr std::uint32_t kGlobalForestFeature = 23;
constexpr std::uint32_t kRelationBuildingAreaFeature = 92;
constexpr std::uint32_t kRelationOtherWayFeature = 108;
constexpr std::uint32_t kOtherBoundaryFeature = 107;
constexpr std::uint32_t kRiverFeature = 8;
constexpr std::int32_t kRelationMotorwayFeature = 80, kRelationRailFeature = 30;
constexpr std::string_view kRelationNameKey = "name", kRelationRefKey = "ref", kRelationBoundaryKey = "boundary";
constexpr std::array<std::string_view, 5> kBoundaryOtherTexts = {"local_authority", "religious_administration",
                                                                 "timezone", "aboriginal_lands", "educational"};

// The relation's type: the first entry of its type list, "other" when the
// list is empty or names no known type.
TTypeRelation RelationType(const pbf::TRelationRecord& relation) noexcept {
  if (relation.TypeFeature.empty() || relation.TypeFeature.front() >= pbf::kTypeRelationCount)
    return TTypeRelation::Tother;
  return static_cast<TTypeRelation>(relation.TypeFeature.front());
}

TTypeRelationRoute RouteType(const pbf::TRelationRecord& relation) noexcept {
  if (relation.TypeFeature.size() != 2 || relation.TypeFeature[1] >= pbf::kTypeRelationRouteCount) {
    return TTypeRelationRoute::TRouteOther;
  }
  return static_cast<TTypeRelationRoute>(relation.TypeFeature[1]);
}

// The display text of tag value `position`, empty when it is missing or not text.
std::u16string TagText(const pbf::TStringTableRecord& str, const pbf::TRelationRecord& relation, std::size_t position) {
  if (position >= relation.Vals.size() || relation.Vals[position] >= str.S.size()) return {};
  return StringTableEntryToText(str.S[relation.Vals[position]]);
}

// A label taken from tag value `position` when its text starts in a known
// Unicode block: sets the entry's position, block and `label` and returns
// true; leaves them as they are otherwise.
template <typename Entry>
bool TakeLabel(Entry& entry, std::u16string& label, const pbf::TStringTableRecord& str,
               const pbf::TRelationRecord& relation, std::int32_t position) {
  if (position < 0) return false;
  std::u16string text = TagText(str, relation, static_cast<std::size_t>(position));
  const std::uint8_t block = UnicodeBlockIndex(text);
  if (block == kNoUnicodeBlock) return false;
  entry.CurName = static_cast<std::int16_t>(position);
  entry.CurUnicodeBlockName = block;
  label = std::move(text);
  return true;
}

TCarLoLa ToCarLoLa(const TCoordLL& p) noexcept {
  return {p.XLo, p.YLa};
}

// Whether member `k` has one of the store's roles of ways that close no ring.
bool OpenRole(const pbf::TStringTableRecord& str, const pbf::TRelationRecord& relation, std::size_t k) noexcept {
  if (k >= relation.RolesSid.size() || relation.RolesSid[k] < 0) return false;
  const std::string_view role = StringTableBytes(&str, static_cast<std::uint32_t>(relation.RolesSid[k]));
  return role == pbf::kOpenOuterRole || role == pbf::kOpenInnerRole;
}

}  // namespace

void MapTileOSM::ClassifyRelation(const TMapStyle& style, const pbf::TStringTableRecord& str,
                                  const pbf::TRelationRecord& relation) {
  std::vector<std::uint32_t> lines(relation.LineFeature.begin(), relation.LineFeature.end());
  std::vector<std::uint32_t> areas(relation.AreaFeature.begin(), relation.AreaFeature.end());
  const bool hasLines = !lines.empty();
  TTypeRelation type = RelationType(relation);
  if (hasLines && !areas.empty() && areas.front() == kMaritimeAreaFeature &&
      (lines.front() == kAdminLevel3Feature || lines.front() == kAdminLevel2Feature)) {
    lines.clear();
  }
  if (!areas.empty() && areas.front() == kGlobalForestFeature) type = TTypeRelation::Tmultipoly;

  switch (type) {
    case TTypeRelation::Tmultipoly:
      for (const std::uint32_t a : areas) AddRelationArea(str, relation, a, type);
      break;
    case TTypeRelation::Tboundary:
      AddBoundaryRelations(style, str, relation, lines, type);
      if (areas.size() >= 2) std::erase(areas, kRelationBuildingAreaFeature);
      for (const std::uint32_t a : areas) AddRelationArea(str, relation, a, type);
      break;
    case TTypeRelation::Troute:
      AddRelationLine(str, relation, kRelationOtherWayFeature, type);
      break;
    default:
      if (hasLines) {
        for (const std::uint32_t l : lines) AddRelationLine(str, relation, l, type);
      } else if (areas.empty()) {
        AddRelationLine(str, relation, kRelationOtherWayFeature, type);
      } else {
        // The entries are relation areas; the relation's own type still
        // decides whether its closed members stay areas of their own.
        for (const std::uint32_t a : areas) AddRelationArea(str, relation, a, type);
      }
      break;
  }
}

void MapTileOSM::AddRelationArea(const pbf::TStringTableRecord& str, const pbf::TRelationRecord& relation,
                                 std::uint32_t area, TTypeRelation relationType) {
  auto& entry = *OsmRelArea1.emplace_back(std::make_unique<TosmRelArea>());
  entry.IdxFeature = static_cast<std::int32_t>(area);
  entry.TypeRelation = TTypeRelation::Tmultipoly;
  BuildRelationArea(entry, str, relation, relationType);
}

void MapTileOSM::AddBoundaryRelations(const TMapStyle& style, const pbf::TStringTableRecord& str,
                                      const pbf::TRelationRecord& relation, const std::vector<std::uint32_t>& lines,
                                      TTypeRelation relationType) {
  for (const std::uint32_t l : lines) {
    std::size_t i = 0;
    const TabJosm& lineRules = style.LineRules;
    if (lineRules.empty()) continue;
    if (!SearchJosmIdx(lineRules, static_cast<std::uint16_t>(std::min<std::uint32_t>(l, kNoFeatureNumber)), i)) i = 0;
    if (!lineRules[i].TypeKVSpecial.Has(TTypeKVSpecial::typewayboundary)) continue;
    auto& entry = *OsmRelBoundary1.emplace_back(std::make_unique<TosmRelArea>());
    entry.IdxFeature = static_cast<std::int32_t>(l);
    entry.TypeRelation = TTypeRelation::Tboundary;
    BuildRelationArea(entry, str, relation, relationType);
    if (l == kOtherBoundaryFeature) {
      entry.TypeRelationBoundaryOther = pbf::TTypeBoundaryOther::NoneOther;
      for (std::size_t t = 0; t < relation.Keys.size() && t < relation.Vals.size(); ++t) {
        if (StringTableBytes(&str, relation.Keys[t]) != kRelationBoundaryKey) continue;
        const std::string_view value = StringTableBytes(&str, relation.Vals[t]);
        const auto it = std::find(kBoundaryOtherTexts.begin(), kBoundaryOtherTexts.end(), value);
        if (it != kBoundaryOtherTexts.end()) {
          entry.TypeRelationBoundaryOther = static_cast<pbf::TTypeBoundaryOther>(it - kBoundaryOtherTexts.begin());
          break;
        }
      }
      entry.CurName = -1;
    }
  }
}

void MapTileOSM::BuildRelationArea(TosmRelArea& entry, const pbf::TStringTableRecord& str,
                                   const pbf::TRelationRecord& relation, TTypeRelation relationType) {
  entry.PtRel = &relation;
  entry.StrTable = &str;
  entry.Ways = std::make_unique<TCarOsmFeature>();
  entry.TailleTabSi = 0;
  entry.TabSI.clear();
  entry.AreaMax = -1.0L;
  entry.CurName = -1;
  entry.Clip = false;
  entry.Name.clear();
  // The label: the first name, when its text starts in a block the glyph files can draw.
  TakeLabel(entry, entry.Name, str, relation,
            FindTagPosition(&str, relation.Keys, relation.Vals, kRelationNameKey, true));

  // Open ways of this relation only: rings never mix members of two relations.
  TOuter1.clear();
  std::uint32_t openVertices = 0;
  const std::size_t members = std::min(relation.Memids.size(), relation.Types.size());
  for (std::size_t i = 0; i < members; ++i) {
    if (MemberNode(relation, i) != nullptr) {
      if (TPointStoreNode* object = MemberNodeObject(relation, i)) object->BuildRel(&str, &relation);
    } else if (const pbf::TWayLoLaRecord* way = MemberWay(relation, i)) {
      TPointStoreBis* object = MemberWayObject(relation, i);
      if (object == nullptr) continue;
      if (object->Clip) entry.Clip = true;
      if (object->Count() < 2) continue;
      if (OpenRole(str, relation, i)) {
        // A member that closed no ring in the builder's input (its relation
        // crosses the input's edge): never joined with the ring pieces, never
        // filled; it draws as the line of its own features.
        object->BuildRel(&str, &relation);
        object->SetTptsPrisVisible(true);
        continue;
      }
      if (object->Closed()) {
        UpdateRelationBox(entry, *object);
        AppendBorrowedWay(entry, *object);
        object->BuildRel(&str, &relation);
        entry.TabSI.push_back({false, false});
        ++entry.TailleTabSi;
        const bool ownArea = !way->AreaFeature.empty() &&
                             std::none_of(way->AreaFeature.begin(), way->AreaFeature.end(), [&](std::uint32_t a) {
                               return std::find(relation.AreaFeature.begin(), relation.AreaFeature.end(), a) !=
                                      relation.AreaFeature.end();
                             });
        object->SetTptsPrisVisible(!ownArea && relationType != TTypeRelation::Tcollection);
      } else {
        const auto count = static_cast<std::uint32_t>(object->Count());
        TOuter1.push_back({ToCarLoLa(object->GetCoordLL(0)), ToCarLoLa(object->GetCoordLL(object->Count() - 1)),
                           static_cast<std::uint32_t>(i), openVertices, count, false, object, way, object->StrPbf});
        openVertices += count;
        object->SetTptsPrisVisible(true);
      }
    } else if (const pbf::TRelationRecord* member = MemberRelation(relation, i)) {
      entry.PtRelIN.push_back(member);
    }
  }
  AssembleRingRecords(TOuter1, [&](std::size_t s, std::size_t e) { EmitRing(entry, str, relation, s, e); });
  TOuter1.clear();
  // An area with no ring here has no place for its name.
  if (entry.TypeRelation != TTypeRelation::Tboundary && entry.AreaMax < 0) entry.CurName = -1;
}

void MapTileOSM::AppendBorrowedWay(TosmRelArea& entry, TPointStoreBis& object) {
  entry.Ways->ChainFeature->Add(std::unique_ptr<TPointStoreBis>(&object));
}

void MapTileOSM::EmitRing(TosmRelArea& entry, const pbf::TStringTableRecord& str, const pbf::TRelationRecord& relation,
                          std::size_t s, std::size_t e) {
  TPointStoreBis ring;
  for (std::size_t k = s; k <= e; ++k) {
    TPointStoreBis& object = *TOuter1[k].Object;
    AppendBorrowedWay(entry, object);
    object.BuildRel(&str, &relation);
    entry.TabSI.push_back({k < e, TOuter1[k].Inverse});
    ++entry.TailleTabSi;
    ring.AddTpts(object, TOuter1[k].Inverse);
  }
  UpdateRelationBox(entry, ring);
}

void MapTileOSM::UpdateRelationBox(TosmRelArea& entry, const TStoreWay& ring) {
  const TBoxWH box = ring.CalcBoxWH();
  entry.BoxWH = entry.AreaMax < 0 ? box : UnionBoxWHFlat(entry.BoxWH, box);
  double area = 0.0;
  const TCoordLL center = ring.Centroid(area);
  // Ring orientation is arbitrary: the size of a ring is its area's magnitude.
  const long double size = std::fabs(static_cast<long double>(area));
  if (size > entry.AreaMax) {
    entry.AreaMax = size;
    entry.Center = center;
  }
}

void MapTileOSM::AddRelationLine(const pbf::TStringTableRecord& str, const pbf::TRelationRecord& relation,
                                 std::uint32_t line, TTypeRelation relationType) {
  auto& entry = *OsmRelLine1.emplace_back(std::make_unique<TosmRelLine>());
  entry.TypeRelation = relationType;
  entry.TypeRelationroute =
      relationType == TTypeRelation::Troute ? RouteType(relation) : TTypeRelationRoute::Troutenone;
  switch (entry.TypeRelationroute) {
    case TTypeRelationRoute::Troad:
      entry.IdxFeature = kRelationMotorwayFeature;
      break;
    case TTypeRelationRoute::Ttrain:
    case TTypeRelationRoute::Trailway:
      entry.IdxFeature = kRelationRailFeature;
      break;
    default:
      entry.IdxFeature = static_cast<std::int32_t>(line);
      break;
  }
  BuildRelationLine(entry, str, relation);
}

void MapTileOSM::BuildRelationLine(TosmRelLine& entry, const pbf::TStringTableRecord& str,
                                   const pbf::TRelationRecord& relation) {
  entry.PtRel = &relation;
  entry.StrTable = &str;
  for (std::size_t t = 0; t < relation.Keys.size() && t < relation.Vals.size(); ++t) {
    if (StringTableBytes(&str, relation.Keys[t]) == kRelationRefKey)
      TakeLabel(entry, entry.Ref, str, relation, static_cast<std::int32_t>(t));
  }
  if (entry.CurName < 0)
    TakeLabel(entry, entry.Ref, str, relation,
              FindTagPosition(&str, relation.Keys, relation.Vals, kRelationNameKey, false));
  entry.Ways = std::make_unique<TCarOsmFeature>();
  const std::size_t members = std::min(relation.Memids.size(), relation.Types.size());
  for (std::size_t i = 0; i < members; ++i) {
    if (const pbf::TWayLoLaRecord* way = MemberWay(relation, i)) {
      TPointStoreBis* object = MemberWayObject(relation, i);
      if (object == nullptr || object->Count() < 1) continue;
      entry.Ways->ChainFeature->Add(std::unique_ptr<TPointStoreBis>(object));
      entry.Ways->Idxline =
          way->LineFeature.empty()
              ? kNoFeatureNumber
              : static_cast<std::uint16_t>(std::min<std::uint32_t>(way->LineFeature.front(), kNoFeatureNumber));
      entry.Ways->IdxArea =
          way->AreaFeature.empty()
              ? kNoFeatureNumber
              : static_cast<std::uint16_t>(std::min<std::uint32_t>(way->AreaFeature.front(), kNoFeatureNumber));
      object->BuildRel(&str, &relation);
      object->SetTptsPrisVisible(!(!way->AreaFeature.empty() && object->Closed()));
    } else if (const pbf::TRelationRecord* member = MemberRelation(relation, i)) {
      if (!member->LineFeature.empty() && member->LineFeature.front() == kRiverFeature) entry.PtRelIN.push_back(member);
    }
  }
}

}  // namespace tavra::viewer
