// The map control's selection: the current selection record and the hit
// table, the member list of a selected relation, the searches under the
// pointer (double click and hover hint), the narrower searches of one kind,
// the selection by OSM type and id, and the data texts of a selection.
//
// Every search reads what the last paint left: the ready tiles, the rules on
// screen, the view's zoom and pixel size, the display switches and the rings
// the paint projected (TSelectionInputs). The searches run on the GUI thread
// between paints; the builders of the member list and the selection by id
// run inside a paint, from the selection seam of the draw cycle.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/foundation/tiles/StoreBis.h"

#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/tiles/ViewFilters.h"
#include "viewer/mapview/MapViewLayers.h"
#include "viewer/mapview/SelectionTavra.h"

namespace tavra::viewer {

class TPaintNotesTable;
class TTracePoly;
struct TCarOsmFeatureNodePlace;
class Ttavra;

// The hit table holds at most this many hits.
inline constexpr std::int32_t kMaxHits = 500;
// A tag or role index past its string table reads so.
inline constexpr const char16_t* kBadStringIndex = u"PB****";

// The shapes of the shapefile overlay, as the shape searches read them; the
// overlay fills it, none by default.
class TShapeSearch {
 public:
  virtual ~TShapeSearch() = default;
  struct THit {
    std::int64_t ID = -1;
    TCoordLL P0, P1;  // its first two points (a point shape: the point twice)
  };
  // The first shape within `ecart` global units of the point at this zoom.
  virtual bool FindShape(const TCoordLL& point, std::int32_t ecart, std::uint8_t zoom, THit& hit) = 0;
  // The first point shape within `ecart` on both axes.
  virtual bool FindPointShape(const TCoordLL& point, std::int32_t ecart, THit& hit) = 0;
};

// One relief or imagery tile outline of the last paint, as the relief and
// imagery layers list them for the tile-information text.
struct TTileOutlineRecord {
  enum class TKind : std::uint8_t { Relief, Imagery };
  TKind Kind = TKind::Relief;
  TBoxWH Box;
  bool Polar = false;                               // a polar relief tile: its outline is tested too
  std::vector<std::vector<TCoordLL>> PolarRings{};  // the polar tile's outline rings
  std::int32_t Scale = 0;                           // relief: 1/1500 second units, or metres when polar
  std::int32_t LoX = 0, LaY = 0;                    // relief column and row
  std::string Fichier{};                            // imagery: the tile's file
  std::int32_t ColX = 0, RowY = 0;                  // imagery column and row
};
class TReliefLayer;
class TImageryLayer;
// The records of the relief tiles the relief layer chose last and of the
// imagery tiles the imagery layer drew last, by value (the layers' slots are
// reused after the paint); none for layers that keep no outlines.
std::vector<TTileOutlineRecord> TileOutlineRecords(const TReliefLayer& relief, const TImageryLayer& imagery);

// What a search reads of the last paint.
struct TSelectionInputs {
  std::span<MapTileOSM* const> Ready;
  const PtTabJosm* AreaScreen = nullptr;
  const PtTabJosm* LineScreen = nullptr;
  const PtTabJosm* NodeScreen = nullptr;
  const TabJosm* NodeRules = nullptr;
  const TViewFilters* Filters = nullptr;
  const TPaintNotesTable* Notes = nullptr;
  std::uint8_t ZoomActif = 0;
  long double TaillePixel_GU = 0;
  std::int32_t EcartPixelSelect = 0;
  bool TileOSMComplet = true;
  // The tile outlines the map draws (the tile-information text names the outlined tile).
  Type_Contour Tcontour = Type_Contour::TContourNone;
};
TSelectionInputs SelectionInputsOf(Ttavra& map);

// Where a relation stands in a tile: its entry in one of the three tables and
// that entry's string table; all null when the tile has none.
struct TRelationEntry {
  const TosmRelArea* Area = nullptr;  // a boundary or relation area
  const TosmRelLine* Line = nullptr;
  const pbf::TStringTableRecord* StrTable = nullptr;
  std::int32_t k = -1;  // position in its table
  explicit operator bool() const noexcept { return StrTable != nullptr || Area != nullptr || Line != nullptr; }
};
// The entry of relation `id` in the tile's boundary, relation-area and line
// tables, each searched from its last entry; the table the relation's first
// type names (boundary, else line) is searched first.
TRelationEntry FindRelationEntry(const MapTileOSM& tile, const pbf::TRelationRecord& relation);

// A string-table entry as text; kBadStringIndex when the table has no such entry.
std::u16string StringTableText(const pbf::TStringTableRecord* str, std::uint32_t index);
// A coordinate in degrees with at most three decimals, trailing zeros and a
// lone leading zero dropped, "." as decimal separator ("45.188", ".5").
std::string FormatDegrees3(long double degrees);

// Colours of the selection drawing (pixel byte order).
inline constexpr std::uint32_t kSelectionRed = 0xFF0000u;
inline constexpr std::uint32_t kPlaceDiscBlue = 0x0000FFu;
inline constexpr std::uint32_t kPopulationYellow = 0xFFFF00u;
inline constexpr std::uint32_t kPopulationOrange = 0xFFA500u;
inline constexpr std::uint32_t kPopulationFillColor = 0x96643Cu;  // red 150, green 100, blue 60
// The radius of a selected node's disc, in pixels.
inline constexpr std::int32_t kNodeDiscPixels = 20;
// The population mode lists at most this many drawn places.
inline constexpr std::size_t kMaxPlacePopDrawn = 100'001;

// A closed ring of n + 1 points at `radius` global units around `centre` on the sphere.
std::unique_ptr<TPointStoreBis> DiscRing(const TCoordLL& centre, std::int32_t radius, std::int32_t n);

// The disc of a place in the population mode: its diameter in pixels and
// radius in global units at this view, and whether it is drawn large (a ring)
// or as a small disc. False for places without a disc (hamlets, localities,
// neighbourhoods, suburbs) and populations whose root rounds to 0.
struct TPlaceDisc {
  std::int32_t Diameter = 0;  // pixels
  std::int32_t Radius = 0;    // global units
  std::int64_t Population = 0;
};
bool PlaceDiscSize(std::uint16_t rule, std::int64_t population, std::uint8_t zoom, bool bandZ6Z8, long double pixelGU,
                   TPlaceDisc& disc);

// UTF-8 of a selection text (tool output, logs).
std::string SelectionTextUtf8(std::u16string_view text);
// What a hit stands for, as the tool prints it: "node", "way", "relation", "shape" or "none".
std::string_view OsmKindName(TOsmKind kind, TTypeSelection type) noexcept;

class TMapSelection : public TSelectionLayer {
 public:
  TMapSelection();

  // --- state ---
  TSelectionTavra Selection;
  std::vector<TSelectionTavra> TabSelection;  // kMaxHits entries
  std::int32_t NbRelSelect = 0;
  bool ChgtSubArea = false;
  TSelection_ID Selection_ID;
  bool SelectionIDMode = false;
  bool ModeHint = false;
  bool Admin = false;
  bool ModeSelectPopulation = false;
  // The tile information window is open (or was asked for): the map outlines the selected object's tile.
  bool TileInfoShown = false;
  std::array<std::uint64_t, 4> SetPlacePop{};  // bit i: place rule index i
  pbf::TTypeRelation TypeRelationSelect = pbf::TTypeRelation::Troute;
  pbf::TTypeRelationRoute TypeRelationSelectRoute = pbf::TTypeRelationRoute::Troad;
  std::uint16_t IndexSelectFeatureAll = 0;
  std::int32_t IndexSelectBoundaryOther = -1;
  // The shape overlay the shape searches read; none: no shape is found.
  std::shared_ptr<TShapeSearch> Shapes;
  // The places the last population drawing drew discs for, with their rule.
  struct TPlacePopDrawn {
    TPointStoreNodePlace* Place = nullptr;
    const TCarOsmFeatureNodePlace* Entry = nullptr;
  };
  std::vector<TPlacePopDrawn> TabPlacePopDrawn;
  // Raised by the selection by id (node, way, relation).
  std::function<void()> FOnDoneSelectionOSMNode, FOnDoneSelectionOSMWay, FOnDoneSelectionOSMRelation;

  // The member list (shared with every record copy).
  TTabRelSelectID& RelSelectList() noexcept { return *list_; }

  // --- record operations ---
  void InitSelection();
  void SelectNone();
  // The record's pointers may be read: its tile is ready and holds the content it saw.
  static bool Resolves(const TSelectionTavra& record, const TSelectionInputs& in) noexcept;

  // --- member lists (inside a paint) ---
  std::int32_t BuildRelationLineSelect(const TSelectionInputs& in);
  std::int32_t BuildRelationAreaSelect(const TSelectionInputs& in);
  std::int32_t BuildRelationBoundarySelect(const TSelectionInputs& in);
  // The role of member relation `member` in `parent` within `tile`.
  static std::u16string MemberRole(const MapTileOSM& tile, const pbf::TRelationRecord& parent,
                                   const pbf::TRelationRecord& member);

  // --- data fill ---
  void BuildDataSelect(bool relation, bool way, bool node, bool place);
  // The text line of member i of the selected relation.
  std::u16string MemberDescription(pbf::TMemberType type, std::size_t i) const;

  // --- searches ---
  // The tile under the point: the first ready tile whose box holds it
  // (west and south edges in, east and north edges out, except at the
  // world's edges); starts with InitSelection.
  bool TileLookup(const TSelectionInputs& in);
  bool TileLookupHint(const TSelectionInputs& in);
  bool SearchSelectDblClick(const TSelectionInputs& in, std::int32_t& ComptTag, bool admin);
  bool SearchSelectDblClickHint(const TSelectionInputs& in, std::int32_t& ComptTag);
  // The places whose population disc holds the point.
  bool SearchUNNodePlace(const TSelectionInputs& in, std::int32_t& ComptTag);
  bool SearchWaterWayRoute(const TSelectionInputs& in, std::int32_t& ComptTag);
  bool SearchUNESelect(const TSelectionInputs& in, const TFeatureBase& tab, std::int32_t indexBoundaryOther,
                       std::int32_t& ComptTag);
  // --- tile information and narrower searches ---
  // The relief and imagery tile outlines of the last paint (their layers fill it).
  std::vector<TTileOutlineRecord> TileOutlines;
  // The text of the tile under the point that the map outlines (`in.Tcontour`), lines joined by line feed and
  // carriage return; empty when none.
  std::u16string SearchTileOSM(const TSelectionInputs& in, const TCoordLL& ptOSMLL) const;
  // The member relation of the selected relation under the pointer: its text and Selection.SelectIDSubArea.
  bool SearchSubAreaPoly(const TSelectionInputs& in, std::u16string& NameSelect1);
  bool SearchSubAreaLine(const TSelectionInputs& in, std::u16string& NameSelect1);
  // The first boundary of line feature `tag` under the point, made the selection.
  bool SearchUNEAdminLevel(const TSelectionInputs& in, std::uint16_t tag);
  // The box (left, top, right, bottom) of multipolygon `id` over the ready tiles; (0, 0, 0, 0) for none.
  static TRect CalcBoxRelSelect(const TSelectionInputs& in, std::int64_t id);

  // The selection by id under Selection.ptOSMLL; true when found.
  bool SearchSelectID(const TSelectionInputs& in);

  // --- the draw cycle's seam ---
  void PopulationPass(Ttavra& map) override;
  void SelectByIdentifier(Ttavra& map) override;
  void Highlight(Ttavra& map) override;
  // While TileInfoShown: the box of the selected object's tile in red, one pixel wide, its edges
  // densified every degree of longitude and every five degrees of latitude.
  void AffichCarOsmSelect(Ttavra& map) override;

 private:
  bool AddHit(std::int32_t& ComptTag);
  static bool InTile(const MapTileOSM& tile, const TCoordLL& p) noexcept;
  void SetTile(const MapTileOSM* tile);
  std::u16string LocalizedName(const TosmRelArea& entry, const TSelectionInputs& in) const;
  void AddMember(std::int32_t& count, std::int32_t k, std::int32_t tile, const TosmRelArea* area,
                 const TosmRelLine* line, std::u16string role, const pbf::TRelationRecord* rel, bool main,
                 std::int64_t id);
  template <typename Table>
  std::int32_t BuildRelationList(const TSelectionInputs& in, Table MapTileOSM::*table, bool pieces);
  // The fields a hit of a boundary or relation area sets in either case.
  void SetRelationAreaHit(const TosmRelArea& entry, TTypeSelection type, std::uint8_t minZoom);
  void FillBoundaryHit(const TosmRelArea& entry, const TSelectionInputs& in);
  void FillAreaRelationHit(const TosmRelArea& entry);
  void FillRouteHit(const TosmRelLine& entry, const TPointStoreBis& way);
  // How a node hit is listed: its kind, its rule and the zoom it shows from
  // (kept from before when unset).
  struct TNodeHitKind {
    TTypeSelection Type;
    std::uint16_t Idx;
    std::optional<std::uint8_t> MinZoom;
  };
  // The fields every node hit sets, from the node (and the place it is, when
  // it is one), and its data.
  void FillNodeHit(const TPointStoreNode& node, const TPointStoreNodePlace* place, const TNodeHitKind& kind);
  bool SearchBoundaries(const TSelectionInputs& in, std::int32_t& ComptTag, bool hint, std::int32_t feature);
  bool SearchAreaRelations(const TSelectionInputs& in, std::int32_t& ComptTag, bool hint, std::int32_t feature);
  bool SearchRoutes(const TSelectionInputs& in, std::int32_t& ComptTag);
  bool SearchAreaWays(const TSelectionInputs& in, std::int32_t& ComptTag, bool hint);
  bool SearchLineWays(const TSelectionInputs& in, std::int32_t& ComptTag, bool hint);
  bool SearchNodes(const TSelectionInputs& in, std::int32_t& ComptTag, bool hint);
  bool SearchPlaces(const TSelectionInputs& in, std::int32_t& ComptTag, bool hint);
  bool SearchShapes(const TSelectionInputs& in, std::int32_t& ComptTag);
  bool SearchShapePoints(const TSelectionInputs& in, std::int32_t& ComptTag);

  bool DrawRelation(Ttavra& map, const TSelectionInputs& in);
  // The select-all blend pass: the relations of the feature kind chosen as a whole, blended.
  void SelectAllBlendPass(Ttavra& map);
  void PopulationDrawing(Ttavra& map);
  bool DrawPlaceDisc(Ttavra& map, TPointStoreNodePlace& place, std::uint16_t rule, std::uint32_t fill,
                     std::uint32_t line, std::uint8_t blend, bool selected);

  // The boxes and label points of a tile's area ways, per area entry, in
  // chain order, kept in one array per entry so that a search scans them
  // without visiting every object; rebuilt when the tile's content changes.
  struct TAreaItem {
    TBoxWH Box;
    TCoordLL Centre;
    bool HasCentre = false;
  };
  struct TAreaIndex {
    const MapTileOSM* Tile = nullptr;
    std::uint64_t Stamp = 0;
    std::vector<std::vector<TAreaItem>> Entries;
  };
  const TAreaIndex& AreaIndexOf(const MapTileOSM& tile);
  std::vector<TAreaIndex> areaIndex_;

  std::shared_ptr<TTabRelSelectID> list_;
};

}  // namespace tavra::viewer
