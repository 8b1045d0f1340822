// The join steps of the reading stage (way coordinates, relation members, way
// and relation boxes, member tags, roles) on Monaco and on a 4 x 4 replicated
// copy, beside `osmium add-locations-to-ways` on the same file in the same run.
// Counters: way node references and members of the input, and the peak memory
// that the join steps add to the process (resident high-water mark, MiB).
// The copy is made into <build>/bench-data by /work/shared/tools/replicate-osm
// when absent.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "builder/BuildPipeline.h"
#include "builder/reading/ReadingJoinSteps.h"
#include "builder/workfiles/WorkFiles.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace {

namespace fs = std::filesystem;

fs::path InputOf(std::int64_t which) {
  const fs::path monaco = fs::path(::tavra::test::SharedDir()) / "data/monaco.osm.pbf";
  if (which == 0) return monaco;
  const fs::path copy = fs::path(::tavra::test::BuildDir()) / "bench-data/monaco-4x4.osm.pbf";
  if (!fs::exists(copy) && fs::exists(monaco)) {
    fs::create_directories(copy.parent_path());
    using tavra::test::ShellQuoted;
    const std::string command = ShellQuoted(fs::path(::tavra::test::SharedDir()) / "tools/replicate-osm") + " " +
                                ShellQuoted(monaco) + " " + ShellQuoted(copy) + " 4 4 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) fs::remove(copy);
  }
  return copy;
}

// A line "VmRSS:   1234 kB" of /proc/self/status, in KiB.
std::int64_t StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string name;
  std::int64_t value = 0;
  std::string unit;
  while (status >> name) {
    if (name == field + ":") {
      status >> value >> unit;
      return value;
    }
    std::getline(status, unit);
  }
  return -1;
}

// Resets the resident high-water mark so that VmHWM measures what follows.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear);
}

void BM_JoinSteps(benchmark::State& state) {
  const fs::path input = InputOf(state.range(0));
  if (!fs::exists(input)) {
    state.SkipWithError("input missing (the copy needs python3-pyosmium)");
    return;
  }
  tavra::builder::BuildPaths paths;
  paths.FichierImport = input;
  paths.RepTmp = fs::path(::tavra::test::BuildDir()) / ("bench-join-" + std::to_string(::getpid()));
  tavra::builder::SilentHost host;
  const tavra::builder::JoinFolders folders = tavra::builder::JoinFoldersOf(paths);
  const tavra::builder::ReaderOptions reader;
  tavra::builder::ReadingTotals totals;
  std::int64_t peakKiB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    totals = tavra::builder::RunReadingStage(paths, reader, host);
    const std::int64_t before = StatusKiB("VmRSS");
    const bool reset = ResetPeak();
    state.ResumeTiming();
    tavra::builder::RunJoinSteps(folders, tavra::builder::JoinOptionsFor(tavra::builder::AsRead(reader, totals)),
                                 [](const char*) {});
    state.PauseTiming();
    if (reset) peakKiB = std::max(peakKiB, StatusKiB("VmHWM") - before);
    state.ResumeTiming();
  }
  state.counters["way_refs"] = static_cast<double>(totals.wayNodeRefs);
  state.counters["members"] = static_cast<double>(totals.members);
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
  state.SetLabel(input.filename().string());
  fs::remove_all(paths.RepTmp);
}
BENCHMARK(BM_JoinSteps)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: osmium joining way node locations into the same file.
void BM_OsmiumAddLocations(benchmark::State& state) {
  const fs::path input = InputOf(state.range(0));
  if (!fs::exists(input) || std::system("osmium --version >/dev/null 2>&1") != 0) {
    state.SkipWithError("input or osmium missing");
    return;
  }
  const fs::path out =
      fs::path(::tavra::test::BuildDir()) / ("bench-join-osmium-" + std::to_string(::getpid()) + ".osm.pbf");
  const std::string command = "osmium add-locations-to-ways --ignore-missing -O -o '" + out.string() + "' '" +
                              input.string() + "' >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("osmium failed");
  state.SetLabel(input.filename().string());
  fs::remove(out);
}
BENCHMARK(BM_OsmiumAddLocations)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
