/*
 * Builds the viewer's main window and joins the map control to its toolbars, panels and dialogs.
 * The constructor makes what needs no map; the first show queues FormShow, which runs the start
 * checks and then FormInit, whose steps create the map control, load its data and install the
 * navigation. After that, handlers change the map control or the shared options_, and
 * ApplyViewOptions or RedrawFull carries the change to the screen. Many callbacks look up Tavra1_,
 * navigation_ and selection_ when they run, because these appear late in the start and go early in
 * the destructor.
 */
#include "viewer/mainwindow/qt/TForm1.h"

#include "viewer/mainwindow/selectionmode/qt/SelectionModePanel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QPushButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPixmap>
#include <QScreen>
#include <QScopeGuard>
#include <QSplashScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "platform/PathNoCase.h"
#include "platform/ProgramSettings.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/style/MapStyle.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/layers/gpx/GpxOverlay.h"
#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/layers/contours/ContourLayer.h"
#include "viewer/layers/globe/qt/GlobeSmallWidget.h"
#include "viewer/mainwindow/dialogs/qt/StyleEditors.h"
#include "viewer/mainwindow/navigation/qt/MapNavigation.h"
#include "viewer/mainwindow/navigation/qt/ViewPositions.h"
#include "viewer/foundation/style/TreeImageStrip.h"
#include "viewer/mainwindow/navigation/qt/StatusPanels.h"
#include "viewer/mainwindow/qt/MapControlStart.h"
#include "viewer/mainwindow/qt/ShapeProgressPanel.h"
#include "viewer/startup/PositionFile.h"
#include "viewer/mainwindow/qt/TavraApplication.h"
#include "viewer/mainwindow/qt/WindowSlot.h"
#include "viewer/mainwindow/selection/WebLinks.h"
#include "viewer/mainwindow/selection/qt/SelectionEvents.h"
#include "viewer/mainwindow/selection/qt/SelectionPanelWidget.h"
#include "viewer/mainwindow/trees/qt/FeatureTreePanel.h"
#include "viewer/mainwindow/trees/qt/RenderingOrderPanel.h"
#include "viewer/mainwindow/trees/qt/ToolBarImages.h"
#include "viewer/mainwindow/trees/qt/ViewOptionsToolBar.h"
#include "viewer/mapview/ReliefPasses.h"
#include "viewer/mapview/ImageryPass.h"
#include "viewer/mapview/TestStyle.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/render/labels/UnitTEXTGlyph.h"
#include "viewer/render/text/GlyphOutlines.h"
#include "viewer/tools/extract/qt/TForm28.h"
#include "viewer/tools/fontbuild/FontBuild.h"
#include "viewer/tools/fontbuild/qt/TForm11.h"
#include "viewer/tools/reliefparams/qt/TForm10.h"
#include "viewer/tools/dialogs/qt/TForm14.h"
#include "viewer/tools/dialogs/qt/TForm18.h"
#include "viewer/tools/dialogs/qt/TForm2.h"
#include "viewer/tools/dialogs/qt/TForm20.h"
#include "viewer/tools/dialogs/qt/TForm24.h"
#include "viewer/tools/downloads/qt/TForm3.h"
#include "viewer/tools/search/OsmObjectKind.h"
#include "viewer/tools/search/qt/TForm7.h"
#include "viewer/tools/tileexport/LeafletPage.h"
#include "viewer/tools/tileexport/qt/TForm6.h"
#include "viewer/tools/styleeditor/qt/TFormHSV.h"
#include "viewer/tools/symbols/SymbolValidation.h"
#include "viewer/tools/symbols/qt/TForm25.h"
#include "viewer/tools/styleeditor/qt/Tdialogcolor.h"

namespace tavra::viewer {

namespace fs = std::filesystem;

namespace {

// The band an opened store file is loaded into: LoadPbfLoLa fills it, and the view fit, the tool
// dialogs and the extract dialog read the open store from it.
constexpr std::uint8_t kStoreBand = 0;
constexpr int kImportPollMs = platform::kProgramWaitPollMs;
// Longest time one turn of event processing may take while closeEvent waits for tile loads, so the
// wait looks at its condition again after each turn.
constexpr int kShutdownProcessMs = 20;
constexpr int kSplashWidth = 420;
// The map-source list is this many pixels wide per character of its longest path.
constexpr double kDropDownPixelsPerCharacter = 6.28;
constexpr int kSplashHeight = 120;

constexpr int kFeaturePanelWidth = 300;

// The tool buttons' hints; a line break is a line feed and a carriage return.
const char* const kLoadGpxWaitText = "Please Wait... Load gpx";
constexpr int kWaitBoxHeight = 100;
const char* const kOpenHint = "  Open ...\n\r *.osmtile.pbf \n\r *.osm.pbf\n\r *.shp\n\r *.gpx";
const char* const kSmallGlobeHint = " On/Off Small Globe\n\rdisplayed on the right";
const char* const kWorldHint = "Back to the globe";
const char* const kReliefHint = "On/Off Relief";
const char* const kGraticuleHint = "Graticule";
const char* const kUndoHint = "Undo";
const char* const kRedoHint = "Redo";
const char* const kIsolineHint = "On/Off Level lines\n\r     Zoom>=13";
const char* const kSearchHint = "Search with\n\rNominatim";
const char* const kFeaturesHint = "Map features\n\rModify (Dbl click)\n\rOrdering (Right click)\n\rEtc ...";
const char* const kTilesHint = "Outline tiles";
// Label margins the Miscellaneous dialog's fields hold: 1 to 20, the symbols' 0 to 20.
constexpr int kMinLabelMargin = 1;
// Icons may have no margin at all, while the three text margins start at 1.
constexpr int kMinIconMargin = 0;
// Origin of the margin tables: zoom 3 reads entry 0 and zoom 20 reads entry 17. ApplyLabelMargins
// clamps the zoom to this span before it computes the index.
constexpr int kFirstMarginZoom = 3;
constexpr int kLastMarginZoom = 20;

// A button that shows its text (no image of the strip fits it).
QToolButton* TextButton(const char* name, const QString& text, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(text);
  button->setToolTip(text);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return button;
}

// The image's index is also stored as a property, since it cannot be read back from the icon. Qt's
// default style for a tool button shows the icon alone, so the text appears only where the caller
// sets another style, as for the Close SHP button.
QToolButton* ImageButton(const char* name, int image, const QString& text, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(text);
  button->setToolTip(text);
  button->setIcon(ToolIcon(image));
  button->setIconSize(QSize(kToolImageSide, kToolImageSide));
  button->setProperty(kImageIndexProperty, image);
  return button;
}

}  // namespace

// The setup is moved into setup_ before the body runs, so the body reads the member and not the
// emptied parameter. Each step needs the one before it: the folders come from the program file and
// the bands from the folders. FormCreate is last because the dialogs it makes take the folders.
TForm1::TForm1(TForm1Setup setup, QWidget* parent) : QMainWindow(parent), setup_(std::move(setup)) {
  folders_ = ComputeProgramFolders(setup_.ProgramFile);
  bands_ = std::make_shared<TZoomBands>(folders_);
  http_ = setup_.Http ? setup_.Http : &platform::DefaultHttpClient();
  FormCreate();
}

// Qt would delete the child widgets only in the base class's destructor, after the members they
// refer to are gone, so they are deleted here by hand, users before what they use. Pointers such
// as selection_, navigation_ and mapWidget_ are set to null after the delete, because handlers
// called during the rest of the tear-down test them.
TForm1::~TForm1() {
  importTimer_.stop();
  dialogs_->ReleaseWindowDialogs();
  // The style editor pushes colours through the colour chooser and reads the map control.
  editors_.reset();
  // The panels' models point into the trees and lists, which are members: the panels go first.
  delete featureDock_;
  delete orderDock_;
  // The selection panel also reads the map control.
  delete selectedDock_;
  selectedDock_ = nullptr;
  selectedPanel_ = nullptr;
  speedButton_ = nullptr;  // no speed text while the toolbar goes
  delete viewBar_;
  // The selection, the navigation and the window of the map control go before the control they use.
  delete selection_;
  selection_ = nullptr;
  delete navigation_;
  navigation_ = nullptr;
  // The small globe's window goes before the globe, and the map's link to it with the map.
  delete smallGlobeWidget_;
  smallGlobeWidget_ = nullptr;
  delete mapWidget_;
  mapWidget_ = nullptr;
  // The export window and the relief dialog go before the map control they work on.
  dialogs_.reset();
  Tavra1_.reset();
  smallGlobe_.reset();
}

// Makes the parts that can exist without a map control. The callbacks wired here may run before
// FormInit has made one, which is why so many handlers begin with a test of Tavra1_. CreatePanels
// makes viewBar_ and the docks, which later steps of the start use without testing them.
void TForm1::FormCreate() {
  // Numbers use "." whatever the system's locale says.
  UseDotDecimalSeparator();
  setWindowTitle(QString::fromLatin1(kStartWindowCaption));
  statusBar();
  ControlBar1_ = addToolBar(QStringLiteral("Tools"));
  ControlBar1_->setObjectName(QStringLiteral("ControlBar1"));
  ToolButton6_ = ImageButton("ToolButton6", kOpenImage, QStringLiteral("Open"), ControlBar1_);
  ControlBar1_->addWidget(ToolButton6_);
  connect(ToolButton6_, &QToolButton::clicked, this, &TForm1::ToolButton6Click);
  ToolButton27_ = new QToolButton(ControlBar1_);
  ToolButton27_->setObjectName(QStringLiteral("ToolButton27"));
  ToolButton27_->setText(QString::fromLatin1(kExtractButtonText));
  ToolButton27_->setToolTip(QString::fromLatin1(kExtractButtonText));
  ControlBar1_->addWidget(ToolButton27_);
  connect(ToolButton27_, &QToolButton::clicked, this, &TForm1::ToolButton27Click);
  ComboBox2_ = new QComboBox(ControlBar1_);
  ComboBox2_->setObjectName(QStringLiteral("ComboBox2"));
  ComboBox2_->addItem(QString::fromLatin1(kReliefAndSeaItem));
  ComboBox2_->addItem(QString::fromLatin1(kWorldMapItem));
  ComboBox2_->setCurrentIndex(1);
  ControlBar1_->addWidget(ComboBox2_);
  // The activated signal comes only from a choice by the user, not from setCurrentIndex.
  // AddStoreItem can therefore select the file it has just added without loading it twice, and
  // code that changes the index for the user has to call ComboBox2Change itself.
  connect(ComboBox2_, &QComboBox::activated, this, &TForm1::ComboBox2Change);
  ToolBar7_ = addToolBar(QStringLiteral("Shapefile"));
  QToolButton* closeShp = ImageButton("ToolButton21", kCloseShapefileImage, QStringLiteral("Close SHP"), ToolBar7_);
  closeShp->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ToolBar7_->addWidget(closeShp);
  connect(closeShp, &QToolButton::clicked, this, &TForm1::ToolButton21Click);
  ToolBar7_->hide();

  // The map control is larger than the area that shows it; the area places it.
  mapArea_ = new QWidget(this);
  // The map widget is in no layout, so nothing would size it with the window; the filter passes
  // the area's resize events to PlaceMapWidget.
  mapArea_->installEventFilter(this);
  setCentralWidget(mapArea_);

  CreatePanels();
  CreateViewPositions();
  CreateStyleEditor();
  CreateExtractDialog();
  CreateToolDialogs();

  if (const QScreen* screen = QApplication::primaryScreen()) setGeometry(screen->availableGeometry());
  importTimer_.setInterval(kImportPollMs);
  connect(&importTimer_, &QTimer::timeout, this, &TForm1::PollImport);
  // The maintenance poll runs from the window's creation.
  Timer2_.setInterval(kMaintenancePollIntervalMs);
  connect(&Timer2_, &QTimer::timeout, this, &TForm1::Timer2Timer);
}

// Null while the style editors do not exist: before CreateStyleEditor and after the destructor has
// dropped them. Form25 and ColorDialog work the same way, and callers test the result.
qt::TFormHSV* TForm1::FormHSV() const noexcept {
  return editors_ ? editors_->Editor() : nullptr;
}

qt::TForm25* TForm1::Form25() const noexcept {
  return editors_ ? editors_->Symbols() : nullptr;
}

qt::Tdialogcolor* TForm1::ColorDialog() const noexcept {
  return editors_ ? editors_->Colours() : nullptr;
}

// Until the navigation exists the texts are kept in statusPanels_; afterwards its panels hold
// them, InstallNavigation having moved them over. An index below 0 or from kStatusPanelCount on
// gives an empty text.
QString TForm1::StatusPanel(int panel) const {
  if (panel < 0 || panel >= kStatusPanelCount) return {};
  if (navigation_) return navigation_->Panels().Text(panel);
  return statusPanels_[static_cast<std::size_t>(panel)];
}

// Writes to the place StatusPanel reads from, so a message set early in the start is kept until
// there is a status panel to show it. An index out of range is dropped without a message.
void TForm1::SetStatusPanel(int panel, const QString& text) {
  if (panel < 0 || panel >= kStatusPanelCount) return;
  if (navigation_) {
    // The panels take texts from any thread.
    navigation_->Panels().OnDoneFileStat(text.toStdString(), panel);
  } else {
    statusPanels_[static_cast<std::size_t>(panel)] = text;
  }
}

// A prompt given in the setup takes the place of the modal box, so a run without a user does not
// stop at it. Confirm, AskYesNo and the error message follow the same pattern.
void TForm1::Inform(const QString& text) {
  if (setup_.Prompts.Inform) {
    setup_.Prompts.Inform(text);
    return;
  }
  QMessageBox::information(this, QCoreApplication::applicationName(), text);
}

// Qt sends show events again, for instance when a minimised window is restored; shown_ makes sure
// that the start runs only once.
void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // The start runs once the window is on screen.
  QTimer::singleShot(0, this, &TForm1::FormShow);
}

// Runs the start checks and goes on to FormInit only if nothing ends the program first. A
// maintenance notice and the first-run argument both end it with exit code 0, the latter after the
// checks have run. A newer viewer version only leads to a message, and the start goes on.
void TForm1::FormShow() {
  TStartCheckPrompts prompts;
  prompts.ShowSplash = [this] {
    QPixmap picture(kSplashWidth, kSplashHeight);
    picture.fill(Qt::white);
    splash_ = std::make_unique<QSplashScreen>(picture);
    splash_->show();
    QCoreApplication::processEvents();
  };
  prompts.CloseSplash = [this] { splash_.reset(); };
  prompts.SplashProgress = [this](const std::string& text, int percent) { ShowSplashProgress(text, percent); };
  prompts.OpenUrl = [](const std::string& url) { OpenIE(QString::fromStdString(url)); };
  prompts.AskRetry = [this](const std::string& text) {
    if (setup_.Prompts.AskRetry) return setup_.Prompts.AskRetry(QString::fromStdString(text));
    return QMessageBox::question(this, QCoreApplication::applicationName(), QString::fromStdString(text)) ==
           QMessageBox::Yes;
  };
  prompts.Inform = [this](const std::string& text) { Inform(QString::fromStdString(text)); };
  prompts.ProcessMessages = [] { QCoreApplication::processEvents(); };
  const std::string server = platform::ReadTileDataServer(folders_.RepRoot);
  const std::string key = platform::ReadProgramSetting(folders_.RepRoot, kConverterSigningKeySetting).value_or("");
  // Kept as a member because later steps read it: FormInit starts the downloads through it, and
  // CreateMapControl takes the offline mode from it.
  checks_ = std::make_unique<TStartChecks>(folders_, server, key, *http_, std::move(prompts));
  maintenancePoll_ = std::make_unique<TMaintenancePoll>(server, *http_);
  // Started only now that maintenancePoll_ exists, since each timeout asks it whether to act.
  Timer2_.start();

  checks_->TestConnect();
  if (checks_->maintenance) {
    // The notice is open in the browser; the program ends.
    EndStart(0);
    return;
  }
  if (!setup_.Arguments.isEmpty() && setup_.Arguments.first() == QLatin1String(kFirstRunArgument)) {
    EndStart(0);
    return;
  }
  if (checks_->NeedUpdate1) {
    // The programs are built by the set-up script, never replaced from the network.
    Inform(QString::fromLatin1(kNewViewerVersionText));
    checks_->NeedUpdate1 = false;
  }
  SetToolButtonHints();
  FormInit();
}

// Keeps every text it shows in splashTexts_, with its percentage. Once the splash is closed, a
// call neither records nor draws anything.
void TForm1::ShowSplashProgress(const std::string& text, int percent) {
  if (!splash_) return;
  const QString shown = QString::fromStdString(text) + QStringLiteral(" %1 %").arg(percent);
  splashTexts_.push_back(shown);
  splash_->showMessage(shown);
  // The next step may block the GUI thread (a request waiting for the server): the text is drawn now.
  splash_->repaint();
  // User input stays queued here: a click or key handled now could start a handler while the
  // window is only half set up.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::SetToolButtonHints() {
  const auto hint = [](QToolButton& button, const char* text) {
    button.setToolTip(QString::fromLatin1(text));
    // With a duration of -1 Qt works out the time from the length of the text, so the hints of
    // several lines stay longer.
    button.setToolTipDuration(-1);
  };
  hint(*ToolButton6_, kOpenHint);
  hint(*ToolButton22_, kFeaturesHint);
  hint(viewBar_->SmallGlobe(), kSmallGlobeHint);
  hint(viewBar_->World(), kWorldHint);
  hint(viewBar_->Relief(), kReliefHint);
  hint(viewBar_->Graticule(), kGraticuleHint);
  hint(viewBar_->Undo(), kUndoHint);
  hint(viewBar_->Redo(), kRedoHint);
  hint(viewBar_->Isoline(), kIsolineHint);
  hint(viewBar_->Search(), kSearchHint);
  hint(viewBar_->Tiles(), kTilesHint);
}

// Acts once at most: the first positive tick opens the notice, sets maintenance_ and stops the
// timer. With the navigation installed, the close is left to its idle pass, which reads
// maintenance_ through a hook. Without it, the window closes here, but only when the start has
// already ended, so that a running start is not cut off.
void TForm1::Timer2Timer() {
  if (!maintenancePoll_ || maintenance_ || !maintenancePoll_->Tick()) return;
  UrlClick(QString::fromStdString(platform::ReadTileDataServer(folders_.RepRoot) + kMaintenancePath));
  maintenance_ = true;
  Timer2_.stop();
  // The idle pass closes the window once no paint is unfinished.
  if (navigation_) {
    navigation_->ArmIdle();
  } else if (startEnded_) {
    close();
  }
}

// Ends the program without the usual shutdown: EarlyClose_ makes closeEvent accept at once, with
// no question about fonts and no wait for tile loads. StartFinished is emitted here as well as
// after a successful FormInit, so whoever listens hears of either end.
void TForm1::EndStart(int exitCode) {
  splash_.reset();
  startExitCode_ = exitCode;
  startEnded_ = true;
  EarlyClose_ = true;
  Q_EMIT StartFinished();
  // The code is set before the close, whose last-window quit would end the loop with 0.
  if (exitCode != 0 && setup_.ExitOnFailedStart) QCoreApplication::exit(exitCode);
  close();
}

// Packs the steps of the start as callbacks for RunFormInit, which reports the outcome in its
// result. A step that cannot go on throws ETavraException, as the clipboard step does. The steps
// from CreateSmallGlobe on that use Tavra1_ do not all test it, so CreateMapControl has to run
// before them.
TFormInitHooks TForm1::InitHooks() {
  TFormInitHooks h;
  h.LoadZoomBands = [this] { bands_->LoadAll(); };
  h.BuildFavourites = [this] { viewBar_->BuildFavourites(); };
  h.LoadTreeImages = [this] { LoadTreeImages(); };
  h.LoadDefaultStyle = [this] { LoadDefaultStyle(); };
  h.BuildFeatureTrees = [this] { InitFeatureTrees(); };
  h.LoadElementIcons = [this] { elementIcons_ = LoadElementIcons(folders_.RepIcons); };
  h.CreateClipboard = [this] {
    clipboard_ = QGuiApplication::clipboard();
    if (!clipboard_) throw ETavraException("no clipboard");
  };
  h.CreateMapControl = [this] {
    CreateMapControl();
    dialogs_->CreateReliefParams();
  };
  h.CreateSmallGlobe = [this] {
    // The limit is worked out from the canvas, which CreateMapControl has already sized, so this
    // step has to come after that one.
    LimitMercatorAltitude(*Tavra1_);
    worldTexture_ = ReadWorldTexture(folders_.RepRoot);
    CreateSmallGlobe();
    dialogs_->CreateTilesMercator();
  };
  h.LoadReliefCoefficients = [this] {
    reliefCoefficients_ = ReadStartCoefficients(folders_.RepUtils);
    // The values are kept in reliefCoefficients_ as well. Where none were read, the layer goes on
    // with the coefficients it already has.
    if (TReliefPasses* relief = ReliefLayer(); relief != nullptr && reliefCoefficients_)
      relief->Coefficients() = *reliefCoefficients_;
  };
  h.LoadBaseRelief = [this] {
    // The relief layer keeps the base set in memory when the start data hold
    // it, decoding every base tile and its coast once; otherwise the base
    // files are only checked, so that a damaged one still stops the start.
    TReliefPasses* relief = ReliefLayer();
    if (relief != nullptr && fs::exists(platform::ResolveNoCase(folders_.RepRoot, kBaseReliefGeographicFile)))
      relief->Cache().LoadTileBaseRelief();
    else
      ReadBaseRelief(folders_.RepRoot);
  };
  h.LoadSouthPole = [this] {
    // A damaged outline is passed over with an empty chain.
    PoleSud_ = std::make_unique<TChainStoreBis>();
    // If the read throws, this assignment does not take place and the empty store made above
    // remains, so later code finds an object and not a null pointer.
    PoleSud_ = ReadSouthPole(platform::ResolveNoCase(folders_.RepRoot, kSouthPoleFile));
  };
  h.LoadCursor = [this] { LoadCursor(); };
  h.LoadFonts = [this] {
    // This step also sets the source and the relief type for the first view, so moving or leaving
    // out the font step would change more than the fonts.
    Tavra1_->OSMTileSatON = true;
    Tavra1_->TypeRelief = TRelief::ReliefGris;
    LoadFonts(folders_.RepFonts);
    dialogs_->CreateFontsDialog();
  };
  h.LoadCoarsestBand = [this] { LoadCoarsestBands(*Tavra1_, *style_, *bands_); };
  h.WireViewEvents = [this] { WireViewEvents(); };
  h.Finish = [this] { FinishStart(); };
  h.Progress = [this](const std::string& text, int percent) { ShowSplashProgress(text, percent); };
  return h;
}

// Starts the downloads, then runs the hooks. Steps that were passed over are only logged. A
// failure is reported, the map widget, its dialogs and the map control are removed in that order,
// and the window closes with kFailedStartExitCode. After a success startEnded_ is set before the
// command line's file is opened, and from then on PlaceMapWidget preserves the view on a resize.
void TForm1::FormInit() {
  checks_->StartDownloads();
  initResult_ = RunFormInit(InitHooks());
  for (const std::string& passed : initResult_.Passed)
    std::fprintf(stderr, "Tavra_OSM: passed over %s\n", passed.c_str());
  if (!initResult_.Ok) {
    const QString text = QString::fromStdString(initResult_.Message());
    std::fprintf(stderr, "Tavra_OSM: %s\n", initResult_.Message().c_str());
    if (setup_.Prompts.Error)
      setup_.Prompts.Error(text);
    else
      QMessageBox::critical(this, QCoreApplication::applicationName(), text);
    // Nothing half-made stays behind: the window closes without a map control.
    delete mapWidget_;
    mapWidget_ = nullptr;
    // The dialogs that work on the map control are released while it still exists.
    dialogs_->ReleaseMapDialogs();
    Tavra1_.reset();
    EndStart(kFailedStartExitCode);
    return;
  }
  startEnded_ = true;
  Q_EMIT StartFinished();
  OpenCommandLineFile();
}

// Null both without a map control and when the relief layer is of another type. The handlers here
// treat the two cases alike and skip the relief work.
TReliefPasses* TForm1::ReliefLayer() {
  return Tavra1_ ? dynamic_cast<TReliefPasses*>(Tavra1_->Layers().Relief.get()) : nullptr;
}

// A missing file is an accepted case, but a file that exists and cannot be decoded throws, which
// makes it a failure of this start step.
void TForm1::LoadCursor() {
  const fs::path file = platform::ResolveNoCase(folders_.RepRoot, kCursorFile);
  if (!fs::exists(file)) return;  // the capture keeps the cross
  QImageReader reader(QString::fromStdString(file.string()));
  const QImage image = reader.read();
  if (image.isNull())
    throw ETavraException(file.string() + ": not a cursor file (" + reader.errorString().toStdString() + ")");
  // No hot spot is passed, so Qt places it at the centre of the picture, whatever the file itself
  // says.
  captureCursor_ = QCursor(QPixmap::fromImage(image));
}

// The order is fixed by what each step reads. The filters and the projection are set while no
// paint can run, the widget is placed before InitStartMap because the home view is sized from its
// canvas, and the layers and callbacks follow. The callbacks capture the window or the map by
// reference, so they must not be called after either is gone.
void TForm1::CreateMapControl() {
  TMapViewOwner owner;
  owner.Offline = checks_ && checks_->OfflineMode;
  owner.Style = style_;
  owner.Bands = bands_;
  Tavra1_ = MakeStartMap(owner, folders_);
  Ttavra& m = *Tavra1_;
  // The map shows what the feature trees switched so far.
  PublishDisplayFilters(trees_.Filters, m.Filters());
  m.LabelSettings().NodeRuleChecks = trees_.NodeRuleZoomTable;
  SetStartProjection(m);
  // Hidden until the first paint is asked for: no paint runs before Init.
  mapWidget_ = new TavraMapWidget(m, mapArea_);
  mapWidget_->hide();
  PlaceMapWidget();
  InitStartMap(m);
  setWindowTitle(QString::fromLatin1(kMainWindowCaption));
  // One receiver serves the map, the OSM tiles and the imagery tiles. SetStatusPanel decides at
  // each call where the text goes, so these callbacks need no change once the navigation has taken
  // over the panels.
  const auto status = [this](const std::string& text, int panel) {
    SetStatusPanel(panel, QString::fromStdString(text));
  };
  m.FOnDoneFileStat = [status](Ttavra&, const std::string& text, std::int32_t panel) { status(text, panel); };
  m.IMapTileOSM().FOnDoneFileStat = status;
  // Web imagery from the services the settings file names, cached below the program root.
  auto imagery = std::make_unique<TImageryPass>(ReadImageryLoadSettings(folders_.RepRoot));
  imagery->Tiles().FOnDoneFileStat = status;
  m.Layers().Imagery = std::move(imagery);
  // What the map could not do is said in a box once the paint that met it has ended (the map tells each
  // failure once, until its state is left); a pass on a worker thread posts it to the window's thread.
  m.FOnDoneError = [this](const std::string& text) {
    std::fprintf(stderr, "Tavra_OSM: %s\n", text.c_str());
    QMetaObject::invokeMethod(
        this, [this, message = QString::fromStdString(text)] { Inform(message); }, Qt::QueuedConnection);
  };
  auto overlays = std::make_unique<TMapOverlays>();
  // Taken before ownership moves to the map's layers below. The pointer is valid as long as the
  // map holds the overlays; the window uses it for the graticule and the shape marks.
  overlays_ = overlays.get();
  shapeCells_.Folder = folders_.RepSHP;
  shapeCells_.OnLoadSHP = [this](const std::string& path, std::int32_t percent, std::int32_t seconds) {
    // A share of 0 leaves the status bar's text alone, while the progress panel still shows the
    // file's name.
    if (percent != 0) SetStatusPanel(kShapefileStatusPanel, ShapeProgressStatus(percent, seconds));
    if (shapeProgress_) shapeProgress_->Step(fs::path(path).stem().string(), percent, seconds);
  };
  overlays->Shapes = &shapeCells_;
  overlays->OnCellError = [&m](const std::string& text) {
    if (m.FOnDoneError) m.FOnDoneError(text);
  };
  if (TMapSelection* selection = m.Selection()) overlays->JoinSelection(*selection);
  m.Layers().Overlays = std::move(overlays);
  // The toolbar starts from the map control's switches.
  options_.ReliefTileON = m.ReliefTileON;
  options_.TypeRelief = m.TypeRelief;
  options_.Affich_Maps = m.Affich_Maps;
  options_.Isoline = m.Isoline;
  viewBar_->FollowOptions();
}

// The navigation has to be there before its loading clock can start, and the clock before the
// first paint is requested, or that paint's time would not be counted in full. The map widget has
// stayed hidden since CreateMapControl until this point.
void TForm1::WireViewEvents() {
  InstallNavigation();
  // The feature trees were built just before: the first complete view shows the load time.
  navigation_->StartLoadingClock();
  mapWidget_->show();
  RedrawFull();
}

// Fills the table of callbacks through which the navigation reaches the window, making the
// selection panel and the selection on the way, then moves the table into the new navigation. A
// second call does nothing. The callbacks run much later than this method, so they test
// selection_, selectedPanel_ and form28_ when called.
void TForm1::InstallNavigation() {
  if (!Tavra1_ || !mapWidget_ || navigation_) return;
  NavigationHooks hooks;
  hooks.BandChanged = [this](std::uint8_t) {
    UpdateVSTZoom();
    if (FormHSV()) FormHSV()->close();
    // The selection belongs to the band's tiles: leaving the band closes its panel and clears it.
    if (selection_ && !selection_->Panel().isHidden()) selection_->Button3Click();
  };
  // The style editor follows the zoom of the view after the paint.
  hooks.ZoomChangedAfterPaint = [this](int) {
    if (FormHSV() && FormHSV()->isVisible()) FormHSV()->PostUpdateZoom();
  };
  hooks.WheelBlocked = [this] { return ColorDialog() && ColorDialog()->isVisible(); };
  hooks.IsolineButton = [this](int) {
    if (viewBar_) viewBar_->FollowOptions();
  };
  // The attribution line credits the map source and the imagery chosen in the toolbar.
  hooks.MapSource = [this] { return ComboBox2_->currentIndex(); };
  hooks.ImagerySource = [this] { return options_.ImageryIndex; };
  hooks.Exporting = [this] { return Form6() && Form6()->Exporting(); };
  hooks.Rendered = [this] {
    ++completePaints_;
    // With an argument on the command line, early paints may still show the world map, so the
    // report waits until the map is in file mode. The exchange empties the member before the call,
    // so the callback runs once even if it leads to another paint.
    if (setup_.FirstViewShown && (setup_.Arguments.isEmpty() || Tavra1_->Owner().FileMode))
      std::exchange(setup_.FirstViewShown, nullptr)();
    // The open tile information follows the selection.
    if (TLaterWindowSlot* info = laterWindows_.Get(TLaterWindow::TileInfo); info && info->Visible()) info->Refresh();
    // An open export window follows the view (not while it exports).
    if (laterWindows_.Visible(TLaterWindow::TilesMercator)) laterWindows_.Get(TLaterWindow::TilesMercator)->Refresh();
    // A selection the map dropped (its object is not drawn at this zoom) takes its panel along.
    const TMapSelection* selected = Tavra1_->Selection();
    if (selection_ && !selection_->Panel().isHidden() && selected != nullptr &&
        selected->Selection.TypeSelect == TTypeSelection::TNone)
      selection_->Close2Click();
    // The open relief dialog reloads when the zoom or its quarter changed since the last paint.
    dialogs_->FollowPaint();
    Q_EMIT CompletePaint();
  };
  // The member relations of the selected relation changed with the view's tiles: its panel is filled again.
  hooks.Painted = [this] {
    TMapSelection* selected = Tavra1_->Selection();
    if (selected == nullptr) return;
    const TTypeSelection type = selected->Selection.TypeSelect;
    const bool relation =
        type == TTypeSelection::TRelPoly || type == TTypeSelection::TRelLine || type == TTypeSelection::TRelBound;
    if (selection_ && !selection_->Panel().isHidden() && selected->ChgtSubArea && relation)
      selection_->AffichSelectOSMRElation();
    // Cleared whether or not the panel was filled again, so the flag tells only of changes since
    // the last paint.
    selected->ChgtSubArea = false;
  };
  hooks.Zoomed = [this](int zoom, int) {
    ApplyLabelMargins(zoom);
    // The relief dialog's interval choices and sharpen boxes follow the zoom.
    dialogs_->FollowZoom();
    // An open extract dialog follows the view.
    if (form28_ && form28_->isVisible()) form28_->FormUpdate();
  };
  hooks.Maintenance = [this] { return maintenance_; };
  hooks.HistoryChanged = [this] { FollowHistory(); };
  hooks.ShapeMemoryBytes = [this] { return shapeCells_.LoadedBytes.load(); };
  hooks.FreeShapes = [this] { shapeCells_.FreeLoadedCells(); };
  // The hook passes the longitude first but CenterOn takes the latitude first, so the two change
  // places here. Both are long double: the compiler would not notice a mix-up.
  hooks.SmallGlobeCentre = [this](long double lon, long double lat) {
    if (Tavra1_ && Tavra1_->Layers().SmallGlobe) Tavra1_->Layers().SmallGlobe->CenterOn(lat, lon);
  };
  // A right click with Shift closes the GPX overlay (the navigation asks for the repaint).
  hooks.CloseGpx = [this] {
    if (Tavra1_) Tavra1_->ChainGPX.reset();
  };
  CreateSelectionPanel();
  // Extends the hook set above instead of replacing it. The earlier function is moved into the
  // capture and runs first; then the selection panel, created just before, follows the new zoom if
  // its dock is open.
  hooks.BandChanged = [this, band = std::move(hooks.BandChanged)](std::uint8_t b) {
    if (band) band(b);
    if (selectedPanel_ && !selectedDock_->isHidden()) selectedPanel_->UpdateVSTSelected(Tavra1_->ZoomActif);
  };
  hooks.MultipleSelectionMode = [this] { return selectedFeatures_.ModeSelectFeatures; };
  hooks.SubAreaOrCandidate = [this] { return selectedPanel_ && selectedPanel_->SubAreaOrCandidate(); };
  hooks.EnterKey = [this] {
    if (selectedPanel_) selectedPanel_->EnterKey();
  };
  hooks.EscapeKey = [this] {
    if (selectedPanel_) selectedPanel_->EscapeKey();
  };
  hooks.SelectedPanelVisible = [this] { return selectedDock_ && !selectedDock_->isHidden(); };
  hooks.ExtractDialogVisible = [this] { return form28_ && form28_->isVisible(); };
  hooks.ExtractDialogActive = [this](bool active) {
    if (!form28_) return;
    form28_->Active = active;
    form28_->FormUpdate();
  };
  CreateSelection();
  hooks.Select = [this](int x, int y) {
    if (selection_) selection_->Tavra1Selection(x, y);
  };
  // A left double-click leaves the selection (the navigation repaints).
  hooks.LeaveSelection = [this] {
    if (selection_) selection_->CleanSelection();
  };
  // Over outlined tiles the pointer describes the tile; in the selection mode it searches the chosen kind;
  // otherwise it shows the hints.
  hooks.Hover = [this](int x, int y) {
    if (Tavra1_->Tcontour != Type_Contour::TContourNone) {
      if (selection_) selection_->TileInformationHint(x, y);
    } else if (selectedDock_ && !selectedDock_->isHidden() && selectedFeatures_.ModeSelectFeatures) {
      SelectionModeHover(x, y);
    } else if (selection_ && options_.ModeHint) {
      selection_->Tavra1SelectionHint(x, y);
    }
  };
  // The qualified name is needed: a plain InstallNavigation would find this member function first,
  // which takes no arguments.
  navigation_ = &tavra::viewer::InstallNavigation(*this, *mapWidget_, *Tavra1_, std::move(hooks));
  // The status bar now shows the panels; texts set before it existed move there.
  for (int panel = 0; panel < kStatusPanelCount; ++panel) {
    const QString& text = statusPanels_[static_cast<std::size_t>(panel)];
    if (!text.isEmpty()) navigation_->Panels().OnDoneFileStat(text.toStdString(), panel);
  }
  // The style was loaded before the navigation existed, so its coordinate format and label margins
  // are put in force now.
  ApplyStyleParams();
}

void TForm1::ApplyStyleParams() {
  if (navigation_) navigation_->SetModeDMS(styleParams_.ModeDMS);
  if (Tavra1_) ApplyLabelMargins(Tavra1_->ZoomActif);
}

// Picks the margins of one zoom from the table of the globe or of the flat map. Zoom 12 reads
// entry 9, zoom 2 counts as 3 and reads entry 0, and zoom 22 counts as 20 and reads entry 17. Each
// value is then clamped, so a stored 0 becomes 1 for texts but stays 0 for icons. The
// Miscellaneous dialog is given the clamped values, which are those the map uses.
void TForm1::ApplyLabelMargins(int zoom) {
  if (!Tavra1_) return;
  const bool globe = Tavra1_->TypeProjection() == TTypeProjection::TypeSpherical;
  const LabelMargins& tables = globe ? styleParams_.Globe : styleParams_.Flat;
  const auto at = static_cast<std::size_t>(std::clamp(zoom, kFirstMarginZoom, kLastMarginZoom) - kFirstMarginZoom);
  TLabelMargins& m = Tavra1_->LabelSettings().Placement.Margins;
  m.Text = std::clamp<std::int32_t>(tables.Text[at], kMinLabelMargin, kMaxLabelMargin);
  m.Place = std::clamp<std::int32_t>(tables.Place[at], kMinLabelMargin, kMaxLabelMargin);
  m.Icon = std::clamp<std::int32_t>(tables.Icon[at], kMinIconMargin, kMaxLabelMargin);
  m.Ref = std::clamp<std::int32_t>(tables.Ref[at], kMinLabelMargin, kMaxLabelMargin);
  if (qt::TForm18* misc = dialogs_ ? dialogs_->Form18() : nullptr) misc->SetMargins(m.Ref, m.Text, m.Place, m.Icon);
}

// Greys each button when the history has no view on its side; the navigation calls this through
// its HistoryChanged hook.
void TForm1::FollowHistory() {
  if (!navigation_) return;
  viewBar_->Undo().setEnabled(navigation_->CanBack());
  viewBar_->Redo().setEnabled(navigation_->CanForward());
}

void TForm1::ToolButton2Click() {
  if (navigation_) navigation_->Back();
}

void TForm1::ToolButton5Click() {
  if (navigation_) navigation_->Forward();
}

void TForm1::FinishStart() {
  // The relief dialog holds the coefficients of the start view.
  dialogs_->FinishStart();
  splash_.reset();
  raise();
  activateWindow();
  SetStatusPanel(kStartStatusPanel, QString::fromStdString(StartStatusText(Tavra1_->Projection().Altitude())));
}

// Makes the widget larger than the visible area by a margin on every side. An area 1000 pixels
// wide gives a widget of 1000 plus twice kCanvasMarginX that starts at minus kCanvasMarginX, so
// the area shows its middle part.
void TForm1::PlaceMapWidget() {
  if (!mapWidget_) return;
  const int width = mapArea_->width() + 2 * kCanvasMarginX;
  const int height = mapArea_->height() + 2 * kCanvasMarginY;
  // Once started, the view keeps its centre and scale when the map area changes size (a dock opening or
  // closing, the window resized): the canvas alone grows or shrinks.
  struct Kept {
    long double Scale, Longitude, Latitude;
  };
  std::optional<Kept> kept;
  // During the start nothing is kept, because the start itself chooses the view. The size is
  // compared too, so a call that changes nothing leaves the view untouched.
  if (startEnded_ && Tavra1_ && mapWidget_->isVisible() && mapWidget_->size() != QSize(width, height)) {
    const TTavraProjection& p = Tavra1_->Projection();
    kept = Kept{p.ScaleFactor(), p.CenterLongitude(), p.CenterLatitude()};
  }
  mapWidget_->setGeometry(-kCanvasMarginX, -kCanvasMarginY, width, height);
  // A visible widget gets its resize event inside setGeometry, so the scale read here is the one
  // after the resize. If it is still the kept one, nothing is set and no repaint is requested.
  if (kept && Tavra1_->Projection().ScaleFactor() != kept->Scale) {
    Tavra1_->SetScaleFactor(kept->Scale);
    // A coordinate equal to kNoCenter is no position to go back to; only the scale is restored
    // then.
    if (kept->Longitude != kNoCenter && kept->Latitude != kNoCenter) {
      Tavra1_->SetCenterLongitude(kept->Longitude);
      Tavra1_->SetCenterLatitude(kept->Latitude);
    }
    RedrawFull();
  }
  // A hidden widget hears of its size only when shown: the control is sized now,
  // since the start computes its limits on the canvas.
  if (mapWidget_->isHidden()) Tavra1_->Resize(width, height);
}

// Only observes: the base class's result is returned, so the resize and the leave event still
// reach their own widgets.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mapArea_ && event->type() == QEvent::Resize) PlaceMapWidget();
  // Compared by address only: the toolbar may already be half destroyed when the window closes.
  if (watched == speedButton_ && event->type() == QEvent::Leave) ToolButton14MouseLeave();
  return QMainWindow::eventFilter(watched, event);
}

// Sets the flag before the paint is requested, so callers change the map's state first and call
// this last. Without a map control it does nothing, which lets handlers call it at any stage of
// the start.
void TForm1::RedrawFull() {
  if (!Tavra1_) return;
  Tavra1_->Redraw = true;
  Tavra1_->RedrawTavra();
}

// The window closes on every path: the fonts question decides only about saving. The timer stops
// first, because the question and the wait below both process events, and a poll arriving then
// could open the maintenance page. The dependent windows and the shapes go before the wait for
// tile loads.
void TForm1::closeEvent(QCloseEvent* event) {
  Timer2_.stop();
  if (EarlyClose_ || !Tavra1_) {
    event->accept();
    return;
  }
  // Glyph outlines built in the fonts dialog and not saved.
  if (qt::TForm11* fonts = dialogs_->Form11(); fonts && fonts->FontsChanged()) {
    if (AskYesNo(QString::fromLatin1(qt::kSaveFontsQuestion), QCoreApplication::applicationName()))
      fonts->Button2Click();
    // Cleared after either answer, so a further close event does not ask again.
    fonts->Model().ClearFontsChanged();
  }
  if (navigation_) navigation_->History().Clear();
  laterWindows_.CloseAll();
  if (selection_) selection_->Close2Click();
  // The shapefile's cells are freed: a paint that still runs draws none.
  shapeCells_.FreeTabSHP();
  ToolBar7_->hide();
  Ttavra& m = *Tavra1_;
  // An unfinished paint goes on only when its tiles arrive: the wait is on the
  // slots' loads and tasks, which also finish such a paint.
  TReliefPasses* relief = ReliefLayer();
  // The result decides only whether a line is logged; when the wait gives up, the window closes
  // all the same.
  shutdownIdle_ = WaitUntilIdle(
      [&m, relief] {
        return m.IMapTileOSM().FinLoaded() || (relief != nullptr && relief->Cache().FinLoaded()) ||
               m.Layers().Imagery->FinLoaded();
      },
      [] { QCoreApplication::processEvents(QEventLoop::AllEvents, kShutdownProcessMs); }, shutdownTiming_);
  if (!shutdownIdle_) std::fprintf(stderr, "Tavra_OSM: closing while tile loads are still running\n");
  event->accept();
}

// --- Opening files -----------------------------------------------------------------------

void TForm1::ToolButton6Click() {
  Load2Click();
  if (Tavra1_ && Tavra1_->Owner().FileMode) Tavra1_->Affich_Maps = false;
}

// A file chosen through the setup's prompt takes the same path as one from the dialog. An empty
// name means that the choice was cancelled.
void TForm1::Load2Click() {
  QString file;
  if (setup_.Prompts.ChooseFile) {
    file = setup_.Prompts.ChooseFile();
  } else {
    file = QFileDialog::getOpenFileName(this, QString(), QString::fromStdString(folders_.RepFilePbf),
                                        QString::fromLatin1(kOpenFileFilter));
  }
  if (file.isEmpty()) return;
  OpenChosenFile(file);
}

// Sends a file to the loader for its kind and ignores a path that is not an existing file. A store
// or a standard PBF changes the map's source, so the selection is cleaned first. For a standard
// PBF the work is only started here: the builder runs on its own and PollImport loads the store it
// makes.
void TForm1::OpenChosenFile(const QString& file) {
  if (!QFileInfo(file).isFile()) return;
  switch (ClassifyOpenFile(file.toStdString())) {
    case TOpenFileKind::Gpx:
      LoadGPXFile(file);
      break;
    case TOpenFileKind::Shapefile:
      LoadShapefile(file, false);
      break;
    case TOpenFileKind::StandardPbf:
      if (selection_) selection_->CleanSelection();
      ImportPbfStandard(file);
      break;
    case TOpenFileKind::Store:
      if (selection_) selection_->CleanSelection();
      ImportLOLa(file);
      ImageryBackToFirstItem();
      // The view shows what was opened.
      FitViewToStore();
      break;
    case TOpenFileKind::None:
      break;
  }
}

void TForm1::OpenCommandLineFile() {
  if (setup_.Arguments.isEmpty()) return;
  const QString file = setup_.Arguments.first();
  if (!QFileInfo(file).isFile()) {
    std::fprintf(stderr, "Tavra_OSM: no file %s\n", file.toLocal8Bit().constData());
    return;
  }
  const TOpenFileKind kind = ClassifyOpenFile(file.toStdString());
  // The builder finishes long after this method has returned, so the wish to fit the view is left
  // in a flag for PollImport. A store file needs no flag, since OpenChosenFile fits it at once. An
  // import started from the Open button leaves the view where it is.
  fitAfterImport_ = kind == TOpenFileKind::StandardPbf;
  OpenChosenFile(file);
}

void TForm1::ShowNotAvailable(const QString& what) {
  Inform(what + QString::fromLatin1(kNotAvailableText));
}

// Only one import runs at a time: import_ is set from here until PollImport drops it, and a call
// in between does nothing. While the builder runs, the controls that could change the map are
// disabled and a timer asks for its progress, so the window goes on handling events.
void TForm1::ImportPbfStandard(const QString& Fichier) {
  if (import_ || !Tavra1_) return;
  import_.emplace(fs::path(folders_.RepPRG), kBuilderProgram);
  if (!import_->Start(Fichier.toStdString())) {
    // The text is copied before reset destroys the object it comes from. The box is shown last,
    // when the state already allows another import.
    const QString error = QString::fromStdString(import_->Error());
    import_.reset();
    fitAfterImport_ = false;
    Inform(error);
    return;
  }
  EnableMapControls(false);
  importTimer_.start();
}

void TForm1::PollImport() {
  if (!import_ || !import_->Poll()) return;
  importTimer_.stop();
  // Also read before the reset. The import is dropped and the controls are enabled before the
  // store is loaded, so the window is usable again whether or not there is a store.
  const std::optional<fs::path> store = import_->StoreFile();
  import_.reset();
  EnableMapControls(true);
  // No store: the builder failed or was cancelled and said so in its window.
  if (store) {
    const QString file = QString::fromStdString(store->string());
    LoadPbfLoLa(file);
    AddStoreItem(file);
    Tavra1_->Affich_Maps = false;
    if (fitAfterImport_) FitViewToStore();
  }
  fitAfterImport_ = false;
  RedrawFull();
}

// The first toolbar needs both the caller's wish and ImageryControlsEnabled, so the end of an
// import does not unlock a bar that the imagery choice has locked. Disabling also closes the small
// globe; enabling does not open it again.
void TForm1::EnableMapControls(bool enabled) {
  ControlBar1_->setEnabled(enabled && options_.ImageryControlsEnabled);
  viewBar_->setEnabled(enabled);
  ToolBar7_->setEnabled(enabled);
  featureDock_->setEnabled(enabled);
  orderDock_->setEnabled(enabled);
  selectedDock_->setEnabled(enabled);
  if (mapWidget_) mapWidget_->setEnabled(enabled);
  if (qt::TForm3* about = dialogs_->Form3())
    about->Button1()->setEnabled(enabled);  // no shapefile is loaded while the builder runs
  if (TLaterWindowSlot* globe = laterWindows_.Get(TLaterWindow::SmallGlobe); globe && !enabled) globe->Close();
}

void TForm1::ImportLOLa(const QString& Fichier) {
  LoadPbfLoLa(Fichier);
  AddStoreItem(Fichier);
}

// Adds the path as the last item and selects it, then widens the drop-down list for the longest
// path. With 50 characters as the longest, it is 6.28 times 50, or 314 pixels, wide. Items before
// kFirstStoreItem are not measured, as they are no paths.
void TForm1::AddStoreItem(const QString& file) {
  ComboBox2_->addItem(file);
  ComboBox2_->setCurrentIndex(ComboBox2_->count() - 1);
  ComboBox2_->setToolTip(file);
  int longest = 0;
  for (int i = kFirstStoreItem; i < ComboBox2_->count(); ++i)
    longest = std::max(longest, static_cast<int>(ComboBox2_->itemText(i).size()));
  ComboBox2_->view()->setMinimumWidth(static_cast<int>(std::lround(kDropDownPixelsPerCharacter * longest)));
}

// Opens the store only if it is not the one already in the band, so going from the world map back
// to the same file just switches the file mode on again. CleanBase gets the band before OpenStore
// changes it, and the tile outlines are built afterwards, because they are read from the opened
// band.
void TForm1::LoadPbfLoLa(const QString& Fichier) {
  if (!Tavra1_) return;
  Ttavra& m = *Tavra1_;
  OSMZoom& band = (*bands_)[kStoreBand];
  const std::string file = Fichier.toStdString();
  if (file != band.FileUNPbf) {
    m.IMapTileOSM().CleanBase(band);
    bands_->OpenStore(file);
    m.MapPbfTile = BuildStoreTileOutlines(band);
  }
  m.Owner().FileMode = true;
  m.OSMTileSatON = true;
  RedrawFull();
}

// The view stays as it is outside the file mode, or when the store gives no box to fit.
void TForm1::FitViewToStore() {
  if (!Tavra1_ || !Tavra1_->Owner().FileMode) return;
  const std::optional<TGlobalBox> box = StoreViewBox((*bands_)[kStoreBand]);
  if (!box) return;
  ApplyViewFit(*box);
  RedrawFull();
}

// Used for stores, GPX tracks and extract zones alike. Without a scale in the fit, the current one
// is kept and only the centre moves. The altitude is tested last, on the projection as the setters
// have left it: a tiny box would otherwise bring the view closer than kViewFitMinAltitude.
void TForm1::ApplyViewFit(const TGlobalBox& box) {
  Ttavra& m = *Tavra1_;
  const TViewFit fit = FitViewToGPX(box, m.GlobeCanvas().CanvasWidth(), m.GlobeCanvas().CanvasHeight());
  TTavraProjection& p = m.Projection();
  if (fit.ScaleFactor) m.SetScaleFactor(*fit.ScaleFactor);
  m.SetCenterLongitude(fit.CenterLon);
  m.SetCenterLatitude(fit.CenterLat);
  if (p.Altitude() < kViewFitMinAltitude) m.SetAltitude(kViewFitMinAltitude);
}

// Item 0 shows relief and sea without the OSM tiles, item 1 the world map, and any later item is
// the path of a store file. If that file no longer exists, the method returns before it changes
// the map or closes the selection panel. ToolButton30Click calls it too, with 1.
void TForm1::ComboBox2Change(int index) {
  if (!Tavra1_) return;
  Ttavra& m = *Tavra1_;
  // The selection panel closes with the source it was chosen on (the extract
  // dialog's zone on the world map keeps it).
  bool closePanel = true;
  if (index == 0) {
    m.OSMTileSatON = false;
    ComboBox2_->setToolTip(QString());
  } else if (index == 1) {
    m.OSMTileSatON = true;
    m.Owner().FileMode = false;
    ComboBox2_->setToolTip(QString());
    closePanel = !laterWindows_.Visible(TLaterWindow::ExtractPbf);
  } else {
    const QString file = ComboBox2_->itemText(index);
    if (!QFileInfo(file).isFile()) return;
    ComboBox2_->setToolTip(file);
    LoadPbfLoLa(file);
    ImageryBackToFirstItem();
    ReapplyReliefButton();
  }
  if (closePanel && selection_) selection_->Close2Click();
  RedrawFull();
  // Takes the keyboard focus away from the list; the arrow keys would otherwise go on choosing
  // sources instead of reaching the map.
  if (mapWidget_) mapWidget_->setFocus();
}

void TForm1::ImageryBackToFirstItem() {
  options_.ImageryIndex = 0;
  options_.Affich_Maps = false;
  ViewOptionsChanged();
}

void TForm1::ReapplyReliefButton() {
  ApplyReliefButton(options_, TileZoom());
  ViewOptionsChanged();
}

// True only when the shapefile has been read and its toolbar shown. The cells of the former file
// are freed before the new one is read, so after a failed load no shapefile is drawn. The progress
// panel is made on the first load, belongs to the map area and is used again for later files.
bool TForm1::LoadShapefile(const QString& shp, bool adminLevel) {
  if (!Tavra1_) return false;
  fs::path base = shp.toStdString();
  // The reader takes the path without its ending: "roads.shp" becomes "roads". Only the last
  // ending goes, so "a.b.shp" becomes "a.b".
  base.replace_extension();
  // The progress panel shows while the file is read and cut, and goes with its end, whatever it was.
  if (!shapeProgress_) shapeProgress_ = new ShapeProgressPanel(mapArea_);
  shapeProgress_->Step(base.filename().string(), 0, 0);
  // Hides the panel on every way out of the method, also when an exception other than the one
  // caught below passes through.
  const auto hideProgress = qScopeGuard([this] { shapeProgress_->hide(); });
  shapeCells_.FreeTabSHP();
  try {
    if (!Charger_TabPoly_SHPERROR(shapeCells_, base, adminLevel)) return false;
  } catch (const ETavraException& e) {
    shapeProgress_->hide();  // before the box
    Inform(QString::fromStdString(e.Detail()));
    return false;
  }
  ToolBar7_->show();
  SetStatusPanel(kShapefileStatusPanel, shp);
  RedrawFull();
  return true;
}

void TForm1::LoadError(bool admin_level) {
  LoadShapefile(QString::fromStdString(platform::ResolveNoCase(folders_.RepOsm, "ErrorsMultiBound.shp").string()),
                admin_level);
}

// The toolbar's visibility stands for a loaded shapefile. The selection mode and the extract
// dialog call this as a clean-up step, so it has to do nothing when no shapefile is open.
void TForm1::ToolButton21Click() {
  if (!ToolBar7_->isVisible()) return;
  shapeCells_.FreeTabSHP();
  ToolBar7_->hide();
  SetStatusPanel(kShapefileStatusPanel, QString());
  if (selection_) selection_->Close2Click();
  RedrawFull();
}

void TForm1::LoadGPXFile(const QString& FileName) {
  if (!Tavra1_) return;
  Ttavra& m = *Tavra1_;
  QLabel wait(QString::fromLatin1(kLoadGpxWaitText));
  wait.setWindowTitle(QStringLiteral("Wait"));
  wait.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  wait.setFixedHeight(kWaitBoxHeight);
  wait.setAlignment(Qt::AlignCenter);
  wait.show();
  // Reading the file holds this thread, so the text is painted now and not at the next turn of the
  // event loop. The label is a local object, so the early return takes it off the screen as well.
  wait.repaint();
  m.ChainGPX = std::make_unique<TChainStoreBase>();
  // A file that cannot be read leaves the overlay empty, without a message.
  std::optional<TGpxOverlay> overlay = LoadGpxOverlay(fs::path(FileName.toStdString()));
  if (!overlay) return;
  m.ChainGPX = std::move(overlay->Chain);
  if (overlay->MinLon && overlay->MinLat)
    ApplyViewFit(TGlobalBox{*overlay->MinLon, *overlay->MinLat, *overlay->MaxLon, *overlay->MaxLat});
  wait.hide();
  RequestRepaint();
  activateWindow();
}

// --- Feature panel, rendering orders and view options -------------------------------------

void TForm1::CreatePanels() {
  FeatureTrees::Hooks treeHooks;
  treeHooks.RequestRedraw = [this] { RequestRepaint(); };
  treeHooks.RebuildAllObjectVisible = [this] {
    if (Tavra1_) Tavra1_->IMapTileOSM().RebuildAllObjectVisible();
  };
  treeHooks.FiltersChanged = [this](const DisplayFilters& filters) {
    if (Tavra1_) PublishDisplayFilters(filters, Tavra1_->Filters());
  };
  treeHooks.NodeRulesChanged = [this](const std::vector<TNodeRuleCheckEntry>& table) {
    if (Tavra1_) Tavra1_->LabelSettings().NodeRuleChecks = table;
  };
  trees_.hooks = std::move(treeHooks);
  trees_.OrderLists = orderLists_;
  // A moved rule is drawn at its new place.
  for (RenderingOrder* list : orderLists_) list->OnOrderChanged = [this] { RequestRepaint(); };
  commands_.OpenEditor = [this](const EditorRequest& request) {
    // Stored before the window opens, because the style editors are given this member when they
    // are created and find in it the rule to edit.
    editorRequest_ = request;
    laterWindows_.Open(TLaterWindow::FeatureChooser);
  };
  commands_.OrderPanelChanged = [this] { FollowOrderPanel(); };
  commands_.LeaveSelectionMode = [this] { selectedFeatures_.ModeSelectFeatures = false; };

  featureDock_ = new QDockWidget(QStringLiteral("Features"), this);
  featureDock_->setObjectName(QStringLiteral("PanelVST"));
  featureDock_->setFeatures(QDockWidget::NoDockWidgetFeatures);
  featurePanel_ = CreateFeatureTreePanel(trees_, commands_, featureDock_);
  featurePanel_->setMinimumWidth(kFeaturePanelWidth);
  featureDock_->setWidget(featurePanel_);
  addDockWidget(Qt::LeftDockWidgetArea, featureDock_);
  featureDock_->hide();

  orderDock_ = new QDockWidget(QStringLiteral("Rendering order"), this);
  orderDock_->setObjectName(QStringLiteral("PanelAffichFeature"));
  orderDock_->setFeatures(QDockWidget::NoDockWidgetFeatures);
  orderPanel_ = CreateRenderingOrderPanel(trees_, orderLists_, orderDock_);
  // Its "X" closes the dock with it.
  orderPanel_->OnClose = [this] {
    commands_.OrderPanelVisible = false;
    orderDock_->hide();
  };
  orderDock_->setWidget(orderPanel_);
  addDockWidget(Qt::LeftDockWidgetArea, orderDock_);
  orderDock_->hide();

  ViewOptionsHooks hooks;
  hooks.TileZoom = [this] { return TileZoom(); };
  hooks.Changed = [this] { ApplyViewOptions(); };
  hooks.Projection = [this] { return MapProjection(); };
  hooks.Command = [this](const std::string& command) { ViewOptionsCommand(command); };
  hooks.SelectFavourite = [this](const std::string& file) { SelectFav(QString::fromStdString(file)); };
  hooks.DeleteFavourite = [this](const std::string& file) { DeleteFav(QString::fromStdString(file)); };
  hooks.FavouritesFolder = PositionFolder();
  viewBar_ = CreateViewOptionsToolBar(options_, std::move(hooks), this);
  viewBar_->setObjectName(QStringLiteral("ControlBar2"));
  ToolButton22_ = ImageButton("ToolButton22", kFeaturesImage, QStringLiteral("Features"), viewBar_);
  viewBar_->addWidget(ToolButton22_);
  connect(ToolButton22_, &QToolButton::clicked, this, &TForm1::ToolButton22Click);
  ToolButton30_ = TextButton("ToolButton30", QStringLiteral("Selection"), viewBar_);
  ToolButton30_->setToolTip(QStringLiteral("Mode Selection"));
  viewBar_->addWidget(ToolButton30_);
  connect(ToolButton30_, &QToolButton::clicked, this, &TForm1::ToolButton30Click);
  selectedDock_ = new QDockWidget(QStringLiteral("Selection"), this);
  selectedDock_->setObjectName(QStringLiteral("PanelVSTSelectedDock"));
  selectedDock_->setFeatures(QDockWidget::NoDockWidgetFeatures);
  addDockWidget(Qt::LeftDockWidgetArea, selectedDock_);
  selectedDock_->hide();
  CreateSelectionMenuItems();
  viewBar_->Speed().installEventFilter(this);
  speedButton_ = &viewBar_->Speed();
  addToolBar(viewBar_);
}

// Gives 0 as long as there is no map control, so the toolbar can ask for the zoom during the
// start.
int TForm1::TileZoom() const {
  return Tavra1_ ? static_cast<int>(Tavra1_->ZoomActif) : 0;
}

// Without a map control the functions in the result are empty. Otherwise they refer to the map
// itself, so the result is meant for use at once and not for keeping; the toolbar's hook asks for
// a new one each time. Values are read from the projection but set through the map control.
ProjectionAccess TForm1::MapProjection() {
  ProjectionAccess access;
  if (!Tavra1_) return access;
  Ttavra& m = *Tavra1_;
  access.Longitude = [&m] { return m.Projection().CenterLongitude(); };
  access.Latitude = [&m] { return m.Projection().CenterLatitude(); };
  access.Scale = [&m] { return m.Projection().ScaleFactor(); };
  access.SetLongitude = [&m](long double v) { m.SetCenterLongitude(v); };
  access.SetLatitude = [&m](long double v) { m.SetCenterLatitude(v); };
  access.SetScale = [&m](long double v) { m.SetScaleFactor(v); };
  access.SetType = [&m](ProjectionEntry entry) {
    m.SetTypeProjection(entry == ProjectionEntry::Mercator ? TTypeProjection::TypeMercator
                                                           : TTypeProjection::TypeSpherical);
  };
  return access;
}

// For changes of options_ made in code: the toolbar is brought in line first, then the map. A
// change made on the toolbar itself comes through its Changed hook and needs only the second step.
void TForm1::ViewOptionsChanged() {
  viewBar_->FollowOptions();
  ApplyViewOptions();
}

bool TForm1::SelectionPanelOpen() const {
  return selection_ != nullptr && selection_->Panel().isVisible();
}

// Makes the selection once the map and its widget exist, and gives it callbacks into the window's
// style, trees and dialogs. Where a rule is looked up, the kind picks the table, SearchJosmIdx
// finds the rule's position in it, and the rule's Ordre is its row in the order list of that kind.
void TForm1::CreateSelection() {
  if (!Tavra1_ || !mapWidget_ || selection_) return;
  SelectionHooks h;
  h.KindText = [this](StyleKind kind, std::uint16_t rule) -> std::optional<std::string> {
    const TabJosm& table = kind == StyleKind::Node   ? style_->NodeRules
                           : kind == StyleKind::Line ? style_->LineRules
                                                     : style_->AreaRules;
    std::size_t at = 0;
    if (!SearchJosmIdx(table, rule, at)) return std::nullopt;
    const RenderingOrder& list = OrderList(kind);
    const std::size_t ordre = table[at].Ordre;
    // Ordre is an index from 0, so a list of 7 items has no item for Ordre 7. The rule then has no
    // text to show, and the list is not read past its end.
    if (ordre >= list.Count()) return std::nullopt;
    return list.Item(ordre).Text;
  };
  h.Rule = [this](StyleKind kind, std::uint16_t rule) {
    const TabJosm& table = kind == StyleKind::Node   ? style_->NodeRules
                           : kind == StyleKind::Line ? style_->LineRules
                                                     : style_->AreaRules;
    return RuleFactsOf(table, kind, rule);
  };
  h.ExtractDialogVisible = [this] { return laterWindows_.Visible(TLaterWindow::ExtractPbf); };
  // A boundary chosen while the extract dialog is open becomes its zone.
  h.ExtractDialogActive = [this](bool active) {
    if (!form28_ || !form28_->isVisible()) return;
    form28_->Active = active;
    form28_->FormUpdate();
  };
  h.HintMode = [this] { return options_.ModeHint; };
  h.HintModeOff = [this] {
    // ToggleHints flips the mode, so without this test a call with the hints already off would
    // switch them on.
    if (!options_.ModeHint) return;
    ToggleHints(options_);
    ViewOptionsChanged();
  };
  h.Filter = [this] { return HintFilter{trees_.NodeOnly.OnlyNode, trees_.NodeOnly.OnlyNodeStr}; };
  h.UpdateVSTZoom = [this] { UpdateVSTZoom(); };
  h.PanelClosed = [this] {
    // The choice of a fixed boundary's parts ends with its panel.
    if (selectedPanel_) selectedPanel_->SubAreaMode = false;
    for (const TLaterWindow w : {TLaterWindow::TileInfo, TLaterWindow::Fonts})
      if (TLaterWindowSlot* slot = laterWindows_.Get(w); slot && slot->Visible()) slot->Close();
    if (FormHSV() && FormHSV()->isVisible()) FormHSV()->close();
    // The small globe hidden while the panel was open comes back when the user wished it shown.
    if (options_.SmallGlobeOldVisible) {
      options_.SmallGlobeVisible = true;
      if (TLaterWindowSlot* globe = laterWindows_.Get(TLaterWindow::SmallGlobe); globe && !globe->Visible())
        globe->Open();
    }
    // The chosen shape stays selected but is drawn as the others are.
    if (overlays_) overlays_->ClearShapeMarks();
  };
  h.MarkShapes = [this] {
    if (overlays_) overlays_->MarkShapes();
  };
  h.NoStyle = [](std::int64_t id) {
    return std::find(NoStyleRelationIds.begin(), NoStyleRelationIds.end(), id) != NoStyleRelationIds.end();
  };
  h.ObjectLookup = [this](std::int64_t id, const TSelectionTavra& shape, std::function<void(OsmObject)> answer) {
    // Without a lookup function the request is dropped and the answer function is not called.
    if (SearchObjectLookup) SearchObjectLookup(id, shape, std::move(answer));
  };
  // The selection's rule becomes the style editor's current rule, shown in the feature panel and its order list.
  h.ClearEditorRule = [this] {
    if (FormHSV()) FormHSV()->PtrJosm = nullptr;
    editorRequest_.reset();
  };
  // Captures a copy of ClearEditorRule, because h itself is moved away before this can run. The
  // old binding is cleared before the search, so a rule that is not found leaves the editor with
  // no rule and not with the previous one. The new request points at the rule inside the style's
  // table and does not copy it.
  h.BindRule = [this, clear = h.ClearEditorRule](StyleKind kind, std::uint16_t rule) {
    clear();
    TabJosm& table = kind == StyleKind::Node   ? style_->NodeRules
                     : kind == StyleKind::Line ? style_->LineRules
                                               : style_->AreaRules;
    std::size_t at = 0;
    if (!SearchJosmIdx(table, rule, at)) return;  // a rule in no table binds nothing
    RenderingOrder& list = OrderList(kind);
    if (table[at].Ordre >= list.Count()) return;
    if (featureDock_->isHidden() && (selectedDock_ == nullptr || selectedDock_->isHidden())) featureDock_->show();
    list.ShowOrder(table[at].Ordre);
    if (orderPanel_) orderPanel_->ShowKind(kind);
    list.Repaint();
    editorRequest_ = EditorRequest{TypeFeaturesOf(kind), &table[at], KeyValueOfRule(table[at], *trees_.Catalogue)};
    if (FormHSV()) {
      FormHSV()->TypeFeatures = editorRequest_->Kind;
      FormHSV()->PtrJosm = editorRequest_->Rule;
    }
  };
  h.EditorRuleHasNodeSymbol = [this] {
    return FormHSV() && FormHSV()->PtrJosm != nullptr && FormHSV()->PtrJosm->RuleNode != nullptr;
  };
  h.AskYesNo = [this](const QString& text, const QString& title) { return AskYesNo(text, title); };
  h.OpenUrl = [this](const QString& url) { UrlClick(url); };
  h.Inform = [this](const QString& text) { Inform(text); };
  h.Status = [this](const QString& text) { SetStatusPanel(kPanelMessages, text); };
  h.ShapeRecord = [this](std::int32_t record) { return ReadShapeAttributes(shapeCells_, record); };
  // What the window leaves after the status bar and a margin, but at least four grid rows, so a
  // very low window still gives the panel some height.
  h.MaxHPanel = [this] { return std::max(kGridRowHeight * 4, height() - statusBar()->height() - kMaxHPanelMargin); };
  SelectionSettings settings;
  settings.WebSite = OsmWebSite(folders_.RepRoot);
  settings.JosmPort = JosmRemoteControlPort(folders_.RepRoot);
  h.InfosTile = [this] { Infostile1Click(); };
  h.FontsFollow = [this](bool named, std::int32_t block, const std::string& name) {
    FontsFollowName(named, block, name);
  };
  selection_ = new SelectionEvents(*mapArea_, *mapWidget_, *Tavra1_, std::move(h), std::move(settings));
  // The selection panel's menu items run the window's handlers.
  SelectionPanelWidget& panel = selection_->Panel();
  panel.SetElementIcons(elementIcons_);
  connect(&panel.Action("Fonts3"), &QAction::triggered, this, &TForm1::Fonts3Click);
  connect(&panel.Action("Featurechooser1"), &QAction::triggered, this, &TForm1::Featurechooser1Click);
  connect(&panel.Action("oogletonothing1"), &QAction::triggered, this, [this, &panel] {
    oogletonothing1Click();
    // The click has already flipped the panel's item, while the handler refuses objects that are
    // no area relation. The state is therefore copied back from the window's own action, which
    // changes only when the handler has acted.
    panel.Action("oogletonothing1").setChecked(oogletonothing1_->isChecked());
  });
  connect(&panel.Action("Feature1"), &QAction::triggered, this, [this](bool checked) {
    // Here the state goes the other way: Feature1Click reads the window's action, so that one must
    // have the new state before the call.
    Feature1_->setChecked(checked);
    Feature1Click();
  });
}

void TForm1::ToolButton8Click() {
  ToggleSmallGlobe(options_, SelectionPanelOpen());
  if (TLaterWindowSlot* globe = laterWindows_.Get(TLaterWindow::SmallGlobe)) {
    if (options_.SmallGlobeVisible) {
      globe->Open();
    } else {
      globe->Close();
    }
  }
}

// Prepares the view for the tile export: hints off, Mercator projection, imagery with relief over
// it, then the export window. It needs a map control and a chosen source.
void TForm1::ToolButton33Click() {
  // A store file open as the map's source is exported as the map draws it.
  const int source = ComboBox2_->currentIndex();
  if (!Tavra1_ || source < 0) return;
  if (options_.ModeHint) ToggleHints(options_);
  // Kept so that TilesMercatorClosed can go back to the projection in use before the export. It
  // has to be saved before the projection changes on the lines below.
  TmpComboBox1ItemIndex_ = options_.ProjectionIndex;
  const int zoom = TileZoom();
  ChangeProjection(options_, static_cast<int>(ProjectionEntry::Mercator), zoom, MapProjection());
  ChooseImagery(options_, static_cast<int>(ImageryEntry::Imagery), zoom);
  options_.ReliefImage = kReliefOnImage;
  ViewOptionsChanged();
  laterWindows_.Open(TLaterWindow::TilesMercator);
}

// Called when the export window closes. It restores the projection only; the imagery and the
// relief setting stay as the export chose them.
void TForm1::TilesMercatorClosed() {
  if (!Tavra1_) return;
  ChangeProjection(options_, TmpComboBox1ItemIndex_, TileZoom(), MapProjection());
  ViewOptionsChanged();
}

// Forces kSpeedPaints full paints and adds up the time each one reports. SpeedText is given the
// sum, not the mean. The text stays in the time panel until the pointer leaves the button, when
// eventFilter has it cleared.
void TForm1::ToolButton14Click() {
  if (!Tavra1_) return;
  std::int64_t sum = 0;
  for (int paint = 0; paint < kSpeedPaints; ++paint) {
    RedrawFull();
    QCoreApplication::processEvents();
    Tavra1_->PaintNow();
    sum += Tavra1_->TempsTG;
  }
  SetStatusPanel(kPanelTime, QString::fromStdString(SpeedText(sum)));
  RedrawFull();
}

void TForm1::ToolButton14MouseLeave() {
  SetStatusPanel(kPanelTime, QString());
}

fs::path TForm1::PositionFolder() const {
  return fs::path(folders_.RepMemoPos);
}

void TForm1::LoadTreeImages() {
  const fs::path file = fs::path(folders_.RepRoot) / kTreeImageListFile;
  // Without the strip (a start-data set made without the default style) the rows show no image.
  if (!fs::exists(file)) return;
  treeImages_ = TreeImagePixmaps(LoadTreeImageStrip(file));
  featurePanel_->SetImages(treeImages_);
}

void TForm1::LoadDefaultStyle() {
  const StyleFolders styles(folders_.RepConfig);
  if (!fs::is_directory(styles.DefaultFolder())) {
    // Until a style folder exists, the built-in style draws the map.
    if (style_->Empty()) LoadTestStyle(*style_);
    return;
  }
  styleParams_ = styles.LoadAtStart(folders_.RepUtils, styleParams_, dialogs_->Only99(), *style_);
}

// Asks the navigation to load the style and does the rest in a callback, which runs with the
// parameters then in force. That may be after this method has returned, so the folder is captured
// by value. The editor is told of the replaced rules before the trees are built again, and the
// trees are built before their rows are set for the zoom.
void TForm1::Loadconfig(const QString& name) {
  if (!navigation_) return;
  try {
    navigation_->RequestStyleLoad(
        StyleFolders(folders_.RepConfig), name.toStdString(), styleParams_, dialogs_->Only99(),
        [this, folder = StyleFolders(folders_.RepConfig).Folder(name.toStdString())](const StyleParams& inForce) {
          // The trees' rows and the editor's undo history point into
          // the rules just replaced.
          if (FormHSV()) FormHSV()->RulesReplaced();
          // The next showing of the symbol editor reads the new list.
          if (Form25()) Form25()->ReLoadSVG();
          styleParams_ = inForce;
          ApplyStyleParams();
          // A damaged margins file was passed over: the margins of
          // "Params.txt" stand, and the user is told.
          StyleParams probe = inForce;
          // The probe is a scratch copy: the margins are read a second time only for the message,
          // and the values written to it are thrown away.
          const std::string margins = ReadMarginsInto(folder, probe);
          if (!margins.empty()) Inform(QString::fromStdString(margins));
          InitFeatureTrees();
          UpdateVSTZoom();
        });
  } catch (const std::exception& e) {
    Inform(QString::fromStdString(e.what()));
  }
}

namespace {

// The small globe's window in its slot: shown with the main view's centre.
std::unique_ptr<TLaterWindowSlot> SmallGlobeSlot(GlobeSmallWidget& widget, TGlobeSmall& globe, Ttavra& map) {
  SlotActions<GlobeSmallWidget> actions;
  actions.Refresh = [&globe, &map](GlobeSmallWidget&) {
    const TTavraProjection& p = map.Projection();
    if (globe.Projection().CenterLatitude() == p.CenterLatitude() &&
        globe.Projection().CenterLongitude() == p.CenterLongitude())
      return;
    globe.SetCenterLatitude(p.CenterLatitude());
    globe.SetCenterLongitude(p.CenterLongitude());
    globe.RedrawTavra();
  };
  actions.Open = [&globe, refresh = actions.Refresh](GlobeSmallWidget& shown) {
    refresh(shown);
    ShowRaised(shown);
    globe.OnTop = true;
  };
  actions.Close = [](GlobeSmallWidget& shown) { shown.hide(); };
  return MakeWindowSlot(widget, std::move(actions));
}

}  // namespace

void TForm1::CreateSmallGlobe() {
  if (!Tavra1_ || !mapWidget_) return;
  const fs::path texture = platform::ResolveNoCase(folders_.RepRoot, kWorldTextureFile);
  // A missing texture file is not an error: the globe is then made with an empty path.
  smallGlobe_ = std::make_unique<TGlobeSmall>(fs::exists(texture) ? texture : fs::path());
  smallGlobeWidget_ = new GlobeSmallWidget(*smallGlobe_, mapWidget_->parentWidget());
  smallGlobeWidget_->Follow(*Tavra1_, *mapWidget_);
  smallGlobeWidget_->hide();
  GlobeSmallWidget* widget = smallGlobeWidget_;
  Tavra1_->Layers().SmallGlobe = SmallGlobeLink(*smallGlobe_, [widget] { widget->raise(); });
  laterWindows_.Set(TLaterWindow::SmallGlobe, SmallGlobeSlot(*widget, *smallGlobe_, *Tavra1_));
}

// Runs before there is a map control, so the port holds functions that look the map up when called
// instead of a pointer taken now.
void TForm1::CreateViewPositions() {
  ViewPositionsPort port;
  port.Map = [this] { return Tavra1_.get(); };
  port.Redraw = [this] { RedrawFull(); };
  port.Inform = [this](const QString& text) { Inform(text); };
  port.Confirm = [this](const QString& text) { return Confirm(text); };
  port.ChooseFile = setup_.Prompts.ChoosePositionFile;
  port.StartLoadingClock = [this] {
    if (navigation_) navigation_->StartLoadingClock();
  };
  port.BuildFavourites = [this] { viewBar_->BuildFavourites(); };
  // Sets both the map and options_: with only the map changed, the next ApplyViewOptions would
  // bring the former relief type back.
  port.GreyRelief = [this] {
    Tavra1_->TypeRelief = TRelief::ReliefGris;
    options_.TypeRelief = TRelief::ReliefGris;
  };
  positions_ = std::make_unique<ViewPositions>(std::move(port), PositionFolder(), *this);
}

void TForm1::CreateToolDialogs() {
  ToolDialogsPort port;
  port.Map = [this] { return Tavra1_.get(); };
  port.MapWidget = [this]() -> QWidget* { return mapWidget_; };
  port.Relief = [this] { return ReliefLayer(); };
  // Null outside the file mode, even if the band still holds a store opened earlier; the dialogs
  // then work on the world map.
  port.OpenStore = [this]() -> const OSMZoom* {
    return Tavra1_ && Tavra1_->Owner().FileMode ? &(*bands_)[kStoreBand] : nullptr;
  };
  port.Redraw = [this] { RedrawFull(); };
  port.Inform = [this](const QString& text) { Inform(text); };
  port.Error = [this](const QString& text) {
    if (setup_.Prompts.Error)
      setup_.Prompts.Error(text);
    else
      QMessageBox::critical(this, QCoreApplication::applicationName(), text);
  };
  port.Confirm = [this](const QString& text) { return Confirm(text); };
  port.ChooseExportPage = setup_.Prompts.ChooseExportPage;
  port.OpenUrl = [](const QString& url) { return OpenIE(url); };
  port.FollowOptions = [this] {
    if (viewBar_) viewBar_->FollowOptions();
  };
  port.OptionsChanged = [this] { ViewOptionsChanged(); };
  port.EnableControlBar = [this](bool enabled) {
    if (ControlBar1_) ControlBar1_->setEnabled(enabled);
  };
  port.SetLanguageCaption = [this](const QString& caption) {
    if (viewBar_) viewBar_->Language().setText(caption);
  };
  port.SetModeDms = [this](bool on) {
    if (navigation_) navigation_->SetModeDMS(on);
  };
  port.LoadError = [this](bool adminLevel) { LoadError(adminLevel); };
  port.SaveConfig = [this](const QString& name) { SaveConfig(name); };
  port.LoadConfig = [this](const QString& name) { Loadconfig(name); };
  port.TilesMercatorClosed = [this] { TilesMercatorClosed(); };
  dialogs_ = std::make_unique<ToolDialogs>(std::move(port), laterWindows_, *this, folders_, setup_.Http, options_,
                                           styleParams_);
  // The selection does not exist yet; its ObjectLookup hook calls this function when an object is
  // looked up.
  SearchObjectLookup = dialogs_->Lookup();
}

void TForm1::CreateStyleEditor() {
  StyleEditorsPort port;
  port.Map = [this] { return Tavra1_.get(); };
  port.EnableMap = [this](bool enabled) {
    if (mapWidget_) mapWidget_->setEnabled(enabled);
  };
  port.SearchRuleLine = [this](int position) -> const TJosm* { return SearchRuleLine(lineOrder_, position); };
  port.SelectNone = [this] {
    if (selection_) selection_->CleanSelection();
  };
  port.Inform = [this](const QString& text) { Inform(text); };
  editors_ = std::make_unique<StyleEditors>(std::move(port), laterWindows_, *style_, folders_, editorRequest_);
}

namespace {

// The extract dialog never gets shorter than this.
constexpr int kExtractDialogMinHeight = 300;

}  // namespace

// Reports both zones a user can choose, the selected boundary relation and the outline drawn with
// the capture, and leaves the choice to the dialog. Keys and values are parallel lists, so the
// search stops at the shorter one. The first "name" is taken; without one the name stays empty.
TExtractZone TForm1::ExtractZone() const {
  TExtractZone zone;
  if (Tavra1_ != nullptr) {
    if (const TMapSelection* selection = Tavra1_->Selection();
        selection != nullptr && selection->Selection.TypeSelect == TTypeSelection::TRelBound) {
      const TSelectionTavra& s = selection->Selection;
      zone.Boundary = true;
      zone.BoundaryId = s.SelectID;
      for (std::size_t i = 0; i < s.DataKey.size() && i < s.DataVal.size(); ++i) {
        if (s.DataKey[i] == u"name") {
          zone.BoundaryName = Utf16ToUtf8(s.DataVal[i]);
          break;
        }
      }
    }
  }
  if (navigation_ != nullptr) zone.Drawn = navigation_->Capture().Outline();
  return zone;
}

void TForm1::CreateExtractDialog() {
  qt::TExtractDialogHost h;
  h.Root = folders_.RepRoot;
  h.Band = [this](std::size_t band) -> const OSMZoom& { return bands_->OSMZooms.at(band); };
  h.Boxes = [this]() -> const TTabBoxID& {
    // The hook returns a reference, so the empty list used while there is no map control has to
    // outlive the call; hence the static object.
    static const TTabBoxID kNoBoxes;
    return Tavra1_ ? Tavra1_->IMapTileOSM().StartData().Boxes : kNoBoxes;
  };
  h.Zone = [this] { return ExtractZone(); };
  h.Boundary = [this]() -> std::optional<qt::TExtractBoundary> {
    const TExtractZone zone = ExtractZone();
    if (!zone.Boundary) return std::nullopt;
    // ExtractZone reports a boundary only when it has found a map control with a selection, so
    // neither needs another test here.
    const TSelectionTavra& s = Tavra1_->Selection()->Selection;
    return qt::TExtractBoundary{zone.BoundaryId, s.UneRelationSelectPbf != nullptr || s.BoolUneRelationSelectPbf,
                                zone.BoundaryName, s.MinZoomX};
  };
  h.CloseShapes = [this] { ToolButton21Click(); };
  h.EnableControlBar = [this](bool on) { ControlBar1_->setEnabled(on && options_.ImageryControlsEnabled); };
  h.EnableMain = [this](bool on) { EnableMapControls(on); };
  h.ExtractMode = [this](bool on) {
    if (!Tavra1_) return;
    Tavra1_->ModeExtract = on;
    if (mapWidget_) {
      if (on)
        mapWidget_->setCursor(captureCursor_);
      else
        mapWidget_->unsetCursor();
    }
    RedrawFull();
  };
  h.ClearZone = [this] {
    if (navigation_) navigation_->ClearCapture();
    if (Tavra1_ != nullptr)
      if (TMapSelection* selection = Tavra1_->Selection()) selection->InitSelection();
  };
  h.Import = [this](const std::string& file) {
    ImportPbfStandard(QString::fromStdString(file));
    RedrawFull();
  };
  h.FitView = [this](const TGlobalBox& box) {
    if (!Tavra1_) return;
    ApplyViewFit(box);
    RedrawFull();
  };
  h.StoreFile = [this]() -> std::filesystem::path {
    if (!Tavra1_ || !Tavra1_->Owner().FileMode) return {};
    return (*bands_)[kStoreBand].FileUNPbf;
  };
  h.TreeImage = [this](std::int32_t index) {
    const auto at = static_cast<std::size_t>(index);
    // The sign is tested first, since -1 turned into an unsigned index would be a huge number. An
    // index outside the list gives an empty value, so the row has no image.
    return index >= 0 && at < treeImages_.size() ? QVariant(treeImages_[at]) : QVariant();
  };
  qt::TExtractPrompts p;
  p.ChooseFile = [this](const QString& folder, const QString& filter) -> std::optional<std::string> {
    QString chosen;
    if (setup_.Prompts.ChoosePositionFile)
      chosen = setup_.Prompts.ChoosePositionFile(true, folder, filter);
    else
      chosen = QFileDialog::getSaveFileName(form28_.get(), QString(), folder, filter);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
  };
  p.Confirm = [this](const QString& question) { return Confirm(question); };
  p.ShowError = [this](const QString& text) { Inform(text); };
  form28_ = std::make_unique<qt::TForm28>(std::move(h), std::move(p), this);
  form28_->setWindowFlag(Qt::Tool);
  laterWindows_.Set(TLaterWindow::ExtractPbf,
                    MakeWindowSlot(*form28_, {.Refresh = [](qt::TForm28& form) { form.FormUpdate(); }}));
}

// Ends the other modes before the extract dialog opens: the hints, the selection mode's flags and
// the choice of a boundary's parts. An open selection dock is closed through its own toggle, after
// the map's selection has been dropped.
void TForm1::ToolButton27Click() {
  // With a store file as the map's source the zone is extracted from that store.
  if (!Tavra1_) return;
  if (options_.ModeHint) {
    ToggleHints(options_);
    ViewOptionsChanged();
  }
  Tavra1_->ModeSelectFeatureAll = false;
  selectedFeatures_.ModeSelectFeatures = false;
  if (selectedPanel_) selectedPanel_->SubAreaMode = false;
  if (selectedDock_ && !selectedDock_->isHidden()) {
    if (Tavra1_->Selection()) Tavra1_->Selection()->SelectNone();
    ToolButton30Click();
  }
  // As tall as the window's client area above the status bar, less 32 pixels.
  if (form28_)
    form28_->resize(form28_->width(), std::max(kExtractDialogMinHeight, height() - statusBar()->height() - 32));
  // Opened last, because ToolButton30Click, which may have run above, closes this same window if
  // it finds it open.
  laterWindows_.Open(TLaterWindow::ExtractPbf);
}

// Works on a copy of the parameters. The new name is taken over only after Save has returned, so
// when a write fails, the message appears and the window keeps the former name. An empty
// writeSvgList tells Save that no symbol list is loaded.
void TForm1::SaveConfig(const QString& name) {
  try {
    StyleParams params = styleParams_;
    params.Name = name.toStdString();
    // With the symbol list loaded, the symbols no rule uses are dropped and
    // the list written; else the default folder's list is taken over.
    std::function<void(const fs::path&)> writeSvgList;
    if (Form25() && Form25()->LoadSVG)
      writeSvgList = [this](const fs::path& file) { Form25()->CleanSaveImageIndex(file); };
    StyleFolders(folders_.RepConfig).Save(params, VSTGlobal, writeSvgList);
    styleParams_.Name = params.Name;
    if (writeSvgList) RedrawFull();
  } catch (const std::exception& e) {
    Inform(QString::fromStdString(e.what()));
  }
}

// Builds everything that points into the style's rules, so it has to run again after each change
// of style. The trees come first, because the order lists are filled with their help, then the
// checks, the panels and the extract dialog's trees.
void TForm1::InitFeatureTrees() {
  trees_.BuildAll(VSTGlobal);
  TMapStyle& style = *style_;
  areaOrder_.Fill(style.AreaRules, style.AreaRuleOrder, trees_);
  lineOrder_.Fill(style.LineRules, style.LineRuleOrder, trees_);
  nodeOrder_.Fill(style.NodeRules, style.NodeRuleOrder, trees_);
  trees_.UpDateVSTChecked();
  featurePanel_->FollowTrees();
  // A hidden panel is skipped; ToolButton22Click brings the rows up to date when it shows the
  // panel.
  if (!featureDock_->isHidden()) UpdateVSTZoom();
  selectedFeatures_.BuildVSTSelected();
  if (selectedPanel_) selectedPanel_->FollowTree();
  // The extract dialog's trees follow the style in force.
  if (form28_) {
    form28_->BuildRelationsExtract();
    form28_->BuildTagsExtract();
  }
}

// Needs the map for the zoom and the finished trees for the rows, so a call that comes too early
// does nothing. While only nodes are listed, the visible rows are set once more for that listing.
void TForm1::UpdateVSTZoom() {
  if (!Tavra1_ || !trees_.FeatureTreesReady) return;
  trees_.UpdateVSTZoom(Tavra1_->FctBaseOSMActif(), Tavra1_->ZoomActif);
  if (trees_.NodeOnly.OnlyNode) trees_.UpdateVSTZoomVisible();
}

void TForm1::ToolButton22Click() {
  // The feature panel and the selection panel are never open together.
  if (selectedDock_ && !selectedDock_->isHidden()) ToolButton30Click();
  if (laterWindows_.Visible(TLaterWindow::ExtractPbf)) laterWindows_.Get(TLaterWindow::ExtractPbf)->Close();
  if (trees_.NodeOnly.OnlyNode) commands_.AllNodes();
  if (Tavra1_) Tavra1_->ModeSelectFeatureAll = false;
  selectedFeatures_.ModeSelectFeatures = false;
  // Read only at this point, because ToolButton30Click above hides the feature dock when it closes
  // the selection mode.
  const bool show = featureDock_->isHidden();
  featureDock_->setVisible(show);
  options_.FeaturePanelVisible = show;
  if (show) {
    UpdateVSTZoom();
  } else {
    commands_.OrderPanelVisible = false;
    orderDock_->hide();
  }
}

// The order panel is shown only beside the feature panel. If the features are hidden, the wish
// stays recorded in commands_ but the dock remains closed.
void TForm1::FollowOrderPanel() {
  const bool show = commands_.OrderPanelVisible && !featureDock_->isHidden();
  if (show) orderPanel_->ShowKind(commands_.OrderPanelKind);
  orderDock_->setVisible(show);
}

// For repaints asked for by panels and options; the counter tells them apart from direct calls of
// RedrawFull.
void TForm1::RequestRepaint() {
  ++repaintRequests_;
  RedrawFull();
}

// Carries options_ to the map control, its layers and the docks, and ends with a repaint. It goes
// one way only: a switch changed straight on the map is overwritten at the next call unless
// options_ is changed with it.
void TForm1::ApplyViewOptions() {
  if (!Tavra1_) return;
  Ttavra& m = *Tavra1_;
  m.ReliefTileON = options_.ReliefTileON;
  m.TypeRelief = options_.TypeRelief;
  m.Affich_Maps = options_.Affich_Maps;
  m.CoastOverImagery = options_.OSMOverSat;
  if (auto* imagery = dynamic_cast<TImageryPass*>(m.Layers().Imagery.get()))
    imagery->SrcSat = SatSourceOf(options_.SrcSatActif);
  m.Isoline = options_.Isoline;
  dialogs_->FollowReliefParams();
  // The hover search runs only while the hint mode is on.
  if (TMapSelection* selection = m.Selection()) selection->ModeHint = options_.ModeHint;
  if (overlays_ != nullptr) {
    overlays_->GraticuleON = options_.GraticuleON;
    overlays_->Steps = options_.Steps;
  }
  ControlBar1_->setEnabled(options_.ImageryControlsEnabled);
  if (options_.RefreshTreesForZoom) {
    // The request is good for one refresh, so it is withdrawn before it is carried out.
    options_.RefreshTreesForZoom = false;
    featureDock_->setVisible(options_.FeaturePanelVisible);
    UpdateVSTZoom();
  }
  RequestRepaint();
}

// Maps the text of a toolbar command to its handler or window. The match is exact and a text not
// listed is ignored, so renaming a command on the toolbar needs the same change here.
void TForm1::ViewOptionsCommand(const std::string& command) {
  if (command == "Load") {
    Load3Click();
  } else if (command == "Save") {
    Save2Click();
  } else if (command == "Add to favorites") {
    AddFavorites1Click();
  } else if (command == "World") {
    if (navigation_) navigation_->WorldView();
  } else if (command == "Undo") {
    ToolButton2Click();
  } else if (command == "Redo") {
    ToolButton5Click();
  } else if (command == "Search") {
    // Hints are switched off before the search dialog opens.
    if (options_.ModeHint) {
      ToggleHints(options_);
      ViewOptionsChanged();
    }
    laterWindows_.Open(TLaterWindow::Search);
  } else if (command == "Relief Parameters") {
    laterWindows_.Open(TLaterWindow::ReliefParams);
  } else if (command == "Load config" || command == "Save config") {
    // One dialog serves both commands: it is prepared with true for saving and false for loading
    // before it opens.
    if (qt::TForm20* config = dialogs_->Form20()) config->Prepare(command == "Save config");
    laterWindows_.Open(TLaterWindow::ConfigFile);
  } else if (command == "Miscellaneous") {
    laterWindows_.Open(TLaterWindow::Miscellaneous);
  } else if (command == "Tiles") {
    laterWindows_.Open(TLaterWindow::Tiles);
  } else if (command == "Languages") {
    laterWindows_.Open(TLaterWindow::Language);
  } else if (command == "About") {
    laterWindows_.Open(TLaterWindow::About);
  } else if (command == "Small Globe") {
    ToolButton8Click();
  } else if (command == "Screenshot") {
    ToolButton33Click();
  } else if (command == "Speed") {
    ToolButton14Click();
  }
}

// Closing the box without a choice counts as Cancel and so gives false.
bool TForm1::Confirm(const QString& text) {
  if (setup_.Prompts.Confirm) return setup_.Prompts.Confirm(text);
  return QMessageBox::question(this, QCoreApplication::applicationName(), text,
                               QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

bool TForm1::AskYesNo(const QString& text, const QString& title) {
  if (setup_.Prompts.AskYesNo) return setup_.Prompts.AskYesNo(text, title);
  return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TForm1::Save2Click() {
  positions_->Save();
}

void TForm1::AddFavorites1Click() {
  positions_->AddFavourite();
}

void TForm1::Load3Click() {
  positions_->Load();
}

void TForm1::SelectFav(const QString& fileName) {
  positions_->SelectFavourite(fileName);
}

void TForm1::DeleteFav(const QString& fileName) {
  positions_->DeleteFavourite(fileName);
}

// --- Web pages ---------------------------------------------------------------------------

bool TForm1::OpenIE(const QString& url) {
  const QUrl address(url, QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  // Only web pages: a file, mail or custom address could start any program.
  const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
  // The host is required as well: "https:page" has an accepted scheme but no host and is refused.
  // False therefore means either that the address was refused or that the desktop could not open
  // it.
  if (!address.isValid() || address.host().isEmpty() || !web) return false;
  return QDesktopServices::openUrl(address);
}

void TForm1::UrlClick(const QString& url) {
  if (!OpenIE(url)) std::fprintf(stderr, "Tavra_OSM: not a web address: %s\n", url.toLocal8Bit().constData());
}

}  // namespace tavra::viewer

namespace tavra::viewer {

// --- Selection mode and the selection menus' items -------------------------------------------

void TForm1::CreateSelectionPanel() {
  // InstallNavigation calls this before CreateSelection, so the hooks below test selection_ each
  // time they run. A second call, or one without a map, does nothing.
  if (selectedPanel_ || !Tavra1_ || !mapWidget_) return;
  SelectedFeatures::Hooks featureHooks;
  featureHooks.RequestRedraw = [this] { RequestRepaint(); };
  featureHooks.RebuildAllObjectVisible = trees_.hooks.RebuildAllObjectVisible;
  selectedFeatures_.hooks = std::move(featureHooks);
  SelectionModeHooks hooks;
  hooks.Status = [this](int panel, const QString& text) { SetStatusPanel(panel, text); };
  hooks.Redraw = [this] { RedrawFull(); };
  // The fixed candidate in the selection panel, and its clean-up.
  hooks.ShowNode = [this] {
    // A function set in ShowSelectionNode takes precedence over the selection's own display;
    // ShowRelation works in the same way.
    if (ShowSelectionNode) {
      ShowSelectionNode();
    } else if (selection_) {
      selection_->AffichSelectOSMNode();
    }
  };
  hooks.ShowRelation = [this] {
    if (ShowSelectionRelation) {
      ShowSelectionRelation();
    } else if (selection_) {
      selection_->AffichSelectOSMRElation();
    }
  };
  hooks.CleanSelection = [this] {
    if (selection_) {
      selection_->CleanSelection();
    } else if (Tavra1_ && Tavra1_->Selection()) {
      Tavra1_->Selection()->SelectNone();
    }
  };
  selectedPanel_ = new SelectionModePanel(selectedFeatures_, *Tavra1_, *mapWidget_, std::move(hooks), selectedDock_);
  selectedDock_->setWidget(selectedPanel_);
  connect(&selectedPanel_->CloseButton(), &QPushButton::clicked, this, &TForm1::Button4Click);
}

// While the parts of a boundary are being chosen, the pointer marks a part; otherwise it looks for
// objects of the checked kinds.
void TForm1::SelectionModeHover(int x, int y) {
  if (!selectedPanel_ || selectedDock_->isHidden() || !selectedFeatures_.ModeSelectFeatures) return;
  if (selectedPanel_->SubAreaMode) {
    selectedPanel_->HoverSubArea(x, y);
  } else {
    selectedPanel_->SearchCandidatesAtMouse(x, y);
  }
}

// ToolButton30Click disables these controls when the selection mode opens and enables them when it
// closes. They would change the source, the imagery or the view options the mode relies on.
void TForm1::EnableMapSourceControls(bool enabled) {
  ComboBox2_->setEnabled(enabled);
  ToolButton6_->setEnabled(enabled);
  viewBar_->Search().setEnabled(enabled);
  viewBar_->Hints().setEnabled(enabled);
  viewBar_->Imagery().setEnabled(enabled);
  viewBar_->Settings().setEnabled(enabled);
  viewBar_->Tiles().setEnabled(enabled);
  viewBar_->Screenshot().setEnabled(enabled);
  ToolButton27_->setEnabled(enabled);
}

// Opens or closes the selection mode, depending on whether its dock is hidden, so other handlers
// can call it to close an open dock. Both ways first end the hints, the extract and tile windows
// and the feature panels. Opening switches to the world map, closes a shapefile and lets
// selectedFeatures_ take over the filters; closing gives them back.
void TForm1::ToolButton30Click() {
  if (!Tavra1_ || !selectedPanel_ || !trees_.FeatureTreesReady) return;
  // The mode searches the world map's bands: over an opened store file it says so and does nothing.
  if (ComboBox2_->currentIndex() >= kFirstStoreItem) {
    Inform(QString::fromLatin1(kSelectionOnStoreText));
    return;
  }
  Ttavra& m = *Tavra1_;
  TMapSelection* selection = m.Selection();
  if (options_.ModeHint) {
    ToggleHints(options_);
    ViewOptionsChanged();
  }
  for (const TLaterWindow w : {TLaterWindow::ExtractPbf, TLaterWindow::Tiles})
    if (laterWindows_.Visible(w)) laterWindows_.Get(w)->Close();
  featureDock_->hide();
  orderDock_->hide();
  commands_.OrderPanelVisible = false;
  options_.FeaturePanelVisible = false;
  if (!selectedFeatures_.ToggleSelectTavra && !selectedPanel_->SubAreaMode)
    selectedFeatures_.VSTSelected.ForEach(
        [&](SelectedNode& n) { selectedFeatures_.VSTSelected.SetSelected(n, false); });
  if (selectedDock_->isHidden()) {
    // The node-only listing ends first: the mode sets every rule itself.
    if (trees_.NodeOnly.OnlyNode) commands_.AllNodes();
    // Setting the index does not emit the signal that ComboBox2Change is connected to, so the
    // change is also applied by a direct call.
    ComboBox2_->setCurrentIndex(1);
    ComboBox2Change(1);
    EnableMapSourceControls(false);
    ToolButton21Click();
    SetStatusPanel(kSelectionStatusPanel, QString::fromLatin1(kMoveToSelectText));
    selectedFeatures_.Open();
    m.ModeSelectFeatureAll = true;
    selectedPanel_->FollowTree();
    selectedPanel_->VSTSelectedClick();
    selectedFeatures_.ToggleSelectTavra = true;
    RedrawFull();
    selectedPanel_->UpdateVSTSelected(m.ZoomActif);
    // The dock appears last, when its tree already matches the filters and the current zoom.
    selectedDock_->show();
    return;
  }
  // With the parts of a boundary being chosen, the map's selection outlives the close, as the
  // choice still refers to it. Otherwise SelectNone drops it below.
  const bool subArea = selectedPanel_->SubAreaMode;
  selectedPanel_->StopCycle();
  EnableMapSourceControls(true);
  selectedFeatures_.ModeSelectFeatures = false;
  m.ModeSelectFeatureAll = false;
  if (selection) {
    selection->ModeSelectPopulation = false;
    selection->SetPlacePop = {};
  }
  // The filters and the user's checks from before the mode come back.
  selectedFeatures_.Close();
  if (!subArea && selection) selection->SelectNone();
  RedrawFull();
  selectedDock_->hide();
}

// Clears the sub-area mode before the toggle, so that ToolButton30Click takes the path that also
// drops the selection.
void TForm1::Button4Click() {
  if (Tavra1_ && Tavra1_->Selection()) Tavra1_->Selection()->SelectNone();
  if (selectedPanel_) selectedPanel_->SubAreaMode = false;
  ToolButton30Click();
}

// The selection panel has menu items of its own that run the same handlers. The checkable actions
// made here hold the state that the handlers read and set, and CreateSelection keeps the panel's
// items in step with them.
void TForm1::CreateSelectionMenuItems() {
  const auto item = [this](const char* name, const char* text) {
    auto* action = new QAction(QString::fromLatin1(text), this);
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  Infostile1_ = item("Infostile1", "Infos tile");
  connect(Infostile1_, &QAction::triggered, this, &TForm1::Infostile1Click);
  CenterLoLa1_ = item("CenterLoLa1", "Center");
  connect(CenterLoLa1_, &QAction::triggered, this, &TForm1::CenterLoLa1Click);
  Fonts3_ = item("Fonts3", "Fonts");
  connect(Fonts3_, &QAction::triggered, this, &TForm1::Fonts3Click);
  oogletonothing1_ = item("oogletonothing1", "Toogle style nothing");
  oogletonothing1_->setCheckable(true);
  connect(oogletonothing1_, &QAction::triggered, this, &TForm1::oogletonothing1Click);
  Featurechooser1_ = item("Featurechooser1", "Features");
  connect(Featurechooser1_, &QAction::triggered, this, &TForm1::Featurechooser1Click);
  Feature1_ = item("Feature1", "Feature symbol");
  Feature1_->setCheckable(true);
  connect(Feature1_, &QAction::triggered, this, &TForm1::Feature1Click);
}

void TForm1::Infostile1Click() {
  laterWindows_.Open(TLaterWindow::TileInfo);
  if (Tavra1_ && Tavra1_->Selection()) Tavra1_->Selection()->TileInfoShown = true;
  RequestRepaint();
}

// The flag is reset even if no window is registered, and the repaint then draws the map without
// the tile marked for it.
void TForm1::TileInfoClose() {
  if (TLaterWindowSlot* w = laterWindows_.Get(TLaterWindow::TileInfo)) w->Close();
  if (Tavra1_ && Tavra1_->Selection()) Tavra1_->Selection()->TileInfoShown = false;
  RedrawFull();
}

void TForm1::CenterLoLa1Click() {
  if (!Tavra1_ || !Tavra1_->Selection()) return;
  const TCoordLL& p = Tavra1_->Selection()->Selection.ptOSMLL;
  // The position is stored as whole units, so it is converted to floating point before the
  // division; half of kUnitsPerDegree then gives 0.5 degrees.
  Tavra1_->SetCenterLongitude(static_cast<long double>(p.XLo) / kUnitsPerDegree);
  Tavra1_->SetCenterLatitude(static_cast<long double>(p.YLa) / kUnitsPerDegree);
  RedrawFull();
}

void TForm1::Fonts3Click() {
  dialogs_->ShowFonts();
}

void TForm1::FontsFollowName(bool named, std::int32_t block, const std::string& name) {
  dialogs_->FontsFollowName(named, block, name);
}

// Puts the selected area relation on the list of relations without a style, or takes it off again;
// the selection asks for that list through its NoStyle hook. For any other object it returns early
// and leaves the check mark as it was.
void TForm1::oogletonothing1Click() {
  if (!Tavra1_ || !Tavra1_->Selection()) return;
  const TSelectionTavra& s = Tavra1_->Selection()->Selection;
  if (s.TypeSelect != TTypeSelection::TRelPoly) return;
  const std::int64_t id = s.SelectID;
  auto& ids = NoStyleRelationIds;
  const bool listed = std::find(ids.begin(), ids.end(), id) != ids.end();
  if (listed) {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
  } else {
    ids.push_back(id);
  }
  oogletonothing1_->setChecked(!listed);
  RedrawFull();
  if (ShowSelectionRelation) ShowSelectionRelation();
}

void TForm1::Featurechooser1Click() {
  laterWindows_.Open(TLaterWindow::FeatureChooser);
}

// When unchecked, closes the style editor and shows the selected object's own panel again, as a
// way or as a relation. When checked, it finds the row of the node rule tied to the editor's
// current rule and opens the editor there; without such a rule or row nothing happens.
void TForm1::Feature1Click() {
  if (!Feature1_->isChecked()) {
    if (FormHSV()) FormHSV()->close();
    if (!Tavra1_ || !Tavra1_->Selection()) return;
    switch (Tavra1_->Selection()->Selection.TypeSelect) {
      case TTypeSelection::TwayLine:
      case TTypeSelection::TWayPoly:
        if (ShowSelectionWay) ShowSelectionWay();
        break;
      case TTypeSelection::TRelPoly:
      case TTypeSelection::TRelLine:
      case TTypeSelection::TRelBound:
        if (ShowSelectionRelation) ShowSelectionRelation();
        break;
      default:
        break;
    }
    return;
  }
  const TJosm* current = FormHSV() ? FormHSV()->PtrJosm : nullptr;
  if (current == nullptr || current->RuleNode == nullptr) return;
  const std::uint16_t order = current->RuleNode->Ordre;
  FeatureTree& nodes = trees_.VSTNodes;
  FeatureNode* found = nullptr;
  // ForEach visits the whole tree, so the test of found keeps the first matching leaf when later
  // ones have the same Ordre.
  nodes.ForEach([&](FeatureNode& n) {
    if (found == nullptr && n.IsLeaf() && n.data.Josm != nullptr && n.data.Josm->Ordre == order) found = &n;
  });
  if (found == nullptr) return;
  // DoubleClick below is told only which tree to use, so the row has to be focused and selected
  // before that call.
  nodes.SetFocused(found);
  nodes.SetSelected(*found, true);
  nodes.ExpandAllBelow(*found);
  // Every ancestor is opened; a row inside a collapsed branch would stay out of sight although it
  // has the focus.
  for (FeatureNode* p = found->Parent; p != nullptr; p = p->Parent) nodes.SetExpanded(*p, true);
  // The other trees lose their selection and the editor opens on the node.
  commands_.DoubleClick(TreeId::Nodes);
}

}  // namespace tavra::viewer

// The meta-object code of TForm1.h, compiled with this source.
#include "moc_TForm1.cpp"
