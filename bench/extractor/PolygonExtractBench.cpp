// A polygon extract on Monaco by tavjoin-batch (over the store tavsplit-batch
// makes of it once, untimed) beside `osmium extract -p` over the source file,
// on the same wavy ring of 1,000, 10,000 and 100,000 points, each iteration
// running both. The time is ours; counters: osmium's time (osmium_s) and our
// time over osmium's (ratio). The store and the zones are made in
// <build>/bench-data/polygon.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace {

namespace fs = std::filesystem;
using tavra::test::ShellQuoted;

fs::path Work() {
  return fs::path(::tavra::test::BuildDir()) / "bench-data/polygon";
}

fs::path Monaco() {
  return fs::path(::tavra::test::SharedDir()) / "data/monaco.osm.pbf";
}

fs::path Tool(const char* name) {
  return fs::path(::tavra::test::BuildRootDir()) / "PRG" / name;
}

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The store of Monaco, made when missing or older than the builder.
bool MakeStore(const fs::path& store) {
  if (fs::exists(store) && fs::last_write_time(store) > fs::last_write_time(Tool("tavsplit-batch"))) return true;
  const fs::path base = fs::path(store).replace_extension().replace_extension();
  return Run(ShellQuoted(Tool("tavsplit-batch")) + " " + ShellQuoted(Monaco()) + " " + ShellQuoted(base) + " " +
             ShellQuoted(Work() / "split-work"));
}

// A ring of `points` points round the middle of Monaco whose radius swings by
// 15% 37 times a turn: a concave zone that ways cross many times.
fs::path MakeZone(long points) {
  const fs::path file = Work() / ("ring-" + std::to_string(points) + ".poly");
  std::ofstream out(file);
  out << "zone\n1\n";
  char line[64];
  for (long i = 0; i < points; ++i) {
    const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(points);
    const double r = 0.018 * (1 + 0.15 * std::sin(a * 37));
    std::snprintf(line, sizeof line, "   %.7f %.7f\n", 7.42 + r * 1.4 * std::cos(a), 43.74 + r * std::sin(a));
    out << line;
  }
  out << "END\nEND\n";
  return file;
}

double SecondsOf(const std::string& command, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  ok = ok && Run(command);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PolygonExtract(benchmark::State& state) {
  if (!fs::exists(Monaco()) || !Run("osmium --version")) {
    state.SkipWithError("monaco.osm.pbf or osmium missing");
    return;
  }
  fs::create_directories(Work() / "root");
  const fs::path store = Work() / "monaco.osmtile.pbf";
  if (!MakeStore(store)) {
    state.SkipWithError("tavsplit-batch failed");
    return;
  }
  // Every feature of the rules file, as the extraction tests take them.
  fs::copy_file(fs::path(::tavra::test::SourceDir()) / "data/NewTreeViewZoomFinal.txt",
                Work() / "root/NewTreeViewZoomFinal.txt", fs::copy_options::overwrite_existing);
  const fs::path zone = MakeZone(state.range(0));
  const std::string ours = ShellQuoted(Tool("tavjoin-batch")) + " --root " + ShellQuoted(Work() / "root") +
                           " --store " + ShellQuoted(store) + " --polygon " + ShellQuoted(zone) + " " +
                           ShellQuoted(Work() / "ours");
  const std::string theirs = "osmium extract -p " + ShellQuoted(zone) + " -O -o " +
                             ShellQuoted(Work() / "theirs.osm.pbf") + " " + ShellQuoted(Monaco());
  double oursTotal = 0;
  double theirsTotal = 0;
  bool oursOk = true;
  bool theirsOk = true;
  for (auto _ : state) {
    const double seconds = SecondsOf(ours, oursOk);
    state.SetIterationTime(seconds);
    oursTotal += seconds;
    theirsTotal += SecondsOf(theirs, theirsOk);
  }
  if (!oursOk) state.SkipWithError("tavjoin-batch failed");
  // osmium 1.15 crashes on the ring of 100,000 points here: our time stands alone.
  if (!theirsOk) {
    state.SetLabel("osmium extract failed");
    return;
  }
  state.counters["osmium_s"] = benchmark::Counter(theirsTotal, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = theirsTotal > 0 ? oursTotal / theirsTotal : 0;
}
BENCHMARK(BM_PolygonExtract)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
