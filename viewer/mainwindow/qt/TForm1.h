// The viewer's main window "Tavra OSM". Showing it runs the start: the
// server checks and downloads, then the initialisation steps that load the
// start data, create the map control and ask for the first paint. A start
// for maintenance, a "FirstRUN" start or a failed start closes the window
// without a map control (a failed one names its step and file and ends the
// program with code 1). The window also opens store files, imports standard
// PBF files through the builder and opens web pages.
//
// Slots carry the handler names the rest of the viewer knows them by.
#pragma once

#include <QCursor>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/HttpClient.h"
#include "viewer/foundation/base/ProgramFolders.h"
#include "viewer/startup/FormInit.h"
#include "viewer/mainwindow/LaterWindows.h"
#include "viewer/mainwindow/dialogs/qt/ToolDialogs.h"
#include "viewer/startup/PbfImport.h"
#include "viewer/mainwindow/ShutdownWait.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/startup/StartChecks.h"
#include "viewer/startup/StartReaders.h"
#include "viewer/startup/ViewFit.h"
#include "viewer/mainwindow/navigation/StatusTexts.h"
#include "viewer/mainwindow/options/ViewOptions.h"
#include "viewer/mainwindow/selectionmode/SelectedFeatures.h"
#include "viewer/mainwindow/trees/FeatureTrees.h"
#include "viewer/mainwindow/trees/RenderingOrder.h"
#include "viewer/mainwindow/trees/TreeCommands.h"
#include "viewer/mapview/Overlays.h"
#include "viewer/tools/extract/ExtractionGeometry.h"

class QClipboard;
class QComboBox;
class QSplashScreen;
class QToolButton;
class QToolBar;
class QAction;
class QDockWidget;

namespace tavra::viewer {

class Ttavra;
class ShapeProgressPanel;
class TChainStoreBis;
class TavraMapWidget;
class TReliefPasses;
class TGlobeSmall;
class GlobeSmallWidget;
class MapNavigation;
class FeatureTreePanel;
class RenderingOrderPanel;
class ViewOptionsToolBar;
class SelectionModePanel;
class TOsmObjectKind;
class SelectionEvents;
class ViewPositions;
class StyleEditors;
struct OsmObject;
struct TSelectionTavra;
namespace qt {
class TForm28;
class TFormHSV;
class TForm25;
class Tdialogcolor;
class TForm7;
class TForm3;
class TForm14;
class TForm2;
class TForm24;
class TForm20;
class TForm11;
class TForm18;
class TForm6;
class TForm10;
}  // namespace qt

inline constexpr const char* kStartWindowCaption = "Tavra Mondial";
inline constexpr const char* kReliefAndSeaItem = "Relief and Sea";
inline constexpr const char* kWorldMapItem = "Tavra-OSM";
inline constexpr const char* kExtractButtonText = "Save in standard osm.pbf";
inline constexpr int kFirstStoreItem = 2;
inline constexpr const char* kOpenFileFilter =
    "Osmtiles PBF (*.osmtile.pbf *.OSMTILE.PBF);;Standard PBF (*.osm.pbf *.OSM.PBF);;Shp Files (*.shp *.SHP);;"
    "gpx Files (*.gpx *.GPX)";
inline constexpr const char* kNewViewerVersionText =
    "A new version of the viewer is on the server: run the set-up script to build it.";
inline constexpr const char* kNotAvailableText = " are not available in this version.";
inline constexpr const char* kSelectionOnStoreText =
    "The selection mode searches the world map: choose \"Tavra-OSM\" in the map sources to use it.";
inline constexpr int kStartStatusPanel = 1;
inline constexpr int kShapefileStatusPanel = 10;

// Questions and messages of the window; empty members use message boxes and
// the file dialog (tests answer them).
struct TForm1Prompts {
  std::function<void(const QString& text)> Inform;
  std::function<void(const QString& text)> Error;
  std::function<bool(const QString& text)> AskRetry;
  std::function<QString()> ChooseFile;  // empty text: cancelled
  // A position file to read (save false) or write (save true) in `folder`,
  // of the type the filter names; empty text: cancelled.
  std::function<QString(bool save, const QString& folder, const QString& filter)> ChoosePositionFile;
  // The page of a tile export to write, starting in `folder`; empty text: cancelled.
  std::function<QString(const QString& folder)> ChooseExportPage;
  // An OK or Cancel question; true for OK.
  std::function<bool(const QString& text)> Confirm;
  // A Yes or No question with its title; true for Yes.
  std::function<bool(const QString& text, const QString& title)> AskYesNo;
};

struct TForm1Setup {
  std::filesystem::path ProgramFile;     // <root>/PRG/<program>; gives the program root
  QStringList Arguments;                 // the command line without the program name
  platform::HttpClient* Http = nullptr;  // empty: the program's own client
  TForm1Prompts Prompts;
  // A failed start ends the event loop with code 1 (tests read StartExitCode instead).
  bool ExitOnFailedStart = true;
  // Called once, after the first complete paint of the view the start opens
  // (the command line's file once it is open, else the start's own view): the
  // start's bench times launch to that paint with it.
  std::function<void()> FirstViewShown;
};

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm1(TForm1Setup setup, QWidget* parent = nullptr);
  ~TForm1() override;

  // Opens an http or https address in the user's browser; false (and
  // nothing opened) for any other address.
  static bool OpenIE(const QString& url);

  // State for the program entry, the later windows and tests.
  Ttavra* Tavra1() const noexcept { return Tavra1_.get(); }
  // The shapefile over the map (its cells and point shapes).
  const TShapeCells& ShapeCells() const noexcept { return shapeCells_; }
  // The style the window loads and edits and its map draws with.
  TMapStyle& Style() const noexcept { return *style_; }
  TavraMapWidget* MapWidget() const noexcept { return mapWidget_; }
  GlobeSmallWidget* SmallGlobeWindow() const noexcept { return smallGlobeWidget_; }
  MapNavigation* Navigation() const noexcept { return navigation_; }
  // The selection: hit menu, hint, panel and links (none before the map control is wired).
  SelectionEvents* Selection() const noexcept { return selection_; }
  // The OSM object a selected shape names: the place search's map request
  // (TForm7's BBOX) around the shape's first two points, for an object id,
  // answered on the GUI thread. Set with the window; tests put a stand-in.
  std::function<void(std::int64_t id, const TSelectionTavra& shape, std::function<void(OsmObject)> answer)>
      SearchObjectLookup;
  bool StartEnded() const noexcept { return startEnded_; }
  // 0 while running or after a regular close; kFailedStartExitCode after a failed start.
  int StartExitCode() const noexcept { return startExitCode_; }
  const TFormInitResult& InitResult() const noexcept { return initResult_; }
  const TStartChecks* Checks() const noexcept { return checks_.get(); }
  bool EarlyClose() const noexcept { return EarlyClose_; }
  QComboBox* ComboBox2() const noexcept { return ComboBox2_; }
  TLaterWindows& LaterWindows() noexcept { return laterWindows_; }
  // Paints that drew every layer since the map control was created.
  int CompletePaints() const noexcept { return completePaints_; }
  bool Importing() const noexcept { return import_.has_value(); }
  // Whether the last shutdown wait saw every tile slot idle.
  bool ShutdownWasIdle() const noexcept { return shutdownIdle_; }
  // The server published its maintenance notice (the window closes after the paint in progress).
  bool Maintenance() const noexcept { return maintenance_; }
  // Every text the splash screen showed, in order.
  const std::vector<QString>& SplashTexts() const noexcept { return splashTexts_; }
  // The open button and the feature panel's button of the main tool bar.
  QToolButton* OpenButton() const noexcept { return ToolButton6_; }
  QToolButton* FeaturesButton() const noexcept { return ToolButton22_; }
  // The style parameters in force ("Params.txt" of the style loaded last).
  const StyleParams& Params() const noexcept { return styleParams_; }
  // The cursor of the area capture (the start data's test1.cur, or the cross).
  const QCursor& CaptureCursor() const noexcept { return captureCursor_; }

  // The texts of the status bar's panels by index (the navigation's panels once it is installed).
  QString StatusPanel(int panel) const;
  void SetStatusPanel(int panel, const QString& text);

  // The feature panel, the rendering-order panel and the view options.
  FeatureTrees& Trees() noexcept { return trees_; }
  RenderingOrder& OrderList(StyleKind kind) noexcept { return *orderLists_[static_cast<std::size_t>(kind)]; }
  TreeCommands& Commands() noexcept { return commands_; }
  ViewOptions& Options() noexcept { return options_; }
  FeatureTreePanel* FeaturePanel() const noexcept { return featurePanel_; }
  RenderingOrderPanel* OrderPanel() const noexcept { return orderPanel_; }
  ViewOptionsToolBar* ViewOptionsBar() const noexcept { return viewBar_; }
  QDockWidget* FeatureDock() const noexcept { return featureDock_; }
  QDockWidget* OrderDock() const noexcept { return orderDock_; }
  // The selection mode: its tree of feature kinds, its panel (made with the
  // map control), the panel's dock and the toolbar button that opens it.
  SelectedFeatures& Selected() noexcept { return selectedFeatures_; }
  SelectionModePanel* SelectedPanel() const noexcept { return selectedPanel_; }
  QDockWidget* SelectedDock() const noexcept { return selectedDock_; }
  QToolButton* SelectionButton() const noexcept { return ToolButton30_; }
  // The items of the map's hit menu ("Infos tile", "Center") and of the
  // selection panel's menu ("Fonts", "Toogle style nothing", "Features",
  // "Feature symbol"); the menus that show them add these actions.
  QAction* Infostile1() const noexcept { return Infostile1_; }
  QAction* CenterLoLa1() const noexcept { return CenterLoLa1_; }
  QAction* Fonts3() const noexcept { return Fonts3_; }
  QAction* oogletonothing1() const noexcept { return oogletonothing1_; }
  QAction* Featurechooser1() const noexcept { return Featurechooser1_; }
  QAction* Feature1() const noexcept { return Feature1_; }
  // Show the selection's information in the selection panel (its node, way and relation fills;
  // none until that panel is built).
  std::function<void()> ShowSelectionNode, ShowSelectionWay, ShowSelectionRelation;
  // The rule last handed to the style editor (its window opens in the feature chooser's slot).
  const std::optional<EditorRequest>& EditorRequested() const noexcept { return editorRequest_; }
  // The style editor "Feature Chooser" and the colour chooser, created with the window.
  qt::TFormHSV* FormHSV() const noexcept;
  qt::TForm25* Form25() const noexcept;
  // The extract dialog "Extract file PBF" and the button that opens it.
  qt::TForm28* Form28() const noexcept { return form28_.get(); }
  QToolButton* ExtractButton() const noexcept { return ToolButton27_; }
  qt::Tdialogcolor* ColorDialog() const noexcept;
  // The place search "Nominatim Search", created with the window.
  qt::TForm7* Form7() const noexcept { return dialogs_->Form7(); }
  // The small dialogs, created with the window: languages, tile outlines,
  // tile information and the style-configuration chooser.
  qt::TForm14* Form14() const noexcept { return dialogs_->Form14(); }
  qt::TForm2* Form2() const noexcept { return dialogs_->Form2(); }
  qt::TForm24* Form24() const noexcept { return dialogs_->Form24(); }
  qt::TForm20* Form20() const noexcept { return dialogs_->Form20(); }
  // The "Fonts" dialog, created when the glyph files are loaded at start
  // (none before); the Miscellaneous dialog reloads the glyph files through it.
  qt::TForm11* Form11() const noexcept { return dialogs_->Form11(); }
  // The About box, created with the window.
  qt::TForm3* Form3() const noexcept { return dialogs_->Form3(); }
  // The dialog "Miscellaneous" (margins, coordinates, parallel work, cache, default fonts).
  qt::TForm18* Form18() const noexcept { return dialogs_->Form18(); }
  // The kind of an OpenStreetMap id near a point (the shapefile selection panel asks it).
  TOsmObjectKind& OsmObjectKind() noexcept { return dialogs_->OsmObjectKind(); }
  // The tile-pyramid export window "Tiles Mercator" (none before the map control exists).
  qt::TForm6* Form6() const noexcept { return dialogs_->Form6(); }
  // The relief parameter dialog "Relief parameters" (none before the map control exists).
  qt::TForm10* Form10() const noexcept { return dialogs_->Form10(); }
  // The projection entry the tile export dialog gives back when it closes.
  int TmpComboBox1ItemIndex() const noexcept { return TmpComboBox1ItemIndex_; }
  // Repaints asked for by the trees, the order lists and the view options.
  int RepaintRequests() const noexcept { return repaintRequests_; }
  // Saved positions and favourites live here.
  std::filesystem::path PositionFolder() const;
  // The shutdown wait's bound and clock (tests shorten it).
  void SetShutdownWait(TShutdownWaitTiming timing) { shutdownTiming_ = std::move(timing); }

 public Q_SLOTS:
  void FormShow();
  void FormInit();
  void ToolButton6Click();
  void Load2Click();
  // Opens a chosen file by its kind (store, standard PBF, shapefile, GPX).
  void OpenChosenFile(const QString& file);
  void ImportPbfStandard(const QString& Fichier);
  void ImportLOLa(const QString& Fichier);
  void LoadPbfLoLa(const QString& Fichier);
  void ComboBox2Change(int index);
  void LoadError(bool admin_level);
  void ToolButton21Click();
  void LoadGPXFile(const QString& FileName);
  // Scales and centres the view on a box of global units (never below the fit's least altitude).
  void ApplyViewFit(const TGlobalBox& box);
  void UrlClick(const QString& url);
  // Fits the view to the tiles of the open store file.
  void FitViewToStore();
  // The status bar's panels, wheel, keys and mouse navigation, the idle
  // timer and the view history are wired here.
  void InstallNavigation();
  // Builds the feature trees from the style tree in force and fills the
  // rendering-order lists; the panels show them.
  void InitFeatureTrees();
  // Loads the style configuration `name`: read at once (a damaged one is
  // refused with a message), put in force at the map's next idle pass
  // without a tile task, then the trees are rebuilt on it.
  void Loadconfig(const QString& name);
  // Saves the style in force as the configuration `name` (a refused name is said in a message).
  void SaveConfig(const QString& name);
  // Shows or hides the feature panel (the order panel goes with it).
  void ToolButton22Click();
  // "Save in standard osm.pbf": the selection mode closes and the extract dialog opens (not over a
  // store file).
  void ToolButton27Click();
  // The trees list the rows of the map's zoom band.
  void UpdateVSTZoom();
  // The view options applied to the map control, then a repaint.
  void ApplyViewOptions();
  // Positions: "Save" and "Load" through the file dialog, "Add to
  // favorites", and the favourites' entries.
  void Save2Click();
  void Load3Click();
  void AddFavorites1Click();
  void SelectFav(const QString& fileName);
  void DeleteFav(const QString& fileName);
  // Shows or hides the small overview globe.
  void ToolButton8Click();
  // Tile export: the map goes to Mercator without imagery and the export
  // dialog opens; nothing happens while an opened store file is the map source.
  void ToolButton33Click();
  // The export dialog closed: the projection from before the export comes back.
  void TilesMercatorClosed();
  // Speed: ten full paints in a row, their average time in status panel 8.
  void ToolButton14Click();
  void ToolButton14MouseLeave();
  // The history of views: back and forward.
  void ToolButton2Click();
  void ToolButton5Click();
  // The maintenance poll (every 20 seconds): a published notice opens in
  // the browser and the window closes once the paint in progress is complete.
  void Timer2Timer();
  // Opens or closes the selection panel and its mode (while a store file is the map source it says why not).
  void ToolButton30Click();
  // The panel's "X": the selection is cleared and the mode closes.
  void Button4Click();
  // "Infos tile": the tile information window opens and the map outlines the selected object's tile.
  void Infostile1Click();
  // The tile information window closes: the outline goes.
  void TileInfoClose();
  // "Center": the view centres on the selection point.
  void CenterLoLa1Click();
  // "Fonts": the fonts dialog opens on the selected name's Unicode block.
  void Fonts3Click();
  // The selection panel's name rows changed: the fonts dialog follows the
  // name, or hides when the selection has none.
  void FontsFollowName(bool named, std::int32_t block, const std::string& name);
  // "Toogle style nothing": the selected area relation is drawn without fill, or with it again.
  void oogletonothing1Click();
  void Featurechooser1Click();
  // "Feature symbol": the style editor on the selected object's node rule, or closed again.
  void Feature1Click();

 Q_SIGNALS:
  void StartFinished();
  void CompletePaint();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void SetToolButtonHints();
  // Progress on the splash screen while one is shown.
  void ShowSplashProgress(const std::string& text, int percent);
  TFormInitHooks InitHooks();
  void CreateMapControl();
  void WireViewEvents();
  void LoadTreeImages();
  void LoadDefaultStyle();
  void CreatePanels();
  // The style editor and the colour chooser in their later-window slots.
  void CreateStyleEditor();
  // The selection panel over the map control, its dock and the menu items.
  void CreateSelectionPanel();
  void CreateSelectionMenuItems();
  // The controls the selection mode disables while it is on.
  void EnableMapSourceControls(bool enabled);
  // Mouse moves in the selection mode.
  void SelectionModeHover(int x, int y);
  // The small globe, its window (hidden) and its slot, following the map control.
  void CreateSmallGlobe();
  // The extract dialog in its later-window slot.
  void CreateExtractDialog();
  // The zone the map holds for an extraction: the selected boundary, the drawn ring.
  TExtractZone ExtractZone() const;
  // The tool dialogs made with the window, in their slots.
  void CreateToolDialogs();
  // The saved positions and favourites.
  void CreateViewPositions();
  void RequestRepaint();
  void FollowOrderPanel();
  void ViewOptionsCommand(const std::string& command);
  int TileZoom() const;
  ProjectionAccess MapProjection();
  // The view options changed outside the toolbar: the buttons follow, the map control takes them.
  void ViewOptionsChanged();
  bool SelectionPanelOpen() const;
  // The selection of the map control, wired with the navigation.
  void CreateSelection();
  bool Confirm(const QString& text);
  bool AskYesNo(const QString& text, const QString& title);
  void FinishStart();
  void EndStart(int exitCode);
  void OpenCommandLineFile();
  void PollImport();
  void AddStoreItem(const QString& file);
  void ShowNotAvailable(const QString& what);
  // Imports a shapefile (the path of its ".shp") over the map in place of the
  // last one; a file that is refused is said in a message. True when imported.
  bool LoadShapefile(const QString& shp, bool adminLevel);
  void PlaceMapWidget();
  void RedrawFull();
  void Inform(const QString& text);
  // The label margins of the style for the tile zoom and the projection
  // family, into the label placer and the margin boxes of "Miscellaneous".
  void ApplyLabelMargins(int zoom);
  // The coordinate format and the margins of the style parameters in force.
  void ApplyStyleParams();
  // The back and forward buttons can step while the history has views that way.
  void FollowHistory();
  // Everything that could change the map while the builder runs is disabled, then enabled again.
  void EnableMapControls(bool enabled);
  // A store file becomes the map's source: the imagery box back to its first
  // item with the imagery off, and the relief button's state applied again.
  void ImageryBackToFirstItem();
  void ReapplyReliefButton();
  void LoadCursor();
  // The map control's relief layer (none before the control exists).
  TReliefPasses* ReliefLayer();

  TForm1Setup setup_;
  TProgramFolders folders_;
  platform::HttpClient* http_ = nullptr;
  std::unique_ptr<TStartChecks> checks_;
  // The style the window loads and edits, and its map draws with; declared
  // before the map, which holds it too.
  std::shared_ptr<TMapStyle> style_ = std::make_shared<TMapStyle>();
  // The zoom bands of the window's program root and the store file it opened,
  // which its map draws from; declared before the map, which holds them too.
  std::shared_ptr<TZoomBands> bands_;
  // The shapefile over the map, read by the map control's overlays: it outlives the control.
  TShapeCells shapeCells_;
  std::unique_ptr<Ttavra> Tavra1_;
  TMapOverlays* overlays_ = nullptr;             // owned by the map control
  ShapeProgressPanel* shapeProgress_ = nullptr;  // a child of the map area, made at the first shapefile
  TavraMapWidget* mapWidget_ = nullptr;
  // The small overview globe and its window (a child of the map's parent, deleted first).
  std::unique_ptr<TGlobeSmall> smallGlobe_;
  GlobeSmallWidget* smallGlobeWidget_ = nullptr;
  MapNavigation* navigation_ = nullptr;   // a child of the window, deleted before the control
  SelectionEvents* selection_ = nullptr;  // a child of the window, deleted before the control
  // The element icons the start read; the selection panel draws them.
  TElementIcons elementIcons_;
  QWidget* mapArea_ = nullptr;
  QToolBar* ControlBar1_ = nullptr;
  QToolButton* ToolButton6_ = nullptr;
  QToolButton* ToolButton22_ = nullptr;
  QToolBar* ToolBar7_ = nullptr;
  QComboBox* ComboBox2_ = nullptr;
  std::unique_ptr<QSplashScreen> splash_;
  TLaterWindows laterWindows_;
  std::array<QString, kStatusPanelCount> statusPanels_;
  FeatureTrees trees_;
  RenderingOrder nodeOrder_{StyleKind::Node}, lineOrder_{StyleKind::Line}, areaOrder_{StyleKind::Area};
  std::array<RenderingOrder*, kStyleKindCount> orderLists_{&nodeOrder_, &lineOrder_, &areaOrder_};
  TreeCommands commands_{trees_, nodeOrder_, lineOrder_, areaOrder_};
  ViewOptions options_;
  std::optional<EditorRequest> editorRequest_;
  // The style editor, its colour chooser and the symbol editor.
  std::unique_ptr<StyleEditors> editors_;
  std::unique_ptr<qt::TForm28> form28_;
  QToolButton* ToolButton27_ = nullptr;
  std::vector<QPixmap> treeImages_;
  StyleParams styleParams_ = DefaultStyleParams();
  // The tool dialogs (they read the view options and the style parameters above).
  std::unique_ptr<ToolDialogs> dialogs_;
  std::unique_ptr<ViewPositions> positions_;
  FeatureTreePanel* featurePanel_ = nullptr;
  RenderingOrderPanel* orderPanel_ = nullptr;
  ViewOptionsToolBar* viewBar_ = nullptr;
  const QObject* speedButton_ = nullptr;  // leaving it empties the speed text
  QDockWidget* featureDock_ = nullptr;
  QDockWidget* orderDock_ = nullptr;
  SelectedFeatures selectedFeatures_{trees_};
  SelectionModePanel* selectedPanel_ = nullptr;  // a child of its dock
  QDockWidget* selectedDock_ = nullptr;
  QToolButton* ToolButton30_ = nullptr;
  QAction* Infostile1_ = nullptr;
  QAction* CenterLoLa1_ = nullptr;
  QAction* Fonts3_ = nullptr;
  QAction* oogletonothing1_ = nullptr;
  QAction* Featurechooser1_ = nullptr;
  QAction* Feature1_ = nullptr;
  int repaintRequests_ = 0;
  int TmpComboBox1ItemIndex_ = static_cast<int>(ProjectionEntry::Spherical);
  TShutdownWaitTiming shutdownTiming_;
  TFormInitResult initResult_;
  std::optional<TPbfImport> import_;
  bool fitAfterImport_ = false;
  QTimer importTimer_;
  bool shown_ = false;
  bool startEnded_ = false;
  bool EarlyClose_ = false;
  bool shutdownIdle_ = true;
  int startExitCode_ = 0;
  int completePaints_ = 0;
  // The maintenance poll and its timer.
  std::unique_ptr<TMaintenancePoll> maintenancePoll_;
  QTimer Timer2_;
  bool maintenance_ = false;
  std::vector<QString> splashTexts_;
  // Start data held until the relief, the coast lines, the south-polar
  // outline and the small globe draw them.
  std::optional<TCoeffReliefSet> reliefCoefficients_;
  std::unique_ptr<TTextureData> worldTexture_;
  std::unique_ptr<TChainStoreBis> PoleSud_;
  QCursor captureCursor_{Qt::CrossCursor};
  QClipboard* clipboard_ = nullptr;
};

}  // namespace tavra::viewer
