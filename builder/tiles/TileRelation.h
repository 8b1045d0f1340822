// The relation pass of one tile, the first of its four passes.
//
// It reads the relations of the tile's parent (the cell at the first level,
// the parent tile below it) with their member references, member nodes and
// member ways, and writes for the tile the relations that keep a member in it
// (".rel"), their references renumbered into the tile's files (".ref"), the
// member nodes inside the tile (".Nrel"), the pieces of the member ways inside
// it (".wrel") and those pieces' points (appended to the tile's ".LoLa"). A
// member way shared by several relations of the tile is written once and
// referenced by each.
//
// Multipolygon and boundary relations have their rings rebuilt: every member
// way is chained into closed rings, the rings are clipped together to the
// tile rectangle, classified outer or inner by how they nest, and written back
// as member way pieces plus two-point ways along the tile edges (way id
// kBorderWayId, role "WayClipping") that close them inside the tile. Other
// relations have their member ways cut one by one.
//
// At the first level an inner member way with area features of its own (a
// lake inside a forest) is left to the area pass through ".WayPRel" and the
// relation refers to a tagless copy of it under the derived id "1" followed
// by the way id padded to 10 digits; a way listed twice in one relation takes
// the id "2" followed by the padded id for its second use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "builder/spread/CutLevel.h"
#include "builder/tiles/E1Decoupe.h"
#include "builder/tiles/TileOutputs.h"
#include "UnitCommune/StoreWayIds.h"

namespace tavra::builder {

// The way id of the two-point ways that close a clipped ring along a tile
// edge, also used as the member ordinal of points that belong to no member
// way. The viewer and the extractor know it; a real way with this id (or
// another the store gives its own ways) is written under pbf::StoredWayId at
// the first level, and reported when it is a relation's member.
inline constexpr std::int64_t kBorderWayId = pbf::kTileBorderWayId;
static_assert(kBorderWayId == kBorderRefIO);

// A relation that is never rebuilt into rings: the outline of Antarctica,
// whose ring runs along the antimeridian and the map's southern edge, so that
// clipped as an area it would flood the tiles it crosses. Its way members are
// not written; its node and relation members are kept.
inline constexpr std::int64_t kUnrebuiltRelationId = 2186646;

// At most this many ring rebuild problems are kept and reported per tile.
inline constexpr std::size_t kMaxRingProblems = 1001;

// One multipolygon or boundary relation whose member ways did not all join
// into closed rings in a tile.
struct RingProblem {
  std::int64_t relationId = 0;
  std::uint32_t memberPieces = 0;  // member ways given to the joining
  std::uint32_t placed = 0;        // of them, placed in closed rings
  bool noRingLeft = false;         // nothing of the relation was left in the tile
  bool complete = false;           // always false: every record is a problem
  std::int32_t level = 0;          // tile zoom below the cell
  std::uint16_t firstArea = kNoFeature;
  std::uint16_t firstLine = kNoFeature;
};

// What the relation pass needs besides the tile.
struct TileRelationSettings {
  const TileRoleList* roles = nullptr;  // role names and the three ring role numbers
  fs::path workFolder;                  // the problem reports go below it, in "RelReconstruct"
  std::function<void(std::string_view)> note;
};

// Counts of one tile's relation pass.
struct TileRelationCounts {
  std::uint64_t relations = 0;        // written to ".rel"
  std::uint64_t references = 0;       // written to ".ref"
  std::uint64_t memberNodes = 0;      // written to ".Nrel"
  std::uint64_t memberWays = 0;       // written to ".wrel"
  std::uint64_t areaToDo = 0;         // written to ".WayPRel"
  std::uint64_t relationsCut = 0;     // relations cut in a cell's own tile
  std::uint64_t piecesRewritten = 0;  // ring pieces written again: no recorded piece had their ends
};

// The pass on one tile: loads the parent's member files, cuts every relation
// that overlaps the tile, and finishes the tile's files.
class TileRelation {
 public:
  TileRelation(const TTilePbf& tile, TilePoints& points, const TileRelationSettings& settings);
  ~TileRelation();
  TileRelation(const TileRelation&) = delete;
  TileRelation& operator=(const TileRelation&) = delete;

  void Run();

  // Ids of the source ways of the parent's area and line files that this
  // pass carried with their own tags and features: as member pieces in
  // ".wrel", or as to-do areas in ".WayPRel". The way passes of the first
  // level leave only these to the relation pass.
  const CarriedWays& Carried() const noexcept { return carried_; }
  const std::vector<RingProblem>& Problems() const noexcept { return problems_; }
  const TileRelationCounts& Counts() const noexcept { return counts_; }

  // The problem report of a tile: its path below the work folder, and its text.
  static fs::path ReportPath(const fs::path& workFolder, std::string_view key);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  CarriedWays carried_;
  std::vector<RingProblem> problems_;
  TileRelationCounts counts_;
};

// The id "prefix" followed by the decimal digits of `id` left-padded with '0'
// to 10 digits; BuilderError when it does not fit 63 bits.
std::int64_t DerivedWayId(int prefix, std::int64_t id);

// True when the way has no area feature, or when each of its area features is
// one of the relation's.
bool WayAreasInRelation(const TWay_Idx_Box_Rules_NbRelWord& way, const TREL_Idx_Box_RulesWord& relation) noexcept;

// The relation pass for the cutting: a TileRelation per tile, with the role
// numbers of `roles`, its notes sent to the cutting context's note.
TileRelationPass MakeTileRelationPass(TileRoleList roles);

}  // namespace tavra::builder
