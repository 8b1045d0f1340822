// tile-export SOURCE LON LAT ZMIN ZMAX NAME [--mondial] [--out FOLDER] [--threads N] [--style FOLDER]
//             [--fonts DIR] [--no-labels] [--timeout SECONDS] [--size WIDTH HEIGHT] [--graticule STEPS]
//             [--leaflet URL | --leaflet-files DIR]
// Exports the map headless as a pyramid of 256-pixel PNG tiles of the
// Web-Mercator grid, as the viewer's "Tiles Mercator" window does: the 3 x 3
// tiles around (LON, LAT) at zoom ZMIN and all their descendants down to
// ZMAX, or with --mondial every tile of the world at each zoom. SOURCE is a
// ".osmtile.pbf" store file or a program root, as for tools/tavra-render. The
// tiles go to OUT/NAME/<zoom>/<column>/<row>.png with the Leaflet page
// OUT/NAME/NAME.html beside them; OUT is --out, else the ScreenShot folder of
// the program root (of the store file's folder for a store file). NAME is one
// plain folder name. The page loads the tiles from their folder on disk, and
// Leaflet from the copies of its files beside it, taken from --leaflet-files
// (a folder holding Leaflet's dist files), else from the program root's
// StartData/Leaflet (the store file's folder for a store file); --leaflet
// names a folder URL the page loads them from instead (their digests checked).
// Zooms the map cannot draw (below 3, say) are refused before a tile is
// written.
//
// Prints "tiles N" (written), "missing M" (planned but not written) and
// "seconds S". Exit code 1 when tiles are missing or the export failed, 2 on
// bad usage. --threads sets the threads of the paint and of the saving loop
// (0: all cores); --size the visible part of the map canvas (by default the
// smallest that holds a whole block of tiles); --style, --fonts, --no-labels
// --timeout and --graticule as for tools/tavra-render.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/OptionTable.h"
#include "tools/RenderOptions.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/tools/tileexport/LeafletPage.h"
#include "viewer/tools/tileexport/MapExportHost.h"
#include "viewer/tools/tileexport/TileExport.h"

namespace {

namespace v = tavra::viewer;

// What the command line asks for.
struct TExportOptions {
  v::TRenderRequest render;
  v::TTileExportRequest request;
  std::vector<std::string> positional;
  std::string style, out, leaflet, leafletFiles;
  std::int32_t width = 0, height = 0;
};

using TOption = tavra::platform::TOption<TExportOptions>;
using tavra::platform::SetWord;
using tavra::platform::TUsagePlace;
using TRequestOptions = tavra::tools::TRenderRequestOptions<TExportOptions, &TExportOptions::render>;

// The options in the order of the usage text.
constexpr TOption kOptions[] = {
    {"--mondial", 0, "", TUsagePlace::Next, "",
     [](TExportOptions& o, std::span<const std::string>, std::string&) { return o.request.Mondial = true; }},
    {"--out", 1, "FOLDER", TUsagePlace::Next, "--out needs a folder", SetWord<&TExportOptions::out>},
    {"--threads", 1, "N", TUsagePlace::Next, "--threads needs a whole number of 0 or more",
     [](TExportOptions& o, std::span<const std::string> w, std::string&) {
       if (!v::ParseNumberArgument(w[0], o.render.Threads) || o.render.Threads < 0) return false;
       o.request.Threads = o.render.Threads;
       return true;
     }},
    {"--style", 1, "FOLDER", TUsagePlace::Next, "--style needs a style folder", SetWord<&TExportOptions::style>},
    TRequestOptions::Fonts(TUsagePlace::NewLine),
    TRequestOptions::NoLabels(TUsagePlace::Next),
    TRequestOptions::Timeout(TUsagePlace::Next),
    {"--size", 2, "WIDTH HEIGHT", TUsagePlace::Next, "--size needs a width and a height from 1 to 16000",
     [](TExportOptions& o, std::span<const std::string> w, std::string&) {
       return v::ParseNumberArgument(w[0], o.width) && v::ParseNumberArgument(w[1], o.height) && o.width >= 1 &&
              o.height >= 1 && o.width <= 16000 && o.height <= 16000;
     }},
    TRequestOptions::Graticule(TUsagePlace::Next),
    {"--leaflet", 1, "URL", TUsagePlace::NewLine, "--leaflet needs a folder URL", SetWord<&TExportOptions::leaflet>},
    {"--leaflet-files", 1, "DIR", TUsagePlace::Or, "--leaflet-files needs the folder of Leaflet's files",
     SetWord<&TExportOptions::leafletFiles>},
};

std::string UsageText() {
  return tavra::platform::OptionUsage<TExportOptions>("usage: tile-export SOURCE LON LAT ZMIN ZMAX NAME", kOptions, 19)
      .append(
          "\n"
          "  SOURCE  a .osmtile.pbf store file or a program root\n"
          "  NAME    the export's folder name (one plain name)\n");
}

int Usage(const std::string& what) {
  std::cerr << "tile-export: " << what << "\n" << UsageText();
  return 2;
}

// The visible width (or height) that holds `tiles` tiles of a block from its
// first tile's offset on the canvas, with the canvas's margin and, for a map
// with labels, the room the labels of points beyond the block need.
std::int32_t SideFor(std::int32_t tiles, std::int32_t offset, std::int32_t margin, bool labels) {
  return offset + tiles * v::kExportTilePixels + 2 - margin + (labels ? v::kLabelSeamMargin : 0);
}

// Reads the command line into `o` and settles the export and its canvas;
// the usage error (exit code 2) when it is wrong.
std::optional<int> ReadCommandLine(const std::vector<std::string>& args, TExportOptions& o) {
  if (const std::optional<std::string> wrong =
          tavra::platform::ReadOptions<TExportOptions>(kOptions, args, o, o.positional))
    return Usage(*wrong);
  v::TRenderRequest& render = o.render;
  v::TTileExportRequest& request = o.request;
  const std::vector<std::string>& positional = o.positional;
  if (!o.leaflet.empty() && !o.leafletFiles.empty()) return Usage("give --leaflet or --leaflet-files, not both");
  if (positional.size() != 6) return Usage("expected 6 arguments, got " + std::to_string(positional.size()));
  render.Source = positional[0];
  if (!v::ParseDegreesArgument(positional[1], request.Lon, 180)) return Usage("LON must be degrees from -180 to 180");
  if (!v::ParseDegreesArgument(positional[2], request.Lat, 85)) return Usage("LAT must be degrees from -85 to 85");
  if (!v::ParseNumberArgument(positional[3], request.MinZoom) ||
      !v::ParseNumberArgument(positional[4], request.MaxZoom) || request.MinZoom < 0 ||
      request.MaxZoom > v::kExportMaxZoom || request.MinZoom > request.MaxZoom)
    return Usage("ZMIN and ZMAX must be zooms from 0 to 20, ZMIN not above ZMAX");
  const std::string& name = positional[5];
  if (!v::PlainFolderName(name)) return Usage("NAME must be one plain folder name, not \"" + name + "\"");
  const std::int64_t count = v::ExportTileCount(request);
  if (count > v::kExportTileLimit)
    return Usage(std::to_string(count) + " tiles are more than the " + std::to_string(v::kExportTileLimit) +
                 " one export may write");
  if (o.width == 0) {
    // The smallest canvas that holds a whole block: the area's width at the
    // deepest zoom, at most a block.
    const std::int32_t block = request.Mondial ? v::kWorldBlockTiles : v::kAreaBlockTiles;
    const std::int32_t span = request.Mondial ? request.MaxZoom : request.MaxZoom - request.MinZoom;
    const std::int32_t tiles = span >= 4 ? block : std::min<std::int32_t>(block, 1 << span);
    // Labels are drawn with glyph files: given, or the program root's.
    const bool labels = render.Labels && (!render.Fonts.empty() || std::filesystem::is_directory(render.Source));
    o.width = SideFor(tiles, v::kBlockOffsetX, v::kCanvasMarginX, labels);
    o.height = SideFor(tiles, v::kBlockOffsetY, v::kCanvasMarginY, labels);
  }
  render.Width = o.width;
  render.Height = o.height;
  render.Lon = request.Lon;
  render.Lat = request.Lat;
  render.Zoom = std::clamp(request.MinZoom, v::kMinViewZoom, v::kMaxViewZoom);
  render.Projection = v::TTypeProjection::TypeMercator;
  return std::nullopt;
}

// Draws and writes the tiles, then the Leaflet page beside them; the exit code.
int Export(TExportOptions& o) {
  namespace fs = std::filesystem;
  v::TRenderRequest& render = o.render;
  v::TTileExportRequest& request = o.request;
  const std::string& name = o.positional[5];
  if (!o.style.empty() && !tavra::tools::LoadStyleFolder(o.style, render)) return Usage("no style folder " + o.style);
  const fs::path root = fs::is_directory(render.Source) ? render.Source : render.Source.parent_path();
  const fs::path screenShots = !o.out.empty() ? fs::path(o.out) : root / "ScreenShot";
  request.Folder = fs::absolute(screenShots / name);
  v::THeadlessRender headless(render);
  v::TMapExportHost host(headless.Map(), [&headless] { return headless.PaintUntilComplete(); });
  const v::TTileExportResult result = v::TTileExport(host).Run(request);
  v::TLeafletPage page;
  page.LeafletBaseUrl = o.leaflet;
  page.TileBaseUrl = v::FileUrl(request.Folder);
  page.MinZoom = request.MinZoom;
  page.MaxZoom = request.MaxZoom;
  page.Lon = request.Lon;
  page.Lat = request.Lat;
  v::WriteLeafletPage(request.Folder / (name + ".html"), page);
  bool leafletCopied = true;
  if (o.leaflet.empty()) {
    try {
      v::CopyLeafletFiles(o.leafletFiles.empty() ? v::LeafletFilesFolder(root) : fs::path(o.leafletFiles),
                          request.Folder);
    } catch (const std::exception& e) {
      std::cerr << "tile-export: the page shows nothing without Leaflet's files beside it: " << e.what() << "\n";
      leafletCopied = false;
    }
  }
  std::cout << "tiles " << result.Written << "\nmissing " << result.Missing << "\nseconds " << std::fixed
            << std::setprecision(3) << std::chrono::duration<double>(result.Elapsed).count() << "\n";
  for (const v::TTileKey& t : result.MissingTiles)
    std::cerr << "tile-export: not written: " << t.Zoom << "/" << t.Column << "/" << t.Row << "\n";
  if (!result.Stopped.empty()) std::cerr << "tile-export: stopped: " << result.Stopped << "\n";
  return result.Missing == 0 && result.Stopped.empty() && leafletCopied ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (tavra::platform::AnswerHelp(argc, argv, UsageText())) return 0;
  TExportOptions options;
  if (const std::optional<int> bad = ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc), options))
    return *bad;
  return tavra::tools::ExitCodeOf("tile-export", [&] { return Export(options); });
}
