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
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/OptionTable.h"
#include "platform/OutputFile.h"
#include "tools/RenderOptions.h"
#include "viewer/layers/contours/ContourLayer.h"
#include "viewer/layers/gpx/GpxOverlay.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/mapview/HeadlessRender.h"

namespace {

namespace v = tavra::viewer;
using tavra::viewer::ParseDegreesArgument;
using tavra::viewer::ParseNumberArgument;
using tavra::viewer::TRenderRequest;

// What the command line asks for: the render request and what is done with
// the painted view.
struct TRenderOptions {
  TRenderRequest request;
  std::vector<std::string> positional;
  int repeat = 0;
  bool reloadShapes = false;
  std::string style;
  bool contours = false;
  bool contourLabels = false;
  std::unique_ptr<v::THeightRasterSource> terrain;
  std::string gpx, bmp, jpeg;
  std::int32_t bmpWidth = 0, bmpHeight = 0;
  bool pick = false;
  long double pickLon = 0, pickLat = 0;
  std::string selectType;
  std::int64_t selectId = 0;
  int population = 0;
};

using TOption = tavra::platform::TOption<TRenderOptions>;
using tavra::platform::SetOn;
using tavra::platform::SetWord;
using tavra::platform::TUsagePlace;
using TRequestOptions = tavra::tools::TRenderRequestOptions<TRenderOptions, &TRenderOptions::request>;

// The option's word into a field of the request.
template <auto Field>
bool SetRequestWord(TRenderOptions& o, std::span<const std::string> words, std::string&) {
  o.request.*Field = words[0];
  return true;
}

template <typename T>
bool SetCount(std::string_view word, T& value, T low) {
  return ParseNumberArgument(word, value) && value >= low;
}

// The options in the order of the usage text.
constexpr TOption kOptions[] = {
    {"--threads", 1, "N", TUsagePlace::Next, "--threads needs a whole number of 0 or more",
     [](TRenderOptions& o, std::span<const std::string> w, std::string&) {
       return SetCount(w[0], o.request.Threads, 0);
     }},
    {"--repeat", 1, "N", TUsagePlace::Next, "--repeat needs a whole number of 0 or more",
     [](TRenderOptions& o, std::span<const std::string> w, std::string&) { return SetCount(w[0], o.repeat, 0); }},
    {"--style", 1, "FOLDER", TUsagePlace::NewLine, "--style needs a style folder", SetWord<&TRenderOptions::style>},
    TRequestOptions::Timeout(TUsagePlace::Next),
    TRequestOptions::Fonts(TUsagePlace::Next),
    TRequestOptions::NoLabels(TUsagePlace::Next),
    {"--relief", 1, "off|grey|colour|land|sea", TUsagePlace::NewLine, "--relief needs off, grey, colour, land or sea",
     [](TRenderOptions& o, std::span<const std::string> w, std::string&) {
       return v::ParseReliefName(w[0], o.request.Relief);
     }},
    {"--relief-root", 1, "ROOT", TUsagePlace::Next, "--relief-root needs a program root",
     SetRequestWord<&TRenderRequest::ReliefRoot>},
    {"--contours", 0, "", TUsagePlace::NewLine, "", SetOn<&TRenderOptions::contours>},
    {"--labels", 0, "", TUsagePlace::Inside, "", SetOn<&TRenderOptions::contourLabels>},
    {"--contours-terrain", 1, "cone:TOP,SLOPE", TUsagePlace::Inside, "--contours-terrain needs cone:TOP,SLOPE",
     [](TRenderOptions& o, std::span<const std::string> w, std::string& error) {
       o.terrain = v::ParseTestTerrain(w[0], error);
       return o.terrain != nullptr;
     }},
    {"--imagery", 1, "osm|google|msve", TUsagePlace::NewLine, "--imagery needs osm, google or msve",
     [](TRenderOptions& o, std::span<const std::string> w, std::string&) {
       return v::ParseImageryName(w[0], o.request.Imagery);
     }},
    {"--outlines", 1, "sat|osm", TUsagePlace::Next, "--outlines needs sat or osm",
     [](TRenderOptions& o, std::span<const std::string> w, std::string&) {
       if (w[0] != "sat" && w[0] != "osm") return false;
       (w[0] == "sat" ? o.request.SatOutlines : o.request.OsmOutlines) = true;
       return true;
     }},
    {"--shp", 1, "FILE", TUsagePlace::NewLine, "--shp needs a shapefile", SetRequestWord<&TRenderRequest::Shapefile>},
    {"--reload-shp", 0, "", TUsagePlace::Next, "", SetOn<&TRenderOptions::reloadShapes>},
    TRequestOptions::Graticule(TUsagePlace::Next),
    {"--gpx", 1, "FILE", TUsagePlace::Next, "--gpx needs a GPX file", SetWord<&TRenderOptions::gpx>},
    {"--bmp", 3, "FILE W H", TUsagePlace::Next, "--bmp needs a file and a width and height from 1 to 16000",
     [](TRenderOptions& o, std::span<const std::string> w, std::string&) {
       if (!SetCount(w[1], o.bmpWidth, 1) || !SetCount(w[2], o.bmpHeight, 1) || o.bmpWidth > 16000 ||
           o.bmpHeight > 16000)
         return false;
       o.bmp = w[0];
       return true;
     }},
    {"--jpeg", 1, "FILE", TUsagePlace::NewLine, "--jpeg needs a file", SetWord<&TRenderOptions::jpeg>},
    {"--pick", 2, "LON LAT", TUsagePlace::Next, "--pick needs LON and LAT in degrees",
     [](TRenderOptions& o, std::span<const std::string> w, std::string&) {
       return o.pick = ParseDegreesArgument(w[0], o.pickLon, 180) && ParseDegreesArgument(w[1], o.pickLat, 85);
     }},
    {"--select", 4, "node|way|relation ID LON LAT", TUsagePlace::Next,
     "--select needs node, way or relation, an id, and LON and LAT in degrees",
     [](TRenderOptions& o, std::span<const std::string> w, std::string&) {
       if ((w[0] != "node" && w[0] != "way" && w[0] != "relation") || !ParseNumberArgument(w[1], o.selectId) ||
           !ParseDegreesArgument(w[2], o.pickLon, 180) || !ParseDegreesArgument(w[3], o.pickLat, 85))
         return false;
       o.selectType = w[0];
       return true;
     }},
    {"--population", 1, "1|4", TUsagePlace::NewLine, "--population needs the kind 1 or 4",
     [](TRenderOptions& o, std::span<const std::string> w, std::string&) {
       if (w[0] != "1" && w[0] != "4") return false;
       o.population = w[0] == "1" ? 1 : 4;
       return true;
     }},
};

// The usage text: the positional arguments, then every option of the table.
std::string UsageText() {
  return tavra::platform::OptionUsage<TRenderOptions>(
             "usage: tavra-render SOURCE LON LAT ZOOM PROJECTION WIDTH HEIGHT OUT.png", kOptions, 20)
      .append(
          "\n"
          "  SOURCE      a .osmtile.pbf store file, a program root, or none (overlays only)\n"
          "  FOLDER      a style folder (\"Default.cfg\" and the like)\n"
          "  PROJECTION  globe, mercator or plate\n");
}

int Usage(const std::string& what) {
  std::cerr << "tavra-render: " << what << "\n" << UsageText();
  return 2;
}

// Reads the options and the positional arguments into `o`; the usage error
// (exit code 2) when they are wrong.
std::optional<int> ParseCommandLine(const std::vector<std::string>& args, TRenderOptions& o) {
  if (const std::optional<std::string> wrong =
          tavra::platform::ReadOptions<TRenderOptions>(kOptions, args, o, o.positional))
    return Usage(*wrong);
  if ((o.contourLabels || o.terrain) && !o.contours) return Usage("--labels and --contours-terrain go with --contours");
  const std::vector<std::string>& p = o.positional;
  if (p.size() != 8) return Usage("expected 8 arguments, got " + std::to_string(p.size()));
  TRenderRequest& request = o.request;
  if (p[0] != "none") request.Source = p[0];
  if (!ParseDegreesArgument(p[1], request.Lon, 180)) return Usage("LON must be degrees from -180 to 180");
  if (!ParseDegreesArgument(p[2], request.Lat, 85)) return Usage("LAT must be degrees from -85 to 85");
  if (!ParseNumberArgument(p[3], request.Zoom) || request.Zoom < 3 || request.Zoom > 20)
    return Usage("ZOOM must be a whole number from 3 to 20");
  if (!v::ParseProjectionName(p[4], request.Projection))
    return Usage("PROJECTION must be globe, mercator or plate, not \"" + p[4] + "\"");
  if (!ParseNumberArgument(p[5], request.Width) || !ParseNumberArgument(p[6], request.Height) || request.Width < 1 ||
      request.Height < 1 || request.Width > 16000 || request.Height > 16000)
    return Usage("WIDTH and HEIGHT must be whole numbers from 1 to 16000");
  return std::nullopt;
}

// Global units of a point given in degrees.
v::TCoordLL DegreesToUnits(long double lon, long double lat) {
  return {static_cast<std::int32_t>(std::nearbyint(lon * v::kUnitsPerDegree)),
          static_cast<std::int32_t>(std::nearbyint(lat * v::kUnitsPerDegree))};
}

void PrintHits(const v::TSelectionHits& hits) {
  for (const v::TSelectionTavra& hit : hits) {
    std::cout << v::OsmKindName(hit.OsmKind, hit.TypeSelect) << " " << hit.OsmId << " rule " << hit.IdxSelect << " \""
              << v::SelectionTextUtf8(hit.NameSelect) << "\"\n";
    const auto tags = static_cast<std::size_t>(std::max(hit.DataComptKeyVal, 0));
    for (std::size_t t = 0; t < tags && t < hit.DataKey.size() && t < hit.DataVal.size(); ++t)
      std::cout << "  " << v::SelectionTextUtf8(hit.DataKey[t]) << "=" << v::SelectionTextUtf8(hit.DataVal[t]) << "\n";
  }
}

void SetUpContours(TRenderOptions& o, v::THeadlessRender& render) {
  v::Ttavra& map = render.Map();
  map.Layers().Contours =
      o.terrain ? std::make_unique<v::TIsolineLayer>(std::move(o.terrain)) : std::make_unique<v::TIsolineLayer>();
  map.ReliefTileON = true;
  map.Isoline = true;
  map.IsolineLabels = o.contourLabels;
  map.FOnDoneError = [](const std::string& text) { std::cerr << "tavra-render: " << text << "\n"; };
}

// The places of one population kind shown as discs.
void ShowPopulation(int population, v::THeadlessRender& render, v::TMapSelection& selection) {
  // The place rules of each kind, as the selection panel's population entries choose them.
  const std::vector<std::uint16_t> rules =
      population == 1 ? std::vector<std::uint16_t>{155, 158, 160} : std::vector<std::uint16_t>{140, 146, 149, 152};
  for (const std::uint16_t r : rules) selection.SetPlacePop[r / 64] |= std::uint64_t{1} << (r % 64);
  selection.ModeSelectPopulation = true;
  render.Map().ModeSelectFeatureAll = true;  // the discs are shown without a selection
  render.Repaint();
}

// Selects the object of --select and draws it highlighted; false when it is not in the view's tiles.
bool SelectById(const TRenderOptions& o, v::THeadlessRender& render, v::TMapSelection& selection) {
  // As the place search asks: the request stays on, every complete paint selects again.
  selection.Selection_ID = {o.selectType, o.selectId, DegreesToUnits(o.pickLon, o.pickLat)};
  selection.SelectionIDMode = true;
  bool found = false;
  selection.FOnDoneSelectionOSMNode = selection.FOnDoneSelectionOSMWay =
      selection.FOnDoneSelectionOSMRelation = [&] { found = true; };
  render.Repaint();  // selects
  if (!found) {
    std::cerr << "tavra-render: " << o.selectType << " " << o.selectId << " is not in the tiles of the view\n";
    return false;
  }
  selection.SelectionIDMode = false;
  render.Repaint();  // draws it highlighted
  PrintHits({});
  std::cout << v::OsmKindName(selection.Selection.OsmKind, selection.Selection.TypeSelect) << " "
            << selection.Selection.OsmId << " \"" << v::SelectionTextUtf8(selection.Selection.DataName) << "\"\n";
  return true;
}

// Lists what a double click at the --pick point picks.
void Pick(const TRenderOptions& o, v::THeadlessRender& render, v::TMapSelection& selection) {
  v::Ttavra& map = render.Map();
  const v::TCoordLL ll = DegreesToUnits(o.pickLon, o.pickLat);
  v::TPointXY px{};
  map.Projection().CoordLL2XY(ll, px);
  PrintHits(selection.SearchSelectDblClick(v::SelectionInputsOf(map), {ll, px}, false));
}

void WriteImages(const TRenderOptions& o, const std::string& out, v::THeadlessRender& render) {
  // What killed runs left of these files goes first (their writers' locks are free).
  for (const std::string& file : {out, o.bmp, o.jpeg})
    if (!file.empty()) tavra::platform::RemoveOrphanedTemporaries(file);
  render.WritePng(out);
  if (!o.bmp.empty()) render.Map().SaveClipEcran(o.bmp, o.bmpWidth, o.bmpHeight);
  if (!o.jpeg.empty()) render.Map().SaveEcran(o.jpeg);
}

// A tile that failed to load leaves its part of the map blank (or the relief
// and imagery one colour): says which layer, which tile and why; true when one did.
bool ReportFailedTiles(const std::string& out, v::THeadlessRender& render) {
  const auto failed = render.Map().IMapTileOSM().FailedTilesInView();
  for (const auto& tile : failed) std::cerr << "tavra-render: tile " << tile.Idx << " failed: " << tile.Message << "\n";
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
  return !failed.empty() || layerFailed;
}

void TimeRepeatedPaints(const TRenderOptions& o, v::THeadlessRender& render) {
  std::vector<std::chrono::nanoseconds> times;
  for (int k = 0; k < o.repeat; ++k) {
    if (o.reloadShapes) render.ShapeCells().FreeLoadedCells();
    times.push_back(render.Repaint());
  }
  const auto median = v::MedianDuration(times);
  std::cout << "median paint time: " << std::chrono::duration<double, std::milli>(median).count() << " ms over "
            << o.repeat << " paints, " << render.Map().Passes().Threads() << " thread(s)\n";
}

// Paints the view until it is complete, then does what the options ask; the exit code.
int Render(TRenderOptions& o) {
  if (!o.style.empty() && !tavra::tools::LoadStyleFolder(o.style, o.request))
    return Usage("no style folder " + o.style);
  v::THeadlessRender render(o.request);
  if (o.contours) SetUpContours(o, render);
  if (!o.gpx.empty()) {
    std::string why;
    std::optional<v::TGpxOverlay> overlay = v::LoadGpxOverlay(o.gpx, &why);
    if (!overlay) {
      std::cerr << "tavra-render: cannot read the GPX file " << o.gpx << ": " << why << "\n";
      return 1;
    }
    render.Map().ChainGPX = std::move(overlay->Chain);
  }
  if (!render.PaintUntilComplete()) {
    std::cerr << "tavra-render: the tiles of the view were not all loaded in time: " << render.WaitReport() << "\n";
    return 1;
  }
  v::TMapSelection* selection = render.Map().Selection();
  if (o.population != 0 && selection != nullptr) ShowPopulation(o.population, render, *selection);
  if (!o.selectType.empty() && selection != nullptr && !SelectById(o, render, *selection)) return 1;
  if (o.pick && selection != nullptr) Pick(o, render, *selection);
  const std::string& out = o.positional[7];
  WriteImages(o, out, render);
  if (ReportFailedTiles(out, render)) return 1;
  if (o.repeat > 0) TimeRepeatedPaints(o, render);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (tavra::platform::AnswerHelp(argc, argv, UsageText())) return 0;
  TRenderOptions options;
  if (const std::optional<int> error = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options))
    return *error;
  return tavra::tools::ExitCodeOf("tavra-render", [&] { return Render(options); });
}
