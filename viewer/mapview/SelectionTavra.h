// The map control's selection record: what the user picked on the map (a
// node, a place, a way, a relation, a shape) or nothing, with the decoded
// records it came from, the texts the panels show (tags, name, members) and
// the member list of a selected relation.
//
// A record is copied by value: the control's current selection, the owner's
// copy, every hit of a search and the selection panel's copy. Its pointers
// (records, drawable objects, relation entries) point into the content of one
// decoded tile, which a later paint may release or replace while a copy is
// still held. So a record also names that content (TTileRef: the tile and
// the stamp its content had) and its pointers are read only while
// TileRef.Live(ready list) holds; the texts (Data*), the kind, the ids and a
// node's position are held by value and stay readable whatever happens to
// the tile. The member list is the control's one list, shared by every copy
// (the panel writes its rows into it) and never copied with a hit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "UnitCommune/Pbf_LoLa.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

class MapTileOSM;
class TPointStoreBis;
class TPointStoreNode;
class TPointStoreNodePlace;
struct TCarOsmFeature;
struct TosmRelArea;
struct TosmRelLine;

enum class TTypeSelection : std::uint8_t {
  TNodePoint,       // a node of a node rule, or the label point of an area or multipolygon
  TNodePointPlace,  // a place node
  TwayLine,         // a way drawn as a line
  TWayPoly,         // a way drawn as an area
  TRelPoly,         // a multipolygon relation
  TRelLine,         // a route or other line relation
  TRelBound,        // a boundary relation
  TwayShp,          // a shape of the shapefile overlay
  TNone,            // nothing selected
  TAbort            // the last paint did not find the selected object in the ready tiles
};

// What OSM object a hit stands for (the page and editor links name it).
enum class TOsmKind : std::uint8_t { None, Node, Way, Relation };

// The derived id of an area's label point: the way's id plus this.
inline constexpr std::int64_t kAreaLabelIdOffset = 100'000'000'000;
// A selection request by OSM type and id.
struct TSelection_ID {
  std::string OsmType;  // "node", "way" or "relation", compared exactly
  std::int64_t OsmID = 0;
  TCoordLL Near;  // where the object was reported: the tile under it is searched first
};

// The record whose id and tags describe a selected node: a node, or for a
// label point the area's way or the multipolygon's relation.
class TTagsRef {
 public:
  TTagsRef() = default;
  TTagsRef(const pbf::TNodeRecord* r) : r_(r) {}      // NOLINT: a reference to a node record
  TTagsRef(const pbf::TWayLoLaRecord* r) : r_(r) {}   // NOLINT
  TTagsRef(const pbf::TRelationRecord* r) : r_(r) {}  // NOLINT
  explicit operator bool() const noexcept { return Id() != nullptr; }
  bool operator==(std::nullptr_t) const noexcept { return Id() == nullptr; }
  // Null when empty.
  const std::int64_t* Id() const noexcept;
  const pbf::TDynArrayUInt32* Keys() const noexcept;
  const pbf::TDynArrayUInt32* Vals() const noexcept;
  TOsmKind Kind() const noexcept;
  const pbf::TNodeRecord* Node() const noexcept;

 private:
  std::variant<std::monostate, const pbf::TNodeRecord*, const pbf::TWayLoLaRecord*, const pbf::TRelationRecord*> r_;
};

// The tile content a record points into.
struct TTileRef {
  const MapTileOSM* Tile = nullptr;
  std::uint64_t Stamp = 0;
  // The tile is in the ready list and still holds the content the record saw.
  bool Live(std::span<MapTileOSM* const> ready) const noexcept;
  static TTileRef Of(const MapTileOSM* tile) noexcept;
};

// One entry of the member list of a selected relation.
struct UnRelSelectID {
  std::int64_t ID = -1;  // -1: a free entry
  std::int32_t k = 0;    // position of the relation's entry in its tile's table
  std::int32_t NumTile = 0;
  std::int32_t NbSelect = 0;  // row in the owner's member grid
  const pbf::TRelationRecord* Rel = nullptr;
  std::u16string Role{};
  std::u16string Name{};  // written by the owner
  // The relation's entry in its tile (one of the two kinds); none for neither.
  const TosmRelArea* SubRelArea = nullptr;
  const TosmRelLine* SubRelLine = nullptr;
  bool Main = false;
  bool Select0 = false;
};
using TTabRelSelectID = std::vector<UnRelSelectID>;
inline constexpr std::size_t kRelSelectInitial = 100;

struct TSelectionTavra {
  TTypeSelection TypeSelect = TTypeSelection::TNone;
  const MapTileOSM* CarOsmSelect = nullptr;
  // The content the pointers below point into.
  TTileRef TileRef;
  std::int64_t SelectID = -1;
  // Where the search that made the record looked (the selection by id: where the object was reported), and
  // its canvas pixel; the searches write them and never read them.
  TCoordLL ptOSMLL;
  TPointXY ptPolyOSM;
  std::uint8_t MinZoomX = 0;
  std::int32_t Area = 0;
  const TPointStoreBis* PointStoreSelect = nullptr;
  std::u16string NameSelect;
  std::u16string RefSelect;
  std::string tagShp;
  std::int32_t NumRowDbf = 0;
  const TPointStoreNode* PointStoreNodeSelect = nullptr;
  const TPointStoreNodePlace* PointStoreNodePlaceSelect = nullptr;
  std::uint16_t IdxSelect = 0;
  const pbf::TWayLoLaRecord* WaySelectPbf = nullptr;
  TTagsRef NodeSelectPbf;
  const pbf::TRelationRecord* UneRelationSelectPbf = nullptr;
  const pbf::TStringTableRecord* StringTableSelectWay = nullptr;
  std::uint8_t TailleRel = 0;
  pbf::TabPRelationStringRecord RelationSelectPbf;
  const TosmRelArea* ID_RelationArea = nullptr;
  const TosmRelLine* ID_RelationLine = nullptr;
  const TCarOsmFeature* ID_WayArea = nullptr;
  bool Visible = false;
  std::uint32_t DataTypeRelation = 0;
  bool BoolUneRelationSelectPbf = false;
  bool boolWaySelectPbf = false;
  bool BoolNodeSelectPbf = false;
  bool BoolPointStoreNodePlaceSelect = false;
  std::int64_t NodePopulation = 0;
  std::int16_t DataCurName = -1;
  std::u16string DataName;
  std::int32_t DataComptKeyVal = 0;
  std::int32_t DataComptRef = 0;
  std::vector<std::u16string> DataKey, DataVal, DataRole, DataRef;
  std::vector<pbf::TMemberType> DataMemberType;
  // The control's member list (shared by every copy).
  std::shared_ptr<TTabRelSelectID> TabRelSelectID;
  std::int64_t SelectIDSubArea = -1;
  std::int64_t SelectIDWayRel = -1;
  std::string URLOSM;
  std::string URLOSMJosm;
  std::int64_t BoxBoundaryID = 0;
  TBoxWH BoxBoundary;
  std::array<std::int32_t, 2> PtsLo{};
  std::array<std::int32_t, 2> ptsLa{};
  TCoordLL Center;
  // The OSM object the selection stands for (a label point: its way or relation).
  TOsmKind OsmKind = TOsmKind::None;
  std::int64_t OsmId = -1;
  // A selected node's position, in global units, kept by value.
  TCoordLL NodePoint;
};

// The hits of a search, in the order found.
using TSelectionHits = std::vector<TSelectionTavra>;

}  // namespace tavra::viewer
