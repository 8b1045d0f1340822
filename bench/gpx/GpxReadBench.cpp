// Reading a GPX file as the viewer opens one (lenient reading, then the
// overlay's lines): TAVRA_BENCH_INPUT names the file (compare-gpsbabel.sh makes
// a 1,000,000-point track with make-track.py). One thread, as the viewer reads.
// BM_ReadGpx reads once, in a fresh heap when run alone (the script times
// whole runs of it); BM_LoadGpxOverlay reads three times, its heap warm.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "viewer/layers/gpx/GpxOverlay.h"
#include "viewer/layers/gpx/GpxReader.h"

namespace {

std::string BenchInput() {
  const char* input = std::getenv("TAVRA_BENCH_INPUT");
  return input != nullptr ? input : "";
}

void BM_ReadGpx(benchmark::State& state) {
  const std::string file = BenchInput();
  if (file.empty()) {
    state.SkipWithError("TAVRA_BENCH_INPUT names no GPX file");
    return;
  }
  std::int64_t points = 0;
  for (auto _ : state) {
    tavra::viewer::TGPXData document;
    const tavra::viewer::TGpxLoadResult result = document.LoadFromFile(file, false);
    if (!result.Succes) {
      state.SkipWithError(("cannot read " + file + ": " + result.Error_Msg).c_str());
      return;
    }
    points = 0;
    for (std::int32_t t = 0; t < document.NbTracks(); ++t)
      for (std::int32_t s = 0; s < document.GetTracks(t).NbTrackSegs(); ++s)
        points += document.GetTracks(t).GetTrackSegs(s).NbWaypoints();
    benchmark::DoNotOptimize(points);
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ReadGpx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_LoadGpxOverlay(benchmark::State& state) {
  const std::string file = BenchInput();
  if (file.empty()) {
    state.SkipWithError("TAVRA_BENCH_INPUT names no GPX file");
    return;
  }
  for (auto _ : state) {
    auto overlay = tavra::viewer::LoadGpxOverlay(file);
    if (!overlay) {
      state.SkipWithError(("cannot read " + file).c_str());
      return;
    }
    benchmark::DoNotOptimize(overlay->Chain->Count());
  }
}
BENCHMARK(BM_LoadGpxOverlay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
