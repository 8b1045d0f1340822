// Paint time of the map control on the monaco store: every layer rebuilt,
// the tiles already loaded, as tavra-render --repeat measures it; with and
// without the label pass (its cost is the difference, and the labels placed
// are counted).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/StoreTileFile.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/foundation/tiles/TileWayVertices.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/labels/LabelPass.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace fs = std::filesystem;

namespace {

// The monaco store as tavsplit-batch makes it (tileKiB 0: its default tile
// size), built once into the build folder.
fs::path MonacoStore(int tileKiB = 0) {
  const fs::path folder = fs::path(::tavra::test::BuildDir()) / "bench-stores" /
                          (tileKiB == 0 ? std::string("monaco") : "monaco-" + std::to_string(tileKiB) + "k");
  const fs::path store = folder / "monaco.osmtile.pbf";
  if (fs::exists(store)) return store;
  fs::create_directories(folder);
  const fs::path input = fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
  using tavra::test::ShellQuoted;
  const std::string option = tileKiB == 0 ? std::string() : "--tile-size " + std::to_string(tileKiB) + " ";
  const std::string command = ShellQuoted(::tavra::test::BuiltProgram("tavsplit-batch")) + " " + option +
                              ShellQuoted(input) + " " + ShellQuoted(folder / "monaco") + " " +
                              ShellQuoted(folder / "work") + " > /dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return store;
}

// The glyph files fontbuild writes, made once beside the store.
fs::path GlyphFolder() {
  const fs::path folder = fs::path(::tavra::test::BuildDir()) / "bench-stores" / "glyphs";
  if (fs::exists(folder / "NormalFont.bin")) return folder;
  fs::create_directories(folder);
  const std::string command = tavra::test::ShellQuoted(::tavra::test::BuiltProgram("fontbuild")) + " " +
                              tavra::test::ShellQuoted(folder) + " > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  return folder;
}

// The monaco view at the zoom of the case's first argument, on the store of
// that tile size; false (the case skipped) when the store cannot be built.
bool MonacoView(benchmark::State& state, int tileKiB, tavra::viewer::TRenderRequest& request) {
  request.Source = MonacoStore(tileKiB);
  if (request.Source.empty()) {
    state.SkipWithError("the monaco store could not be built (shared data missing?)");
    return false;
  }
  request.Lon = 7.42L;
  request.Lat = 43.735L;
  request.Zoom = static_cast<std::int32_t>(state.range(0));
  return true;
}

void BM_MonacoPaint(benchmark::State& state) {
  tavra::viewer::TRenderRequest request;
  if (!MonacoView(state, 0, request)) return;
  request.Width = 1920;
  request.Height = 1080;
  request.Threads = static_cast<std::int32_t>(state.range(1));
  request.Labels = state.range(2) != 0;
  if (request.Labels) {
    request.Fonts = GlyphFolder();
    if (request.Fonts.empty()) {
      state.SkipWithError("the glyph files could not be built (fontbuild or fonts-dejavu-core missing)");
      return;
    }
  }
  tavra::viewer::THeadlessRender render(request);
  if (!render.PaintUntilComplete()) {
    state.SkipWithError("the tiles were not loaded in time");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(render.Repaint());
  state.counters["threads"] = render.Map().Passes().Threads();
  if (tavra::viewer::TLabelPass* labels = render.Labels()) state.counters["labels"] = labels->LabelsDrawn();
}
// zoom, threads (0: all cores), labels
BENCHMARK(BM_MonacoPaint)->ArgsProduct({{14, 16, 18}, {1, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(20);

// What decoding adds to the ways of a view's tiles: the tiles of the monaco
// view (640 x 480) at one zoom (the store cut into 40 KiB tiles, as a large store is, or
// the whole store of one tile), decoded again and again as a load task does
// (the added vertices included), or by the codec alone (the floor: no
// vertices added). Counters: tiles, vertices as stored and after decoding.
void BM_MonacoDensification(benchmark::State& state) {
  const bool cut = state.range(1) != 0;
  const bool viewerDecode = state.range(2) != 0;
  tavra::viewer::TRenderRequest request;
  if (!MonacoView(state, cut ? 40 : 0, request)) return;
  request.Width = 640;  // the small tiles of zoom 14 stay below the overview's count
  request.Height = 480;
  request.Labels = false;
  tavra::viewer::THeadlessRender render(request);
  if (!render.PaintUntilComplete()) {
    state.SkipWithError("the tiles were not loaded in time");
    return;
  }
  // The bytes of the view's tiles, and their vertices as stored and as decoded.
  tavra::viewer::TMapTileOSM& tiles = render.Map().IMapTileOSM();
  std::vector<std::vector<std::uint8_t>> bytes;
  std::int64_t stored = 0, decoded = 0;
  const auto countVertices = [](const auto& blocks) {
    std::int64_t n = 0;
    for (const auto& block : blocks)
      for (const auto& group : block->PrimitivegroupLoLa)
        for (const auto& way : group.Wayslola) n += static_cast<std::int64_t>(way.LolaBis.size());
    return n;
  };
  for (int k = 0; k < tiles.CountTileReady; ++k) {
    const tavra::viewer::MapTileOSM& ready = *tiles.TileListReady[static_cast<std::size_t>(k)];
    if (!ready.Stretch.File) continue;
    bytes.push_back(ready.Stretch.File->ReadStretch(ready.Stretch.Offset, ready.Stretch.Size, "bench tile"));
    std::vector<std::unique_ptr<tavra::pbf::TPrimitiveBlockLoLaRecord>> plain;
    tavra::pbf::DecodeStoreTile(bytes.back().data(), bytes.back().size(), "bench tile", plain);
    stored += countVertices(plain);
    tavra::viewer::MapTileOSM tile;
    tile.DecodeTileBytes(bytes.back().data(), bytes.back().size(), "bench tile");
    decoded += countVertices(tile.TPrimitiveBlockLoLa);
  }
  for (auto _ : state) {
    for (const auto& b : bytes) {
      if (viewerDecode) {
        tavra::viewer::MapTileOSM tile;
        benchmark::DoNotOptimize(tile.DecodeTileBytes(b.data(), b.size(), "bench tile"));
      } else {
        std::vector<std::unique_ptr<tavra::pbf::TPrimitiveBlockLoLaRecord>> plain;
        tavra::pbf::DecodeStoreTile(b.data(), b.size(), "bench tile", plain);
        benchmark::DoNotOptimize(plain.data());
      }
    }
  }
  state.counters["tiles"] = static_cast<double>(bytes.size());
  state.counters["stored"] = static_cast<double>(stored);
  state.counters["decoded"] = static_cast<double>(decoded);
}
// zoom, store cut into small tiles (1) or whole (0), viewer decode (1) or codec only (0)
BENCHMARK(BM_MonacoDensification)
    ->ArgsProduct({{12, 13, 14, 15, 16, 17, 18}, {1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// The highway rules of the style, service (66) to motorway (80): the range the
// line pass writes road tags for.
constexpr std::uint16_t kFirstRoadRule = 66, kLastRoadRule = 80;

double MedianOf(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// What densifying the roads a paint draws costs beside the paint itself: at
// one zoom of the monaco view (1920 x 1080, Mercator, the store whole), the
// chains of the highway rules that the line pass draws at that zoom (main,
// tunnel and bridge entries) are densified as the one-colour line drawing
// densifies a chain on a flat map (DensifyParallelsChain, a point every degree
// along parallels; the selection highlight of a route draws its road ways so),
// each chain once; the same view is painted on one thread and on all cores.
// Counters: chains, roads (their objects), points in and out, the share of
// roads with no segment along a parallel, the medians of one densification of
// all chains and of one paint in ms, and the densification's share of the
// one-thread paint in percent.
void BM_MonacoRoadDensify(benchmark::State& state) {
  const auto zoom = static_cast<std::int32_t>(state.range(0));
  tavra::viewer::TRenderRequest request;
  if (!MonacoView(state, 0, request)) return;
  request.Width = 1920;
  request.Height = 1080;
  request.Labels = false;
  const auto paintMs = [&](std::int32_t threads, double& ms) {
    request.Threads = threads;
    tavra::viewer::THeadlessRender render(request);
    if (!render.PaintUntilComplete()) return false;
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(render.Repaint());
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    ms = MedianOf(std::move(times));
    return true;
  };
  double paint1 = 0.0, paintAll = 0.0;
  if (!paintMs(1, paint1) || !paintMs(0, paintAll)) {
    state.SkipWithError("the tiles were not loaded in time");
    return;
  }
  request.Threads = 1;
  tavra::viewer::THeadlessRender render(request);
  if (!render.PaintUntilComplete()) {
    state.SkipWithError("the tiles were not loaded in time");
    return;
  }
  tavra::viewer::Ttavra& map = render.Map();
  tavra::viewer::TMapTileOSM& tiles = map.IMapTileOSM();
  std::vector<tavra::viewer::TChainStoreBis*> chains;
  for (const tavra::viewer::PTJosm rule : map.ScreenLineRules()) {
    if (rule == nullptr || !rule->visible || rule->RuleLine == nullptr || rule->Idx < kFirstRoadRule ||
        rule->Idx > kLastRoadRule || zoom < rule->RuleLine->MinZoom)
      continue;
    for (int k = 0; k < tiles.CountTileReady; ++k) {
      tavra::viewer::MapTileOSM& tile = *tiles.TileListReady[static_cast<std::size_t>(k)];
      std::uint32_t at = 0;
      std::uint16_t idx = 0;
      if (tile.SearchdichoWayLine(rule->Idx, at)) chains.push_back(tile.JOsmLine[at]->ChainFeature.get());
      if (tile.SearchIdxTunnel(rule->Idx, idx)) chains.push_back(tile.JOsmLineTunnel[idx]->ChainFeature.get());
      if (tile.SearchIdxBridge(rule->Idx, idx)) chains.push_back(tile.JOsmLineBridge[idx]->ChainFeature.get());
    }
  }
  std::erase(chains, nullptr);
  std::int64_t roads = 0, pointsIn = 0, pointsOut = 0, noParallel = 0;
  for (const tavra::viewer::TChainStoreBis* chain : chains) {
    for (std::int32_t i = 0; i < chain->Count(); ++i) {
      const tavra::viewer::TPointStoreBis* road = chain->At(i);
      if (road == nullptr) continue;
      ++roads;
      pointsIn += road->Count();
      bool parallel = false;
      for (std::int32_t p = 1; p < road->Count() && !parallel; ++p)
        parallel = road->GetCoordLL(p - 1).YLa == road->GetCoordLL(p).YLa;
      if (!parallel) ++noParallel;
    }
    const auto dense = tavra::viewer::DensifyParallelsChain(*chain, tavra::viewer::kUnitsPerDegree);
    for (std::int32_t i = 0; i < dense->Count(); ++i)
      if (dense->At(i) != nullptr) pointsOut += dense->At(i)->Count();
  }
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const tavra::viewer::TChainStoreBis* chain : chains)
      benchmark::DoNotOptimize(tavra::viewer::DensifyParallelsChain(*chain, tavra::viewer::kUnitsPerDegree));
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const double densify = MedianOf(std::move(times));
  state.counters["chains"] = static_cast<double>(chains.size());
  state.counters["roads"] = static_cast<double>(roads);
  state.counters["pts_in"] = static_cast<double>(pointsIn);
  state.counters["pts_out"] = static_cast<double>(pointsOut);
  state.counters["no_parallel"] = roads > 0 ? static_cast<double>(noParallel) / static_cast<double>(roads) : 0.0;
  state.counters["densify_ms"] = densify;
  state.counters["paint1_ms"] = paint1;
  state.counters["paintN_ms"] = paintAll;
  state.counters["share_pct"] = paint1 > 0.0 ? 100.0 * densify / paint1 : 0.0;
}
// zoom
BENCHMARK(BM_MonacoRoadDensify)->DenseRange(12, 18)->Unit(benchmark::kMillisecond)->Iterations(200);

// The close vertices that decoding gives the roads (a point every 1,000 units
// of 1e-7 degree along service to motorway ways, within the block's budget),
// which every road of a loaded tile carries whatever the zoom: the road ways
// of the monaco store (one tile) rebuilt from their stored vertices with those
// vertices (1) or without (0, the rest of the rebuild alone); their difference
// is what the roads' densification costs a tile load. Counters: roads, points
// stored and after the rebuild, and a hash of the rebuilt vertices.
void BM_MonacoRoadVertices(benchmark::State& state) {
  const bool dense = state.range(0) != 0;
  std::vector<std::uint8_t> bytes;
  tavra::viewer::TTileBox box;
  {
    tavra::viewer::TRenderRequest request;
    if (!MonacoView(state, 0, request)) return;
    request.Zoom = 14;  // any zoom: the store is one tile
    request.Labels = false;
    tavra::viewer::THeadlessRender render(request);
    if (!render.PaintUntilComplete()) {
      state.SkipWithError("the tiles were not loaded in time");
      return;
    }
    const tavra::viewer::TMapTileOSM& tiles = render.Map().IMapTileOSM();
    if (tiles.CountTileReady != 1 || !tiles.TileListReady[0]->Stretch.File) {
      state.SkipWithError("the monaco store is not one tile");
      return;
    }
    const tavra::viewer::MapTileOSM& tile = *tiles.TileListReady[0];
    bytes = tile.Stretch.File->ReadStretch(tile.Stretch.Offset, tile.Stretch.Size, "bench tile");
    box = {tile.DepX, tile.DepY, tile.FinX, tile.FinY};
  }
  std::vector<std::unique_ptr<tavra::pbf::TPrimitiveBlockLoLaRecord>> blocks;
  tavra::pbf::DecodeStoreTile(bytes.data(), bytes.size(), "bench tile", blocks);
  // The road ways as stored, without their tags (the rebuild does not read them).
  std::vector<tavra::pbf::TWayLoLaRecord> roads;
  std::int64_t pointsIn = 0, pointsOut = 0;
  std::uint32_t hash = 0;  // of the rebuilt vertices, to tell that a change kept them
  for (const auto& block : blocks)
    for (const auto& group : block->PrimitivegroupLoLa)
      for (const auto& way : group.Wayslola) {
        if (way.LineFeature.empty() || !tavra::viewer::IsDensifiedRoadFeature(way.LineFeature.front())) continue;
        tavra::pbf::TWayLoLaRecord road;
        road.Id = way.Id;
        road.Refs = way.Refs;
        road.LolaBis = way.LolaBis;
        road.AreaFeature = way.AreaFeature;
        road.SpecialFeatures = way.SpecialFeatures;
        if (dense) road.LineFeature = way.LineFeature;
        pointsIn += static_cast<std::int64_t>(road.LolaBis.size());
        tavra::pbf::TWayLoLaRecord rebuilt = road;
        tavra::viewer::RebuildTileWayVertices(rebuilt, box, "bench tile");
        pointsOut += static_cast<std::int64_t>(rebuilt.LolaBis.size());
        for (const auto& v : rebuilt.LolaBis)
          hash = (hash * 31 + static_cast<std::uint32_t>(v.Lon)) * 31 + static_cast<std::uint32_t>(v.Lat);
        roads.push_back(std::move(road));
      }
  tavra::pbf::TWayLoLaRecord work;
  for (auto _ : state) {
    for (const auto& road : roads) {
      work.Id = road.Id;
      work.Refs = road.Refs;
      work.LolaBis = road.LolaBis;
      work.AreaFeature = road.AreaFeature;
      work.LineFeature = road.LineFeature;
      work.SpecialFeatures = road.SpecialFeatures;
      tavra::viewer::RebuildTileWayVertices(work, box, "bench tile");
      benchmark::DoNotOptimize(work.LolaBis.data());
    }
  }
  state.counters["roads"] = static_cast<double>(roads.size());
  state.counters["pts_in"] = static_cast<double>(pointsIn);
  state.counters["pts_out"] = static_cast<double>(pointsOut);
  state.counters["hash"] = static_cast<double>(hash);
}
// with the close vertices (1) or without (0)
BENCHMARK(BM_MonacoRoadVertices)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

// The searches under the pointer on the monaco view (1920 x 1080, Mercator):
// the hover hint and the double click at 1,000 points spread at random (fixed
// seed) over the visible window, each search timed alone. Counters: the
// median and the 99th percentile of one search in microseconds, and the hits
// found per search. No other tool answers this query; the budget of the hint
// is 2 ms at the 99th percentile.
void BM_MonacoSearch(benchmark::State& state) {
  tavra::viewer::TRenderRequest request;
  if (!MonacoView(state, 0, request)) return;
  request.Width = 1920;
  request.Height = 1080;
  request.Labels = false;
  const bool hint = state.range(1) != 0;
  tavra::viewer::THeadlessRender render(request);
  if (!render.PaintUntilComplete()) {
    state.SkipWithError("the tiles were not loaded in time");
    return;
  }
  tavra::viewer::Ttavra& map = render.Map();
  tavra::viewer::TMapSelection& sel = *map.Selection();
  sel.ModeHint = true;
  const tavra::viewer::TRect v = map.Projection().View.VisibleRect;
  std::mt19937 random(20261216);
  std::uniform_int_distribution<std::int32_t> xs(v.Left, v.Right - 1), ys(v.Top, v.Bottom - 1);
  struct Point {
    tavra::viewer::TCoordLL ll;
    tavra::viewer::TPointXY xy;
  };
  std::vector<Point> points;
  while (points.size() < 1000) {
    Point p{{}, {xs(random), ys(random)}};
    if (map.Projection().DeviceXYToLL(p.xy.X, p.xy.Y, p.ll)) points.push_back(p);
  }
  const tavra::viewer::TSelectionInputs in = tavra::viewer::SelectionInputsOf(map);
  std::vector<double> micros;
  std::int64_t hits = 0;
  for (auto _ : state) {
    for (const Point& p : points) {
      const auto start = std::chrono::steady_clock::now();
      const tavra::viewer::TSelectionHits found =
          hint ? sel.SearchSelectDblClickHint(in, {p.ll, p.xy}) : sel.SearchSelectDblClick(in, {p.ll, p.xy}, false);
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      hits += static_cast<std::int64_t>(found.size());
    }
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(micros.size());
}
// zoom, hint (1) or double click (0)
BENCHMARK(BM_MonacoSearch)->ArgsProduct({{14, 16, 18}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
