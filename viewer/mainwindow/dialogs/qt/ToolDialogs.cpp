/*
 * Builds the tool dialogs and ties them to the map, the view options and the style parameters
 * through host structs full of callbacks; each finished dialog goes into its later-window slot.
 * The constructor makes the dialogs that can do without a map, while tile export, relief
 * parameters and fonts have their own Create calls. Callbacks that touch the map look it up when
 * they run and do nothing or answer with a default when it is absent. The Follow methods work the
 * other way and carry paint, zoom and option changes into the dialogs.
 */
#include "viewer/mainwindow/dialogs/qt/ToolDialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <utility>

#include "platform/PathNoCase.h"
#include "platform/ProgramSettings.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/mainwindow/qt/WindowSlot.h"
#include "viewer/mainwindow/selection/WebLinks.h"
#include "viewer/mainwindow/trees/qt/ToolBarImages.h"
#include "viewer/mapview/MapSelection.h"
#include "viewer/mapview/ReliefPasses.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/startup/StartChecks.h"
#include "viewer/startup/ViewFit.h"
#include "viewer/tools/dialogs/qt/TForm14.h"
#include "viewer/tools/dialogs/qt/TForm18.h"
#include "viewer/tools/dialogs/qt/TForm2.h"
#include "viewer/tools/dialogs/qt/TForm20.h"
#include "viewer/tools/dialogs/qt/TForm24.h"
#include "viewer/tools/downloads/qt/TForm3.h"
#include "viewer/tools/fontbuild/FontBuild.h"
#include "viewer/tools/fontbuild/qt/TForm11.h"
#include "viewer/tools/reliefparams/qt/TForm10.h"
#include "viewer/tools/search/OsmObjectKind.h"
#include "viewer/tools/search/qt/TForm7.h"
#include "viewer/tools/tileexport/LeafletPage.h"
#include "viewer/tools/tileexport/qt/TForm6.h"

namespace tavra::viewer {

namespace fs = std::filesystem;

namespace {

// The tile export: its folder below the program root, how long a paint may
// wait for its tiles, how often it looks, and the graticule its menu draws.
constexpr const char* kScreenShotFolder = "ScreenShot";
constexpr std::chrono::seconds kExportPaintTimeout{120};
constexpr unsigned long kExportPaintPollMs = 5;
constexpr int kExportGraticuleStep = 10;

// The relief dialog loads the view's coefficients whenever it opens, and again when the zoom or quarter changes.
std::unique_ptr<TLaterWindowSlot> ReliefParamsSlot(qt::TForm10& form) {
  SlotActions<qt::TForm10> actions;
  actions.Open = [](qt::TForm10& dialog) {
    dialog.Form10Init();
    ShowRaisedActive(dialog);
  };
  // Refresh reloads the values without the show-and-raise step, so following the zoom does not
  // bring the dialog to the front.
  actions.Refresh = [](qt::TForm10& dialog) { dialog.Form10Init(); };
  return MakeWindowSlot(form, std::move(actions));
}

}  // namespace

// None of the four calls needs a map yet. CreateTilesMercator and CreateReliefParams return
// without a dialog when there is no map, so they have to be called after the control exists.
ToolDialogs::ToolDialogs(ToolDialogsPort port, TLaterWindows& windows, QWidget& window, const TProgramFolders& folders,
                         platform::HttpClient* http, ViewOptions& options, StyleParams& params)
    : port_(std::move(port)),
      windows_(windows),
      window_(window),
      folders_(folders),
      http_(http),
      options_(options),
      params_(params) {
  CreatePlaceSearch();
  CreateAboutBox();
  CreateSmallDialogs();
  CreateMiscellaneous();
}

// Both release methods may have run before: resetting an empty pointer or emptying an empty slot
// changes nothing. form18_ goes after form2_, whose Closed callback uses it.
ToolDialogs::~ToolDialogs() {
  ReleaseWindowDialogs();
  ReleaseMapDialogs();
  form18_.reset();
  windows_.Set(TLaterWindow::Miscellaneous, nullptr);
}

void ToolDialogs::ReleaseWindowDialogs() {
  // The place search moves the map control; its requests in flight are dropped.
  windows_.Set(TLaterWindow::Search, nullptr);
  form7_.reset();
  osmObjectKind_.reset();
  // The slots are emptied before the forms below are freed, so a call through windows_ finds
  // nothing instead of a destroyed form.
  for (const TLaterWindow w : {TLaterWindow::About, TLaterWindow::Language, TLaterWindow::Tiles, TLaterWindow::TileInfo,
                               TLaterWindow::ConfigFile, TLaterWindow::Fonts})
    windows_.Set(w, nullptr);
  form3_.reset();
  form14_.reset();
  form2_.reset();
  form24_.reset();
  form20_.reset();
  form11_.reset();
}

// These two are bound to one map control, the export by a stored pointer and the relief dialog by
// a view built from the map. They have to be released while that control still exists.
void ToolDialogs::ReleaseMapDialogs() {
  windows_.Set(TLaterWindow::TilesMercator, nullptr);
  form6_.reset();
  windows_.Set(TLaterWindow::ReliefParams, nullptr);
  form10_.reset();
}

// Zoom 0 stands for no map.
int ToolDialogs::TileZoom() const {
  const Ttavra* map = Map();
  return map ? static_cast<int>(map->ZoomActif) : 0;
}

// Notes the projection the dialog is first filled for, so that FollowReliefParams reacts only to a
// later change.
void ToolDialogs::FinishStart() {
  if (!form10_ || !Map()) return;
  reliefDialogGlobe_ = Map()->TypeProjection() == TTypeProjection::TypeSpherical;
  form10_->Form10Init();
}

// Called after a paint, it compares zoom and quarter with those of the last call and refreshes the
// relief dialog when either differs, for example when the quarter goes from 1 to 2 at an unchanged
// zoom.
void ToolDialogs::FollowPaint() {
  TReliefPasses* relief = port_.Relief ? port_.Relief() : nullptr;
  if (relief == nullptr || !Map()) return;
  const int zoom = Map()->ZoomActif;
  const int part = relief->ParamRelief().QuarterZoom;
  if ((zoom != reliefDialogZoom_ || part != reliefDialogPart_) && windows_.Visible(TLaterWindow::ReliefParams))
    windows_.Get(TLaterWindow::ReliefParams)->Refresh();
  // The values are remembered even while the dialog is hidden; it needs no catching up, because
  // opening it loads the coefficients anyway.
  reliefDialogZoom_ = zoom;
  reliefDialogPart_ = part;
}

void ToolDialogs::FollowZoom() {
  if (!form10_) return;
  form10_->ReInit();
  form10_->FollowZoom();
}

// Repaints the layers until a paint ends without being aborted. The time limit is tested only
// after a paint, so at least one is made and a paint that completes late still counts as success.
// False means no map or a limit of 120 seconds exceeded.
bool ToolDialogs::PaintUntilComplete() {
  if (!Map()) return false;
  const auto deadline = std::chrono::steady_clock::now() + kExportPaintTimeout;
  for (;;) {
    Map()->RedrawLayersOnly();
    Map()->PasFini = true;
    Map()->PaintNow();
    if (QWidget* widget = port_.MapWidget ? port_.MapWidget() : nullptr) widget->update();
    // Pending events run between the paints, so dialog callbacks can be entered while this loop is
    // still on the stack.
    QCoreApplication::processEvents();
    if (!Map()->PaintAborted()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    QThread::msleep(kExportPaintPollMs);
  }
}

void ToolDialogs::CreateTilesMercator() {
  if (!Map()) return;
  qt::TTilesMercatorHost host;
  // This is the pointer itself, not a lookup, so the dialog stays tied to the control present now.
  host.Map = Map();
  host.PaintUntilComplete = [this] { return PaintUntilComplete(); };
  host.ScreenShotFolder = platform::ResolveNoCase(folders_.RepRoot, kScreenShotFolder);
  host.LeafletBaseUrl = ReadLeafletBaseUrl(folders_.RepRoot);
  host.LeafletFiles = LeafletFilesFolder(folders_.RepRoot);
  // A chooser supplied by the port takes precedence over the Qt file dialog. form6_ is read when
  // the lambda runs, by which time the assignment below has filled it.
  host.ChooseSaveFile = [this](const QString& folder) {
    if (port_.ChooseExportPage) return port_.ChooseExportPage(folder);
    return QFileDialog::getSaveFileName(form6_.get(), QString(), folder, QStringLiteral("files (*.html)"));
  };
  host.Closed = [this] { port_.TilesMercatorClosed(); };
  // Hiding closes the globe in any case, but showing it again respects the user's option, so a
  // globe that was switched off does not appear after an export.
  host.ShowSmallGlobe = [this](bool shown) {
    if (TLaterWindowSlot* globe = windows_.Get(TLaterWindow::SmallGlobe)) {
      if (!shown)
        globe->Close();
      else if (options_.SmallGlobeVisible)
        globe->Open();
    }
  };
  host.EnableControlBar = [this](bool enabled) { port_.EnableControlBar(enabled); };
  host.ReliefButtonImage = [this](int image) {
    options_.ReliefImage = image;
    port_.FollowOptions();
  };
  // The switch is read after the change, so the dialog gets the state actually reached; the
  // graticule callback below does the same.
  host.ToggleIsolines = [this] {
    ToggleIsoline(options_, TileZoom());
    port_.OptionsChanged();
    return options_.Isoline;
  };
  host.Graticule = [this](bool on) {
    if (on)
      GraticuleStep(options_, kExportGraticuleStep);
    else
      options_.GraticuleON = false;
    port_.OptionsChanged();
    return options_.GraticuleON;
  };
  // The open store's data box, read once per store file.
  host.DataBox =
      [this,
       read = std::make_shared<std::pair<std::string, std::optional<TGlobalBox>>>()]() -> std::optional<TExportBox> {
    // A data box exists only in file mode with a store open.
    if (!Map() || !Map()->Owner().FileMode) return std::nullopt;
    const OSMZoom* open = port_.OpenStore();
    if (open == nullptr) return std::nullopt;
    const OSMZoom& band = *open;
    // The file name is the cache key, and a result without a box is kept too, so such a store is
    // not read again at each call. The cache sits behind a shared_ptr, so copies of the lambda
    // share it and the lambda can fill it without being mutable.
    if (read->first != band.FileUNPbf) {
      read->first = band.FileUNPbf;
      read->second = StoreViewBox(band);
    }
    if (!read->second) return std::nullopt;
    // Turns units back into degrees: 13,500,000 gives 2.5.
    const auto degrees = [](std::int32_t units) { return static_cast<long double>(units) / kUnitsPerDegree; };
    return TExportBox{degrees(read->second->MinLon), degrees(read->second->MinLat), degrees(read->second->MaxLon),
                      degrees(read->second->MaxLat)};
  };
  form6_ = std::make_unique<qt::TForm6>(std::move(host), &window_);
  // The slot's Refresh is the form's FollowPaint, so RefreshOpen reaches the export dialog only
  // while it is visible.
  windows_.Set(TLaterWindow::TilesMercator,
               MakeWindowSlot(*form6_, {.Refresh = [](qt::TForm6& form) { form.FollowPaint(); }}));
}

// Wires the place search to the map and sets up the lookup that tells whether an id belongs to a
// node, a way or a relation. The server settings are read once here, so a changed setting does not
// reach a dialog already built.
void ToolDialogs::CreatePlaceSearch() {
  qt::TSearchHost host;
  // Without a map the canvas is reported as 0 by 0.
  host.CanvasSize = [this](int& width, int& height) {
    width = Map() ? Map()->ClientWidth() : 0;
    height = Map() ? Map()->ClientHeight() : 0;
  };
  host.SetCenter = [this](double lon, double lat) {
    if (!Map()) return;
    Map()->SetCenterLongitude(lon);
    Map()->SetCenterLatitude(lat);
    // The overview globe follows the new centre at once, but only while it is shown.
    if (TLaterWindowSlot* globe = windows_.Get(TLaterWindow::SmallGlobe); globe && globe->Visible()) globe->Refresh();
  };
  host.SetScaleFactor = [this](long double scale) {
    if (Map()) Map()->SetScaleFactor(scale);
  };
  host.Altitude = [this] { return Map() ? Map()->Projection().Altitude() : 0; };
  host.SetAltitude = [this](std::int32_t altitude) {
    if (Map()) Map()->SetAltitude(altitude);
  };
  host.Redraw = [this] { port_.Redraw(); };
  // The object to look for is stored before the mode is switched on, so the mode does not start
  // with the previous id. The coordinates are global units.
  host.SelectById = [this](const std::string& kind, std::int64_t id, std::int32_t lo, std::int32_t la) {
    TMapSelection* selection = Map() ? Map()->Selection() : nullptr;
    if (selection == nullptr) return;
    selection->Selection_ID = TSelection_ID{kind, id, TCoordLL{lo, la}};
    selection->SelectionIDMode = true;
  };
  // Only the mode ends; the stored id and position stay until the next search overwrites them.
  host.CancelSelectById = [this] {
    if (TMapSelection* selection = Map() ? Map()->Selection() : nullptr) selection->SelectionIDMode = false;
  };
  host.OpenIE = [this](const QString& url) { return port_.OpenUrl(url); };
  // A failed search says what failed and where in a box.
  host.Error = [this](const std::string& what) { port_.Inform(QString::fromStdString(what)); };
  host.SearchIcon = ToolIcon(kSearchImage);
  TNominatimSearch::Settings search{platform::ReadServerSetting(folders_.RepRoot, platform::kNominatimServerKey),
                                    http_};
  form7_ = std::make_unique<qt::TForm7>(std::move(search), OsmWebSite(folders_.RepRoot), std::move(host));
  windows_.Set(TLaterWindow::Search, ToolWindowSlot(*form7_));
  // Work from the lookup is queued to the thread of the main window. The QPointer turns null when
  // that window is destroyed, and work arriving after that is dropped.
  QPointer<QWidget> self(&window_);
  osmObjectKind_ = std::make_unique<TOsmObjectKind>(
      TOsmObjectKind::Settings{platform::ReadServerSetting(folders_.RepRoot, platform::kOsmApiServerKey), http_},
      [self](std::function<void()> work) {
        if (self) QMetaObject::invokeMethod(self.data(), std::move(work), Qt::QueuedConnection);
      });
  // Searches the box given by the shape's first two points for the id. The answer carries the id
  // along with the kind, so the receiver can tell which question it belongs to.
  objectLookup_ = [this](std::int64_t id, const TSelectionTavra& shape, std::function<void(OsmObject)> answer) {
    osmObjectKind_->BBOX(shape.PtsLo[0], shape.ptsLa[0], shape.PtsLo[1], shape.ptsLa[1], std::to_string(id),
                         [id, answer = std::move(answer)](const std::string& kind) {
                           // A text other than these three gives None, and the callback is still
                           // called, so the caller is not left waiting on an unknown kind.
                           const TOsmKind k = kind == "node"       ? TOsmKind::Node
                                              : kind == "way"      ? TOsmKind::Way
                                              : kind == "relation" ? TOsmKind::Relation
                                                                   : TOsmKind::None;
                           answer(OsmObject{k, id});
                         });
  };
}

// Folders, server and HTTP client are handed over once, while the version line is looked up each
// time the dialog asks.
void ToolDialogs::CreateAboutBox() {
  qt::TAboutHost host;
  host.VersionLine = [] { return QString::fromStdString(LocalVersionLines[kVersionFree]); };
  host.LoadError = [this](bool adminLevel) { port_.LoadError(adminLevel); };
  host.Message = [this](const QString& text) { port_.Inform(text); };
  host.OsmFolder = folders_.RepOsm;
  host.TmpFolder = folders_.RepTMP;
  host.Server = platform::ReadTileDataServer(folders_.RepRoot);
  host.Http = http_;
  form3_ = std::make_unique<qt::TForm3>(std::move(host));
  windows_.Set(TLaterWindow::About, ToolWindowSlot(*form3_));
}

void ToolDialogs::CreateReliefParams() {
  // Calling this again is harmless to an existing dialog, which stays. Without a map or a
  // coefficient table nothing is made, and a later call can try again.
  if (!Map() || form10_) return;
  TReliefParamsView view = MapReliefParamsView(*Map());
  if (view.Coefficients == nullptr) return;
  view.Redraw = [this] { port_.Redraw(); };
  // The window keeps its own copy of the level-line switch and interval.
  view.LevelLinesChanged = [this](bool on, std::int32_t interval) {
    options_.Isoline = on;
    // form10_ is filled only after the dialog's constructor returns, so a callback made during
    // construction finds it null and leaves the box state alone.
    if (form10_) options_.LevelLinesBox = form10_->Model().Controls().LevelLines;
    options_.ContourInterval = interval;
    port_.FollowOptions();
  };
  qt::TReliefParamsHost host;
  host.UtilsFolder = folders_.RepUtils;
  host.Confirm = [this](const QString& text) { return port_.Confirm(text); };
  host.Error = [this](const QString& text) { port_.Error(text); };
  // The style-test mode: the map draws only the rule colours marked 99, without names and symbols, and the
  // style trees loaded while it is on take zoom 15's fill colours at zoom 14.
  host.SetOnly99 = [this](bool on) {
    // A repeated call with the same state must stop here: a second "on" would find the labels
    // already hidden, remember them as off, and the way back would not restore them.
    if (!Map() || on == only99_) return;
    only99_ = on;
    Map()->Raster().Only99 = on;
    std::atomic<std::uint8_t>& kinds = Map()->IMapTileOSM().Filters().ElementKindSwitches;
    if (on) {
      // Only the label bit is changed, in one atomic step, so the other kind switches keep their
      // values. Labels that were off before the mode stay off after it.
      labelsBeforeOnly99_ = (kinds.load() & kShowLabels) != 0;
      kinds.fetch_and(static_cast<std::uint8_t>(~kShowLabels));
    } else if (labelsBeforeOnly99_) {
      kinds.fetch_or(kShowLabels);
    }
    port_.Redraw();
  };
  // The dialog takes over the view and host by move; both are spent after this line.
  form10_ = std::make_unique<qt::TForm10>(std::move(view), std::move(host));
  windows_.Set(TLaterWindow::ReliefParams, ReliefParamsSlot(*form10_));
}

// Brings the relief dialog into line with changes made outside it. The last step compares before
// it sets, so a tick made in the dialog, which LevelLinesChanged has already copied to the
// options, is not sent back to it.
void ToolDialogs::FollowReliefParams() {
  if (!form10_ || !Map()) return;
  // Another projection edits the other coefficient table.
  if (const bool globe = Map()->TypeProjection() == TTypeProjection::TypeSpherical; globe != reliefDialogGlobe_) {
    // The new projection is noted first; the dialog is then reset before it is filled from the
    // other table.
    reliefDialogGlobe_ = globe;
    form10_->ReInit();
    form10_->Form10Init();
  }
  // The level-line button ticks or unticks the dialog's "Level lines".
  if (form10_->Model().Controls().LevelLines != options_.LevelLinesBox) form10_->SetLevelLines(options_.LevelLinesBox);
}

// Creates the language, tile, tile-information and configuration dialogs. Their callbacks read the
// map, the options and the parameters at each call, so the dialogs show current values without
// being rebuilt.
void ToolDialogs::CreateSmallDialogs() {
  qt::TLanguageHost language;
  // Without a map both references keep the values the caller put in them.
  language.Choice = [this](int& first, int& second) {
    if (!Map()) return;
    first = Map()->IMapTileOSM().Filters().LabelLanguage1.load();
    second = Map()->IMapTileOSM().Filters().LabelLanguage2.load();
  };
  language.SetChoice = [this](int first, int second) {
    if (!Map()) return;
    TViewFilters& filters = Map()->IMapTileOSM().Filters();
    // Both languages are stored before the rebuild, so it runs with the complete new pair. Each is
    // narrowed to one byte, which limits a choice to 0 to 255.
    filters.LabelLanguage1.store(static_cast<std::uint8_t>(first));
    filters.LabelLanguage2.store(static_cast<std::uint8_t>(second));
    Map()->IMapTileOSM().RebuildAllNodeLanguage();
  };
  language.SetButtonCaption = [this](const QString& caption) { port_.SetLanguageCaption(caption); };
  language.Redraw = [this] { port_.Redraw(); };
  language.SearchAgain = [this] {
    // The search dialog is released before this one, hence the test.
    if (form7_) form7_->SearchAgain();
  };
  form14_ = std::make_unique<qt::TForm14>(std::move(language));
  windows_.Set(TLaterWindow::Language, ToolWindowSlot(*form14_));

  qt::TTilesHost tiles;
  tiles.ImageryShown = [this] { return options_.Affich_Maps; };
  // The map control owns the outline choice: its paint draws it, the tile-information text reads it.
  tiles.SetOutline = [this](qt::TTileOutlineKind kind) {
    if (!Map()) return;
    // The control holds a single outline kind, so choosing one replaces the other.
    Type_Contour& contour = Map()->Tcontour;
    switch (kind) {
      case qt::TTileOutlineKind::Osm:
        contour = Type_Contour::TContourOSM;
        break;
      case qt::TTileOutlineKind::Imagery:
        contour = Type_Contour::TContourSat;
        break;
      case qt::TTileOutlineKind::Relief:
        contour = Type_Contour::TContourRelief;
        break;
      case qt::TTileOutlineKind::None:
        contour = Type_Contour::TContourNone;
        break;
    }
  };
  // Closing the tile window also ends the collision display of the Miscellaneous dialog and
  // removes the outlines collected in the selection.
  tiles.Closed = [this] {
    if (form18_) form18_->ClearCollision();
    if (TMapSelection* selection = Map() ? Map()->Selection() : nullptr) selection->TileOutlines.clear();
  };
  tiles.Redraw = [this] { port_.Redraw(); };
  form2_ = std::make_unique<qt::TForm2>(std::move(tiles));
  windows_.Set(TLaterWindow::Tiles, ToolWindowSlot(*form2_));

  qt::TTileInfoHost info;
  info.SelectedTile = [this](std::int32_t& area) -> const MapTileOSM* {
    const TMapSelection* selection = Map() ? Map()->Selection() : nullptr;
    if (selection == nullptr) return nullptr;
    // Only a tile whose loading ended (its slot is then not reloaded while it holds the content).
    const MapTileOSM* tile = selection->Selection.CarOsmSelect;
    // The flag is read with acquire order, so reads of the tile's content cannot move ahead of it.
    // The area is written only when a tile is returned.
    if (tile == nullptr || !tile->Loaded.load(std::memory_order_acquire)) return nullptr;
    area = selection->Selection.Area;
    return tile;
  };
  // While the window is open the map outlines the selected object's tile.
  info.SetOpen = [this](bool open) {
    // The selection's flag is set before the repaint that shows or removes the outline.
    if (TMapSelection* selection = Map() ? Map()->Selection() : nullptr) selection->TileInfoShown = open;
    port_.Redraw();
  };
  form24_ = std::make_unique<qt::TForm24>(std::move(info));
  windows_.Set(TLaterWindow::TileInfo,
               ToolWindowSlot<qt::TForm24>(*form24_, [](qt::TForm24& form) { form.FormUpdate(); }));

  qt::TConfigHost config;
  config.ConfigFolder = folders_.RepConfig;
  // The name is taken from the parameters at each call, so a configuration loaded meanwhile is the
  // one shown.
  config.CurrentName = [this] { return QString::fromStdString(params_.Name); };
  config.SaveConfig = [this](const QString& name) { port_.SaveConfig(name); };
  config.Loadconfig = [this](const QString& name) { port_.LoadConfig(name); };
  form20_ = std::make_unique<qt::TForm20>(std::move(config), &window_);
  // open() shows the dialog modal to its parent window and returns at once, unlike exec(), so the
  // slot's Open call does not block. Closing goes through reject() and so counts as a cancel.
  windows_.Set(TLaterWindow::ConfigFile, MakeWindowSlot<QDialog>(*form20_, {.Open = [](QDialog& d) { d.open(); },
                                                                            .Close = [](QDialog& d) { d.reject(); },
                                                                            .Refresh = {}}));
}

void ToolDialogs::CreateFontsDialog() {
  // A second call keeps the existing dialog. The installed font families are listed when it is
  // built, not at each opening.
  if (form11_) return;
  qt::TFontsHost host;
  host.RebuildNodeLabels = [this] {
    if (Map()) Map()->IMapTileOSM().RebuildAllNodeLanguage();
  };
  host.Redraw = [this] { port_.Redraw(); };
  host.Error = [this](const QString& text) { port_.Inform(text); };
  form11_ = std::make_unique<qt::TForm11>(std::move(host), fs::path(folders_.RepFonts), fontbuild::InstalledFamilies());
  windows_.Set(TLaterWindow::Fonts, ToolWindowSlot(*form11_));
}

// Wires the dialog that edits label margins, coordinate display, parallel work and font reloading.
// Margins live in two places: the tables belong to params_, while the current margin is the one in
// the map's label settings.
void ToolDialogs::CreateMiscellaneous() {
  qt::TMiscellaneousHost host;
  host.Tables = [this] { return MarginTablesOf(params_); };
  host.SetTables = [this](const TMarginTables& tables) { SetMarginTables(params_, tables); };
  host.Globe = [this] { return !Map() || Map()->TypeProjection() == TTypeProjection::TypeSpherical; };
  host.Zoom = [this] { return TileZoom(); };
  host.CurrentMargin = [this](TMarginKind kind) {
    // Without a map the default margins answer. Icon leaves the switch and shares the final
    // return, which also gives the function a result on every path.
    const TLabelMargins m = Map() ? Map()->LabelSettings().Placement.Margins : TLabelMargins{};
    switch (kind) {
      case TMarginKind::Ref:
        return m.Ref;
      case TMarginKind::Text:
        return m.Text;
      case TMarginKind::Place:
        return m.Place;
      case TMarginKind::Icon:
        break;
    }
    return m.Icon;
  };
  host.SetCurrentMargin = [this](TMarginKind kind, int value) {
    if (!Map()) return;
    // The nested choice below yields a reference to one member, and the value is assigned to that.
    // It has to pair kinds and members just as CurrentMargin does, or the dialog would read back
    // another margin than it wrote.
    TLabelMargins& m = Map()->LabelSettings().Placement.Margins;
    (kind == TMarginKind::Ref     ? m.Ref
     : kind == TMarginKind::Text  ? m.Text
     : kind == TMarginKind::Place ? m.Place
                                  : m.Icon) = value;
  };
  host.ResetPlacedLabels = [this] {
    if (Map()) Map()->IMapTileOSM().RebuildAllTileNodePlaceDeja();
  };
  host.SetCollisionDisplay = [this](bool on) {
    if (!Map()) return;
    // Switching the collision display on removes the tile outline; switching it off does not bring
    // the outline back.
    Map()->LabelSettings().Placement.CollisionMargin = on;
    if (on) Map()->Tcontour = Type_Contour::TContourNone;
  };
  host.Dms = [this] { return params_.ModeDMS; };
  host.SetDms = [this](bool on) {
    // The setting is stored for saving and reading back, then passed to the window.
    params_.ModeDMS = on;
    port_.SetModeDms(on);
  };
  host.SetParallelWork = [this](bool on) {
    if (!Map()) return;
    // The switch is kept in two places, the map's owner and the relief passes, and both have to be
    // set together.
    Map()->Owner().ParallelPasses = on;
    if (TReliefPasses* relief = port_.Relief()) relief->SetParallel(on);
  };
  host.Redraw = [this] { port_.Redraw(); };
  host.EnableMainWindow = [this](bool enabled) { window_.setEnabled(enabled); };
  host.CloseFontsDialog = [this] {
    if (TLaterWindowSlot* fonts = windows_.Get(TLaterWindow::Fonts); fonts && fonts->Visible()) fonts->Close();
  };
  // The Fonts dialog reloads the glyph files when it exists; before it, they
  // are read here as at start.
  host.ReloadFonts = [this] {
    if (form11_) {
      form11_->Reloaddefaultfilesfonts1Click();
      return;
    }
    // The glyph files are read before the node labels are rebuilt, so the rebuild works with the
    // new fonts.
    fontbuild::ReloadFonts(folders_.RepFonts);
    if (Map()) Map()->IMapTileOSM().RebuildAllNodeLanguage();
  };
  host.Message = [this](const QString& text) { port_.Inform(text); };
  host.CacheFolder = folders_.RepCache;
  host.FontsFolder = folders_.RepFonts;
  host.TmpFolder = folders_.RepTMP;
  host.Server = platform::ReadTileDataServer(folders_.RepRoot);
  host.Http = http_;
  form18_ = std::make_unique<qt::TForm18>(std::move(host));
  windows_.Set(TLaterWindow::Miscellaneous, ToolWindowSlot(*form18_));
}

// Opens the dialog first and then fills it with the block and name last remembered by
// FontsFollowName. Until CreateFontsDialog has run, nothing happens.
void ToolDialogs::ShowFonts() {
  if (!form11_) return;
  windows_.Open(TLaterWindow::Fonts);
  form11_->FormUpdate(fontsBlock_, QString::fromStdString(fontsName_));
}

// Keeps the fonts dialog on the name now selected. The block and name are remembered even while
// the dialog is hidden or not yet made, so that ShowFonts can start from them.
void ToolDialogs::FontsFollowName(bool named, std::int32_t block, const std::string& name) {
  if (named) {
    // A negative block counts as block 0, so -1 is stored as 0.
    fontsBlock_ = block >= 0 ? block : 0;
    fontsName_ = name;
  }
  if (!form11_ || !form11_->isVisible()) return;
  if (named) {
    form11_->FormUpdate(fontsBlock_, QString::fromStdString(fontsName_));
  } else {
    // Without a name the dialog only hides; the remembered values stay, and the next ShowFonts
    // shows the last named one.
    form11_->hide();
  }
}

}  // namespace tavra::viewer
