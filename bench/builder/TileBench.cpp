// The tile stage (every cell of the cut grid cut into store tiles) on a PBF
// file given by TAVRA_BENCH_INPUT, by default the Monaco extract, on one
// thread and on all cores, at the usual size limit and at a small one that
// makes cells split. The stages before it run once, before the timed loops.
// compare-tiles.sh runs it on Monaco and a 4 x 4 copy.
#include <benchmark/benchmark.h>

#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>
#include <filesystem>

#include "BenchWork.h"
#include "builder/spread/CellFiles.h"
#include "builder/spread/CutLevel.h"
#include "builder/spread/E1UnitZOOM6.h"
#include "builder/tiles/E1Decoupe.h"
#include "builder/tiles/TileRelation.h"
#include "support/builder/TileSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace tavra::builder;

using bench::Input;

struct Prepared {
  fs::path work;
  int level = 0;
  TileRoleList roles;
};

// The work folder after the zoom stage, made once per process.
const Prepared& PreparedWork() {
  static const Prepared prepared = [] {
    Prepared p;
    p.work = bench::PrepareFeatureWork("bench-tiles-");
    p.level = ChooseCutGridLevel(p.work, 2000);
    BuildZoomStage(p.work, p.level);
    p.roles = LoadTileRoleList(p.work);
    return p;
  }();
  return prepared;
}

// Args: threads (0 = all cores), size limit in KiB.
void BM_TileStage(benchmark::State& state) {
  if (!fs::exists(Input()) || !fs::exists(bench::RulesFile())) {
    state.SkipWithError("input or rules file missing");
    return;
  }
  const Prepared& p = PreparedWork();
  const int threads = state.range(0) == 0 ? tbb::info::default_concurrency() : static_cast<int>(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
  const fs::path out = p.work / "Test20";
  TileCutTotals totals;
  TileCutContext context;
  context.workFolder = p.work;
  context.tileSizeKiB = static_cast<std::int32_t>(state.range(1));
  context.roles = &p.roles.StrRoles;
  context.relationPass = MakeTileRelationPass(p.roles);
  context.totals = &totals;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    totals.tilesWritten = 0;
    state.ResumeTiming();
    tavra::builder::test::CutAllCells(CellFolder(p.work, p.level), out, p.level, context);
  }
  const auto tiles = totals.tilesWritten.load();
  state.counters["tiles"] = static_cast<double>(tiles);
  state.counters["per_tile"] = benchmark::Counter(static_cast<double>(tiles) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(std::to_string(threads) + " threads, level " + std::to_string(p.level));
  fs::remove_all(out);
}
BENCHMARK(BM_TileStage)
    ->Args({1, 2000})
    ->Args({0, 2000})
    ->Args({1, 40})
    ->Args({0, 40})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tavra::builder::bench::RunBenchmarks(argc, argv, [] { return PreparedWork().work; });
}
