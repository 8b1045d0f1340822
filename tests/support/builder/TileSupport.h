// Checks and runs of the tile stage shared by the tile tests: the invariants
// of a tile's work files, the cutting of every cell of a cell folder, and
// store tiles read back into plain elements.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builder/tiles/E1Decoupe.h"

namespace tavra::builder::test {

// The problems found in the work files of tile `key` in `clipFolder` against
// the eight invariants of a tile's files (empty when there is none):
//  1. every way record's points lie in ".LoLa", the pieces follow each other
//     without gap or overlap and fill the file; every point lies in the tile;
//  2. ".ref" holds exactly the ComptRef records of the ".rel" relations, each >= 1;
//  3. node references name ".Nrel" records, and every ".Nrel" node is named;
//  4. way references name ".wrel" records;
//  5. ".NodeKV" ascends by id, and its nodes (and ".Nrel"'s) lie in the tile;
//  6. relation boxes and area and line piece boxes lie in the tile and hold
//     the pieces' points;
//  7. area pieces are closed ways;
//  8. no file is empty or holds a partial record.
std::vector<std::string> TileFileProblems(const std::filesystem::path& clipFolder, const std::string& key);

// TileFileProblems of every tile that has files in `clipFolder`, each line
// prefixed with its key.
std::vector<std::string> AllTileFileProblems(const std::filesystem::path& clipFolder);

// Cuts every cell of `cellFolder` (level `level`) that has files, cells in
// parallel, each as far as the size limit asks.
void CutAllCells(const std::filesystem::path& cellFolder, const std::filesystem::path& outputFolder, int level,
                 const TileCutContext& context);

// The folders of a test that cuts one hand-made cell: below `root` (a fresh
// folder) the work folder (with empty tag files), the cell folder of `level` and the tile
// output folder with its two subfolders; the cell's key and rectangle.
struct CellCutFolders {
  std::filesystem::path root, work, cells, out;
  std::string key;
  TTilePbf cell;
};
CellCutFolders MakeCellCutFolders(const std::filesystem::path& root, int level, std::int64_t column, std::int64_t row);

// A tile record with the key and rectangle of `key`.
TTilePbf TileOfKey(const std::string& key);
// True when the point lies in the tile's rectangle, borders included.
bool TileHolds(const TTilePbf& tile, std::int32_t lon, std::int32_t lat);

// Every store tile file below outputFolder + "Pbf", by key.
std::map<std::string, std::filesystem::path> StoreTiles(const std::filesystem::path& outputFolder);

// A store tile's elements with their coordinates made absolute and their
// strings resolved.
struct TileElement {
  std::int64_t id = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> points;  // lon, lat; one for a node
  std::vector<std::int32_t> borderFlags;                      // per way point
  std::map<std::string, std::string> tags;
  std::vector<std::uint32_t> features;  // node features, or area then line features
  std::vector<std::uint32_t> typeFeature;
  struct Member {
    int type = 0;  // 0 node, 1 way, 2 relation
    std::uint32_t block = 0;
    std::uint32_t index = 0;
    std::int64_t id = 0;  // the id of the element it names
    std::string role;
  };
  std::vector<Member> members;
  std::uint32_t block = 0;  // data block holding the element
};

struct DecodedTile {
  std::int64_t west = 0, south = 0, east = 0, north = 0;
  std::size_t blocks = 0;
  std::vector<TileElement> nodes, ways, relations;
};

// Reads a store tile file with the store reader; throws on any fault.
DecodedTile ReadTile(const std::filesystem::path& file);

// For every relation of the tile that has way members: whether those ways
// chain into closed rings (every end point met an even number of times).
std::map<std::int64_t, bool> RelationRingsClosed(const DecodedTile& tile);

// The relation ids named in the ring problem reports below `workFolder`.
std::set<std::int64_t> RingProblemRelations(const std::filesystem::path& workFolder);

}  // namespace tavra::builder::test
