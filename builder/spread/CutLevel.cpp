/*
 * Picks the grid level by counting way vertices per cell and testing how many cells are too heavy,
 * and builds the role list with its fixed extra roles. ChooseCutGridLevel counts levels 3 to 5 in
 * a single pass over the point file, then takes the first that LevelPasses accepts. The counting
 * has its own grid, made of row edges and a uniform column width, and does not use CutGrid's
 * boxes. LoadTileRoleList is independent of the level choice.
 */
#include "builder/spread/CutLevel.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>

#include "UnitCommune/CalcSat.h"
#include "UnitCommune/StoreWayIds.h"
#include "UnitCommune/WorldExtent.h"
#include "builder/BuilderError.h"
#include "builder/spread/CutGrid.h"
#include "builder/workfiles/JoinWorkFiles.h"
#include "builder/workfiles/RoleList.h"
#include "builder/workfiles/WorkFiles.h"
#include "platform/Numeric.h"

namespace tavra::builder {

namespace {

constexpr std::int64_t kWorldUnits = pbf::kWorldLonUnits;
constexpr std::int64_t kHalfWorldUnits = pbf::kMaxLonUnits;
constexpr std::size_t kPointsPerRead = 1 << 16;
constexpr std::int64_t kVertexBytes = 8;

// Level 6 is accepted here too, although ChooseCutGridLevel never counts it. The check precedes
// the shift and the allocation that depend on the level.
void RequireTestedLevel(int level) {
  if (level < kMinCutLevel || level > kMaxCutLevel)
    throw BuilderError("cut level " + std::to_string(level) + " is outside " + std::to_string(kMinCutLevel) + " .. " +
                       std::to_string(kMaxCutLevel));
}

}  // namespace

std::vector<std::int32_t> RowEdges(int level) {
  RequireTestedLevel(level);
  const std::int32_t n = std::int32_t{1} << level;
  std::vector<std::int32_t> edges(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i)
    edges[i] = platform::RoundEven32(1e7L * pbf::CalcSat::PixelRowToLat(static_cast<double>(i) * 256, level));
  return edges;
}

namespace {

// One level's grid as the counting takes it.
struct CountingGrid {
  std::vector<std::int32_t> edges;
  std::int64_t n = 0;
  std::int64_t width = 0;
};

std::size_t CellOfVertex(const CountingGrid& grid, const TCarLoLa& point) {
  // The sum is taken in 64 bits because an eastern longitude plus half the world exceeds int32.
  // Longitude 180 divides to n and is clamped to the last column.
  const std::int64_t column =
      std::clamp<std::int64_t>((std::int64_t{point.lon} + kHalfWorldUnits) / grid.width, 0, grid.n - 1);
  // The row is the number of southern edges (edge[1] .. edge[n-1]) on or
  // north of the point: a point on an edge belongs to the row south of it.
  const auto south = std::partition_point(grid.edges.begin() + 1, grid.edges.end(),
                                          [&](std::int32_t edge) { return edge >= point.lat; });
  const std::int64_t row = south - (grid.edges.begin() + 1);
  // Column-major, unlike CutGrid::Index, so these positions can't be used as cell indexes of that
  // class.
  return static_cast<std::size_t>(column * grid.n + row);
}

}  // namespace

std::vector<CellVertexCounts> CountCellVertices(const fs::path& wayPointsFile, const std::vector<int>& levels) {
  std::vector<CountingGrid> grids;
  std::vector<CellVertexCounts> result;
  for (const int level : levels) {
    CountingGrid grid;
    grid.edges = RowEdges(level);
    grid.n = static_cast<std::int64_t>(grid.edges.size());
    grid.width = kWorldUnits / grid.n;
    result.push_back({level, std::vector<std::uint64_t>(static_cast<std::size_t>(grid.n * grid.n), 0)});
    grids.push_back(std::move(grid));
  }
  const std::uint64_t points = RecordCount<TCarLoLa>(wayPointsFile);
  const WorkFileReader reader(wayPointsFile, 0);
  constexpr std::size_t kSize = RecordFormat<TCarLoLa>::kSize;
  struct Slice {
    std::vector<std::uint8_t> bytes;
    std::vector<CellVertexCounts> counts;
  };
  // Each thread's slice is created on its first use as a copy of result, so result has to stay all
  // zero until the parallel loop is over; otherwise counts would be added twice.
  tbb::enumerable_thread_specific<Slice> slices([&] { return Slice{{}, result}; });
  // Rounds up to whole slices: 100000 points make 2, the second with 34464 points. An empty file
  // makes none and leaves all counts at zero.
  tbb::parallel_for(std::uint64_t{0}, (points + kPointsPerRead - 1) / kPointsPerRead, [&](std::uint64_t s) {
    Slice& slice = slices.local();
    const std::uint64_t first = s * kPointsPerRead;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPointsPerRead, points - first));
    slice.bytes.resize(n * kSize);
    // Threads share the reader, and each passes its own explicit offset.
    reader.ReadAt(first * kSize, slice.bytes.data(), slice.bytes.size());
    for (std::size_t i = 0; i < n; ++i) {
      const TCarLoLa point = RecordFormat<TCarLoLa>::Load(slice.bytes.data() + i * kSize);
      for (std::size_t g = 0; g < grids.size(); ++g) ++slice.counts[g].counts[CellOfVertex(grids[g], point)];
    }
  });
  // Runs after the loop has joined, so the per-thread counts are summed without locks.
  for (const Slice& slice : slices)
    for (std::size_t g = 0; g < result.size(); ++g)
      for (std::size_t c = 0; c < result[g].counts.size(); ++c) result[g].counts[c] += slice.counts[g].counts[c];
  return result;
}

CellVertexCounts CountCellVertices(const fs::path& wayPointsFile, int level) {
  return std::move(CountCellVertices(wayPointsFile, std::vector<int>{level}).front());
}

bool LevelPasses(const CellVertexCounts& counts, std::int32_t tileSizeKiB) {
  const std::int64_t limit = std::int64_t{tileSizeKiB} * 1024;
  std::int64_t nonEmpty = 0;
  std::int64_t heavy = 0;
  for (const std::uint64_t count : counts.counts) {
    if (count == 0) continue;
    ++nonEmpty;
    // Exactly at the limit is not heavy: with 1 KiB a cell may hold 128 vertices, and the 129th
    // makes it heavy.
    if (static_cast<long double>(count) * kVertexBytes > static_cast<long double>(limit)) ++heavy;
  }
  // Halving as a double keeps odd counts exact: 5 non-empty cells with 2 heavy pass (2.5 > 2),
  // while 4 with 2 fail. Without any vertices 0 > 0 is false, so the level is refused.
  return static_cast<double>(nonEmpty) / 2 > static_cast<double>(heavy);
}

bool ChooseCutLevel(const fs::path& workFolder, int level, std::int32_t tileSizeKiB) {
  return LevelPasses(CountCellVertices(WorkFile(workFolder, kWayPointsFile), level), tileSizeKiB);
}

int ChooseCutGridLevel(const fs::path& workFolder, std::int32_t tileSizeKiB) {
  std::vector<int> levels;
  // Ascending order makes the coarsest passing level win. An input without vertices passes nowhere
  // and gets level 6.
  for (int level = kMinCutLevel; level < kFinestCutLevel; ++level) levels.push_back(level);
  for (const CellVertexCounts& counts : CountCellVertices(WorkFile(workFolder, kWayPointsFile), levels))
    if (LevelPasses(counts, tileSizeKiB)) return counts.level;
  return kFinestCutLevel;
}

TileRoleList LoadTileRoleList(const fs::path& workFolder) {
  TileRoleList list;
  list.StrRoles = LoadRoleList(WorkFile(workFolder, kRoleListFile));
  // Returns the index of the entry just added. After a list of 10 roles, "WayClipping" gets 10 and
  // the open inner role 14; earlier entries keep their numbers, even when a string occurs twice.
  const auto append = [&](std::string_view role) {
    list.StrRoles.emplace_back(role);
    return static_cast<std::int32_t>(list.StrRoles.size() - 1);
  };
  list.NumRoleWayClipping = append("WayClipping");
  list.NumRoleOuter = append("outer");
  list.NumRoleInner = append("inner");
  list.NumRoleOpenOuter = append(pbf::kOpenOuterRole);
  list.NumRoleOpenInner = append(pbf::kOpenInnerRole);
  return list;
}

}  // namespace tavra::builder
