// The level of the cut grid ("CalcDecoupe"): the coarsest of levels 3 to 5 at
// which fewer than half of the cells holding way vertices hold more vertex
// bytes than one store tile may, else 6. And the role list of the tile stage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavra::builder {

namespace fs = std::filesystem;

// The cut level taken when no tested level passes; never tested itself.
inline constexpr int kFinestCutLevel = 6;

// Northern edges of the rows of level `level`, in 1e-7 degree, rounded to
// nearest: edge[i] is the north of row i and the south of row i - 1 (2^level values).
std::vector<std::int32_t> RowEdges(int level);

// Vertex counts per cell of one level, addressed [column][row] as column * N + row.
struct CellVertexCounts {
  int level = 0;
  std::vector<std::uint64_t> counts;
};

// Counts the vertices of "Ways_Nodes_LoLa.bin" per cell: longitude 180 counts
// in the last column, a vertex on a row edge in the row south of it, vertices
// north of the grid in row 0 and on or south of its southern edge in the last row.
CellVertexCounts CountCellVertices(const fs::path& wayPointsFile, int level);
// The counts of each of `levels`, in that order, from one reading of the file
// (slices of it counted on every thread).
std::vector<CellVertexCounts> CountCellVertices(const fs::path& wayPointsFile, const std::vector<int>& levels);

// True when fewer than half of the non-empty cells hold more than
// `tileSizeKiB` KiB of vertices (8 bytes each).
bool LevelPasses(const CellVertexCounts& counts, std::int32_t tileSizeKiB);

// The cut-level test of one level (3, 4 or 5) over the work folder.
bool ChooseCutLevel(const fs::path& workFolder, int level, std::int32_t tileSizeKiB);

// Levels 3, 4, 5 in this order: the first that passes, else 6 (the three
// counted in one reading of the point file).
int ChooseCutGridLevel(const fs::path& workFolder, std::int32_t tileSizeKiB);

// Role strings by number for the tile stage: the lines of "StrRole.txt" and,
// after them, "WayClipping", "outer", "inner", "OpenOuter" and "OpenInner"
// (appended even when the file holds them already) with their numbers.
struct TileRoleList {
  std::vector<std::string> StrRoles;
  std::int32_t NumRoleWayClipping = 0;
  std::int32_t NumRoleOuter = 0;
  std::int32_t NumRoleInner = 0;
  // The roles of member ways that close no ring (pbf::kOpenOuterRole, kOpenInnerRole).
  std::int32_t NumRoleOpenOuter = -1;
  std::int32_t NumRoleOpenInner = -1;
};

TileRoleList LoadTileRoleList(const fs::path& workFolder);

}  // namespace tavra::builder
