// Time from a view change to every tile of the view loaded by the OSM tile
// manager: from the store file on disk (a packed band, 8 disk loads at once)
// and downloaded over a loopback server (a one-file-per-tile band, 4
// downloads and 4 disk loads at once), on one thread and on all cores. The
// "paint" loop runs a pass, then waits for the loads it started, until the
// layer is complete. The view is the largest set of store tiles of one zoom
// that a view may hold (at most 149).
//
// Input: the store file named by TAVRA_BENCH_STORE, else two built here from
// monaco.osm.pbf in the shared data folder: with the builder's default tile
// size (Monaco fits one tile) and with small tiles (skipped with a message
// when the input is missing).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UnitCommune/PackedStoreFile.h"
#include "builder/BuildHost.h"
#include "builder/BuildPipeline.h"
#include "platform/LoopbackHttpServer.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/foundation/tiles/TileViewSupport.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "support/paths/BuildTreePaths.h"

using namespace tavra;
using namespace tavra::viewer;

namespace {

namespace fs = std::filesystem;

// The band served by the loopback server.
constexpr std::size_t kServedBand = 1;
constexpr std::size_t kMostTilesInView = 149;

// One store file and the view taken from it.
struct Store {
  fs::path file;
  std::vector<std::string> viewKeys;
  std::uint8_t zoomDepart = 0;
};

struct Work {
  bool prepared = false;
  fs::path folder;  // removed at the end
  std::vector<Store> stores;
  std::unique_ptr<testing::LoopbackHttpServer> server;
  // The bands the timed loads read.
  TZoomBands bands;
};

Work& TheWork() {
  static Work work;
  return work;
}

// Monaco built with the given tile-size limit (KiB).
fs::path BuildMonacoStore(const fs::path& folder, std::int32_t tileKiB) {
  const fs::path input = fs::path(::tavra::test::SharedDir()) / "data/monaco.osm.pbf";
  if (!fs::exists(input)) return {};
  builder::BuildRequest request;
  request.paths = builder::MakeBuildPaths(fs::path(::tavra::test::BuildDir()) / "root", input);
  request.paths.RepTmp = folder / "work";
  request.outputBase = folder / ("monaco-" + std::to_string(tileKiB) + "k");
  request.TailleMaxTileKo = tileKiB;
  builder::SilentHost host;
  const builder::BuildResult result = builder::RunBuild(request, host);
  return result.storeWritten ? result.storeFile : fs::path();
}

// The largest group of keys of one length, at most a view's worth.
std::vector<std::string> ViewKeys(const std::vector<std::string>& keys) {
  std::map<std::size_t, std::vector<std::string>> byLength;
  for (const auto& key : keys) byLength[key.size()].push_back(key);
  std::vector<std::string> best;
  for (auto& [length, group] : byLength)
    if (group.size() > best.size()) best = group;
  if (best.size() > kMostTilesInView) best.resize(kMostTilesInView);
  return best;
}

// The store band from the packed file (its index read again).
OSMZoom& OpenStoreBand(const Store& store) {
  OSMZoom& band = TheWork().bands[kOpenedStoreBand];
  band = OSMZoom{};
  band.ZoomBase = "Bench";
  band.FileUNPbf = store.file.string();
  band.ModeTile = false;
  LoadZoomBandIndex(band);
  return band;
}

// The served band: one file per tile of the store's view below the server's folder.
fs::path ServedFolder(std::size_t storeIndex) {
  return TheWork().folder / ("served" + std::to_string(storeIndex));
}
void OpenServedBand(const Store& store, std::size_t storeIndex) {
  OSMZoom& served = TheWork().bands[kServedBand];
  served = OSMZoom{};
  served.ZoomBase = "Z15Z20";
  served.FileUNPbf = kOnlineBandFile;
  served.ModeTile = true;
  served.ZoomDEpart = store.zoomDepart;
  TheWork().server->ServeFolder(ServedFolder(storeIndex));
}

// The stores: TAVRA_BENCH_STORE, or monaco as the builder makes it by default
// and with small tiles (TAVRA_BENCH_TILE_KIB, 32 KiB by default), whose view
// holds many tiles. Every view tile is also published for the server.
bool Prepare() {
  Work& w = TheWork();
  if (w.prepared) return !w.stores.empty();
  w.prepared = true;
  w.folder = fs::temp_directory_path() / ("tavra_tileload_bench_" + std::to_string(::getpid()));
  fs::create_directories(w.folder);
  std::vector<fs::path> files;
  if (const char* given = std::getenv("TAVRA_BENCH_STORE")) {
    files.emplace_back(given);
  } else {
    const char* kib = std::getenv("TAVRA_BENCH_TILE_KIB");
    files.push_back(BuildMonacoStore(w.folder, builder::BuildRequest{}.TailleMaxTileKo));
    files.push_back(BuildMonacoStore(w.folder, kib != nullptr ? std::atoi(kib) : 32));
  }
  w.server = std::make_unique<testing::LoopbackHttpServer>();
  for (const fs::path& file : files) {
    if (file.empty() || !fs::exists(file)) return false;
    Store store{file, {}, 0};
    const OSMZoom& band = OpenStoreBand(store);
    store.viewKeys = ViewKeys(band.ListPbf);
    store.zoomDepart = band.ZoomDEpart;
    std::map<std::size_t, int> lengths;
    for (const auto& key : band.ListPbf) ++lengths[key.size()];
    std::cerr << "store " << file.filename().string() << ": " << band.ListPbf.size() << " tiles;";
    for (const auto& [length, count] : lengths) std::cerr << " zoom " << length - 1 << ": " << count;
    std::cerr << "; view: " << store.viewKeys.size() << " tiles\n";
    const pbf::TPackedStoreFile packed(file);
    for (const auto& key : store.viewKeys) {
      const auto bytes = packed.ReadTile(static_cast<std::size_t>(band.Find(key)));
      const std::string prefix = key.substr(0, std::min<std::size_t>(key.size(), store.zoomDepart + 1u));
      const fs::path path = ServedFolder(w.stores.size()) / "public/FullTILEDATA/Z15Z20" / prefix / (key + ".pbf");
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    w.stores.push_back(std::move(store));
  }
  return true;
}

void LoadView(benchmark::State& state, bool overLoopback) {
  if (!Prepare()) {
    state.SkipWithError("no store: set TAVRA_BENCH_STORE or put monaco.osm.pbf in the shared data folder");
    return;
  }
  const auto storeIndex = static_cast<std::size_t>(state.range(0));
  if (storeIndex >= TheWork().stores.size()) {
    state.SkipWithError("no such store");
    return;
  }
  const int threads = state.range(1) == 0 ? static_cast<int>(std::thread::hardware_concurrency()) : 1;
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
  Work& w = TheWork();
  const Store& store = w.stores[storeIndex];
  OpenStoreBand(store);
  OpenServedBand(store, storeIndex);
  TTileLoadSettings settings;
  settings.TileDataFolder = (w.folder / "TileData").string() + "/";
  if (overLoopback) settings.TileDataServer = w.server->Url("");
  const std::size_t band = overLoopback ? kServedBand : kOpenedStoreBand;
  int passes = 0;
  // No rules: the load is timed, not what a style makes of the tiles.
  TMapStyle style;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(w.folder / "TileData");
    auto m = std::make_unique<TMapTileOSM>(settings);
    m->FileMode = true;
    tile_fixture::NeedTiles(*m, w.bands[band], band, store.viewKeys);
    state.ResumeTiming();
    for (;;) {
      if (overLoopback)
        m->InitTabNewSatSmall(style);
      else
        m->InitTabNewSatBig(style);
      ++passes;
      if (m->CountTileReady == m->ComptPaveNew) break;
      if (m->LayerComplete()) {
        state.SkipWithError("a tile failed to load");
        break;
      }
      m->WaitForTasks();
    }
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.counters["tiles"] = static_cast<double>(store.viewKeys.size());
  state.counters["passes"] = benchmark::Counter(passes, benchmark::Counter::kAvgIterations);
  state.counters["threads"] = threads;
}

void FromDisk(benchmark::State& state) {
  LoadView(state, false);
}
void OverLoopback(benchmark::State& state) {
  LoadView(state, true);
}

}  // namespace

// Arguments: the store (0 default tiles, 1 small tiles), then 1 for one thread or 0 for all cores.
BENCHMARK(FromDisk)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"store", "one"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(OverLoopback)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"store", "one"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Work& w = TheWork();
  w.server.reset();
  std::error_code ignored;
  if (!w.folder.empty()) fs::remove_all(w.folder, ignored);
  return 0;
}
