// The main window as a user finds it, offscreen on a program root made by the
// main job's tools: the back and forward buttons, every tool button's image
// (by its drawn pixels) and hint, the status bar's resolution, download and
// load-time panels, the style's coordinate format, the maintenance notice,
// a store filling the view, the controls an import disables, the order
// panel's close button, what the splash screen says while it waits, the tile
// outlines drawn on the map with the hint of the tile under the pointer, and
// the map's own messages shown in a box, and the style-test mode; the status
// bar's panels side by side; what closing the window empties and frees.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDockWidget>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ViewerStartSupport.h"
#include "UnitCommune/ImageSat.h"
#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/QrstKey.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/PosixFile.h"
#include "platform/ShapelibHandles.h"
#include "support/TestFolders.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/layers/globe/qt/GlobeSmallWidget.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/mainwindow/navigation/qt/MapNavigation.h"
#include "viewer/mainwindow/trees/qt/RenderingOrderPanel.h"
#include "viewer/mainwindow/trees/qt/ToolBarImages.h"
#include "viewer/mainwindow/trees/qt/ViewOptionsToolBar.h"
#include "viewer/mapview/Overlays.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/render/labels/UnitTEXTGlyph.h"
#include "viewer/tools/dialogs/qt/TForm2.h"
#include "viewer/tools/reliefparams/qt/TForm10.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

using tavra::testing::LoopbackHttpServer;

const fs::path kSources = TAVRA_NPM_DATA_DIR;

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override { root_ = MainJobRootOrSkip(kSources); }
  void TearDown() override {
    if (window_) window_->close();
    window_.reset();
    root_.reset();
  }
  // Starts the viewer (offline unless a server is given) and waits for its first complete paint.
  TForm1& Start(QStringList arguments = {}, LoopbackHttpServer* server = nullptr) {
    if (server) root_->SetServer(server->Url(""));
    window_ = StartViewer(*root_, prompts_, std::move(arguments));
    EXPECT_NE(window_->Tavra1(), nullptr) << window_->InitResult().Message();
    EXPECT_TRUE(ProcessUntil([&] { return window_->CompletePaints() > 0; }, 60'000)) << "no complete paint";
    return *window_;
  }
  // Asks for a paint and waits until it is complete and its idle pass has run.
  void Settle() {
    const int paints = window_->CompletePaints();
    const int passes = window_->Navigation()->IdlePasses();
    window_->Tavra1()->Redraw = true;
    window_->Tavra1()->RedrawTavra();
    ASSERT_TRUE(ProcessUntil([&] { return window_->CompletePaints() > paints; }, 60'000));
    ASSERT_TRUE(ProcessUntil([&] { return window_->Navigation()->IdlePasses() > passes; }, 10'000));
  }
  ViewOptionsToolBar& Bar() { return *window_->ViewOptionsBar(); }
  TTavraProjection& P() { return window_->Tavra1()->Projection(); }

  ViewerApp app_;
  std::unique_ptr<ViewerRoot> root_;
  RecordedPrompts prompts_;
  UrlCatcher urls_;
  std::unique_ptr<TForm1> window_;
};

// True when the drawn button shows `cell` unscaled somewhere: every opaque pixel of the cell is found.
bool ShowsImage(QWidget& button, const QImage& cell) {
  const QImage drawn = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage image = cell.convertToFormat(QImage::Format_ARGB32);
  int opaque = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) == 255 ? 1 : 0;
  if (opaque < 20) return false;  // no image to find
  for (int oy = 0; oy + image.height() <= drawn.height(); ++oy) {
    for (int ox = 0; ox + image.width() <= drawn.width(); ++ox) {
      bool all = true;
      for (int y = 0; y < image.height() && all; ++y)
        for (int x = 0; x < image.width() && all; ++x) {
          const QRgb want = image.pixel(x, y);
          if (qAlpha(want) == 255 && (drawn.pixel(ox + x, oy + y) & 0xFFFFFF) != (want & 0xFFFFFF)) all = false;
        }
      if (all) return true;
    }
  }
  return false;
}

TEST_F(MainWindow, BackAndForwardStepThroughThreeMovesAndStopAtEitherEnd) {
  if (!root_) return;
  Start();
  Settle();
  ASSERT_EQ(window_->Navigation()->History().Count(), 1u);
  EXPECT_FALSE(Bar().Undo().isEnabled());
  EXPECT_FALSE(Bar().Redo().isEnabled());
  const std::int32_t altitudes[] = {P().Altitude(), 600'000, 450'000, 300'000};
  for (int i = 1; i < 4; ++i) {
    window_->Tavra1()->SetCenterLongitude(5.0L + i);
    window_->Tavra1()->SetAltitude(altitudes[i]);
    Settle();
  }
  ASSERT_EQ(window_->Navigation()->History().Count(), 4u);
  EXPECT_TRUE(Bar().Undo().isEnabled());
  EXPECT_FALSE(Bar().Redo().isEnabled());
  for (int i = 2; i >= 0; --i) {
    QTest::mouseClick(&Bar().Undo(), Qt::LeftButton);
    EXPECT_EQ(P().Altitude(), altitudes[i]);
    Settle();  // the restored view is not recorded again
    EXPECT_EQ(window_->Navigation()->History().Count(), 4u);
  }
  EXPECT_FALSE(Bar().Undo().isEnabled());
  EXPECT_TRUE(Bar().Redo().isEnabled());
  QTest::mouseClick(&Bar().Undo(), Qt::LeftButton);  // disabled: nothing
  EXPECT_EQ(P().Altitude(), altitudes[0]);
  for (int i = 1; i < 4; ++i) {
    QTest::mouseClick(&Bar().Redo(), Qt::LeftButton);
    EXPECT_EQ(P().Altitude(), altitudes[i]);
    EXPECT_NEAR(static_cast<double>(P().CenterLongitude()), 5.0 + i, 1e-9);
    Settle();
  }
  EXPECT_FALSE(Bar().Redo().isEnabled());
  EXPECT_TRUE(Bar().Undo().isEnabled());
}

TEST_F(MainWindow, TheSmallGlobeShowsTheMapsCentreAndSteersTheMap) {
  if (!root_) return;
  Start();
  Settle();
  GlobeSmallWidget* globe = window_->SmallGlobeWindow();
  ASSERT_NE(globe, nullptr);
  EXPECT_FALSE(globe->isVisible());
  window_->Tavra1()->SetCenterLongitude(20.0L);
  Settle();
  QTest::mouseClick(&Bar().SmallGlobe(), Qt::LeftButton);
  ASSERT_TRUE(globe->isVisible());
  auto& small = dynamic_cast<TGlobeSmall&>(globe->Control());
  EXPECT_NEAR(static_cast<double>(small.Projection().CenterLongitude()), 20.0, 1e-6);
  ASSERT_TRUE(ProcessUntil([&] { return (globe->Shown().pixel(55, 20) & 0xFFFFFFu) == 0x26004Du; }))
      << "the cross-hair shows";
  // Turning the globe westward by its middle moves the map east.
  QTest::mousePress(globe, Qt::LeftButton, Qt::NoModifier, QPoint(55, 55));
  for (int x = 54; x >= 35; --x) QTest::mouseMove(globe, QPoint(x, 55));
  QTest::mouseRelease(globe, Qt::LeftButton, Qt::NoModifier, QPoint(35, 55));
  const long double lon = small.Projection().CenterLongitude();
  EXPECT_GT(lon, 30.0L);
  EXPECT_EQ(P().CenterLongitude(), lon);
  Settle();
  // A history step back takes the globe along.
  QTest::mouseClick(&Bar().Undo(), Qt::LeftButton);
  EXPECT_NEAR(static_cast<double>(small.Projection().CenterLongitude()), static_cast<double>(P().CenterLongitude()),
              1e-9);
  QTest::mouseClick(&Bar().SmallGlobe(), Qt::LeftButton);
  EXPECT_FALSE(globe->isVisible());
}

TEST_F(MainWindow, EveryToolButtonDrawsItsImageAndShowsItsHint) {
  if (!root_) return;
  TForm1& w = Start();
  // The whole toolbar on a screen as wide as most.
  w.resize(1900, 700);
  QCoreApplication::processEvents();
  const QString br = QStringLiteral("\n\r");
  const struct {
    const char* name;
    int image;
    QString hint;  // empty: the button's own caption
  } buttons[] = {
      {"ToolButton6", kOpenImage,
       "  Open ..." + br + " *.osmtile.pbf " + br + " *.osm.pbf" + br + " *.shp" + br + " *.gpx"},
      {"ToolButton45", kSmallGlobeImage, " On/Off Small Globe" + br + "displayed on the right"},
      {"ToolButton47", kWorldImage, "Back to the globe"},
      {"ToolButton49", kGraticuleImage, "Graticule"},
      {"ToolButton1", kUndoImage, "Undo"},
      {"ToolButton8", kRedoImage, "Redo"},
      {"ToolButton16", kReliefOnImage, "On/Off Relief"},
      {"ToolButton35", kIsolineOffImage, "On/Off Level lines" + br + "     Zoom>=13"},
      {"ToolButton41", kReliefParametersImage, "Relief Parameters"},
      {"ToolButton10", kSearchImage, "Search with" + br + "Nominatim"},
      {"ToolButton12", kPlacesImage, "Lieux test"},
      {"ToolButton38", kHintsOffImage, "Toggle Show Hint"},
      {"Button1", kLanguageImage, "First and Second language"},
      {"ToolButton18", kSettingsImage, "Settings"},
      {"ToolButton32", kTilesImage, "Outline tiles"},
      {"ToolButton33", kScreenshotImage, "Screenshot"},
      {"ToolButton29", kHelpImage, "Help"},
      {"ToolButton14", kSpeedImage, "Speed"},
      {"ToolButton22", kFeaturesImage,
       "Map features" + br + "Modify (Dbl click)" + br + "Ordering (Right click)" + br + "Etc ..."},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.name);
    auto* button = w.findChild<QToolButton*>(QString::fromLatin1(b.name));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->toolTip(), b.hint);
    // A disabled button draws its image greyed: the history buttons are compared while they can step.
    button->setEnabled(true);
    EXPECT_TRUE(ShowsImage(*button, ToolImageAt(b.image))) << "image " << b.image;
    for (const int other : {int{kWorldImage}, int{kReliefOffImage}}) {
      if (other != b.image) {
        EXPECT_FALSE(ShowsImage(*button, ToolImageAt(other))) << "also image " << other;
      }
    }
  }
  // Images that carry state follow it: relief off, hints on.
  QTest::mouseClick(&Bar().Relief(), Qt::LeftButton);
  EXPECT_TRUE(ShowsImage(Bar().Relief(), ToolImageAt(kReliefOffImage)));
  QTest::mouseClick(&Bar().Hints(), Qt::LeftButton);
  EXPECT_TRUE(ShowsImage(Bar().Hints(), ToolImageAt(kHintsOnImage)));
}

TEST_F(MainWindow, StatusPanelOneGivesTheResolutionOfTheView) {
  if (!root_) return;
  const fs::path store = tavra::test::MonacoStore();
  // The store is drawn at every zoom, offline too.
  Start({QString::fromStdString(store.string())});
  // The relief level's resolution by half-zoom.
  const auto expected = [](int demiZoom) -> std::string {
    if (demiZoom <= 10) return "432s 6400m";
    if (demiZoom == 11) return "216s 3200m";
    if (demiZoom <= 13) return "144s 3200m";
    if (demiZoom <= 16) return "72s 1600m";
    if (demiZoom <= 18) return "24s 800m";
    if (demiZoom <= 20) return "12s 400m";
    if (demiZoom == 21) return "6s 200m";
    if (demiZoom <= 23) return "6s 100m";
    if (demiZoom <= 26) return "3s 100m";
    if (demiZoom <= 28) return "1s 50m";
    return "1s 25m";
  };
  std::vector<std::string> seen;
  for (const std::int32_t altitude : {900'000, 60'000, 2'100, 300}) {
    SCOPED_TRACE(altitude);
    window_->Tavra1()->SetAltitude(altitude);
    Settle();
    Ttavra& m = *window_->Tavra1();
    const std::string text = expected(m.DemiZoom);
    const QString panel = window_->StatusPanel(1);
    EXPECT_TRUE(
        panel.startsWith(QString::fromStdString(" " + m.Bands()[m.FctBaseOSMActif()].ZoomBase + " " + text + " Alt: ")))
        << panel.toStdString() << " at half-zoom " << int{m.DemiZoom};
    seen.push_back(text);
  }
  EXPECT_EQ(seen.front(), "432s 6400m");
  EXPECT_NE(seen.back(), seen.front()) << "the same resolution at every zoom";
}

TEST_F(MainWindow, PanelTenCountsTheDownloadsAndPanelEightTheLoadTime) {
  if (!root_) return;
  // An online start: the server's versions equal the local (empty) ones, its tiles of the Z6Z8 band are there.
  LoopbackHttpServer server;
  const fs::path served = root_->Root() / "served";
  fs::create_directories(served / "public/OSMtilepbf");
  std::ofstream(served / "public/OSMtilepbf/Version.txt") << "\r\n\r\n\r\n\r\n\r\n";
  server.ServeFolder(served);
  server.Respond("/", "200 OK", "<html>tiles</html>");
  // The zoom-6 tiles around Monaco in the band's list, each served as the coarsest band's first tile.
  const pbf::TPackedStoreFile world(root_->Root() / "StartData/Osm/Z3Z6.osmtile.pbf");
  ASSERT_GT(world.Index().Count(), 0u);
  const std::vector<std::uint8_t> tile = world.ReadTile(0);
  std::vector<std::string> around;
  for (int column = 32; column <= 34; ++column)
    for (int row = 22; row <= 24; ++row) around.push_back(pbf::TileToQRST(column, row, 6));
  std::sort(around.begin(), around.end(),
            [](const std::string& a, const std::string& b) { return pbf::QrstKeyLess(a, b); });
  std::ofstream keys(root_->Root() / "StartData/OSMHeader/HeaderZ6Z8", std::ios::binary);
  for (const std::string& key : around) {
    keys << key << "\n";
    const fs::path file = served / ("public/FullTILEDATA/Z6Z8/" + key + "/" + key + ".pbf");
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(tile.data()), static_cast<std::streamsize>(tile.size()));
  }
  keys.close();
  Start({}, &server);
  ASSERT_FALSE(window_->Checks()->OfflineMode);
  // The load time of the start shows once its view is complete.
  EXPECT_TRUE(ProcessUntil([&] { return window_->StatusPanel(8).startsWith("T:"); }, 10'000))
      << window_->StatusPanel(8).toStdString();
  // Over Monaco in the Z6Z8 band the tile manager downloads the served tiles; panel 10 shows its counters
  // after the complete paint.
  const auto downloadsBefore = TileDownloadCount.load();
  window_->Tavra1()->SetCenterLongitude(7.42L);
  window_->Tavra1()->SetCenterLatitude(43.73L);
  // The altitude of a zoom follows the canvas's size: down from the start until the band is reached.
  for (std::int32_t altitude = 200'000;
       altitude > 5'000 && window_->Tavra1()->Bands()[window_->Tavra1()->FctBaseOSMActif()].ZoomBase != "Z6Z8";
       altitude -= 10'000) {
    window_->Tavra1()->SetAltitude(altitude);
    Settle();
  }
  ASSERT_EQ(window_->Tavra1()->Bands()[window_->Tavra1()->FctBaseOSMActif()].ZoomBase, "Z6Z8")
      << int{window_->Tavra1()->ZoomActif};
  EXPECT_TRUE(ProcessUntil(
      [&] {
        if (window_->Tavra1()->PasFini) return false;
        return TileDownloadCount.load() > downloadsBefore && TileDownloadBytes.load() > 0;
      },
      30'000))
      << "no tile downloaded";
  Settle();
  EXPECT_EQ(window_->StatusPanel(10).toStdString(), DownloadText(static_cast<std::int64_t>(TileDownloadCount.load()),
                                                                 static_cast<std::int64_t>(TileDownloadBytes.load())));
  EXPECT_NE(window_->StatusPanel(10), QStringLiteral("0 0 Mo"));
}

TEST_F(MainWindow, TheStyleSaysWhetherCoordinatesShowInDegreesMinutesAndSeconds) {
  if (!root_) return;
  const fs::path params = root_->Root() / "StartData/Config/Default.cfg/Params.txt";
  for (const bool dms : {true, false}) {
    SCOPED_TRACE(dms);
    std::vector<std::string> lines = ReadTextLines(params);
    ASSERT_EQ(lines.size(), 110u);
    lines[109] = dms ? "0" : "1";
    for (std::size_t zoom = 0; zoom < 18; ++zoom) lines[1 + 3 * zoom] = "11";  // the globe's text margins
    WriteTextLines(params, lines);
    // The margins file, when there is one, stands over the margins of "Params.txt".
    fs::remove(params.parent_path() / kMarginsFileName);
    TForm1& w = Start();
    EXPECT_EQ(w.Params().ModeDMS, dms);
    EXPECT_EQ(w.Tavra1()->LabelSettings().Placement.Margins.Text, 11);
    const QPoint centre = w.MapWidget()->rect().center();
    QTest::mouseMove(w.MapWidget(), centre);
    QMouseEvent move(QEvent::MouseMove, centre, w.MapWidget()->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w.MapWidget(), &move);
    const std::string lon = w.StatusPanel(2).toStdString();
    const long double degrees = P().CenterLongitude();
    const bool shownDms = lon.find('E') != std::string::npos || lon.find('W') != std::string::npos;
    EXPECT_EQ(shownDms, dms) << lon;
    if (!dms) {
      EXPECT_EQ(lon.size(), DegreesText(degrees).size()) << lon;
      EXPECT_EQ(lon.substr(0, 3), DegreesText(degrees).substr(0, 3)) << lon;
    }
    w.close();
    window_.reset();
  }
}

TEST_F(MainWindow, ADamagedStartFileStopsTheStartNamingItsStepAndFile) {
  if (!root_) return;
  const struct {
    const char* file;
    std::string bytes;
    const char* step;  // empty: the start goes on without it
  } cases[] = {
      {"StartData/Relief/LoLa432s.binjls", std::string(300, '\x5a'), "base relief (StartData/Relief/)"},
      {"StartData/Utils/SphericCoeffReliefNew.bin", "short", "relief coefficients (StartData/Utils/)"},
      {"StartData/Icons/World860X430_1.bmp", "BM not a bitmap", "small globe (StartData/Icons/World860X430_1.bmp)"},
      {"StartData/Icons/test1.cur", std::string(64, '\x01'), "cursor (StartData/Icons/test1.cur)"},
      {"StartData/Utils/AllPoleSud.shp", "not a shapefile", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = root_->Root() / c.file;
    ASSERT_TRUE(fs::exists(file));
    const std::vector<std::uint8_t> kept = platform::ReadRegularFile(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    prompts_.errors.clear();
    window_ = StartViewer(*root_, prompts_);
    if (*c.step == '\0') {
      EXPECT_NE(window_->Tavra1(), nullptr) << window_->InitResult().Message();
      EXPECT_TRUE(prompts_.errors.empty());
    } else {
      EXPECT_EQ(window_->StartExitCode(), 1);
      EXPECT_EQ(window_->Tavra1(), nullptr);
      ASSERT_EQ(prompts_.errors.size(), 1u);
      const std::string error = prompts_.errors[0].toStdString();
      EXPECT_EQ(error.rfind(std::string("Start failed at ") + c.step, 0), 0u) << error;
      EXPECT_NE(error.find(file.filename().string()), std::string::npos) << error;
    }
    window_->close();
    window_.reset();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(kept.data()), static_cast<std::streamsize>(kept.size()));
  }
}

TEST_F(MainWindow, APublishedMaintenanceNoticeClosesTheWindowAfterThePaint) {
  if (!root_) return;
  LoopbackHttpServer server;
  server.Respond("/", "200 OK", "<html>tiles</html>");
  server.Respond("/public/OSMtilepbf/Version.txt", "200 OK", "\r\n\r\n\r\n\r\n\r\n");
  TForm1& w = Start({}, &server);
  ASSERT_TRUE(w.isVisible());
  server.Respond("/public/maintenance.html", "200 OK", "<html>\ntavra-maintenance\n</html>\n");
  // The 20-second poll, run at once: its request goes to a worker, a later tick reads the answer.
  ASSERT_TRUE(ProcessUntil(
      [&] {
        w.Timer2Timer();
        return w.Maintenance();
      },
      10'000));
  EXPECT_EQ(urls_.opened.size(), 1u);
  EXPECT_TRUE(ProcessUntil([&] { return !w.isVisible(); }, 30'000)) << "the window stayed open";
  EXPECT_FALSE(w.Tavra1()->PasFini);
}

TEST_F(MainWindow, AStoreOpenedFillsTheViewWithItsData) {
  if (!root_) return;
  const fs::path store = tavra::test::MonacoStore();
  prompts_.errors.clear();
  TForm1& w = Start();
  w.OpenChosenFile(QString::fromStdString(store.string()));
  Settle();
  const std::optional<TGlobalBox> box = StoreDataBox(store);
  ASSERT_TRUE(box);
  // Monaco's data lies within a degree; its box covers at least half of the canvas's width or height.
  EXPECT_LT(box->MaxLon - box->MinLon, 5'400'000);
  TTavraProjection& p = P();
  // The box's size in pixels at the view's scale (pixels per global unit).
  const TTavraCanvas& canvas = w.Tavra1()->GlobeCanvas();
  const double scale = static_cast<double>(p.ScaleFactor());
  const double wide = (box->MaxLon - box->MinLon) * scale / (canvas.CanvasWidth() - 200);
  const double high = (box->MaxLat - box->MinLat) * scale / (canvas.CanvasHeight() - 120);
  // And it lies in the middle of the view.
  EXPECT_NEAR(static_cast<double>(p.CenterLongitude()), (box->MinLon + box->MaxLon) / 2.0 / 5'400'000, 1e-6);
  EXPECT_NEAR(static_cast<double>(p.CenterLatitude()), (box->MinLat + box->MaxLat) / 2.0 / 5'400'000, 1e-6);
  EXPECT_GE(std::max(wide, high), 0.5) << wide << " x " << high;
  EXPECT_LE(std::max(wide, high), 1.0);
}

// Choosing an open store again in the map sources keeps the relief as its button shows it, on or off.
TEST_F(MainWindow, AStoreChosenInTheMapSourcesDrawsTheReliefItsButtonShows) {
  if (!root_) return;
  TForm1& w = Start();
  w.OpenChosenFile(QString::fromStdString(tavra::test::MonacoStore().string()));
  ASSERT_EQ(w.ComboBox2()->count(), kFirstStoreItem + 1);
  const auto choose = [&](int item) {
    w.ComboBox2()->setCurrentIndex(item);
    Q_EMIT w.ComboBox2()->activated(item);
    Settle();
  };
  struct Shown {
    int image;
    TRelief relief;
  };
  std::vector<QImage> drawn;
  for (const Shown s : {Shown{kReliefOffImage, TRelief::OnlyMer}, Shown{kReliefOnImage, TRelief::ReliefGris}}) {
    choose(1);  // the world map, where the button is clicked
    QTest::mouseClick(&Bar().Relief(), Qt::LeftButton);
    ASSERT_TRUE(ShowsImage(Bar().Relief(), ToolImageAt(s.image)));
    choose(kFirstStoreItem);
    EXPECT_TRUE(ShowsImage(Bar().Relief(), ToolImageAt(s.image))) << "image " << s.image;
    EXPECT_TRUE(w.Tavra1()->ReliefTileON);
    EXPECT_EQ(w.Tavra1()->TypeRelief, s.relief);
    drawn.push_back(w.MapWidget()->grab().toImage());
  }
  // The relief is drawn under the store's data only while the button is on.
  EXPECT_NE(drawn[0], drawn[1]);
}

TEST_F(MainWindow, AnImportDisablesEveryMapControlAndTheOrderPanelsXClosesItsDock) {
  if (!root_) return;
  const fs::path builder = root_->Root() / "PRG" / "Tavsplit";
  std::ofstream(builder) << "#!/bin/sh\nsleep 0.5\n";
  fs::permissions(builder, fs::perms::owner_all);
  const fs::path input = root_->Root() / "FilePbf" / "x.osm.pbf";
  fs::create_directories(input.parent_path());
  std::ofstream(input) << "x";
  TForm1& w = Start();
  // The order panel opens from the feature panel; its "X" closes the dock, not only the panel in it.
  QTest::mouseClick(w.FeaturesButton(), Qt::LeftButton);
  w.Commands().OrderPanelVisible = true;
  w.Commands().OrderPanelChanged();
  ASSERT_TRUE(w.OrderDock()->isVisible());
  // In the panel's narrow width every label and button shows its whole text.
  for (QLabel* label : w.OrderPanel()->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) {
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->text().toStdString();
    }
  }
  for (QPushButton* button : w.OrderPanel()->findChildren<QPushButton*>()) {
    EXPECT_GT(button->width(), button->fontMetrics().horizontalAdvance(button->text())) << button->text().toStdString();
  }
  QTest::mouseClick(&w.OrderPanel()->CloseButton(), Qt::LeftButton);
  EXPECT_FALSE(w.OrderDock()->isVisible());
  EXPECT_FALSE(w.Commands().OrderPanelVisible);

  w.OpenChosenFile(QString::fromStdString(input.string()));
  ASSERT_TRUE(w.Importing());
  for (QWidget* control : std::initializer_list<QWidget*>{w.MapWidget(), w.ViewOptionsBar(), w.FeatureDock(),
                                                          w.OrderDock(), w.OpenButton(), w.ComboBox2()})
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  // The X key flies nowhere while the map is disabled.
  const std::int32_t altitude = P().Altitude();
  QTest::keyClick(&w, Qt::Key_X);
  EXPECT_EQ(P().Altitude(), altitude);
  EXPECT_TRUE(ProcessUntil([&] { return !w.Importing(); }, 30'000));
  for (QWidget* control :
       std::initializer_list<QWidget*>{w.MapWidget(), w.ViewOptionsBar(), w.FeatureDock(), w.OpenButton()})
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
}

TEST_F(MainWindow, TheMainJobsRootStartsCleanAndTheSplashSaysWhatItWaitsFor) {
  if (!root_) return;
  // The main job's tools leave no work folder in TMP: the viewer made TMP itself and empties it.
  EXPECT_FALSE(fs::exists(root_->Root() / "TMP" / "StartDataWork"));
  // A server that answers slowly: the splash says what the start waits for, then shows the downloads.
  LoopbackHttpServer server;
  server.Respond("/", "200 OK", "<html>tiles</html>");
  server.Respond("/public/OSMtilepbf/Version.txt", "200 OK", "\r\nD2\r\n\r\n\r\n\r\n");
  server.Delay("/public/maintenance.html", 300);
  TForm1& w = Start({}, &server);
  ASSERT_FALSE(w.SplashTexts().empty());
  EXPECT_TRUE(w.SplashTexts().front().startsWith(QString::fromLatin1(kCheckingServerText)))
      << w.SplashTexts().front().toStdString();
  bool downloadShown = false;
  for (const QString& text : w.SplashTexts())
    downloadShown = downloadShown || text.startsWith(QString::fromStdString(DownloadingText("HeaderZ6Z8")));
  EXPECT_TRUE(downloadShown);
  EXPECT_TRUE(fs::exists(root_->Root() / "TMP" / "SHP"));
}

// Pixels of the shown map in the overlays' red.
int RedPixels(const TForm1& w) {
  const QImage& shown = w.MapWidget()->Shown();
  int red = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) red += (shown.pixel(x, y) & 0xFFFFFFu) == kOverlayRed ? 1 : 0;
  return red;
}

TEST_F(MainWindow, TheTilesDialogOutlinesTheStoresTilesOnTheMapUntilItCloses) {
  if (!root_) return;
  TForm1& w = Start({QString::fromStdString(tavra::test::MonacoStore().string())});
  Ttavra& m = *w.Tavra1();
  m.SetCenterLongitude(7.42L);
  m.SetCenterLatitude(43.73L);
  // The altitude of a zoom follows the canvas's size: down until zoom 7 is reached.
  for (std::int32_t altitude = ZoomAltitude(6); m.ZoomActif < 7; altitude = altitude * 9 / 10) {
    m.SetAltitude(altitude);
    Settle();
  }
  ASSERT_EQ(m.ZoomActif, 7);
  const int plain = RedPixels(w);
  QTest::mouseClick(Bar().findChild<QToolButton*>(QStringLiteral("ToolButton32")), Qt::LeftButton);
  qt::TForm2& form = *w.Form2();
  ASSERT_TRUE(form.isVisible());
  QTest::mouseClick(form.RadioButton(qt::TTileOutlineKind::Osm), Qt::LeftButton);
  // The outlines stay through later paints too.
  for (int paint = 0; paint < 2; ++paint) {
    Settle();
    EXPECT_GT(RedPixels(w), plain + 100) << "paint " << paint;
  }
  // The pointer over Monaco shows the hint of its tile.
  TPointXY px{};
  ASSERT_TRUE(m.Projection().CoordLL2XY(
      {static_cast<std::int32_t>(7.42 * kUnitsPerDegree), static_cast<std::int32_t>(43.73 * kUnitsPerDegree)}, px));
  const QPoint at(px.X, px.Y);
  QMouseEvent move(QEvent::MouseMove, at, w.MapWidget()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.MapWidget(), &move);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("Tavra OSM\nTile : "))) << QToolTip::text().toStdString();
  form.close();
  Settle();
  EXPECT_EQ(RedPixels(w), plain);
}

TEST_F(MainWindow, AViewOfTooManyTilesSaysSoInABoxOnceEachTimeItIsEntered) {
  if (!root_) return;
  // Zoom-9 keys of the Z6Z8 band, 20 x 20 around Monaco: a far view of the band over them holds more than 150.
  const auto centre = pbf::ImageSat::DegreesToTile(7.42L, 43.73L, 9);
  std::vector<std::string> keys;
  for (int column = -10; column < 10; ++column)
    for (int row = -10; row < 10; ++row)
      keys.push_back(pbf::TileToQRST(static_cast<std::int64_t>(centre.Column) + column,
                                     static_cast<std::int64_t>(centre.Row) + row, 9));
  std::sort(keys.begin(), keys.end(),
            [](const std::string& a, const std::string& b) { return pbf::QrstKeyLess(a, b); });
  {
    std::ofstream list(root_->Root() / "StartData/OSMHeader/HeaderZ6Z8", std::ios::binary);
    for (const std::string& key : keys) list << key << "\n";
  }
  // Online (a server whose versions equal the local ones): the view may go below the coarsest band.
  LoopbackHttpServer server;
  server.Respond("/", "200 OK", "<html>tiles</html>");
  server.Respond("/public/OSMtilepbf/Version.txt", "200 OK", "\r\n\r\n\r\n\r\n\r\n");
  TForm1& w = Start({}, &server);
  ASSERT_FALSE(w.Checks()->OfflineMode);
  Ttavra& m = *w.Tavra1();
  const auto told = [&] {
    return std::count(prompts_.informs.begin(), prompts_.informs.end(), QString::fromLatin1(kTooManyTilesMessage));
  };
  const auto paintAt = [&](std::int32_t altitude, long double lon) {
    m.SetAltitude(altitude);
    m.SetCenterLongitude(lon);
    m.SetCenterLatitude(43.73L);
    m.Redraw = true;
    m.PaintNow();
    QCoreApplication::processEvents();
  };
  paintAt(50'000, 7.42L);
  ASSERT_EQ(m.Bands()[m.FctBaseOSMActif()].ZoomBase, "Z6Z8");
  ASSERT_TRUE(ProcessUntil([&] { return told() > 0; }, 30'000)) << "no box said the view holds too many tiles";
  // Painted again in that state: nothing more is said.
  paintAt(50'000, 7.43L);
  EXPECT_EQ(told(), 1);
  // Closer in, fewer tiles: the state ends; back out it is said again.
  paintAt(21'000, 7.42L);
  ASSERT_EQ(m.Bands()[m.FctBaseOSMActif()].ZoomBase, "Z6Z8");
  EXPECT_FALSE(m.TooManyTiles) << int{m.ZoomActif};
  paintAt(50'000, 7.42L);
  EXPECT_TRUE(ProcessUntil([&] { return told() == 2; }, 30'000)) << told();
  EXPECT_EQ(told(), 2);
}

// The colours of the shown map and how many pixels have each.
QHash<QRgb, int> Colours(const QImage& image) {
  QHash<QRgb, int> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++colours[image.pixel(x, y)];
  return colours;
}

TEST_F(MainWindow, TheOnly99BoxOfTheReliefDialogDrawsOnlyTheColoursMarkedForTheStyleTest) {
  if (!root_) return;
  TForm1& w = Start({QString::fromStdString(tavra::test::MonacoStore().string())});
  Ttavra& m = *w.Tavra1();
  m.SetAltitude(ZoomAltitude(17));
  m.SetCenterLongitude(7.4190L);
  m.SetCenterLatitude(43.7340L);
  Settle();
  const QImage full = w.MapWidget()->Shown().copy();
  QTest::mouseClick(Bar().findChild<QToolButton*>(QStringLiteral("ToolButton41")), Qt::LeftButton);
  qt::TForm10& form = *w.Form10();
  ASSERT_TRUE(form.isVisible());
  ASSERT_TRUE(form.Only99()->isVisible());
  // The default style marks no colour: its features, names and symbols go, the relief and the sea stay.
  // A click on its box (the check box's middle may lie beyond its text).
  const QPoint box(6, form.Only99()->height() / 2);
  QTest::mouseClick(form.Only99(), Qt::LeftButton, Qt::NoModifier, box);
  ASSERT_TRUE(form.Only99()->isChecked());
  Settle();
  const QImage tested = w.MapWidget()->Shown().copy();
  EXPECT_LT(Colours(tested).size() * 2, Colours(full).size());
  QTest::mouseClick(form.Only99(), Qt::LeftButton, Qt::NoModifier, box);
  Settle();
  EXPECT_EQ(Colours(w.MapWidget()->Shown()), Colours(full));
}

TEST_F(MainWindow, OpeningAndClosingADockKeepsTheViewsCentreAndScale) {
  if (!root_) return;
  TForm1& w = Start({QString::fromStdString(tavra::test::MonacoStore().string())});
  Ttavra& m = *w.Tavra1();
  m.SetAltitude(ZoomAltitude(16));
  m.SetCenterLongitude(7.4190L);
  m.SetCenterLatitude(43.7340L);
  Settle();
  const int zoom = m.ZoomActif;
  const long double scale = P().ScaleFactor();
  // The point under the middle of the map area, before and after.
  const auto middle = [&] {
    const QPoint at = w.MapWidget()->mapFrom(&w, w.MapWidget()->parentWidget()->geometry().center());
    TCoordLL ll{};
    EXPECT_TRUE(P().DeviceXYToLL(at.x(), at.y(), ll));
    return ll;
  };
  const TCoordLL before = middle();
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open);
    QTest::mouseClick(w.FeaturesButton(), Qt::LeftButton);
    ASSERT_EQ(w.FeatureDock()->isVisible(), open);
    Settle();
    EXPECT_EQ(m.ZoomActif, zoom);
    EXPECT_EQ(P().ScaleFactor(), scale);
    EXPECT_NEAR(static_cast<double>(P().CenterLongitude()), 7.4190, 1e-6);
    EXPECT_NEAR(static_cast<double>(P().CenterLatitude()), 43.7340, 1e-6);
    const TCoordLL after = middle();
    EXPECT_NEAR(after.XLo, before.XLo, 2.0 / static_cast<double>(scale));
    EXPECT_NEAR(after.YLa, before.YLa, 2.0 / static_cast<double>(scale));
  }
}

// The status bar's panels lay side by side at their widths; a narrow window
// cuts the last ones at its edge. Once they were squeezed over each other,
// and the memory panel's figures were drawn across the loading time's.
TEST_F(MainWindow, TheStatusBarsPanelsNeverDrawOverEachOther) {
  if (!root_) return;
  TForm1& w = Start({QString::fromStdString(tavra::test::MonacoStore().string())});
  QStatusBar& bar = *w.statusBar();
  const auto label = [&](int panel) { return bar.findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(panel)); };
  for (const int width : {1000, 1600}) {
    SCOPED_TRACE(width);
    w.resize(width, 700);
    Settle();
    // Each panel begins where the one before it ends.
    for (int panel = 1; panel < kStatusPanelCount; ++panel) {
      const QRect before(label(panel - 1)->mapTo(&bar, QPoint(0, 0)), label(panel - 1)->size());
      const QRect at(label(panel)->mapTo(&bar, QPoint(0, 0)), label(panel)->size());
      EXPECT_EQ(at.left(), before.right() + 1) << "panel " << panel;
      EXPECT_EQ(at.width(), kStatusPanelWidths[static_cast<std::size_t>(panel)]) << "panel " << panel;
    }
  }
  // All twelve in view: the memory panel shows its one text, nothing over it.
  QLabel& memory = *label(kPanelMemory);
  ASSERT_TRUE(memory.text().startsWith(QStringLiteral("Memory: Avail "))) << memory.text().toStdString();
  EXPECT_EQ(memory.text().count(QStringLiteral("Used")), 1);
  const QImage shown = bar.grab().toImage();
  const QImage alone = memory.grab().toImage();
  const QRect at(memory.mapTo(&bar, QPoint(0, 0)), memory.size());
  ASSERT_TRUE(bar.rect().contains(at));
  EXPECT_EQ(shown.copy(at).convertToFormat(QImage::Format_RGB32), alone.convertToFormat(QImage::Format_RGB32));
}

// Closing the window empties the back and forward history, closes the
// selection panel and frees the shapefile's cells before it waits for the
// paint in progress.
TEST_F(MainWindow, ClosingEmptiesTheHistoryAndFreesTheShapefile) {
  if (!root_) return;
  TForm1& w = Start({QString::fromStdString(tavra::test::MonacoStore().string())});
  Ttavra& m = *w.Tavra1();
  for (const std::int32_t altitude : {60'000, 30'000}) {
    m.SetAltitude(altitude);
    Settle();
  }
  ASSERT_GE(w.Navigation()->History().Count(), 2u);
  const fs::path folder = ::tavra::testing::FreshTestFolder("window-close-shape");
  const fs::path base = folder / "square";
  {
    double xs[] = {7.41, 7.41, 7.43, 7.43, 7.41};
    double ys[] = {43.72, 43.74, 43.74, 43.72, 43.72};
    const platform::ShpHandle shp(SHPCreate(base.string().c_str(), SHPT_POLYGON));
    const platform::ShapeHandle square(SHPCreateSimpleObject(SHPT_POLYGON, 5, xs, ys, nullptr));
    SHPWriteObject(shp.get(), -1, square.get());
    const platform::DbfHandle dbf(DBFCreate((base.string() + ".dbf").c_str()));
    DBFAddField(dbf.get(), "name", FTString, 10, 0);
    DBFWriteStringAttribute(dbf.get(), 0, 0, "square");
  }
  w.OpenChosenFile(QString::fromStdString(base.string() + ".shp"));
  ASSERT_TRUE(w.ShapeCells().HasShapes());
  w.close();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.Navigation()->History().Count(), 0u);
  EXPECT_FALSE(w.ShapeCells().HasShapes());
}

}  // namespace
}  // namespace tavra::viewer::test
