// One store tile in the tile pass: its blocks decoded and merged into one
// tile-wide list per kind (string, role and member indexes made tile-wide),
// the entities marked by the request's feature numbers and relation types,
// then clipped against the selection into the work records the pack
// appends. A tile object belongs to one worker from its creation until the
// pack's serial append has written its results.
#pragma once

#include <clipper.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tavjoin/records/WorkRecords.h"
#include "Tavjoin/tiles/TileSelection.h"
#include "Tavjoin/tilepass/SelectionEdgeIndex.h"
#include "Tavjoin/tilepass/TileClip.h"
#include "UnitCommune/ExtractionRequest.h"
#include "UnitCommune/Pbf_LoLa.h"
#include "UnitCommune/StoreTileFile.h"

namespace tavra::tavjoin {

// Marks the tile pass sets on a node or a way, beside the merged lists.
struct TInfoExtract {
  bool InRelationMultipoly = false;  // a multipolygon of the tile lists it
  bool InRelationBoundary = false;   // a boundary of the tile lists it
  bool InRelation = false;           // some relation of the tile lists it
  bool Finished = false;             // an area relation built in this tile took it
  bool Pris = false;                 // the request's feature numbers select it
};

// A kept tile as the pass sees it: where its bytes are, whether the
// selection's outline crosses it, and its part of the selection.
struct PassTile {
  pbf::TRequestTile tile;
  bool Clip = false;
  ClipperLib::Paths part;
};

// What every tile of a run reads, set before the first pack.
struct TilePassInputs {
  SelectionEdgeIndex selection;  // the whole selection polygon, closed rings
  ExtractFilters filters;
};

inline constexpr std::uint32_t kCoastLineFeature = 106;
inline constexpr std::uint32_t kCoastLineSpecial = 512;
inline constexpr std::uint32_t kNoFeature = 65535;
inline constexpr std::uint32_t kOtherRouteType = 26;  // a route without a route type
inline constexpr unsigned kMultipolygonBit = 0;
inline constexpr unsigned kRestrictionType = 1;
inline constexpr const char* kViaRole = "via";
inline constexpr unsigned kRouteBit = 2;
inline constexpr unsigned kBoundaryBit = 3;
inline constexpr unsigned kOtherRelationBit = 59;

// A tile-wide list of one kind of the tile's decoded entities, in block
// order: the entities stay in their blocks and the list points at them, so
// a tile holds its records once.
template <class T>
class TileList {
 public:
  void reserve(std::size_t n) { items_.reserve(n); }
  void push_back(T& item) { items_.push_back(&item); }
  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  T& operator[](std::size_t i) { return *items_[i]; }
  const T& operator[](std::size_t i) const { return *items_[i]; }

 private:
  std::vector<T*> items_;
};

class TUNTile {
 public:
  // `records`: the decoded records of a tile cut before on this worker, whose
  // lists this tile's decode refills; none: fresh ones.
  TUNTile(const PassTile& tile, std::uint32_t numQrst, const TilePassInputs& inputs,
          std::unique_ptr<pbf::TStoreTileRecords> records = nullptr);

  // Decodes the tile's bytes, merges the blocks, marks the selected entities
  // and flags the members of every relation. Errors name the tile.
  // `blocksInParallel`: the blocks decode on the pool's threads (for a tile
  // cut alone); a tile cut beside others decodes them on its own thread.
  void ReadTile(const std::vector<std::uint8_t>& bytes, bool blocksInParallel = true);
  // Builds the tile's records: area relations, line relations, line ways,
  // area ways, nodes, in that order; closing stretches get their ids later.
  void ClipTile(ClipCounters& counters);
  // Drops the lists of the decoded entities; the results and the strings
  // stay, and so do the decoded records' room, until TakeRecords.
  void ReleaseGroup();
  // The decoded records with the room of their lists, for the next tile
  // this worker cuts; the tile holds none after.
  std::unique_ptr<pbf::TStoreTileRecords> TakeRecords() noexcept { return std::move(records_); }

  std::uint32_t NumQrst() const noexcept { return numQrst_; }
  const std::string& Key() const noexcept { return tile_.tile.Qrst; }

  // The merged string table.
  std::vector<std::string> strings;
  // Results, in the order the pack appends them.
  std::vector<TNewTmpNodeAll> TileTabNodKV;
  std::vector<TwayClip> TabWayLine;
  std::vector<TwayClip> TabWayPoly;
  std::vector<TwayClip> TabWayClip;
  std::vector<TwayClip> TabWayClipPoly;  // OsmId 0 until the append numbers them
  std::vector<TNewTmpRelation> TabRelLine;
  std::vector<TNewTmpRelation> TabRelPoly;
  std::vector<std::uint64_t> TabWayRelNOTPoly1;  // sorted, unique after ClipTile
  std::vector<std::uint64_t> TabNodeRel1;        // sorted, unique after ClipTile

  // The merged entities and their marks (for tests).
  const TileList<pbf::TNodeRecord>& Nodes() const noexcept { return nodes_; }
  const TileList<pbf::TWayLoLaRecord>& Ways() const noexcept { return ways_; }
  const TileList<pbf::TRelationRecord>& Relations() const noexcept { return relations_; }
  const std::vector<TInfoExtract>& NodeMarks() const noexcept { return nodeMarks_; }
  const std::vector<TInfoExtract>& WayMarks() const noexcept { return wayMarks_; }
  const std::vector<bool>& RelationPris() const noexcept { return relationPris_; }

 private:
  void Merge(const pbf::THeaderBBoxRecord& box);
  void MarkSelected();
  void FlagRelationMembers();
  bool RelationSelected(const pbf::TRelationRecord& r) const;

  void BuildAreaRelations();
  void BuildLineRelations();
  void BuildLineWays();
  void BuildAreaWays();
  // Whether BuildAreaWays cuts way `i` into area records.
  bool AreaWayWanted(std::size_t i) const;
  void BuildNodes();

  ClipperLib::Path WayPath(const pbf::TWayLoLaRecord& way) const;
  enum class Cut { Line, Area };
  // The parts of a way inside the selection: whole when the tile or the
  // way's box lies inside, none when the box lies outside, else the line's
  // pieces or the area's rings; `cut` tells whether the outline cut it.
  // Where the way along `path` lies against the selection's part in the
  // tile: inside also when the tile lies wholly inside the selection.
  BoxInPart PlaceInSelection(const ClipperLib::Path& path, bool widenBothSides) const;
  ClipperLib::Paths PartsInSelection(const ClipperLib::Path& path, bool widenBothSides, Cut kind, bool& cut);
  void EmitLine(const pbf::TWayLoLaRecord& way, const ClipperLib::Path& path);
  bool SplitCoastAtTileBorder(const pbf::TWayLoLaRecord& way);
  // A way record of the way's id, tags and tile, over `points`.
  // Empties a way's lists once no builder reads them, keeping their room for
  // the next tile's decode; its id stays.
  static void ReleaseWayLists(pbf::TWayLoLaRecord& way);
  TwayClip WayRecord(const pbf::TWayLoLaRecord& way, const ClipperLib::Path& points) const;
  TNewTmpRelation RelationRecord(std::size_t index) const;
  std::vector<TKV> Tags(const pbf::TDynArrayUInt32& keys, const pbf::TDynArrayUInt32& vals) const;
  std::string RoleText(std::int32_t roleSid) const;

  PassTile tile_;
  SelectionEdgeIndex part_;  // tile_.part, indexed
  std::uint32_t numQrst_;
  const TilePassInputs& inputs_;
  ClipCounters* counters_ = nullptr;

  std::unique_ptr<pbf::TStoreTileRecords> records_;  // the decoded entities, the lists point into them
  TileList<pbf::TNodeRecord> nodes_;
  TileList<pbf::TWayLoLaRecord> ways_;        // vertices absolute
  TileList<pbf::TRelationRecord> relations_;  // Memids: tile-wide index of the member in its kind's list
  std::vector<TInfoExtract> nodeMarks_;
  std::vector<TInfoExtract> wayMarks_;
  std::vector<bool> relationPris_;
};

}  // namespace tavra::tavjoin
