#include "viewer/mainwindow/qt/TForm1.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSplashScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include <cmath>
#include <cstdio>

#include "platform/ProgramSettings.h"
#include "viewer/foundation/ColorsImages.h"
#include "viewer/foundation/JosmRules.h"
#include "viewer/foundation/TMapTileOSM.h"
#include "viewer/foundation/ZoomBands.h"
#include "viewer/foundation/qt/TavraMapWidget.h"
#include "viewer/mainwindow/navigation/qt/MapNavigation.h"
#include "viewer/mainwindow/navigation/qt/StatusPanels.h"
#include "viewer/mainwindow/qt/TavraApplication.h"
#include "viewer/mapview/TestStyle.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/render/text/GlyphOutlines.h"

namespace tavra::viewer {

namespace fs = std::filesystem;

namespace {

// Start values of the map control and its projection.
constexpr std::int32_t kFirstAltitude = 830'582;
constexpr long double kFirstCenterLatitude = 23.5L;
constexpr long double kStartScaleFactor = 1.010254656002e-06L;
constexpr long double kStartXRotation = 23.5L;
constexpr std::int64_t kStartXOrigin = 350;
constexpr std::int64_t kStartYOrigin = 270;
constexpr std::int32_t kInitAltitude = 920'000;
constexpr long double kHomeLatitude = 43.645058148L;
constexpr long double kHomeLongitude = 5.0973572222L;
constexpr std::int32_t kAltitudeMin = 4;
// The Mercator limit: the search starts this high (or as high as the projection
// goes) and keeps this much below the fit.
constexpr std::int32_t kMercatorSearchStart = 40'000'000;
constexpr std::int32_t kMercatorLimitMargin = 20'000;
// The whole Mercator map may span at most 350 degrees of the window.
constexpr std::int64_t kMercatorWidestSpan = 350LL * kUnitsPerDegree;
// Bands loaded whole at start, coarsest first.
constexpr std::uint8_t kCoarsestBand = 6;
constexpr std::uint8_t kSecondCoarsestBand = 5;
constexpr std::uint8_t kStoreBand = 0;
constexpr int kImportPollMs = platform::kProgramWaitPollMs;
constexpr int kShutdownProcessMs = 20;
constexpr int kSplashWidth = 420;
// The map-source list is this many pixels wide per character of its longest path.
constexpr double kDropDownPixelsPerCharacter = 6.28;
constexpr int kSplashHeight = 120;

const char* const kOpenHint = "  Open ...\n\r *.osmtile.pbf \n\r *.osm.pbf\n\r *.shp\n\r *.gpx";

}  // namespace

TForm1::TForm1(TForm1Setup setup, QWidget* parent) : QMainWindow(parent), setup_(std::move(setup)) {
  folders_ = ComputeProgramFolders(setup_.ProgramFile);
  http_ = setup_.Http ? setup_.Http : &platform::DefaultHttpClient();
  FormCreate();
}

TForm1::~TForm1() {
  importTimer_.stop();
  // The navigation and the window of the map control go before the control they use.
  delete navigation_;
  navigation_ = nullptr;
  delete mapWidget_;
  mapWidget_ = nullptr;
  Tavra1_.reset();
}

void TForm1::FormCreate() {
  // Numbers use "." whatever the system's locale says.
  UseDotDecimalSeparator();
  setWindowTitle(QString::fromLatin1(kStartWindowCaption));
  statusBar();
  ControlBar1_ = addToolBar(QStringLiteral("Tools"));
  ControlBar1_->setObjectName(QStringLiteral("ControlBar1"));
  ToolButton6_ = ControlBar1_->addAction(QStringLiteral("Open"));
  connect(ToolButton6_, &QAction::triggered, this, &TForm1::ToolButton6Click);
  ComboBox2_ = new QComboBox(ControlBar1_);
  ComboBox2_->setObjectName(QStringLiteral("ComboBox2"));
  ComboBox2_->addItem(QString::fromLatin1(kReliefAndSeaItem));
  ComboBox2_->addItem(QString::fromLatin1(kWorldMapItem));
  ComboBox2_->setCurrentIndex(1);
  ControlBar1_->addWidget(ComboBox2_);
  connect(ComboBox2_, &QComboBox::activated, this, &TForm1::ComboBox2Change);
  ToolBar7_ = addToolBar(QStringLiteral("Shapefile"));
  QAction* closeShp = ToolBar7_->addAction(QStringLiteral("Close SHP"));
  connect(closeShp, &QAction::triggered, this, &TForm1::ToolButton21Click);
  ToolBar7_->hide();

  // The map control is larger than the area that shows it; the area places it.
  mapArea_ = new QWidget(this);
  mapArea_->installEventFilter(this);
  setCentralWidget(mapArea_);

  if (const QScreen* screen = QApplication::primaryScreen()) setGeometry(screen->availableGeometry());
  importTimer_.setInterval(kImportPollMs);
  connect(&importTimer_, &QTimer::timeout, this, &TForm1::PollImport);
}

QString TForm1::StatusPanel(int panel) const {
  if (panel < 0 || panel >= kStatusPanelCount) return {};
  if (navigation_) return navigation_->Panels().Text(panel);
  return statusPanels_[static_cast<std::size_t>(panel)];
}

void TForm1::SetStatusPanel(int panel, const QString& text) {
  if (panel < 0 || panel >= kStatusPanelCount) return;
  if (navigation_) {
    // The panels take texts from any thread.
    navigation_->Panels().OnDoneFileStat(text.toStdString(), panel);
  } else {
    statusPanels_[static_cast<std::size_t>(panel)] = text;
  }
  if (statusSink_) statusSink_(panel, text);
}

void TForm1::Inform(const QString& text) {
  if (setup_.Prompts.Inform) {
    setup_.Prompts.Inform(text);
    return;
  }
  QMessageBox::information(this, QCoreApplication::applicationName(), text);
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // The start runs once the window is on screen.
  QTimer::singleShot(0, this, &TForm1::FormShow);
}

void TForm1::FormShow() {
  TStartCheckPrompts prompts;
  prompts.ShowSplash = [this] {
    QPixmap picture(kSplashWidth, kSplashHeight);
    picture.fill(Qt::white);
    splash_ = std::make_unique<QSplashScreen>(picture);
    splash_->show();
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
  checks_ = std::make_unique<TStartChecks>(folders_, server, key, *http_, std::move(prompts));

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

void TForm1::ShowSplashProgress(const std::string& text, int percent) {
  if (splash_) splash_->showMessage(QString::fromStdString(text) + QStringLiteral(" %1 %").arg(percent));
}

void TForm1::SetToolButtonHints() {
  ToolButton6_->setToolTip(QString::fromLatin1(kOpenHint));
}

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

TFormInitHooks TForm1::InitHooks() {
  TFormInitHooks h;
  h.LoadZoomBands = [] { LoadAllZoomBands(); };
  h.LoadDefaultStyle = [] {
    // Until the style folders are read, the built-in style draws the map.
    if (AreaRules.empty() && LineRules.empty()) LoadTestStyle();
  };
  h.LoadElementIcons = [this] { LoadIconBitmaps(folders_.RepIcons); };
  h.CreateMapControl = [this] { CreateMapControl(); };
  h.CreateSmallGlobe = [this] { MercatorAltitudeLimit(); };
  h.LoadFonts = [this] {
    Tavra1_->OSMTileSatON = true;
    Tavra1_->TypeRelief = TRelief::ReliefGris;
    LoadFonts(folders_.RepFonts);
  };
  h.LoadCoarsestBand = [this] { LoadCoarsestBand(); };
  h.WireViewEvents = [this] { WireViewEvents(); };
  h.Finish = [this] { FinishStart(); };
  h.Progress = [this](const std::string& text, int percent) { ShowSplashProgress(text, percent); };
  return h;
}

void TForm1::FormInit() {
  checks_->StartDownloads();
  initResult_ = RunFormInit(InitHooks());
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
    Tavra1_.reset();
    EndStart(kFailedStartExitCode);
    return;
  }
  startEnded_ = true;
  Q_EMIT StartFinished();
  OpenCommandLineFile();
}

void TForm1::CreateMapControl() {
  TMapViewOwner owner;
  owner.Offline = checks_ && checks_->OfflineMode;
  Tavra1_ = std::make_unique<Ttavra>(owner, ReadTileLoadSettings(folders_.RepRoot));
  Ttavra& m = *Tavra1_;
  TTavraProjection& p = m.Projection();
  p.RenderBackFace = false;
  m.SetTypeProjection(TTypeProjection::TypeSpherical);
  p.SetAltitude(kFirstAltitude);
  p.SetCenterLatitude(kFirstCenterLatitude);
  p.SetScaleFactor(kStartScaleFactor);
  p.SetXRotation(kStartXRotation);
  p.SetXOrigin(kStartXOrigin);
  p.SetYOrigin(kStartYOrigin);
  p.SetXAxisChanges(TXAxisChanges::xaYOrigin);
  p.SetYAxisChanges(TYAxisChanges::yaCentralMeridian);
  // Hidden until the first paint is asked for: no paint runs before Init.
  mapWidget_ = new TavraMapWidget(m, mapArea_);
  mapWidget_->hide();
  PlaceMapWidget();
  m.Init(kInitAltitude, kHomeLatitude, kHomeLongitude);
  m.ReliefTileON = true;
  m.TypeRelief = TRelief::ReliefCouleur;
  m.AltitudeMin = kAltitudeMin;
  m.OSMTileSatON = true;
  m.ModeSelectFeatureAll = false;
  m.Redraw = false;
  setWindowTitle(QString::fromLatin1(kMainWindowCaption));
  const auto status = [this](const std::string& text, int panel) {
    SetStatusPanel(panel, QString::fromStdString(text));
  };
  m.FOnDoneFileStat = [status](Ttavra&, const std::string& text, std::int32_t panel) { status(text, panel); };
  m.IMapTileOSM().FOnDoneFileStat = status;
  m.FOnDoneError = [](const std::string& text) { std::fprintf(stderr, "Tavra_OSM: %s\n", text.c_str()); };
}

void TForm1::MercatorAltitudeLimit() {
  Ttavra& m = *Tavra1_;
  TTavraProjection& p = m.Projection();
  m.ReliefTileON = true;
  m.TypeRelief = TRelief::ReliefCouleur;
  m.SetTypeProjection(TTypeProjection::TypeMercator);
  p.SetCenterLongitude(0);
  // The whole Mercator map must stay within 350 degrees of the window.
  const auto fits = [&p](std::int32_t altitude) {
    p.SetAltitude(altitude);
    const TRect& r = p.View.ViewExtentsFull;
    return r.Right >= 0 && r.Left <= 0 && r.Right >= r.Left &&
           static_cast<std::int64_t>(r.Right) - r.Left <= kMercatorWidestSpan;
  };
  // The search starts at the greatest altitude the projection accepts on this canvas.
  p.SetAltitude(kMercatorSearchStart);
  const std::int32_t highest = FindMercatorAltitudeMax(p.Altitude(), kAltitudeMin, fits);
  m.AltitudeMin = kAltitudeMin;
  m.AltitudeMax = std::max(kAltitudeMin, highest - kMercatorLimitMargin);
  p.SetAltitude(m.AltitudeMax);
  m.AltitudeMax = p.Altitude();
  m.SetTypeProjection(TTypeProjection::TypeSpherical);
  p.SetCenterLatitude(kHomeLatitude);
  p.SetCenterLongitude(kHomeLongitude);
  p.SetAltitude(m.AltitudeMax);
}

void TForm1::LoadCoarsestBand() {
  TMapTileOSM& tiles = Tavra1_->IMapTileOSM();
  if (OSMZooms[kCoarsestBand].Mem)
    tiles.LoadTileBaseOSMMulti(kCoarsestBand, tiles.TabMapOSMBase, tiles.ComptTabMapOSMBase);
  if (OSMZooms[kSecondCoarsestBand].Mem)
    tiles.LoadTileBaseOSMMulti(kSecondCoarsestBand, tiles.TabMapOSMBase1, tiles.ComptTabMapOSMBase1);
}

void TForm1::WireViewEvents() {
  InstallNavigation();
  mapWidget_->show();
  RedrawFull();
}

void TForm1::InstallNavigation() {
  if (!Tavra1_ || !mapWidget_ || navigation_) return;
  NavigationHooks hooks;
  hooks.Rendered = [this] {
    ++completePaints_;
    Q_EMIT CompletePaint();
  };
  navigation_ = &tavra::viewer::InstallNavigation(*this, *mapWidget_, *Tavra1_, std::move(hooks));
  // The status bar now shows the panels; texts set before it existed move there.
  for (int panel = 0; panel < kStatusPanelCount; ++panel) {
    const QString& text = statusPanels_[static_cast<std::size_t>(panel)];
    if (!text.isEmpty()) navigation_->Panels().OnDoneFileStat(text.toStdString(), panel);
  }
}

void TForm1::FinishStart() {
  splash_.reset();
  raise();
  activateWindow();
  SetStatusPanel(kStartStatusPanel, QString::fromStdString(StartStatusText(Tavra1_->Projection().Altitude())));
}

void TForm1::PlaceMapWidget() {
  if (!mapWidget_) return;
  const int width = mapArea_->width() + 2 * kCanvasMarginX;
  const int height = mapArea_->height() + 2 * kCanvasMarginY;
  mapWidget_->setGeometry(-kCanvasMarginX, -kCanvasMarginY, width, height);
  // A hidden widget hears of its size only when shown: the control is sized now,
  // since the start computes its limits on the canvas.
  if (mapWidget_->isHidden()) Tavra1_->Resize(width, height);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mapArea_ && event->type() == QEvent::Resize) PlaceMapWidget();
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::RedrawFull() {
  if (!Tavra1_) return;
  Tavra1_->Redraw = true;
  Tavra1_->RedrawTavra();
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (EarlyClose_ || !Tavra1_) {
    event->accept();
    return;
  }
  laterWindows_.CloseAll();
  Ttavra& m = *Tavra1_;
  // An unfinished paint goes on only when its tiles arrive: the wait is on the
  // slots' loads and tasks, which also finish such a paint.
  shutdownIdle_ = WaitUntilIdle([&m] { return m.IMapTileOSM().FinLoaded(); },
                                [] { QCoreApplication::processEvents(QEventLoop::AllEvents, kShutdownProcessMs); },
                                shutdownTiming_);
  if (!shutdownIdle_) std::fprintf(stderr, "Tavra_OSM: closing while tile loads are still running\n");
  event->accept();
}

// --- Opening files -----------------------------------------------------------------------

void TForm1::ToolButton6Click() {
  Load2Click();
  if (Tavra1_ && Tavra1_->Owner().FileMode) Tavra1_->Affich_Maps = false;
}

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

void TForm1::OpenChosenFile(const QString& file) {
  if (!QFileInfo(file).isFile()) return;
  switch (ClassifyOpenFile(file.toStdString())) {
    case TOpenFileKind::Gpx:
      LoadGPXFile(file);
      break;
    case TOpenFileKind::Shapefile:
      ShowNotAvailable(QStringLiteral("Shapefile overlays"));
      break;
    case TOpenFileKind::StandardPbf:
      ImportPbfStandard(file);
      break;
    case TOpenFileKind::Store:
      ImportLOLa(file);
      if (Tavra1_) Tavra1_->Affich_Maps = false;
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
  fitAfterImport_ = kind == TOpenFileKind::StandardPbf;
  OpenChosenFile(file);
  if (kind == TOpenFileKind::Store) FitViewToStore();
}

void TForm1::ShowNotAvailable(const QString& what) {
  Inform(what + QString::fromLatin1(kNotAvailableText));
}

void TForm1::ImportPbfStandard(const QString& Fichier) {
  if (import_ || !Tavra1_) return;
  import_.emplace(fs::path(folders_.RepPRG), kBuilderProgram);
  if (!import_->Start(Fichier.toStdString())) {
    const QString error = QString::fromStdString(import_->Error());
    import_.reset();
    fitAfterImport_ = false;
    Inform(error);
    return;
  }
  ControlBar1_->setEnabled(false);
  if (mapWidget_) mapWidget_->setEnabled(false);
  importTimer_.start();
}

void TForm1::PollImport() {
  if (!import_ || !import_->Poll()) return;
  importTimer_.stop();
  const std::optional<fs::path> store = import_->StoreFile();
  import_.reset();
  ControlBar1_->setEnabled(true);
  if (mapWidget_) mapWidget_->setEnabled(true);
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

void TForm1::ImportLOLa(const QString& Fichier) {
  LoadPbfLoLa(Fichier);
  AddStoreItem(Fichier);
}

void TForm1::AddStoreItem(const QString& file) {
  ComboBox2_->addItem(file);
  ComboBox2_->setCurrentIndex(ComboBox2_->count() - 1);
  ComboBox2_->setToolTip(file);
  int longest = 0;
  for (int i = kFirstStoreItem; i < ComboBox2_->count(); ++i)
    longest = std::max(longest, static_cast<int>(ComboBox2_->itemText(i).size()));
  ComboBox2_->view()->setMinimumWidth(static_cast<int>(std::lround(kDropDownPixelsPerCharacter * longest)));
}

void TForm1::LoadPbfLoLa(const QString& Fichier) {
  if (!Tavra1_) return;
  Ttavra& m = *Tavra1_;
  OSMZoom& band = OSMZooms[kStoreBand];
  const std::string file = Fichier.toStdString();
  if (file != band.FileUNPbf) {
    m.IMapTileOSM().CleanBase(kStoreBand);
    band.ListPbf.clear();
    band.Pos.clear();
    band.DataSize.clear();
    band.FileUNPbf = file;
    band.ModeTile = false;
    LoadZoomBandIndex(band);
    m.MapPbfTile = BuildStoreTileOutlines(band);
  }
  m.Owner().FileMode = true;
  m.OSMTileSatON = true;
  RedrawFull();
}

void TForm1::FitViewToStore() {
  if (!Tavra1_ || !Tavra1_->Owner().FileMode) return;
  const std::optional<TGlobalBox> box = StoreTilesBox(OSMZooms[kStoreBand]);
  if (!box) return;
  Ttavra& m = *Tavra1_;
  const TViewFit fit = FitViewToGPX(*box, m.GlobeCanvas().CanvasWidth(), m.GlobeCanvas().CanvasHeight());
  TTavraProjection& p = m.Projection();
  if (fit.ScaleFactor) p.SetScaleFactor(*fit.ScaleFactor);
  p.SetCenterLongitude(fit.CenterLon);
  p.SetCenterLatitude(fit.CenterLat);
  if (p.Altitude() < kViewFitMinAltitude) p.SetAltitude(kViewFitMinAltitude);
  RedrawFull();
}

void TForm1::ComboBox2Change(int index) {
  if (!Tavra1_) return;
  Ttavra& m = *Tavra1_;
  if (index == 0) {
    m.OSMTileSatON = false;
    ComboBox2_->setToolTip(QString());
  } else if (index == 1) {
    m.OSMTileSatON = true;
    m.Owner().FileMode = false;
    ComboBox2_->setToolTip(QString());
  } else {
    const QString file = ComboBox2_->itemText(index);
    if (!QFileInfo(file).isFile()) return;
    ComboBox2_->setToolTip(file);
    LoadPbfLoLa(file);
    m.Affich_Maps = false;
  }
  RedrawFull();
  if (mapWidget_) mapWidget_->setFocus();
}

void TForm1::LoadError(bool) {
  ShowNotAvailable(QStringLiteral("Error overlays"));
}

void TForm1::ToolButton21Click() {
  if (!ToolBar7_->isVisible()) return;
  ToolBar7_->hide();
  SetStatusPanel(kShapefileStatusPanel, QString());
  RedrawFull();
}

void TForm1::LoadGPXFile(const QString&) {
  ShowNotAvailable(QStringLiteral("GPX overlays"));
}

// --- Web pages ---------------------------------------------------------------------------

bool TForm1::OpenIE(const QString& url) {
  const QUrl address(url, QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  // Only web pages: a file, mail or custom address could start any program.
  const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
  if (!address.isValid() || address.host().isEmpty() || !web) return false;
  return QDesktopServices::openUrl(address);
}

void TForm1::UrlClick(const QString& url) {
  if (!OpenIE(url)) std::fprintf(stderr, "Tavra_OSM: not a web address: %s\n", url.toLocal8Bit().constData());
}

}  // namespace tavra::viewer
