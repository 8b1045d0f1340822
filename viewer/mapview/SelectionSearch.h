// The map control's selection searches: under the pointer (double click and
// hover hint), the narrower searches of one kind (places, routes, the feature
// kind chosen as a whole, a member of the selected relation, a boundary), the
// tile-information text, and the selection by OSM type and id.
//
// A search takes the point it looks at and returns its hits, at most kMaxHits,
// each a copy of the record it filled; it starts the current selection afresh
// and leaves it as its last step left it (a caller makes a hit the selection).
// Every search reads what the last paint left: the ready tiles, the rules on
// screen, the view's zoom and pixel size, the display switches and the rings
// the paint projected (TSelectionInputs). The searches run on the GUI thread
// between paints; the selection by id runs inside a paint, from the selection
// seam of the draw cycle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/mapview/SelectionMembers.h"

namespace tavra::viewer {

struct TCarOsmFeatureNodePlace;

// A search returns at most this many hits.
inline constexpr std::int32_t kMaxHits = 500;
// The boundary feature of other kinds (the kind the selection mode chooses by its type).
inline constexpr std::int32_t kOtherBoundary = 107;

// Where a search looks: the point on the map and its canvas pixel (the frame
// of the rings the last paint projected).
struct TSelectionPoint {
  TCoordLL LL;
  TPointXY Pixel{};
};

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

class TSelectionSearch : public TSelectionMembers {
 public:
  // --- what the searches are set to ---
  // The selection by id the next paint makes (while SelectionIDMode).
  TSelection_ID Selection_ID;
  bool SelectionIDMode = false;
  bool ModeHint = false;
  bool Admin = false;
  pbf::TTypeRelation TypeRelationSelect = pbf::TTypeRelation::Troute;
  pbf::TTypeRelationRoute TypeRelationSelectRoute = pbf::TTypeRelationRoute::Troad;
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

  // --- searches ---
  // The tile under the point: the first ready tile whose box holds it
  // (west and south edges in, east and north edges out, except at the
  // world's edges); starts with InitSelection.
  bool TileLookup(const TSelectionInputs& in, const TCoordLL& p);
  // What lies under the point, every kind in turn; only the boundaries for `admin`.
  TSelectionHits SearchSelectDblClick(const TSelectionInputs& in, const TSelectionPoint& at, bool admin);
  // The same for the hint text (while ModeHint): boundaries and multipolygons up to zoom 7, then areas,
  // lines, nodes and places.
  TSelectionHits SearchSelectDblClickHint(const TSelectionInputs& in, const TSelectionPoint& at);
  // The places whose population disc holds the point.
  TSelectionHits SearchUNNodePlace(const TSelectionInputs& in, const TSelectionPoint& at);
  // The line relations of TypeRelationSelect (and TypeRelationSelectRoute) under the point.
  TSelectionHits SearchWaterWayRoute(const TSelectionInputs& in, const TSelectionPoint& at);
  // The boundaries and multipolygons of the feature row `tab` under the point.
  TSelectionHits SearchUNESelect(const TSelectionInputs& in, const TSelectionPoint& at, const TFeatureBase& tab,
                                 std::int32_t indexBoundaryOther);
  // --- tile information and narrower searches ---
  // The relief and imagery tile outlines of the last paint (their layers fill it).
  std::vector<TTileOutlineRecord> TileOutlines;
  // The text of the tile under the point that the map outlines (`in.Tcontour`), lines joined by line feed and
  // carriage return; empty when none.
  std::u16string SearchTileOSM(const TSelectionInputs& in, const TCoordLL& ptOSMLL) const;
  // The member relation of the selected relation under the point: its text (none when none) and
  // Selection.SelectIDSubArea.
  std::optional<std::u16string> SearchSubAreaPoly(const TSelectionInputs& in, const TSelectionPoint& at);
  std::optional<std::u16string> SearchSubAreaLine(const TSelectionInputs& in, const TSelectionPoint& at);
  // The first boundary of line feature `tag` under the point, made the selection.
  bool SearchUNEAdminLevel(const TSelectionInputs& in, const TSelectionPoint& at, std::uint16_t tag);
  // The box (left, top, right, bottom) of multipolygon `id` over the ready tiles; (0, 0, 0, 0) for none.
  static TRect CalcBoxRelSelect(const TSelectionInputs& in, std::int64_t id);

  // The selection by id of `request`, from the tile under its point first; true when found.
  bool SearchSelectID(const TSelectionInputs& in, const TSelection_ID& request);

 private:
  bool AddHit(TSelectionHits& hits);
  static bool InTile(const MapTileOSM& tile, const TCoordLL& p) noexcept;
  const MapTileOSM* TileLookupHint(const TSelectionInputs& in, const TCoordLL& p);
  // The search's point becomes the record's: its hits carry where they were found.
  void SetPoint(const TSelectionPoint& at);
  std::u16string LocalizedName(const TosmRelArea& entry, const TSelectionInputs& in) const;
  // The fields a hit of a boundary or relation area sets in either case.
  void SetRelationAreaHit(const TosmRelArea& entry, TTypeSelection type, std::uint8_t minZoom);
  void FillBoundaryHit(const TosmRelArea& entry, const TSelectionInputs& in);
  void FillAreaRelationHit(const TosmRelArea& entry);
  void FillRouteHit(const TosmRelLine& entry, const TPointStoreBis& way);
  // The fields every way hit sets (an area's its area too), and its data.
  void FillWayHit(const TPointStoreBis& way, TTypeSelection type, std::uint16_t idx);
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
  // Where one kind of search looks: the tile under the point, the point, and whether it is the hint's.
  struct TKindSearch {
    const MapTileOSM* Tile = nullptr;
    TSelectionPoint At;
    bool Hint = false;
  };
  void SearchBoundaries(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits, std::int32_t feature);
  // The hint's text of a boundary hit: a timezone's value before its name.
  void SetBoundaryHintName(const TosmRelArea& entry, const TSelectionInputs& in);
  void SearchAreaRelations(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits,
                           std::int32_t feature);
  // The label point of multipolygon `entry` as a node hit (its rule on screen has a node rule).
  void FillAreaRelationLabelHit(const TosmRelArea& entry, const TJosm& screen, const TSelectionInputs& in);
  void SearchRoutes(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits);
  void SearchAreaWays(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits);
  void SearchLineWays(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits);
  void SearchNodes(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits);
  void SearchPlaces(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits);
  void SearchShapes(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits);
  void SearchShapePoints(const TSelectionInputs& in, const TKindSearch& at, TSelectionHits& hits);
  // The selection by id of one kind in one tile (a boundary's name reads the view's languages); true when found.
  bool SelectNodeById(const MapTileOSM& tile, std::int64_t id, const TSelectionInputs& in);
  bool SelectWayById(const MapTileOSM& tile, std::int64_t id, const TSelectionInputs& in);
  bool SelectRelationById(const MapTileOSM& tile, std::int64_t id, const TSelectionInputs& in);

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
};

}  // namespace tavra::viewer
