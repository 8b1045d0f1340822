// The zoom stage (spreading into the cells of the cut grid and the member
// passes) and the cut-level choice on a PBF file given by TAVRA_BENCH_INPUT, by
// default the Monaco extract. The reading, join and feature stages run once
// before the timed loops. compare-spread.sh runs it on Monaco and a 4 x 4 copy.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "BenchWork.h"
#include "builder/BuildPipeline.h"
#include "builder/spread/CellFiles.h"
#include "builder/spread/CutLevel.h"
#include "builder/features/E1UnitBuildFeatures.h"
#include "builder/spread/E1UnitZOOM6.h"
#include "builder/reading/ReadingJoinSteps.h"
#include "builder/workfiles/WorkFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace tavra::builder;

using bench::Input;

// The work folder after the feature stage, made once per process.
const fs::path& PreparedWork() {
  static const fs::path work = bench::PrepareFeatureWork("bench-spread-");
  return work;
}

void BM_ZoomStage(benchmark::State& state) {
  if (!fs::exists(Input()) || !fs::exists(bench::RulesFile())) {
    state.SkipWithError("input or rules file missing");
    return;
  }
  const fs::path& work = PreparedWork();
  const int level = static_cast<int>(state.range(0));
  std::uint64_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(CellFolder(work, level));
    state.ResumeTiming();
    const ZoomTotals totals = BuildZoomStage(work, level);
    records = totals.nodes.cellRecords + totals.ways.cellRecords + totals.relations.cellRecords;
  }
  state.SetLabel(std::to_string(records) + " cell records");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
}
BENCHMARK(BM_ZoomStage)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChooseCutLevel(benchmark::State& state) {
  if (!fs::exists(Input()) || !fs::exists(bench::RulesFile())) {
    state.SkipWithError("input or rules file missing");
    return;
  }
  const fs::path& work = PreparedWork();
  int level = 0;
  for (auto _ : state) benchmark::DoNotOptimize(level = ChooseCutGridLevel(work, 2000));
  state.SetLabel("level " + std::to_string(level));
}
BENCHMARK(BM_ChooseCutLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tavra::builder::bench::RunBenchmarks(argc, argv, [] { return PreparedWork(); });
}
