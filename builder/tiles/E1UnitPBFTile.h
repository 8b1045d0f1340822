// The store tile writer: one store tile file from the work files that the
// cutting left for a tile (its points, nodes, ways, relations and members) and
// the work folder's tag texts.
//
// The tile holds its nodes first, then its ways (member way pieces, area
// pieces, line pieces), then its relations; blocks of at most 4000 elements
// fill one after another, and relation members are addressed by their block
// and index in the tile. A relation member that is a relation not stored in
// the tile is left out, and a relation left without members is not written.
//
// Every failure (a missing tag text, a limit passed, a reference outside the
// tile's files, a write error) raises BuilderError naming the tile, and leaves
// no tile file behind: the file is written under a temporary name and only
// renamed once complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/workfiles/BuilderRecords.h"
#include "builder/workfiles/JoinWorkFiles.h"
#include "builder/workfiles/TileWorkFiles.h"

namespace tavra::builder {

// Limits of one tile: the encoded block, the tag text of one element, a role.
inline constexpr std::int32_t kMaxTileBlockBytes = 16 << 20;
inline constexpr std::uint32_t kMaxTagTextBytes = 5u << 20;
inline constexpr std::size_t kMaxRoleBytes = 5u << 20;
// Elements of one data block.
inline constexpr std::uint32_t kTileBlockElements = 4000;

// Three tags given to an untagged relation whose first area feature is the
// global forest cover.
inline constexpr std::uint16_t kForestAreaFeature = 23;

// What the writer takes from the run besides the tile's own files.
struct TileWriterInputs {
  fs::path workFolder;                    // "KeyValNode.bin", "KeyValWay.bin", "KeyValRel.bin"
  const std::vector<std::string>* roles;  // role text by role number
};

class TBuildTilePbf {
 public:
  // Loads every work file of the tile (a missing file holds no records).
  TBuildTilePbf(const TTilePbf& tile, const TileWriterInputs& inputs);

  // Writes the store tile; false (and no file) when the tile holds no
  // element. An existing file of the tile is replaced.
  bool Build();

  std::uint64_t NodeCount() const noexcept { return nodes_.size(); }
  std::uint64_t WayCount() const noexcept { return ways_.size(); }
  std::uint64_t RelationCount() const noexcept { return relations_.size(); }

 private:
  struct Relation {
    TREL_Idx_Box_RulesWord record;
    std::vector<TRefRoleRelation> members;
  };

  void LoadLoLa();
  void LoadNodes();
  void LoadWays();
  void LoadRelations();

  const TTilePbf& tile_;
  const TileWriterInputs& inputs_;
  std::vector<TCarLoLa> points_;
  std::vector<TNodeKV_RulesWord> nodes_;
  std::vector<TWay_Idx_Box_Rules_NbRelWord> ways_;
  std::vector<Relation> relations_;
  std::size_t memberNodeCount_ = 0;  // the nodes of ".Nrel", first in the node list
  std::size_t memberWayCount_ = 0;   // the ways of ".wrel", first in the way list
};

// Writes the store tile of `tile`; true when a tile file was written.
bool MakeTilePbf(const TTilePbf& tile, const TileWriterInputs& inputs);

}  // namespace tavra::builder
