// The reading stage (index the blobs, decode them in parallel, write the
// first-stage files) on a PBF file given by TAVRA_BENCH_INPUT, by default the
// Monaco extract. Compare with osmium through compare-reading.sh. With
// TAVRA_BENCH_KEEP set to a folder that does not exist yet, the last run's
// work files are moved there, so that two builds' files can be compared.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "builder/BuildPipeline.h"
#include "builder/workfiles/WorkFiles.h"
#include "support/paths/BuildTreePaths.h"

namespace {

namespace fs = std::filesystem;

fs::path Input() {
  const char* env = std::getenv("TAVRA_BENCH_INPUT");
  return env != nullptr ? fs::path(env) : fs::path(::tavra::test::SharedDir()) / "data/monaco.osm.pbf";
}

void BM_ReadingStage(benchmark::State& state) {
  const fs::path input = Input();
  if (!fs::exists(input)) {
    state.SkipWithError("input missing");
    return;
  }
  tavra::builder::BuildPaths paths;
  paths.FichierImport = input;
  paths.RepTmp = fs::path(::tavra::test::BuildDir()) / ("bench-reading-" + std::to_string(::getpid()));
  tavra::builder::SilentHost host;
  const tavra::builder::ReaderOptions options;
  for (auto _ : state) {
    // The previous run's files are removed untimed: the reading starts from an empty work folder.
    state.PauseTiming();
    fs::remove_all(paths.RepTmp);
    state.ResumeTiming();
    tavra::builder::RunReadingStage(paths, options, host);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(input)));
  if (const char* keep = std::getenv("TAVRA_BENCH_KEEP"); keep != nullptr && *keep != '\0' && !fs::exists(keep))
    fs::rename(paths.RepTmp, keep);
  fs::remove_all(paths.RepTmp);
}
BENCHMARK(BM_ReadingStage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
