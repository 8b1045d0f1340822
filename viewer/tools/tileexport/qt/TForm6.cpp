/*
 * Drives the tile export from a small tool window laid over a live map. The controls are turned
 * into one TTileExportRequest by Choice; CheckBoxClick counts its tiles, shows the estimate and
 * enables the start button, and RunExport builds the same request again and hands it to
 * TTileExport. CenterLo, CenterLa and Scale remember the user's area view: FollowPaint refreshes
 * them, and the mode and zoom handlers put them back. Two flags keep the handlers apart: Spin
 * mutes the zoom fields while both are being set, and exporting_ holds off closing and view
 * tracking while an export pumps events.
 */
#include "viewer/tools/tileexport/qt/TForm6.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <array>
#include <charconv>
#include <chrono>
#include <system_error>

#include "viewer/mapview/Ttavra.h"
#include "viewer/tools/qt/SpinEdit.h"
#include "viewer/tools/tileexport/LeafletPage.h"
#include "viewer/tools/tileexport/MapExportHost.h"
#include "viewer/tools/tileexport/TileExport.h"

namespace tavra::viewer::qt {

namespace {

constexpr int kWidth = 332;
constexpr int kHeight = 351;
// Image numbers passed to the host's ReliefButtonImage: the first goes with ReliefGris, the second
// with OnlyMer.
constexpr int kReliefButtonOff = 19;
constexpr int kReliefButtonSea = 24;
// Caps the maximum zoom in world mode, below the fields' own limit of kExportMaxZoom.
constexpr std::int32_t kWorldMaxZoom = 18;

// Formats a duration as minutes with two decimals, so 90 seconds gives "1.50". std::to_chars
// ignores the locale, so the separator is a point on every machine; a value that does not fit the
// buffer gives an empty string.
QString Minutes(std::chrono::milliseconds elapsed) {
  std::array<char, 64> text{};
  const double minutes = std::chrono::duration<double>(elapsed).count() / 60.0;
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), minutes, std::chars_format::fixed, 2);
  return ec == std::errc{} ? QString::fromLatin1(text.data(), static_cast<int>(end - text.data())) : QString();
}

QLineEdit* ReadOnlyEdit(const QString& text, QWidget* parent) {
  auto* edit = new QLineEdit(text, parent);
  edit->setReadOnly(true);
  return edit;
}

}  // namespace

// Builds the controls first and connects the zoom fields last, so the starting values set here run
// no change handler. Qt parents own the widgets, so the raw pointers kept as members are not
// deleted by hand.
TForm6::TForm6(TTilesMercatorHost host, QWidget* parent)
    : QMainWindow(parent, Qt::Tool | Qt::WindowStaysOnTopHint), host_(std::move(host)) {
  setObjectName(QStringLiteral("Form6"));
  setWindowTitle(QStringLiteral("Tiles Mercator"));
  setFont(QFont(QStringLiteral("Tahoma"), 11));
  resize(kWidth, kHeight);
  // Button3Click calls OpenUrl without testing it, so a host that supplies none gets the desktop's
  // browser here.
  if (!host_.OpenUrl) host_.OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

  QMenu* options = menuBar()->addMenu(QStringLiteral("Options"));
  isolines_ = options->addAction(QStringLiteral("Isolines"));
  graticule2_ = options->addAction(QStringLiteral("Graticule"));
  relief1_ = options->addAction(QStringLiteral("Not Relief"));
  for (QAction* a : {isolines_, graticule2_, relief1_}) a->setCheckable(true);
  QMenu* modes = menuBar()->addMenu(QStringLiteral("Extract - Mondial "));
  extract1_ = modes->addAction(QStringLiteral("Extract"));
  mondialZooms372_ = modes->addAction(QStringLiteral("Mondial Zooms 3-6"));
  // An action group is exclusive by default: checking one mode unchecks the other.
  auto* group = new QActionGroup(this);
  for (QAction* a : {extract1_, mondialZooms372_}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  extract1_->setChecked(true);
  connect(isolines_, &QAction::triggered, this, &TForm6::Isolines1Click);
  connect(graticule2_, &QAction::triggered, this, &TForm6::Graticule2Click);
  connect(relief1_, &QAction::triggered, this, &TForm6::Relief1Click);
  connect(extract1_, &QAction::triggered, this, [this] { ModeClick(false); });
  connect(mondialZooms372_, &QAction::triggered, this, [this] { ModeClick(true); });

  auto* central = new QWidget(this);
  auto* grid = new QGridLayout(central);
  button1_ = new QPushButton(QStringLiteral("Extract "), central);
  QFont bold = button1_->font();
  bold.setBold(true);
  button1_->setFont(bold);
  button2_ = new QPushButton(QStringLiteral("Center Min Zoom"), central);
  button2_->hide();
  spinEdit1_ = new TSpinEdit(central);
  spinEdit1_->SetRange(0, kExportMaxZoom);
  // The values 3 and 8 last only until FormShow finds a map; CheckBox1Click then sets the mode's
  // own range.
  spinEdit1_->SetValue(3);
  spinEdit2_ = new TSpinEdit(central);
  spinEdit2_->SetRange(0, kExportMaxZoom);
  spinEdit2_->SetValue(8);
  edit1_ = ReadOnlyEdit(QStringLiteral("Start Extract"), central);
  edit2_ = ReadOnlyEdit(QString(), central);
  edit3_ = ReadOnlyEdit(QString(), central);
  edit4_ = ReadOnlyEdit(QString(), central);
  edit5_ = ReadOnlyEdit(QStringLiteral("Attention"), central);
  button3_ = new QPushButton(QStringLiteral("View html"), central);
  button3_->setEnabled(false);
  checkBox1_ = new QCheckBox(QStringLiteral("Mondial"), central);
  checkBox2_ = new QCheckBox(QStringLiteral("Box of the open file"), central);
  // Stays disabled until Choice learns from the host that there is a data box.
  checkBox2_->setEnabled(false);
  grid->addWidget(button1_, 0, 0, 1, 2);
  grid->addWidget(checkBox1_, 0, 2, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Min Zoom : "), central), 1, 0);
  grid->addWidget(spinEdit1_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Max Zoom : "), central), 2, 0);
  grid->addWidget(spinEdit2_, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("Temps environ :"), central), 3, 0);
  grid->addWidget(edit3_, 3, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Fichiers :"), central), 4, 0);
  grid->addWidget(edit2_, 4, 1);
  grid->addWidget(new QLabel(QStringLiteral("/"), central), 4, 2);
  grid->addWidget(edit4_, 4, 3);
  grid->addWidget(new QLabel(QStringLiteral("Current time"), central), 5, 0);
  grid->addWidget(edit1_, 5, 1, 1, 3);
  grid->addWidget(edit5_, 6, 0, 1, 4);
  grid->addWidget(checkBox2_, 1, 2, 1, 2);
  grid->addWidget(button3_, 7, 0, 1, 2);
  grid->addWidget(button2_, 7, 2, 1, 2);
  setCentralWidget(central);

  connect(button1_, &QPushButton::clicked, this, &TForm6::Button1Click);
  connect(button2_, &QPushButton::clicked, this, [this] { ScaleToZoom(spinEdit1_->Value()); });
  connect(button3_, &QPushButton::clicked, this, &TForm6::Button3Click);
  // setChecked on an action emits toggled but not triggered, so ModeClick does not run from here
  // and CheckBox1Click has to be called directly.
  connect(checkBox1_, &QCheckBox::clicked, this, [this] {
    (checkBox1_->isChecked() ? mondialZooms372_ : extract1_)->setChecked(true);
    CheckBox1Click();
  });
  connect(checkBox2_, &QCheckBox::clicked, this, [this] { CheckBoxClick(); });
  connect(spinEdit1_, &TSpinEdit::Changed, this, [this](std::int32_t) { SpinEdit1Change(); });
  connect(spinEdit2_, &TSpinEdit::Changed, this, [this](std::int32_t) { SpinEdit2Change(); });
}

TForm6::~TForm6() = default;

// Delivers pending events in the middle of a handler. Slots, paints and close requests can
// therefore run before this returns, which is why callers set their guard flags beforehand.
void TForm6::ProcessMessages() {
  QCoreApplication::processEvents();
}

void TForm6::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimized window is
  // restored. Running FormShow for them would overwrite the remembered altitude and reset the zoom
  // range.
  if (!event->spontaneous()) FormShow();
}

void TForm6::closeEvent(QCloseEvent* event) {
  // An export in progress has RunExport on the call stack and delivers events from there, so a
  // close request can arrive. It is refused, since FormClose would move the view under the running
  // export.
  if (exporting_) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
  FormClose();
}

void TForm6::FormShow() {
  if (host_.Map == nullptr) return;
  Ttavra& m = *host_.Map;
  // The view must be remembered before CheckBox1Click below, which centres the map on CenterLo and
  // CenterLa.
  CenterLo = m.Projection().CenterLongitude();
  CenterLa = m.Projection().CenterLatitude();
  Alti = m.Projection().Altitude();
  m.Isoline = false;
  for (QAction* a : {isolines_, graticule2_, relief1_}) a->setChecked(false);
  if (host_.ShowSmallGlobe) host_.ShowSmallGlobe(false);
  CheckBox1Click();
  ScaleToZoom(spinEdit1_->Value());
}

// Puts the map back at the altitude it had on opening. The centre may be a later one, because
// FollowPaint updates CenterLo and CenterLa but leaves Alti alone.
void TForm6::FormClose() {
  if (host_.Map == nullptr) return;
  Ttavra& m = *host_.Map;
  // The altitude first: a new scale moves the position under the canvas centre.
  m.SetAltitude(Alti);
  m.SetCenterLongitude(CenterLo);
  m.SetCenterLatitude(CenterLa);
  if (host_.ReliefButtonImage) host_.ReliefButtonImage(kReliefButtonOff);
  m.RedrawTavra();
  ProcessMessages();
  if (host_.Closed) host_.Closed();
  if (host_.ShowSmallGlobe) host_.ShowSmallGlobe(true);
  if (host_.EnableControlBar) host_.EnableControlBar(true);
}

void TForm6::ScaleToZoom(std::int32_t zoom) {
  if (host_.Map == nullptr) return;
  ScaleMapToZoom(*host_.Map, zoom);
  ProcessMessages();
}

// Returns the map to the remembered area view. A Scale of 0 means that no paint has been followed
// yet, so there is no scale to restore.
void TForm6::RestoreSavedView() {
  if (host_.Map == nullptr) return;
  Ttavra& m = *host_.Map;
  if (Scale == 0)
    m.SetViewRect(TRect{});  // fits the whole map
  else
    m.SetScaleFactor(Scale);
  m.SetCenterLatitude(CenterLa);
  m.SetCenterLongitude(CenterLo);
}

void TForm6::CheckBox1Click() {
  // Mutes both change handlers while the range is replaced. Otherwise, going from 14-18 to the
  // world's 3-6, the new maximum of 6 would be raised to the old minimum of 14, leaving 3-14.
  Spin = false;
  edit1_->setText(QStringLiteral("Start"));
  if (checkBox1_->isChecked()) {
    spinEdit2_->SetValue(6);
    spinEdit1_->SetValue(3);
    if (host_.Map != nullptr) {
      host_.Map->SetCenterLongitude(0);
      host_.Map->SetCenterLatitude(0);
    }
  } else {
    spinEdit2_->SetValue(18);
    spinEdit1_->SetValue(14);
    if (host_.Map != nullptr) {
      host_.Map->SetCenterLongitude(CenterLo);
      host_.Map->SetCenterLatitude(CenterLa);
    }
  }
  Spin = true;
  // One call stands in for the muted changes: it checks the range, places the view and recounts
  // the tiles.
  SpinEdit1Change();
}

void TForm6::SpinEdit1Change() {
  if (!Spin) return;
  // The field being edited gives way: with a maximum of 8, a minimum of 9 goes back to 8.
  // SpinEdit2Change likewise raises a maximum that falls below the minimum.
  if (spinEdit1_->Value() > spinEdit2_->Value()) spinEdit1_->SetValue(spinEdit2_->Value());
  if (!checkBox1_->isChecked()) ScaleToZoom(spinEdit1_->Value());
  CheckBoxClick();
}

void TForm6::SpinEdit2Change() {
  if (!Spin) return;
  if (checkBox1_->isChecked() && spinEdit2_->Value() > kWorldMaxZoom) spinEdit2_->SetValue(kWorldMaxZoom);
  if (spinEdit2_->Value() < spinEdit1_->Value()) spinEdit2_->SetValue(spinEdit1_->Value());
  CheckBoxClick();
}

// Reads the controls into a request, and also updates the box option: without a data box it is
// disabled and unticked, so a stale tick cannot select a box that is gone. World mode leaves the
// centre at the request's default of 0, 0.
TTileExportRequest TForm6::Choice() {
  TTileExportRequest request;
  request.MinZoom = spinEdit1_->Value();
  request.MaxZoom = spinEdit2_->Value();
  request.Mondial = checkBox1_->isChecked();
  // The host is asked each time, since the open data may have changed since the last call; world
  // mode ignores the box.
  const std::optional<TExportBox> box = !request.Mondial && host_.DataBox ? host_.DataBox() : std::nullopt;
  checkBox2_->setEnabled(box.has_value());
  if (!box) checkBox2_->setChecked(false);
  if (box && checkBox2_->isChecked()) {
    request.Box = box;
    // The middle of the box stands as the centre: West 2 and East 6 give 4.
    request.Lon = (box->West + box->East) / 2;
    request.Lat = (box->South + box->North) / 2;
  } else if (!request.Mondial) {
    request.Lon = CenterLo;
    request.Lat = CenterLa;
  }
  return request;
}

// Brings the form in line with the current choice: places the map at the minimum zoom, then shows
// the count and estimate and decides whether the export may start.
void TForm6::CheckBoxClick() {
  TTileExportRequest request = Choice();
  if (request.Mondial) {
    ScaleToZoom(request.MinZoom);
  } else {
    RestoreSavedView();
    ScaleToZoom(request.MinZoom);
    // The whole map fitted (no view remembered yet) may not reach the
    // remembered centre: it is put back at the minimum zoom.
    if (host_.Map != nullptr) {
      host_.Map->SetCenterLatitude(CenterLa);
      host_.Map->SetCenterLongitude(CenterLo);
    }
  }
  // The count is -1 for zooms out of order or range; the estimate then takes 0 tiles, and the
  // start button is disabled below.
  const std::int64_t count = ExportTileCount(request);
  edit3_->setText(
      QString::fromStdString(EstimateText(EstimateMinutes(std::max<std::int64_t>(count, 0), request.Mondial))));
  edit4_->setText(QStringLiteral(" %1").arg(count));
  edit2_->setText(QStringLiteral(" 0"));
  NbFichier = count;
  // In world mode zooms 3 to 6 make 64 + 256 + 1024 + 4096 = 5440 tiles and are allowed; adding
  // zoom 7 brings 16384 more, 21824 in all, which is over the limit.
  const bool allowed = count >= 0 && count <= kExportTileLimit;
  button1_->setEnabled(allowed);
  edit5_->setText(allowed ? QStringLiteral("ATTENTION ") : QStringLiteral("ATTENTION : Fichiers >20000"));
}

// Takes over the view the user made by moving the map. It does nothing during an export, whose
// paints show the blocks being saved and not a view the user chose.
void TForm6::FollowPaint() {
  if (exporting_ || !isVisible() || host_.Map == nullptr) return;
  const Ttavra& m = *host_.Map;
  // The view is remembered first: the minimum zoom's change puts the
  // remembered view back, which must be the one the user just made.
  if (!checkBox1_->isChecked()) {
    CenterLo = m.Projection().CenterLongitude();
    CenterLa = m.Projection().CenterLatitude();
    Scale = m.Projection().ScaleFactor();
  }
  // Setting the field only when the zoom differs keeps a paint at an unchanged zoom from starting
  // another round of view changes.
  if (spinEdit1_->Value() != m.ZoomActif) spinEdit1_->SetValue(m.ZoomActif);
}

void TForm6::Button1Click() {
  // The page of an earlier run can no longer be opened from here on, even if the dialog is
  // cancelled; a successful RunExport enables the button again.
  button3_->setEnabled(false);
  if (host_.Map == nullptr || !host_.ChooseSaveFile) return;
  const QString chosen = host_.ChooseSaveFile(QString::fromStdString(host_.ScreenShotFolder.string()));
  if (chosen.isEmpty()) return;
  // The name alone: the folder chosen in the dialog is not used.
  const std::string name = QFileInfo(chosen).completeBaseName().toStdString();
  if (!PlainFolderName(name)) {
    edit1_->setText(QStringLiteral("Not started"));
    edit5_->setText(QStringLiteral("ATTENTION : \"%1\" is no plain folder name").arg(QString::fromStdString(name)));
    return;
  }
  RunExport(name);
}

// Runs the whole export inside the button's handler, with Button1Click having checked that the map
// exists. The refusals come first, before the form is disabled or a folder is created, so each can
// simply return.
void TForm6::RunExport(const std::string& name) {
  Ttavra& m = *host_.Map;
  // Without a paint function from the host, each paint counts as complete.
  TMapExportHost mapHost(
      m, host_.PaintUntilComplete ? host_.PaintUntilComplete : [] { return true; });
  if (const std::string why = CanvasTooSmall(mapHost); !why.empty()) {
    // Nothing could be placed on the canvas: the export is not started.
    edit1_->setText(QStringLiteral("Not started: window too small"));
    edit5_->setText(QStringLiteral("ATTENTION : ") + QString::fromStdString(why));
    return;
  }
  TTileExportRequest request = Choice();
  request.Folder = host_.ScreenShotFolder / name;
  if (const std::string why = ZoomsRefused(mapHost, request.MinZoom, request.MaxZoom); !why.empty()) {
    // Tiles of those zooms would show another box under their names: the export is not started.
    edit1_->setText(QStringLiteral("Not started: zooms the map cannot draw"));
    edit5_->setText(QStringLiteral("ATTENTION : ") + QString::fromStdString(why));
    return;
  }
  if (host_.LeafletBaseUrl.empty()) {
    // The page takes Leaflet from beside it: a file missing there is said before hours of tiles, not after.
    if (const std::filesystem::path missing = MissingLeafletFile(host_.LeafletFiles); !missing.empty()) {
      edit1_->setText(QStringLiteral("Not started: Leaflet's files missing"));
      edit5_->setText(
          QStringLiteral("ATTENTION : Leaflet's file %1 is missing").arg(QString::fromStdString(missing.string())));
      return;
    }
  }
  // The export moves the map from block to block, so the present view is kept here and put back
  // afterwards, also when Run throws.
  const long double savedScale = m.Projection().ScaleFactor();
  const long double savedLon = m.Projection().CenterLongitude();
  const long double savedLat = m.Projection().CenterLatitude();
  // The area around the remembered view or over the open file's box; the world from 0, 0.
  Long = QString::fromStdString(TwoDecimals(request.Lon));
  Lat = QString::fromStdString(TwoDecimals(request.Lat));
  edit1_->setText(QStringLiteral("Start"));
  // Disabling the form stops clicks and typing but not a close request from the window system,
  // which exporting_ covers. Both must be set before the progress callback first delivers events.
  setEnabled(false);
  exporting_ = true;
  std::int64_t step = 1;
  const auto progress = [&](std::int64_t written, std::int64_t planned, std::chrono::milliseconds elapsed) {
    // Refreshes the form about once per hundred tiles, even when the count jumps: at 250 written,
    // step becomes 3 and the next refresh waits for 300.
    if (written / 100 < step) return;
    step = written / 100 + 1;
    edit2_->setText(QStringLiteral(" %1").arg(written));
    edit1_->setText(QStringLiteral(" Temps :  ") + Minutes(elapsed) + QStringLiteral(" mn"));
    const double minutes = std::chrono::duration<double>(elapsed).count() / 60.0;
    // Projects the total time, not the time left: 2 minutes for 500 of 2000 tiles gives 8 minutes.
    edit3_->setText(QString::fromStdString(
        EstimateText(written > 0 ? minutes * static_cast<double>(planned) / static_cast<double>(written) : 0)));
    // The export occupies the interface thread, so the new texts would not be painted without
    // this.
    ProcessMessages();
  };
  TTileExportResult result;
  QString failure;
  try {
    std::error_code ec;
    // A folder that already exists is no error: a second export under the same name writes over
    // its tiles.
    std::filesystem::create_directories(request.Folder, ec);
    result = TTileExport(mapHost).Run(request, progress);
  } catch (const ETavraException& e) {
    failure = QString::fromStdString(e.Detail());
  } catch (const std::exception& e) {
    failure = QString::fromStdString(e.what());
  }
  m.SetScaleFactor(savedScale);
  m.SetCenterLatitude(savedLat);
  m.SetCenterLongitude(savedLon);
  // Area mode keeps the restored centre but ends at the minimum zoom, as CheckBoxClick leaves it;
  // world mode keeps the saved scale.
  if (!request.Mondial) ScaleToZoom(request.MinZoom);
  m.RedrawTavra();
  edit2_->setText(QStringLiteral(" %1").arg(result.Written));
  edit1_->setText(QStringLiteral("FIN : ") + Minutes(result.Elapsed) + QStringLiteral(" mn"));
  // The page shows what was written, also when some tiles are missing.
  if (failure.isEmpty()) {
    try {
      const std::filesystem::path page = request.Folder / (name + ".html");
      TLeafletPage leaflet;
      leaflet.LeafletBaseUrl = host_.LeafletBaseUrl;
      leaflet.TileBaseUrl = FileUrl(request.Folder);
      leaflet.MinZoom = request.MinZoom;
      leaflet.MaxZoom = request.MaxZoom;
      leaflet.Lon = request.Lon;
      leaflet.Lat = request.Lat;
      WriteLeafletPage(page, leaflet);
      // An empty base URL means the page loads Leaflet from its own folder, so the files checked
      // before the start are copied there.
      if (leaflet.LeafletBaseUrl.empty()) CopyLeafletFiles(host_.LeafletFiles, request.Folder);
      FichierTiles = QString::fromStdString(FileUrl(page));
      // Reached only once the page and its files are in place; an exception above leaves the
      // button disabled and its text goes to the message line.
      button3_->setEnabled(true);
    } catch (const std::exception& e) {
      failure = QString::fromStdString(e.what());
    }
  }
  // An earlier failure takes precedence over the count of missing tiles. Otherwise the text reads,
  // for example, "12 tiles not written", followed by the reason if the run stopped early.
  if (failure.isEmpty() && (result.Missing > 0 || !result.Stopped.empty()))
    failure = QStringLiteral("%1 tiles not written").arg(result.Missing) +
              (result.Stopped.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(result.Stopped));
  if (!failure.isEmpty()) edit5_->setText(QStringLiteral("ATTENTION : ") + failure);
  // Cleared last, because ScaleToZoom above delivers events: until here a close request is still
  // refused and paints do not change the remembered view.
  exporting_ = false;
  setEnabled(true);
}

void TForm6::Button3Click() {
  if (FichierTiles.isEmpty()) return;
  // The address is already percent-encoded, so it is parsed as encoded text and its escapes are
  // not encoded a second time.
  host_.OpenUrl(QUrl::fromEncoded(FichierTiles.toUtf8(), QUrl::StrictMode));
}

void TForm6::Isolines1Click() {
  // The check mark follows the host's answer, not the flip Qt made on the click; without a host
  // function it is cleared.
  isolines_->setChecked(host_.ToggleIsolines ? host_.ToggleIsolines() : false);
}

void TForm6::Graticule2Click() {
  // The action has already flipped its check: it was checked when it is not now.
  const bool wasChecked = !graticule2_->isChecked();
  graticule2_->setChecked(host_.Graticule ? host_.Graticule(!wasChecked) : false);
}

// Here the check means that relief is off: checking selects OnlyMer, unchecking returns to
// ReliefGris, and the host's button image changes along with it.
void TForm6::Relief1Click() {
  const bool wasChecked = !relief1_->isChecked();
  if (host_.Map == nullptr) return;
  Ttavra& m = *host_.Map;
  if (wasChecked) {
    m.TypeRelief = TRelief::ReliefGris;
    if (host_.ReliefButtonImage) host_.ReliefButtonImage(kReliefButtonOff);
    relief1_->setChecked(false);
  } else {
    m.TypeRelief = TRelief::OnlyMer;
    if (host_.ReliefButtonImage) host_.ReliefButtonImage(kReliefButtonSea);
    relief1_->setChecked(true);
  }
  m.RedrawTavra();
}

// Switches the mode from the menu. setChecked does not emit clicked or triggered, so the check box
// and the actions are aligned without re-entering the handlers, and the closing CheckBox1Click
// applies the mode once.
void TForm6::ModeClick(bool mondial) {
  if (mondial) {
    button1_->setText(QStringLiteral("Mondial"));
    checkBox1_->setChecked(true);
    mondialZooms372_->setChecked(true);
  } else {
    RestoreSavedView();
    button1_->setText(QStringLiteral("Extract"));
    checkBox1_->setChecked(false);
    extract1_->setChecked(true);
  }
  CheckBox1Click();
}

}  // namespace tavra::viewer::qt

// The meta-object code of TForm6.h, compiled with this source.
#include "moc_TForm6.cpp"
