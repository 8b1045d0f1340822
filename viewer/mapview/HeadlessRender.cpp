/*
 * Builds one off-screen map view from a request and paints it until no tile is missing. The
 * constructor works in a fixed order: zoom bands and load settings, the map that takes them, the
 * view's position, then the overlays, relief and imagery hooked into the map's layers; bad input
 * raises an exception. PaintUntilComplete then alternates paints with waits for the tile loaders,
 * and Repaint times a single paint of the result. The map owns its layers, while the shape cells
 * and the built-in style are held here and have to outlast the map.
 */
#include "viewer/mapview/HeadlessRender.h"

#include "viewer/mapview/ImageryPass.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

#include <unistd.h>

#include "platform/PathNoCase.h"
#include "viewer/foundation/base/ProgramFolders.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/mapview/ReliefPasses.h"
#include "viewer/mapview/TestStyle.h"
#include "viewer/mapview/labels/LabelPass.h"
#include "viewer/render/text/GlyphCoverage.h"

namespace tavra::viewer {

namespace {

constexpr std::chrono::milliseconds kLoadPoll{2};

}  // namespace

bool ParseImageryName(const std::string& name, MapSat& source) {
  // The comparison is case-sensitive, and an unknown name leaves `source` as it was, so a caller
  // can keep its default.
  if (name == "osm")
    source = MapSat::SRC_OSM;
  else if (name == "google")
    source = MapSat::SRC_GOOGLE;
  else if (name == "msve")
    source = MapSat::SRC_MSVE_A;
  else
    return false;
  return true;
}

bool ParseProjectionName(const std::string& name, TTypeProjection& projection) {
  if (name == "globe")
    projection = TTypeProjection::TypeSpherical;
  else if (name == "mercator")
    projection = TTypeProjection::TypeMercator;
  else if (name == "plate")
    projection = TTypeProjection::TypeCartesian;
  else
    return false;
  return true;
}

THeadlessRender::THeadlessRender(const TRenderRequest& request) : request_(request) {
  namespace fs = std::filesystem;
  // Size and zoom are checked before anything is opened or built, so a bad request costs nothing.
  if (request.Width <= 0 || request.Height <= 0)
    throw ETavraException("the view must be at least 1 x 1 pixels, not " + std::to_string(request.Width) + " x " +
                          std::to_string(request.Height));
  if (request.Zoom < kMinViewZoom || request.Zoom > kMaxViewZoom)
    throw ETavraException("the zoom must lie between 3 and 20, not " + std::to_string(request.Zoom));
  TMapViewOwner owner;
  owner.PassThreads = request.Threads;
  const bool osm = !request.Source.empty();
  // Labels need glyph files: either a folder named in the request or the fonts folder of a program
  // root. A store file without `Fonts` has neither, so labels are switched off here.
  owner.Labels = osm && request.Labels && (!request.Fonts.empty() || fs::is_directory(request.Source));
  TTileLoadSettings settings;
  const bool root = osm && fs::is_directory(request.Source);
  // The map's own bands: a program root's, or the store file's alone.
  TProgramFolders folders;
  if (root) folders = ProgramFoldersOfRoot(request.Source);
  // For a store file, or without a source, `folders` is still default-made at this point and no
  // program root's bands are read.
  auto bands = std::make_shared<TZoomBands>(folders);
  if (root) {
    bands->LoadAll();
    settings = ReadTileLoadSettings(request.Source.string());
  } else if (osm) {
    if (!fs::is_regular_file(request.Source))
      throw ETavraException("no store file or program root at " + request.Source.string());
    bands->OpenStore(request.Source.string());
    owner.FileMode = true;
    // A scratch setting: no start-data tables, nothing downloaded.
  }
  owner.Bands = bands;
  // The map's own glyph tables, filled beside the set-up below.
  if (owner.Labels) owner.Glyphs = std::make_shared<TGlyphSet>();
  // A style without rules counts as none. The built-in style is kept in ownStyle_, which also
  // tells the destructor that there is something to unload.
  if (request.Style != nullptr && !request.Style->Empty()) {
    owner.Style = request.Style;
  } else {
    ownStyle_ = std::make_shared<TMapStyle>();
    LoadTestStyle(*ownStyle_);
    owner.Style = ownStyle_;
  }
  map_ = std::make_unique<Ttavra>(owner, settings);
  // The glyph files load beside the rest of the set-up: nothing before the
  // first paint reads a glyph. They start after the map, whose tile cache sets
  // the size of the process's thread pool. Leaving early (a raise below) waits
  // for them in the future's destructor.
  std::future<void> fonts;
  if (owner.Labels) {
    // The lambda holds its own copy of the folder path and a share of the glyph set, so it depends
    // on no local of the constructor. The async policy makes it start at once instead of waiting
    // for get().
    fonts = std::async(std::launch::async, [folder = request.Fonts.empty() ? fs::path(folders.RepFonts) : request.Fonts,
                                            glyphs = owner.Glyphs] { LoadFonts(folder, glyphs->Outlines); });
  }
  Ttavra& m = *map_;
  // The outlines of the store's tiles, drawn in overview mode, built as the window builds them.
  if (owner.FileMode) m.MapPbfTile = BuildStoreTileOutlines(m.Bands()[0]);
  m.SetTypeProjection(request.Projection);
  // The margin is added on both sides, so a request of 640 x 480 gives a canvas of 840 x 600.
  m.Resize(request.Width + 2 * kCanvasMarginX, request.Height + 2 * kCanvasMarginY);
  m.AltitudeMax = ZoomAltitude(kMinViewZoom);
  m.AltitudeMin = 0;
  m.Init(ZoomAltitude(request.Zoom), request.Lat, request.Lon);
  m.ScaleToZoom(request.Zoom);
  m.SetCenterLatitude(request.Lat);
  m.SetCenterLongitude(request.Lon);
  m.OSMTileSatON = osm;
  m.ReliefTileON = false;
  m.TypeRelief = TRelief::NotRelief;

  auto overlays = std::make_unique<TMapOverlays>();
  // The raw pointer stays valid after the layer is moved into the map below, because only the
  // ownership moves, not the object.
  overlays_ = overlays.get();
  overlays->GraticuleON = request.GraticuleSteps > 0;
  if (request.GraticuleSteps > 0) overlays->Steps = request.GraticuleSteps;
  if (request.OsmOutlines) m.Tcontour = Type_Contour::TContourOSM;
  // The handler is looked up when an error occurs, so one that is set on the map after this
  // constructor is used too. Capturing the map by reference works because the map owns these
  // overlays.
  overlays->OnCellError = [&m](const std::string& text) {
    if (m.FOnDoneError) m.FOnDoneError(text);
  };
  if (!request.Shapefile.empty()) {
    // A folder of its own (a new name, mode 0700), removed with the render,
    // also when the import fails here and the render is never made.
    if (request.ShapeCellFolder.empty())
      cellFolder_ = std::make_unique<platform::TemporaryFolder>(fs::temp_directory_path() / "tavra-render-shp",
                                                                "the shape cells");
    shapes_.Folder = cellFolder_ ? cellFolder_->Path() : request.ShapeCellFolder;
    fs::path base = request.Shapefile;
    // Only a shapefile extension is dropped, in either case: "roads.SHP" becomes "roads", while
    // "roads.v2" keeps its ending.
    if (platform::SameNameNoCase(base.extension().string(), ".shp")) base.replace_extension();
    if (!Charger_TabPoly_SHPERROR(shapes_, base, false))
      throw ETavraException("no shapefile at " + request.Shapefile.string());
    overlays->Shapes = &shapes_;
  }
  if (TMapSelection* selection = m.Selection()) overlays->JoinSelection(*selection);
  m.Layers().Overlays = std::move(overlays);
  if (request.Relief != TRelief::NotRelief) {
    // An explicit relief root wins over a program root given as the source. With a store file and
    // no relief root the path stays empty and the request is refused.
    const fs::path reliefRoot = !request.ReliefRoot.empty() ? request.ReliefRoot : root ? request.Source : fs::path();
    if (reliefRoot.empty()) throw ETavraException("the relief needs a program root for its tiles");
    TReliefLayerSettings relief;
    relief.Cache.Sources.TileDataFolder = (reliefRoot / "TileData").string();
    relief.Cache.Sources.StartDataFolder = (reliefRoot / "StartData").string();
    // An empty server name for anything but a program root keeps the relief to the tiles on disk.
    relief.Cache.Sources.Server = root ? settings.TileDataServer : std::string();
    relief.Cache.Sources.Http = settings.Http;
    const fs::path utils = reliefRoot / "StartData" / "Utils";
    // The coefficients are loaded only as a pair; with one of the two files absent the member
    // stays unset.
    if (fs::is_regular_file(utils / kSphericCoeffReliefFile) && fs::is_regular_file(utils / kMercatorCoeffReliefFile))
      relief.Coefficients = std::make_unique<TCoeffReliefSet>(LoadCoeffRelief(utils));
    auto layer = std::make_unique<TReliefPasses>(std::move(relief));
    // The base set is part of the start data: loaded when the root holds it.
    if (fs::is_regular_file(reliefRoot / "StartData" / "Relief" / "LoLa432s.binjls"))
      layer->Cache().LoadTileBaseRelief();
    relief_ = layer.get();
    m.Layers().Relief = std::move(layer);
    m.ReliefTileON = true;
    m.TypeRelief = request.Relief;
  }
  if (request.Imagery != MapSat::NO_SAT) {
    const std::filesystem::path imageryRoot =
        std::filesystem::is_directory(request.Source) ? request.Source : request.Source.parent_path();
    auto imagery = std::make_unique<TImageryPass>(ReadImageryLoadSettings(imageryRoot));
    imagery->SrcSat = request.Imagery;
    m.Layers().Imagery = std::move(imagery);
    m.Affich_Maps = true;
    if (request.SatOutlines) m.Tcontour = Type_Contour::TContourSat;
  }
  // Besides passing errors on, get() waits for the load to end, so the glyph tables are filled
  // before a caller can paint. Without labels the future is not valid and is skipped.
  if (fonts.valid()) fonts.get();  // raises what the glyph files' load raised
}

bool ParseReliefName(const std::string& name, TRelief& relief) {
  static const std::pair<const char*, TRelief> kNames[] = {{"off", TRelief::NotRelief},
                                                           {"grey", TRelief::ReliefGris},
                                                           {"colour", TRelief::ReliefCouleur},
                                                           {"land", TRelief::OnlyTerre},
                                                           {"sea", TRelief::OnlyMer}};
  for (const auto& [text, value] : kNames) {
    // `name` is a std::string, so this compares the text and not the pointers.
    if (name == text) {
      relief = value;
      return true;
    }
  }
  return false;
}

TLabelPass* THeadlessRender::Labels() noexcept {
  // Gives null both when no label layer is set and when the layer is of another type.
  return dynamic_cast<TLabelPass*>(map_->Layers().Labels.get());
}

THeadlessRender::~THeadlessRender() {
  // The map goes first because it draws with the style that is unloaded next and its overlays
  // point to shapes_. The members then die in reverse order, the cells before their folder.
  map_.reset();
  if (ownStyle_ != nullptr) UnloadTestStyle(*ownStyle_);
}

bool THeadlessRender::PaintUntilComplete() {
  // The limit covers the whole call, not each wait. It is tested only between steps, so at least
  // one paint is made and a running paint is never cut short.
  const auto deadline = std::chrono::steady_clock::now() + request_.Timeout;
  waitReport_.clear();
  int paints = 0;
  // Writes the report from the state at the moment of giving up and returns false, so the callers
  // below can return its result directly.
  const auto giveUp = [&](bool loading) {
    const TMapTileOSM& osm = map_->IMapTileOSM();
    waitReport_ = "after " + std::to_string(paints) + " paints, " +
                  (loading ? "loads still running" : "no load running") + "; OSM tiles " +
                  (map_->TileOSMComplet ? "complete" : "incomplete") + " (" + std::to_string(osm.CountTileReady) +
                  " ready, " + std::to_string(osm.NbBackingOff) + " backing off, " + std::to_string(osm.ComptPaveNew) +
                  " wanted, loading " + (osm.FinLoaded() ? "yes" : "no") + "), relief " +
                  (map_->TileReliefComplet ? "complete" : "incomplete") + ", imagery " +
                  (map_->TileSatComplet ? "complete" : "incomplete");
    return false;
  };
  for (;;) {
    map_->RedrawTavra();
    map_->PaintNow();
    ++paints;
    if (!map_->PaintAborted()) return true;
    // FinLoaded is true while loads are still running. Painting again before the loaders are idle
    // would mostly find the same tiles absent.
    while (map_->IMapTileOSM().FinLoaded() || (relief_ != nullptr && relief_->Cache().FinLoaded()) ||
           map_->Layers().Imagery->FinLoaded()) {
      if (std::chrono::steady_clock::now() > deadline) return giveUp(true);
      std::this_thread::sleep_for(kLoadPoll);
    }
    // Needed for a paint that stays incomplete with no load running, for example with tiles
    // backing off after a failure; without this test the loop might never end.
    if (std::chrono::steady_clock::now() > deadline) return giveUp(false);
  }
}

std::chrono::nanoseconds THeadlessRender::Repaint() {
  // Does not wait for loads, so the time stands for a complete view only after PaintUntilComplete
  // has returned true.
  const auto start = std::chrono::steady_clock::now();
  map_->RedrawTavra();
  map_->PaintNow();
  return std::chrono::steady_clock::now() - start;
}

std::chrono::nanoseconds MedianDuration(std::vector<std::chrono::nanoseconds> durations) {
  if (durations.empty()) return {};
  std::sort(durations.begin(), durations.end());
  // For an even count this is the upper of the two middle values: 1, 2, 3 and 10 ms give index 2,
  // so 3 ms. The sort works on the by-value parameter and leaves the caller's list alone.
  return durations[durations.size() / 2];
}

}  // namespace tavra::viewer
