// The input and the prepared work folder of the builder's stage benchmarks:
// the PBF file given by TAVRA_BENCH_INPUT (by default the Monaco extract) read,
// joined and given its feature numbers once, before the timed loops.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <string>

#include "builder/BuildPipeline.h"
#include "builder/features/E1UnitBuildFeatures.h"
#include "builder/reading/ReadingJoinSteps.h"
#include "support/paths/BuildTreePaths.h"

namespace tavra::builder::bench {

inline std::filesystem::path Input() {
  const char* env = std::getenv("TAVRA_BENCH_INPUT");
  return env != nullptr ? std::filesystem::path(env)
                        : std::filesystem::path(::tavra::test::SharedDir()) / "data/monaco.osm.pbf";
}

inline std::filesystem::path RulesFile() {
  return std::filesystem::path(::tavra::test::BuildDir()) / "root/NewTreeViewZoomFinal.txt";
}

// A work folder named `prefix` + the process id in the build folder, holding
// the input after the feature stage.
inline std::filesystem::path PrepareFeatureWork(const std::string& prefix) {
  BuildPaths paths;
  paths.FichierImport = Input();
  paths.RepTmp = std::filesystem::path(::tavra::test::BuildDir()) / (prefix + std::to_string(::getpid()));
  SilentHost host;
  const ReaderOptions options;
  RunJoinStage(paths, AsRead(options, RunReadingStage(paths, options, host)), host);
  BuildWayFeatures(RulesFile(), paths.RepTmp);
  BuildNodeFeatures(RulesFile(), paths.RepTmp);
  BuildRelationFeatures(RulesFile(), paths.RepTmp);
  return paths.RepTmp;
}

// Runs the benchmarks, then removes the prepared work folder given by `work`
// (made only when the input exists).
inline int RunBenchmarks(int argc, char** argv, const std::function<std::filesystem::path()>& work) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  if (std::filesystem::exists(Input())) std::filesystem::remove_all(work(), ignored);
  return 0;
}

}  // namespace tavra::builder::bench
