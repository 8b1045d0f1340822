// Paint time of the map control on the monaco store: every layer rebuilt,
// the tiles already loaded, as tavra-render --repeat measures it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "viewer/mapview/HeadlessRender.h"

namespace fs = std::filesystem;

namespace {

fs::path MonacoStore() {
  const fs::path store = fs::path(TAVRA_BUILD_DIR) / "bench-stores" / "monaco.osmtile.pbf";
  if (fs::exists(store)) return store;
  fs::create_directories(store.parent_path());
  const fs::path input = fs::path(TAVRA_SHARED_DIR) / "data" / "monaco.osm.pbf";
  const std::string command = "'" + std::string(TAVSPLIT_BATCH) + "' '" + input.string() + "' '" +
                              (store.parent_path() / "monaco").string() + "' '" +
                              (store.parent_path() / "work").string() + "' > /dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return store;
}

void BM_MonacoPaint(benchmark::State& state) {
  const fs::path store = MonacoStore();
  if (store.empty()) {
    state.SkipWithError("the monaco store could not be built (shared data missing?)");
    return;
  }
  tavra::viewer::TRenderRequest request;
  request.Source = store;
  request.Lon = 7.42L;
  request.Lat = 43.735L;
  request.Zoom = static_cast<std::int32_t>(state.range(0));
  request.Width = 1920;
  request.Height = 1080;
  request.Threads = static_cast<std::int32_t>(state.range(1));
  tavra::viewer::THeadlessRender render(request);
  if (!render.PaintUntilComplete()) {
    state.SkipWithError("the tiles were not loaded in time");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(render.Repaint());
  state.counters["threads"] = render.Map().Passes().Threads();
}
// zoom, threads (0: all cores)
BENCHMARK(BM_MonacoPaint)->ArgsProduct({{14, 16, 18}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
