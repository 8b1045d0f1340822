#include "builder/spread/CutLevel.h"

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

CellVertexCounts CountCellVertices(const fs::path& wayPointsFile, int level) {
  const std::vector<std::int32_t> edges = RowEdges(level);
  const std::int64_t n = static_cast<std::int64_t>(edges.size());
  const std::int64_t width = kWorldUnits / n;
  CellVertexCounts result{level, std::vector<std::uint64_t>(static_cast<std::size_t>(n * n), 0)};
  const std::uint64_t points = RecordCount<TCarLoLa>(wayPointsFile);
  WorkFileReader reader(wayPointsFile, kPointsPerRead * RecordFormat<TCarLoLa>::kSize);
  for (std::uint64_t i = 0; i < points; ++i) {
    const TCarLoLa point = reader.ReadRecord<TCarLoLa>();
    const std::int64_t column = std::clamp<std::int64_t>((std::int64_t{point.lon} + kHalfWorldUnits) / width, 0, n - 1);
    // The row is the number of southern edges (edge[1] .. edge[n-1]) on or
    // north of the point: a point on an edge belongs to the row south of it.
    const auto south =
        std::partition_point(edges.begin() + 1, edges.end(), [&](std::int32_t edge) { return edge >= point.lat; });
    const std::int64_t row = south - (edges.begin() + 1);
    ++result.counts[static_cast<std::size_t>(column * n + row)];
  }
  return result;
}

bool LevelPasses(const CellVertexCounts& counts, std::int32_t tileSizeKiB) {
  const std::int64_t limit = std::int64_t{tileSizeKiB} * 1024;
  std::int64_t nonEmpty = 0;
  std::int64_t heavy = 0;
  for (const std::uint64_t count : counts.counts) {
    if (count == 0) continue;
    ++nonEmpty;
    if (static_cast<long double>(count) * kVertexBytes > static_cast<long double>(limit)) ++heavy;
  }
  return static_cast<double>(nonEmpty) / 2 > static_cast<double>(heavy);
}

bool ChooseCutLevel(const fs::path& workFolder, int level, std::int32_t tileSizeKiB) {
  return LevelPasses(CountCellVertices(WorkFile(workFolder, kWayPointsFile), level), tileSizeKiB);
}

int ChooseCutGridLevel(const fs::path& workFolder, std::int32_t tileSizeKiB) {
  for (int level = kMinCutLevel; level < kFinestCutLevel; ++level)
    if (ChooseCutLevel(workFolder, level, tileSizeKiB)) return level;
  return kFinestCutLevel;
}

TileRoleList LoadTileRoleList(const fs::path& workFolder) {
  TileRoleList list;
  list.StrRoles = LoadRoleList(WorkFile(workFolder, kRoleListFile));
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
