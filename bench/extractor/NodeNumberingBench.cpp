// Node numbering (steps 11 to 17 of an extraction) on synthetic ways of ten
// references each, every point shared by about two ways, with the sort block
// of a run and with small blocks that make many block files. Counter: way
// node references numbered per second. The work files go below
// <build>/bench-data/node-numbering and are removed afterwards.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include "Tavjoin/nodes/NodeStages.h"
#include "support/paths/BuildTreePaths.h"

namespace {

namespace fs = std::filesystem;
using namespace tavra::tavjoin;

constexpr std::uint64_t kRefsPerWay = 10;
constexpr std::uint64_t kGridWidth = 2000;

void WriteWays(const fs::path& work, std::uint64_t references) {
  WorkFileWriter ways(work / kWaysFile, 10 * kMiB);
  WorkFileWriter links(work / kLinkWaysFile, 10 * kMiB);
  const std::uint64_t points = references / 2;
  TwayClip way;
  way.Refs.resize(kRefsPerWay);
  for (std::uint64_t w = 0; w < references / kRefsPerWay; ++w) {
    for (std::uint64_t k = 0; k < kRefsPerWay; ++k) {
      const std::uint64_t p = (w * 7 + k * 104729) % points;
      way.Refs[k] = PackLoLa(static_cast<std::int32_t>(p % kGridWidth), static_cast<std::int32_t>(p / kGridWidth));
    }
    way.OsmId = w + 1;
    WriteWayLink(links, {static_cast<std::int64_t>(ways.Position()), way.OsmId});
    WriteWayClip(ways, way);
  }
  ways.Close();
  links.Close();
}

void BM_NumberWayNodes(benchmark::State& state) {
  const auto references = static_cast<std::uint64_t>(state.range(0));
  const auto block = static_cast<std::size_t>(state.range(1));
  const fs::path work = fs::path(::tavra::test::BuildDir()) / "bench-data/node-numbering";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work);
    fs::create_directories(work);
    WriteWays(work, references);
    state.ResumeTiming();
    const NodeStagesResult r = NumberWayNodes(work, {}, {block, kMaxWayReferences, {}});
    benchmark::DoNotOptimize(r.numbered.newNodes);
  }
  fs::remove_all(work);
  state.counters["refs/s"] = benchmark::Counter(
      static_cast<double>(references) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_NumberWayNodes)
    ->Args({1 << 20, kNodeSortBlock})
    ->Args({1 << 20, 1 << 16})
    ->Args({8 << 20, kNodeSortBlock})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
