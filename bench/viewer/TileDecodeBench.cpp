// Every tile of a store decoded into drawable objects and classified per rule
// (as a tile load task does), on one thread and on all cores, beside the
// codec's plain decode of the same tiles in the same run (the floor).
//
// Input: the packed store file named by TAVRA_BENCH_STORE; else our builder
// makes stores of the PBF file named by TAVRA_BENCH_INPUT (by default monaco
// in the shared data folder) before the timed loops, once at the usual tile
// size limit ("Whole": monaco is then one tile of eight blocks, so all cores
// only help through the parallel block loop) and once at a small limit that
// cuts it into many tiles ("Cut", the tiles decoded in parallel). The style
// rules are made from the built-in catalogue: one rule per feature number.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/StoreTileFile.h"
#include "builder/BuildHost.h"
#include "builder/BuildPipeline.h"
#include "viewer/foundation/style/FeatureCatalogue.h"
#include "viewer/foundation/style/MapStyle.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "support/paths/BuildTreePaths.h"

using namespace tavra;

namespace {

namespace fs = std::filesystem;
using Tile = std::vector<std::uint8_t>;

constexpr std::int32_t kWholeTileKiB = 2000, kCutTileKiB = 40;
enum StoreKind : std::int64_t { kWhole = 0, kCut = 1 };

fs::path Input() {
  const char* env = std::getenv("TAVRA_BENCH_INPUT");
  return env != nullptr ? fs::path(env) : fs::path(::tavra::test::SharedDir()) / "data/monaco.osm.pbf";
}

std::vector<Tile> TilesOfStore(const fs::path& store) {
  pbf::TPackedStoreFile file(store);
  std::vector<Tile> tiles;
  for (std::size_t i = 0; i < file.Index().Count(); ++i) tiles.push_back(file.ReadTile(i));
  return tiles;
}

// The tiles of a store our builder makes of the input at this tile size limit.
std::vector<Tile> TilesOfBuiltStore(std::int32_t tileKiB) {
  const fs::path root = fs::temp_directory_path() / ("tavra-bench-tiles-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "PRG");
  fs::copy_file(fs::path(::tavra::test::SourceDir()) / "data/NewTreeViewZoomFinal.txt",
                root / "NewTreeViewZoomFinal.txt");
  builder::BuildRequest request;
  request.paths = builder::MakeBuildPaths(root, fs::absolute(Input()));
  request.outputBase = root / "store";
  request.TailleMaxTileKo = tileKiB;
  builder::SilentHost host;
  const builder::BuildResult result = builder::RunBuild(request, host);
  std::vector<Tile> tiles = TilesOfStore(result.storeFile);
  fs::remove_all(root);
  return tiles;
}

const std::vector<Tile>& Tiles(std::int64_t kind) {
  static const std::vector<Tile> given = [] {
    const char* store = std::getenv("TAVRA_BENCH_STORE");
    return store != nullptr ? TilesOfStore(store) : std::vector<Tile>{};
  }();
  if (!given.empty()) return given;
  if (kind == kWhole) {
    static const std::vector<Tile> whole = fs::exists(Input()) ? TilesOfBuiltStore(kWholeTileKiB) : std::vector<Tile>{};
    return whole;
  }
  static const std::vector<Tile> cut = fs::exists(Input()) ? TilesOfBuiltStore(kCutTileKiB) : std::vector<Tile>{};
  return cut;
}

// The style the tiles are classified with: one rule per feature number of the
// catalogue, ordered by number; the boundary lines are boundary rules.
viewer::TMapStyle& CatalogueStyle() {
  static viewer::TMapStyle style;
  return style;
}

void MakeCatalogueRules(viewer::TMapStyle& style) {
  viewer::TabTFeatureBase1 rows;
  viewer::BuildFeatureBase1(rows);
  std::set<std::uint16_t> nodes, lines, areas;
  for (const auto& row : rows) {
    if (row.N != viewer::kNoFeatureNumber) nodes.insert(row.N);
    if (row.L != viewer::kNoFeatureNumber) lines.insert(row.L);
    if (row.A != viewer::kNoFeatureNumber) areas.insert(row.A);
  }
  auto fill = [](viewer::TabJosm& table, viewer::PtTabJosm& order, const std::set<std::uint16_t>& numbers) {
    table.clear();
    for (const std::uint16_t n : numbers) {
      viewer::TJosm& rule = table.emplace_back();
      rule.Idx = n;
      rule.Ordre = static_cast<std::uint16_t>(table.size() - 1);
      if (viewer::IsBoundaryLineFeature(n)) rule.TypeKVSpecial.Include(viewer::TTypeKVSpecial::typewayboundary);
    }
    order.clear();
    for (auto& rule : table) order.push_back(&rule);
  };
  fill(style.AreaRules, style.AreaRuleOrder, areas);
  fill(style.LineRules, style.LineRuleOrder, lines);
  fill(style.NodeRules, style.NodeRuleOrder, nodes);
}

bool Ready(benchmark::State& state) {
  if (!Tiles(state.range(0)).empty()) return true;
  state.SkipWithError(("no store in TAVRA_BENCH_STORE and no input at " + Input().string()).c_str());
  return false;
}

// Objects of one tile, decoded and classified.
std::int64_t DecodeAndClassify(const Tile& bytes) {
  viewer::MapTileOSM tile;
  if (!tile.DecodeTileBytes(bytes.data(), bytes.size(), "bench tile")) return 0;
  tile.BuildPtStore();
  tile.RemplirNodeWayRelation(CatalogueStyle());
  return tile.NbNode + tile.NbWay + tile.NbRel;
}

// Elements of one tile, plainly decoded by the codec.
std::int64_t CodecDecode(const Tile& bytes) {
  const pbf::TStoreTile tile = pbf::ReadStoreTile(bytes.data(), bytes.size(), "bench tile");
  std::int64_t elements = 0;
  for (const auto& block : tile.Blocks) {
    for (const auto& g : block.PrimitivegroupLoLa)
      elements += std::ssize(g.Nodes) + std::ssize(g.Wayslola) + std::ssize(g.Relations);
  }
  return elements;
}

void Count(benchmark::State& state, std::int64_t elements) {
  state.counters["tiles"] = static_cast<double>(Tiles(state.range(0)).size());
  state.counters["elements"] = static_cast<double>(elements);
}

template <std::int64_t (*Work)(const Tile&)>
void OneThread(benchmark::State& state) {
  if (!Ready(state)) return;
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const auto& tiles = Tiles(state.range(0));
  std::int64_t elements = 0;
  for (auto _ : state) {
    elements = 0;
    for (const Tile& t : tiles) elements += Work(t);
    benchmark::DoNotOptimize(elements);
  }
  Count(state, elements);
}

template <std::int64_t (*Work)(const Tile&)>
void AllCores(benchmark::State& state) {
  if (!Ready(state)) return;
  const auto& tiles = Tiles(state.range(0));
  std::int64_t total = 0;
  for (auto _ : state) {
    std::atomic<std::int64_t> elements{0};
    tbb::parallel_for(std::size_t{0}, tiles.size(), [&](std::size_t i) { elements += Work(tiles[i]); });
    total = elements;
    benchmark::DoNotOptimize(total);
  }
  Count(state, total);
}

void Stores(benchmark::internal::Benchmark* b) {
  b->ArgName("cut")->Arg(kWhole)->Arg(kCut)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(OneThread<CodecDecode>)->Name("CodecDecode/OneThread")->Apply(Stores);
BENCHMARK(OneThread<DecodeAndClassify>)->Name("TileDecodeClassify/OneThread")->Apply(Stores);
BENCHMARK(AllCores<CodecDecode>)->Name("CodecDecode/AllCores")->Apply(Stores);
BENCHMARK(AllCores<DecodeAndClassify>)->Name("TileDecodeClassify/AllCores")->Apply(Stores);

int main(int argc, char** argv) {
  MakeCatalogueRules(CatalogueStyle());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
