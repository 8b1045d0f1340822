// tavra-render SOURCE LON LAT ZOOM PROJECTION WIDTH HEIGHT OUT.png [--threads N] [--repeat N] [--style FOLDER]
//              [--timeout SECONDS] [--fonts DIR] [--no-labels] [--relief off|grey|colour|land|sea]
//              [--relief-root ROOT]
//              [--contours [--labels] [--contours-terrain cone:TOP,SLOPE]] [--imagery osm|google|msve]
//              [--outlines sat|osm] [--shp FILE] [--reload-shp] [--graticule STEPS] [--gpx FILE]
//              [--bmp FILE W H] [--jpeg FILE] [--pick LON LAT] [--select node|way|relation ID LON LAT]
//              [--population 1|4]
// Renders one map view headless and writes what the window would show as an
// RGB PNG file. SOURCE is a ".osmtile.pbf" store file (opened as the file band
// with empty start data) or a program root; PROJECTION is globe, mercator or
// plate; SOURCE "none" draws the overlays alone. The map is painted until every tile is ready (exit code 1 when that
// takes longer than the time-out); with --repeat N it is then painted N more
// times and the median paint time is printed. With --style the map is drawn
// with the rules and symbols of a style folder (such as the program root's
// StartData/Config/Default.cfg), else with the built-in test style. Labels are
// drawn with the glyph files of --fonts (or of the program root's fonts
// folder); a store file without --fonts, or --no-labels, gives the map without
// labels. Exit code 2 on bad usage. --timeout sets how long the tiles may take
// to load (600 s). --relief draws the shaded relief in one of its variants
// from the relief tiles of the program root (or of --relief-root for a store
// file). --contours draws contour lines (from tile zoom 13) on the
// heights the relief leaves on the view, with their altitude labels when
// --labels is given too (the labelled paint, whose lines are joined). As a
// test aid, --contours-terrain replaces those heights by a cone centred on the
// canvas, TOP metres high and falling by SLOPE metres per pixel, so that the
// contour paint can be looked at where no relief is at hand. --imagery draws
// web imagery under the map from the service that the program root's settings
// file names (a store file: the settings file and imagery cache below its
// folder). A tile of the view that cannot be drawn, OSM, relief or imagery,
// is named on stderr with the reason, and the exit code is 1. --outlines sat adds the imagery tiles' outlines, --outlines osm
// those of the OSM tiles. --shp lays a shapefile (in degrees) over the map,
// imported into cells in a temporary folder; --graticule draws a line every
// STEPS degrees. With --reload-shp every repeated paint reads the shapefile's
// cells again. --gpx draws the tracks and routes of a GPX file over the
// map, as the viewer's GPX overlay (exit code 1 when the file cannot be read).
// --bmp and --jpeg also write the screen captures of the painted canvas: the
// W x H block centred in it as BMP, the visible map as JPEG.
//
// --pick LON LAT lists what a double click at that point picks in the
// finished view: one line per hit (what it stands for, its OSM id, its rule
// and its name) followed by its tags as "  key=value" lines. --select node|way|
// relation ID LON LAT selects that object as the place search does (the
// point is where it was reported) and draws it highlighted; exit code 1 when
// it is not found. --population 1|4 shows the places of one population kind
// as discs (1: countries and states, 4: cities, towns and villages).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/OutputFile.h"
#include "viewer/layers/contours/ContourLayer.h"
#include "viewer/layers/gpx/GpxOverlay.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/mapview/HeadlessRender.h"

namespace {

using tavra::viewer::ParseDegreesArgument;
using tavra::viewer::ParseNumberArgument;
using tavra::viewer::TRenderRequest;

constexpr const char* kUsage =
    "usage: tavra-render SOURCE LON LAT ZOOM PROJECTION WIDTH HEIGHT OUT.png [--threads N] [--repeat N]\n"
    "                    [--style FOLDER] [--timeout SECONDS] [--fonts DIR] [--no-labels]\n"
    "                    [--relief off|grey|colour|land|sea] [--relief-root ROOT]\n"
    "                    [--contours [--labels] [--contours-terrain cone:TOP,SLOPE]]\n"
    "                    [--imagery osm|google|msve] [--outlines sat|osm]\n"
    "                    [--shp FILE] [--reload-shp] [--graticule STEPS] [--gpx FILE] [--bmp FILE W H]\n"
    "                    [--jpeg FILE] [--pick LON LAT] [--select node|way|relation ID LON LAT]\n"
    "                    [--population 1|4]\n"
    "  SOURCE      a .osmtile.pbf store file, a program root, or none (overlays only)\n"
    "  FOLDER      a style folder (\"Default.cfg\" and the like)\n"
    "  PROJECTION  globe, mercator or plate\n";

// Global units of a point given in degrees.
tavra::viewer::TCoordLL DegreesToUnits(long double lon, long double lat) {
  return {static_cast<std::int32_t>(std::nearbyint(lon * tavra::viewer::kUnitsPerDegree)),
          static_cast<std::int32_t>(std::nearbyint(lat * tavra::viewer::kUnitsPerDegree))};
}

void PrintHits(const tavra::viewer::TSelectionHits& hits) {
  namespace v = tavra::viewer;
  for (const v::TSelectionTavra& hit : hits) {
    std::cout << v::OsmKindName(hit.OsmKind, hit.TypeSelect) << " " << hit.OsmId << " rule " << hit.IdxSelect << " \""
              << v::SelectionTextUtf8(hit.NameSelect) << "\"\n";
    const auto tags = static_cast<std::size_t>(std::max(hit.DataComptKeyVal, 0));
    for (std::size_t t = 0; t < tags && t < hit.DataKey.size() && t < hit.DataVal.size(); ++t)
      std::cout << "  " << v::SelectionTextUtf8(hit.DataKey[t]) << "=" << v::SelectionTextUtf8(hit.DataVal[t]) << "\n";
  }
}

int Usage(const std::string& what) {
  std::cerr << "tavra-render: " << what << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (tavra::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  TRenderRequest request;
  int repeat = 0;
  bool reloadShapes = false;
  std::vector<std::string> positional;
  std::string style;
  bool contours = false;
  bool contourLabels = false;
  std::unique_ptr<tavra::viewer::THeightRasterSource> terrain;
  std::string gpx, bmp, jpeg;
  std::int32_t bmpWidth = 0, bmpHeight = 0;
  bool pick = false;
  long double pickLon = 0, pickLat = 0;
  std::string selectType;
  int population = 0;
  std::int64_t selectId = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--style") {
      if (i + 1 >= args.size()) return Usage("--style needs a style folder");
      style = args[++i];
    } else if (args[i] == "--timeout") {
      int seconds = 0;
      if (i + 1 >= args.size() || !ParseNumberArgument(args[i + 1], seconds) || seconds < 1)
        return Usage("--timeout needs a whole number of seconds, 1 or more");
      request.Timeout = std::chrono::seconds(seconds);
      ++i;
    } else if (args[i] == "--threads" || args[i] == "--repeat") {
      int n = 0;
      if (i + 1 >= args.size() || !ParseNumberArgument(args[i + 1], n) || n < 0)
        return Usage(args[i] + " needs a whole number of 0 or more");
      (args[i] == "--threads" ? request.Threads : repeat) = n;
      ++i;
    } else if (args[i] == "--fonts") {
      if (i + 1 >= args.size()) return Usage("--fonts needs the folder of the glyph files");
      request.Fonts = args[++i];
    } else if (args[i] == "--gpx") {
      if (i + 1 >= args.size()) return Usage("--gpx needs a GPX file");
      gpx = args[++i];
    } else if (args[i] == "--bmp") {
      if (i + 3 >= args.size() || !ParseNumberArgument(args[i + 2], bmpWidth) ||
          !ParseNumberArgument(args[i + 3], bmpHeight) || bmpWidth < 1 || bmpHeight < 1 || bmpWidth > 16000 ||
          bmpHeight > 16000)
        return Usage("--bmp needs a file and a width and height from 1 to 16000");
      bmp = args[i + 1];
      i += 3;
    } else if (args[i] == "--jpeg") {
      if (i + 1 >= args.size()) return Usage("--jpeg needs a file");
      jpeg = args[++i];
    } else if (args[i] == "--pick") {
      if (i + 2 >= args.size() || !ParseDegreesArgument(args[i + 1], pickLon, 180) ||
          !ParseDegreesArgument(args[i + 2], pickLat, 85))
        return Usage("--pick needs LON and LAT in degrees");
      pick = true;
      i += 2;
    } else if (args[i] == "--select") {
      if (i + 4 >= args.size() || (args[i + 1] != "node" && args[i + 1] != "way" && args[i + 1] != "relation") ||
          !ParseNumberArgument(args[i + 2], selectId) || !ParseDegreesArgument(args[i + 3], pickLon, 180) ||
          !ParseDegreesArgument(args[i + 4], pickLat, 85))
        return Usage("--select needs node, way or relation, an id, and LON and LAT in degrees");
      selectType = args[i + 1];
      i += 4;
    } else if (args[i] == "--population") {
      if (i + 1 >= args.size() || (args[i + 1] != "1" && args[i + 1] != "4"))
        return Usage("--population needs the kind 1 or 4");
      population = args[++i] == "1" ? 1 : 4;
    } else if (args[i] == "--shp") {
      if (i + 1 >= args.size()) return Usage("--shp needs a shapefile");
      request.Shapefile = args[++i];
    } else if (args[i] == "--graticule") {
      int steps = 0;
      if (i + 1 >= args.size() || !ParseNumberArgument(args[i + 1], steps) || steps < 1 || steps > 90)
        return Usage("--graticule needs whole degrees from 1 to 90");
      request.GraticuleSteps = steps;
      ++i;
    } else if (args[i] == "--outlines") {
      if (i + 1 >= args.size() || (args[i + 1] != "sat" && args[i + 1] != "osm"))
        return Usage("--outlines needs sat or osm");
      (args[i + 1] == "sat" ? request.SatOutlines : request.OsmOutlines) = true;
      ++i;
    } else if (args[i] == "--reload-shp") {
      reloadShapes = true;
    } else if (args[i] == "--no-labels") {
      request.Labels = false;
    } else if (args[i] == "--relief") {
      if (i + 1 >= args.size() || !tavra::viewer::ParseReliefName(args[i + 1], request.Relief))
        return Usage("--relief needs off, grey, colour, land or sea");
      ++i;
    } else if (args[i] == "--relief-root") {
      if (i + 1 >= args.size()) return Usage("--relief-root needs a program root");
      request.ReliefRoot = args[++i];
    } else if (args[i] == "--contours") {
      contours = true;
    } else if (args[i] == "--labels") {
      contourLabels = true;
    } else if (args[i] == "--contours-terrain") {
      if (i + 1 >= args.size()) return Usage("--contours-terrain needs cone:TOP,SLOPE");
      std::string error;
      terrain = tavra::viewer::ParseTestTerrain(args[++i], error);
      if (!terrain) return Usage(error);
    } else if (args[i] == "--imagery") {
      if (i + 1 >= args.size() || !tavra::viewer::ParseImageryName(args[i + 1], request.Imagery))
        return Usage("--imagery needs osm, google or msve");
      ++i;
    } else {
      positional.push_back(args[i]);
    }
  }
  if ((contourLabels || terrain) && !contours) return Usage("--labels and --contours-terrain go with --contours");
  if (positional.size() != 8) return Usage("expected 8 arguments, got " + std::to_string(positional.size()));
  if (positional[0] != "none") request.Source = positional[0];
  if (!ParseDegreesArgument(positional[1], request.Lon, 180)) return Usage("LON must be degrees from -180 to 180");
  if (!ParseDegreesArgument(positional[2], request.Lat, 85)) return Usage("LAT must be degrees from -85 to 85");
  if (!ParseNumberArgument(positional[3], request.Zoom) || request.Zoom < 3 || request.Zoom > 20)
    return Usage("ZOOM must be a whole number from 3 to 20");
  if (!tavra::viewer::ParseProjectionName(positional[4], request.Projection))
    return Usage("PROJECTION must be globe, mercator or plate, not \"" + positional[4] + "\"");
  if (!ParseNumberArgument(positional[5], request.Width) || !ParseNumberArgument(positional[6], request.Height) ||
      request.Width < 1 || request.Height < 1 || request.Width > 16000 || request.Height > 16000)
    return Usage("WIDTH and HEIGHT must be whole numbers from 1 to 16000");
  const std::string out = positional[7];
  try {
    if (!style.empty()) {
      namespace v = tavra::viewer;
      const std::filesystem::path folder = style;
      if (!std::filesystem::is_directory(folder)) return Usage("no style folder " + style);
      request.Style = std::make_shared<v::TMapStyle>();
      v::InstallStyle(v::StyleFolders(folder.parent_path()).Read(folder, v::DefaultStyleParams(), false),
                      *request.Style);
    }
    tavra::viewer::THeadlessRender render(request);
    if (contours) {
      namespace v = tavra::viewer;
      v::Ttavra& map = render.Map();
      map.Layers().Contours =
          terrain ? std::make_unique<v::TIsolineLayer>(std::move(terrain)) : std::make_unique<v::TIsolineLayer>();
      map.ReliefTileON = true;
      map.Isoline = true;
      map.IsolineLabels = contourLabels;
      map.FOnDoneError = [](const std::string& text) { std::cerr << "tavra-render: " << text << "\n"; };
    }
    if (!gpx.empty()) {
      std::string why;
      std::optional<tavra::viewer::TGpxOverlay> overlay = tavra::viewer::LoadGpxOverlay(gpx, &why);
      if (!overlay) {
        std::cerr << "tavra-render: cannot read the GPX file " << gpx << ": " << why << "\n";
        return 1;
      }
      render.Map().ChainGPX = std::move(overlay->Chain);
    }
    if (!render.PaintUntilComplete()) {
      std::cerr << "tavra-render: the tiles of the view were not all loaded in time: " << render.WaitReport() << "\n";
      return 1;
    }
    tavra::viewer::TMapSelection* selection = render.Map().Selection();
    if (population != 0 && selection != nullptr) {
      // The place rules of each kind, as the selection panel's population entries choose them.
      const std::vector<std::uint16_t> rules =
          population == 1 ? std::vector<std::uint16_t>{155, 158, 160} : std::vector<std::uint16_t>{140, 146, 149, 152};
      for (const std::uint16_t r : rules) selection->SetPlacePop[r / 64] |= std::uint64_t{1} << (r % 64);
      selection->ModeSelectPopulation = true;
      render.Map().ModeSelectFeatureAll = true;  // the discs are shown without a selection
      render.Repaint();
    }
    if (!selectType.empty() && selection != nullptr) {
      // As the place search asks: the request stays on, every complete paint selects again.
      selection->Selection_ID = {selectType, selectId, DegreesToUnits(pickLon, pickLat)};
      selection->SelectionIDMode = true;
      bool found = false;
      selection->FOnDoneSelectionOSMNode = selection->FOnDoneSelectionOSMWay =
          selection->FOnDoneSelectionOSMRelation = [&] { found = true; };
      render.Repaint();  // selects
      if (!found) {
        std::cerr << "tavra-render: " << selectType << " " << selectId << " is not in the tiles of the view\n";
        return 1;
      }
      selection->SelectionIDMode = false;
      render.Repaint();  // draws it highlighted
      PrintHits({});
      std::cout << tavra::viewer::OsmKindName(selection->Selection.OsmKind, selection->Selection.TypeSelect) << " "
                << selection->Selection.OsmId << " \""
                << tavra::viewer::SelectionTextUtf8(selection->Selection.DataName) << "\"\n";
    }
    if (pick && selection != nullptr) {
      tavra::viewer::Ttavra& map = render.Map();
      const tavra::viewer::TCoordLL ll = DegreesToUnits(pickLon, pickLat);
      tavra::viewer::TPointXY px{};
      map.Projection().CoordLL2XY(ll, px);
      PrintHits(selection->SearchSelectDblClick(tavra::viewer::SelectionInputsOf(map), {ll, px}, false));
    }
    // What killed runs left of these files goes first (their writers' locks are free).
    for (const std::string& file : {out, bmp, jpeg})
      if (!file.empty()) tavra::platform::RemoveOrphanedTemporaries(file);
    render.WritePng(out);
    if (!bmp.empty()) render.Map().SaveClipEcran(bmp, bmpWidth, bmpHeight);
    if (!jpeg.empty()) render.Map().SaveEcran(jpeg);
    // A tile that failed to load leaves its part of the map blank (or the
    // relief and imagery one colour): say which layer, which tile and why, and fail.
    const auto failed = render.Map().IMapTileOSM().FailedTilesInView();
    for (const auto& tile : failed)
      std::cerr << "tavra-render: tile " << tile.Idx << " failed: " << tile.Message << "\n";
    if (!failed.empty())
      std::cerr << "tavra-render: " << failed.size() << " tile(s) of the view failed; " << out << " lacks them\n";
    bool layerFailed = false;
    for (const auto& [layer, lines] : {std::pair{"relief", render.Map().Layers().Relief->FailedTilesInView()},
                                       std::pair{"imagery", render.Map().Layers().Imagery->FailedTilesInView()}}) {
      for (const std::string& line : lines) std::cerr << "tavra-render: " << line << "\n";
      if (!lines.empty()) {
        std::cerr << "tavra-render: " << lines.size() << " " << layer << " tile(s) of the view failed; the " << layer
                  << " layer of " << out << " lacks them\n";
        layerFailed = true;
      }
    }
    if (!failed.empty() || layerFailed) return 1;
    if (repeat > 0) {
      std::vector<std::chrono::nanoseconds> times;
      for (int k = 0; k < repeat; ++k) {
        if (reloadShapes) render.ShapeCells().FreeLoadedCells();
        times.push_back(render.Repaint());
      }
      const auto median = tavra::viewer::MedianDuration(times);
      std::cout << "median paint time: " << std::chrono::duration<double, std::milli>(median).count() << " ms over "
                << repeat << " paints, " << render.Map().Passes().Threads() << " thread(s)\n";
    }
  } catch (const tavra::viewer::ETavraException& e) {
    std::cerr << "tavra-render: " << e.Detail() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tavra-render: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
