// One decoded store tile of the viewer's OSM cache: its blocks, the drawable
// object made of every node and way, and the classification of those objects
// into per-rule tables (areas, lines, tunnels, bridges, nodes, places) and
// relation features (relation areas, boundaries, relation lines) that the
// drawing, label and search passes walk.
//
// Entry point of a load task: set ModeTile and TileOSM (a tile of its own
// file) or Stretch (a tile of a packed band's open file), then CarreOSMPBFNew. Tile bytes are outside
// input: every length, offset and member position is checked before use and a
// fault raises an error of the codec's family (pbf::EpbError), never a crash.
// Clean empties the tile for reuse of its slot.
#pragma once

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "UnitCommune/Pbf_LoLa.h"
#include "viewer/foundation/style/MapStyle.h"
#include "viewer/foundation/tiles/StartDataTables.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/foundation/tiles/StoreNodesPlace.h"
#include "viewer/foundation/tiles/TileWayVertices.h"
#include "viewer/foundation/tiles/ViewFilters.h"
#include "viewer/foundation/tiles/ZoomBands.h"

namespace tavra::viewer {

// --- Per-rule entries ------------------------------------------------------------------------
// Their chains borrow the tile's objects: an entry drops its chain's list
// without freeing the objects.

struct TCarOsmFeature {
  TCarOsmFeature();
  ~TCarOsmFeature();
  TCarOsmFeature(const TCarOsmFeature&) = delete;
  TCarOsmFeature& operator=(const TCarOsmFeature&) = delete;

  std::uint16_t IdxArea = kNoFeatureNumber;
  std::uint16_t Idxline = kNoFeatureNumber;
  std::unique_ptr<TChainStoreBis> ChainFeature;
  PTJosm Tag = nullptr;
};
using PtTCarOsmFeature = TCarOsmFeature*;

struct TCarOsmFeatureNode {
  TCarOsmFeatureNode();
  ~TCarOsmFeatureNode();
  TCarOsmFeatureNode(const TCarOsmFeatureNode&) = delete;
  TCarOsmFeatureNode& operator=(const TCarOsmFeatureNode&) = delete;

  std::uint16_t IdxNode = kNoFeatureNumber;
  std::unique_ptr<TChainStoreNode> ChainFeature;
  PTJosm Tag = nullptr;
};

struct TCarOsmFeatureNodePlace {
  TCarOsmFeatureNodePlace();
  ~TCarOsmFeatureNodePlace();
  TCarOsmFeatureNodePlace(const TCarOsmFeatureNodePlace&) = delete;
  TCarOsmFeatureNodePlace& operator=(const TCarOsmFeatureNodePlace&) = delete;

  std::uint16_t IdxNode = kNoFeatureNumber;
  std::unique_ptr<TChainStoreNodePlace> ChainFeature;
  PTJosm Tag = nullptr;
};

// --- Relation features -------------------------------------------------------------------

// (the next way continues the same ring, the way is used reversed)
struct TSIPair {
  bool Continues = false;
  bool Reversed = false;
  friend bool operator==(const TSIPair&, const TSIPair&) = default;
};

// A relation area (multipolygon and other area relations) or a boundary.
struct TosmRelArea {
  std::unique_ptr<TCarOsmFeature> Ways;  // member ways; Tag = the style rule after RebindRules
  const pbf::TStringTableRecord* StrTable = nullptr;
  const pbf::TRelationRecord* PtRel = nullptr;
  std::vector<const pbf::TRelationRecord*> PtRelIN;  // member relations
  std::int32_t IdxFeature = 0;
  std::uint16_t OrdreFeature = 0;
  std::int16_t CurName = -1;
  std::u16string Name;
  std::uint8_t CurUnicodeBlockName = 0;
  long double AreaMax = -1.0L;
  bool Clip = false;
  TCoordLL Center;
  TZoomFlags Faitvisible = ZoomFlagsFilled(0);
  TZoomFlags Novisible = ZoomFlagsFilled(1);
  TZoomFlags Faitvisiblepng = ZoomFlagsFilled(0);
  TZoomFlags Novisiblepng = ZoomFlagsFilled(1);
  TBoxWH BoxWH;
  pbf::TTypeRelation TypeRelation = pbf::TTypeRelation::Tmultipoly;
  pbf::TTypeBoundaryOther TypeRelationBoundaryOther = pbf::TTypeBoundaryOther::NoneOther;
  std::int32_t TailleTabSi = 0;
  std::vector<TSIPair> TabSI;  // one per way of the chain, same order
};
using PTosmRelArea = TosmRelArea*;

// A route or other line relation.
struct TosmRelLine {
  std::unique_ptr<TCarOsmFeature> Ways;  // member ways; Idxline / IdxArea of the last way member
  const pbf::TStringTableRecord* StrTable = nullptr;
  const pbf::TRelationRecord* PtRel = nullptr;
  std::vector<const pbf::TRelationRecord*> PtRelIN;  // member rivers
  std::int32_t IdxFeature = 0;
  pbf::TTypeRelation TypeRelation = pbf::TTypeRelation::Troute;
  pbf::TTypeRelationRoute TypeRelationroute = pbf::TTypeRelationRoute::Troutenone;
  std::uint8_t CurUnicodeBlockName = 0;
  std::int16_t CurName = -1;
  std::u16string Name;
  std::u16string Ref;  // the label text: the reference, else the name
  bool SelPris = false;
};
using PTosmRelLine = TosmRelLine*;

// One open member way while the rings of one relation are assembled.
struct TT {
  TCarLoLa Deb;              // first vertex, global units
  TCarLoLa Fin;              // last vertex
  std::uint32_t Idx = 0;     // member position in the relation
  std::uint32_t NodDeb = 0;  // vertices of the open ways before it
  std::uint32_t ComptIdNode = 0;
  bool Inverse = false;
  TPointStoreBis* Object = nullptr;
  const pbf::TWayLoLaRecord* PtWay = nullptr;
  const pbf::TStringTableRecord* PtStrWay = nullptr;
};
using TabTT = std::vector<TT>;

// Joins open ways end to start into closed rings (see AssembleRings in
// MapTileOSMRelations.cpp); calls `emit(s, e)` for each ring r[s..e]. The
// records are reordered and reversed in place.
template <typename Emit>
void AssembleRingRecords(TabTT& r, Emit emit);

// --- The tile ----------------------------------------------------------------------------

// Place node features: locality, hamlet, village, neighbourhood, suburb, town,
// city, capital, state, country, island.
bool IsPlaceNodeFeature(std::uint32_t node) noexcept;
// Boundary line features: the admin levels, other boundary, political.
bool IsBoundaryLineFeature(std::uint32_t line) noexcept;

class MapTileOSM {
 public:
  // Decoding starts its parallel block loop at this many blocks.
  static constexpr std::size_t kParallelBlockThreshold = 3;

  MapTileOSM() = default;
  virtual ~MapTileOSM();
  MapTileOSM(const MapTileOSM&) = delete;
  MapTileOSM& operator=(const MapTileOSM&) = delete;

  // The view filters the tile classifies with: its cache's, which outlive it
  // (DefaultViewFilters until a cache sets them).
  const TViewFilters& Filters() const noexcept { return *filters_; }
  void UseFilters(const TViewFilters& filters) noexcept { filters_ = &filters; }
  // The start-data tables the tile's place nodes take their populations
  // from: its cache's, which outlive it (none until a cache sets them).
  const TStartDataTables* StartData() const noexcept { return startData_; }
  void UseStartData(const TStartDataTables& tables) noexcept { startData_ = &tables; }

  // --- slot state (the tile manager and its tasks) ---
  bool PB = false;  // decoding found no data block
  bool Stop = false;
  bool BadFile = false;
  bool ModeTile = false;  // own file TileOSM (true) or Stretch of the band's packed file
  std::string URLOSM;
  std::string TileOSM;
  std::atomic<bool> LoadedTask{false};
  std::atomic<bool> Loaded{false};
  std::atomic<bool> LoadedDisk{false};
  std::atomic<bool> LoadedHTTP{false};
  std::uint64_t Idx = ~std::uint64_t{0};
  std::string NomQRST;
  const OSMZoom* PointerBase = nullptr;  // the band the slot's tile belongs to
  std::int32_t priority = 1;
  TStoreStretch Stretch;
  bool InitLanguage = false;
  std::uint8_t ZoomQRST = 0;
  std::uint8_t MinZoom1 = 0;
  std::int32_t IndexPbfCoast = -1;
  std::int32_t LoX = -1;
  std::int32_t LaY = -1;

  // --- decoded content ---
  // Changes whenever the content is released (a new decoding, a cleaned
  // slot), and is never the same for two contents of any tile: whatever keeps
  // pointers into the content (a selection) checks it before using them.
  std::uint64_t ContentStamp() const noexcept { return contentStamp_.load(std::memory_order_acquire); }
  std::uint64_t PbfSize = 0;
  std::vector<std::unique_ptr<pbf::TPrimitiveBlockLoLaRecord>> TPrimitiveBlockLoLa;
  std::uint32_t NbPrimitiveBlock = 0;
  std::uint32_t NbNode = 0, NbRel = 0, NbWay = 0, NbNodeWay = 0;
  // Tile box: 1e-7 degree after decoding, global units after classification.
  std::int32_t DepX = 0, DepY = 0, FinX = 0, FinY = 0;

  // --- classification ---
  std::int8_t MaxBridgeLayer = -1;
  // The bridge layers (0 to 127) that hold at least one bridge of the tile.
  std::bitset<128> BridgeLayers;
  PtTabJosm AreaJosmIdx, LineJosmIdx, NodeJosmIdx;
  std::vector<std::unique_ptr<TCarOsmFeature>> JOsmArea, JOsmLine, JOsmLineTunnel, JOsmLineBridge;
  std::vector<std::unique_ptr<TCarOsmFeatureNode>> JOsmNode;
  std::vector<std::unique_ptr<TCarOsmFeatureNodePlace>> JOsmNodePlace;
  std::vector<std::unique_ptr<TosmRelArea>> OsmRelArea1, OsmRelBoundary1;
  std::vector<std::unique_ptr<TosmRelLine>> OsmRelLine1;
  TabTT TOuter1;  // open member ways of the relation being assembled

  std::size_t ComptJOsmArea() const noexcept { return JOsmArea.size(); }
  std::size_t ComptJOsmLine() const noexcept { return JOsmLine.size(); }
  std::size_t ComptJOsmTunnel() const noexcept { return JOsmLineTunnel.size(); }
  std::size_t ComptJOsmBridge() const noexcept { return JOsmLineBridge.size(); }
  std::size_t ComptJOsmNode() const noexcept { return JOsmNode.size(); }
  std::size_t ComptJOsmNodePlace() const noexcept { return JOsmNodePlace.size(); }
  std::size_t TailleOsmRelArea() const noexcept { return OsmRelArea1.size(); }
  std::size_t TailleOsmRelBoundary() const noexcept { return OsmRelBoundary1.size(); }
  std::size_t TailleOsmRelLine() const noexcept { return OsmRelLine1.size(); }

  // --- decoding ---
  // ReadPbf; when it found data blocks, BuildPtStore and RemplirNodeWayRelation
  // with `style`, else PB. Returns true; decoding errors propagate.
  bool CarreOSMPBFNew(TMapStyle& style);
  // Reads the tile's bytes (its own file, or its stretch of the band's packed
  // file) and decodes them; false when its own file is missing, a packed tile
  // has no stretch, or the tile holds no data block.
  bool ReadPbf();
  // Decodes a whole tile held in memory (what the tile held before is
  // released first); `where` names it in error messages. Returns true when at
  // least one data block was found.
  bool DecodeTileBytes(const std::uint8_t* data, std::size_t size, std::string_view where);
  // One drawable object per node and per way, in global units.
  bool BuildPtStore();
  // Releases everything decoded and classified and resets the per-tile state.
  void Clean();

  // --- classification ---
  // Classifies with the rules of `style` (which boundary lines make boundary
  // relations), then binds the entries to them.
  bool RemplirNodeWayRelation(TMapStyle& style);
  // Binds the entries to the rule tables of `style` and lists the rules present.
  void RebindRules(TMapStyle& style);

  bool SearchdichoWayArea(std::uint16_t val, std::uint32_t& k) const noexcept;
  bool SearchdichoWayLine(std::uint16_t val, std::uint32_t& k) const noexcept;
  bool SearchdichoRelationArea(std::uint16_t val, std::int32_t& k) const noexcept;
  bool SearchdichoRelationline(std::uint16_t val, std::int32_t& k) const noexcept;
  bool SearchIdxNode(std::uint16_t idxNode, std::uint16_t& idx) const noexcept;
  bool SearchIdxNodePlace(std::uint16_t idxNode, std::uint16_t& idx) const noexcept;
  bool SearchIdxTunnel(std::uint16_t idxLine, std::uint16_t& idx) const noexcept;
  bool SearchIdxBridge(std::uint16_t idxLine, std::uint16_t& idx) const noexcept;
  static bool TestBoundary(const TMapStyle& style, std::uint16_t idx) noexcept;
  static bool TestNodePlace(const TMapStyle& style, std::uint16_t idx) noexcept;
  // The last node member's position in global units.
  bool SearchAdminCentre(const pbf::TRelationRecord& relation, TCoordLL& center) const noexcept;

  // The member at position k of `relation` when its block and index lie inside
  // this tile and its kind matches; null otherwise (the member is skipped).
  const pbf::TWayLoLaRecord* MemberWay(const pbf::TRelationRecord& relation, std::size_t k) const noexcept;
  const pbf::TNodeRecord* MemberNode(const pbf::TRelationRecord& relation, std::size_t k) const noexcept;
  const pbf::TRelationRecord* MemberRelation(const pbf::TRelationRecord& relation, std::size_t k) const noexcept;
  // The drawable object BuildPtStore made from node or way `index` of block
  // `block`'s first group; null when there is none.
  TPointStoreNode* NodeObject(std::size_t block, std::size_t index) const noexcept;
  TPointStoreBis* WayObject(std::size_t block, std::size_t index) const noexcept;
  // The drawable object of the member at position k of `relation` (as MemberWay and MemberNode).
  TPointStoreBis* MemberWayObject(const pbf::TRelationRecord& relation, std::size_t k) const noexcept;
  TPointStoreNode* MemberNodeObject(const pbf::TRelationRecord& relation, std::size_t k) const noexcept;

 private:
  // Releases blocks, objects and tables (the slot's state is kept).
  void ReleaseContent() noexcept;

  void ClassifyNode(pbf::TNodeRecord& node, TPointStoreNode* object);
  void ClassifyWay(pbf::TWayLoLaRecord& way, TPointStoreBis* object);
  void ClassifyRelation(const TMapStyle& style, const pbf::TStringTableRecord& str,
                        const pbf::TRelationRecord& relation);

  TCarOsmFeature& FindOrAddEntry(std::vector<std::unique_ptr<TCarOsmFeature>>& table, std::uint16_t feature, bool area);
  void AddRelationArea(const pbf::TStringTableRecord& str, const pbf::TRelationRecord& relation, std::uint32_t area,
                       pbf::TTypeRelation relationType);
  void AddBoundaryRelations(const TMapStyle& style, const pbf::TStringTableRecord& str,
                            const pbf::TRelationRecord& relation, const std::vector<std::uint32_t>& lines,
                            pbf::TTypeRelation relationType);
  void AddRelationLine(const pbf::TStringTableRecord& str, const pbf::TRelationRecord& relation, std::uint32_t line,
                       pbf::TTypeRelation relationType);
  void BuildRelationArea(TosmRelArea& entry, const pbf::TStringTableRecord& str, const pbf::TRelationRecord& relation,
                         pbf::TTypeRelation relationType);
  void BuildRelationLine(TosmRelLine& entry, const pbf::TStringTableRecord& str, const pbf::TRelationRecord& relation);
  void EmitRing(TosmRelArea& entry, const pbf::TStringTableRecord& str, const pbf::TRelationRecord& relation,
                std::size_t s, std::size_t e);
  static void AppendBorrowedWay(TosmRelArea& entry, TPointStoreBis& object);
  static void UpdateRelationBox(TosmRelArea& entry, const TStoreWay& ring);

  // Objects made by BuildPtStore; the per-rule chains borrow them.
  std::vector<std::unique_ptr<TPointStoreBis>> WayObjects;
  std::vector<std::unique_ptr<TPointStoreNode>> NodeObjects;
  // Per block, the object made from each element of its first group, by element index.
  struct TBlockObjects {
    std::vector<TPointStoreNode*> Nodes;
    std::vector<TPointStoreBis*> Ways;
  };
  std::vector<TBlockObjects> BlockObjects;
  const TViewFilters* filters_ = &DefaultViewFilters();
  const TStartDataTables* startData_ = nullptr;
  std::atomic<std::uint64_t> contentStamp_{NextContentStamp()};
  static std::uint64_t NextContentStamp() noexcept;
};

// --- ring assembly ---------------------------------------------------------------------------

template <typename Emit>
void AssembleRingRecords(TabTT& r, Emit emit) {
  const std::size_t n = r.size();
  if (n < 2) return;
  auto reverseRecord = [](TT& t) {
    std::swap(t.Deb, t.Fin);
    t.Inverse = !t.Inverse;
  };
  auto reverseChain = [&](std::size_t s, std::size_t e) {
    for (std::size_t k = s; k <= e; ++k) reverseRecord(r[k]);
    for (std::size_t a = s, b = e; a < b; ++a, --b) std::swap(r[a], r[b]);
  };
  std::size_t s = 0, e = 0;
  while (e + 1 < n) {
    bool attachedInSweep = false;
    bool closed = false;
    for (std::size_t j = e + 1; j < n; ++j) {
      bool attach = true;
      if (r[e].Fin == r[j].Deb) {
        // attached as it is
      } else if (r[e].Fin == r[j].Fin) {
        reverseRecord(r[j]);
      } else if (r[s].Deb == r[j].Deb) {
        reverseChain(s, e);  // the chain now ends where r[j] starts
      } else if (r[s].Deb == r[j].Fin) {
        reverseChain(s, e);
        reverseRecord(r[j]);
      } else {
        attach = false;
      }
      if (attach) {
        std::swap(r[j], r[e + 1]);
        ++e;
        attachedInSweep = true;
      }
      if (r[s].Deb == r[e].Fin && e > s) {
        emit(s, e);
        closed = true;
        break;
      }
      if (attach) j = e;  // sweep again over the records after the new chain end
    }
    if (closed) {
      s = e + 1;
      e = s;
      continue;
    }
    if (!attachedInSweep) {
      s = e + 1;  // the chain is dropped; its records make no ring
      e = s;
    }
  }
}

}  // namespace tavra::viewer
