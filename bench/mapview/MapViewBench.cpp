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
      std::int32_t n = 0;
      const auto start = std::chrono::steady_clock::now();
      if (hint) {
        sel.Selection.ptOSMLLHint = p.ll;
        sel.Selection.ptPolyOSMHint = p.xy;
        sel.SearchSelectDblClickHint(in, n);
      } else {
        sel.Selection.ptOSMLL = p.ll;
        sel.Selection.ptPolyOSM = p.xy;
        sel.SearchSelectDblClick(in, n, false);
      }
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      hits += n;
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
