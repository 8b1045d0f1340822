// Paint time of the map control on the monaco store: every layer rebuilt,
// the tiles already loaded, as tavra-render --repeat measures it; with and
// without the label pass (its cost is the difference, and the labels placed
// are counted).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/labels/LabelPass.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace fs = std::filesystem;

namespace {

fs::path MonacoStore() {
  const fs::path store = fs::path(::tavra::test::BuildDir()) / "bench-stores" / "monaco.osmtile.pbf";
  if (fs::exists(store)) return store;
  fs::create_directories(store.parent_path());
  const fs::path input = fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
  using tavra::test::ShellQuoted;
  const std::string command = ShellQuoted(::tavra::test::BuiltProgram("tavsplit-batch")) + " " + ShellQuoted(input) +
                              " " + ShellQuoted(store.parent_path() / "monaco") + " " +
                              ShellQuoted(store.parent_path() / "work") + " > /dev/null";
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

}  // namespace

BENCHMARK_MAIN();
