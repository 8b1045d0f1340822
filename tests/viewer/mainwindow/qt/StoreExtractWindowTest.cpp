// The extract dialog over the monaco store open as the map's source, as a
// user meets it: the toolbar button opens the dialog, a box dragged with Ctrl
// and the left button makes it active, Extract runs the batch extractor's
// store mode from PRG/ (the real one) on that store, and the file it writes
// is a valid standard .osm.pbf (osmium fileinfo -e reads it, check-refs -r
// finds every node, way and relation it refers to) holding the ways and
// relations of the box; the accepted import builds it into a store with the
// real builder and the window draws it: inside the box the map shows data,
// outside it the empty background. The tile window then exports the pyramid
// of that extract, zooms 4 to 16 over the box of the open file: each zoom's
// tiles that meet the box, with the page and Leaflet's files beside them. A
// box far out at sea meets no tile of the store, and the window says so
// instead of running anything. A declined import gives the window back when
// the extractor ends.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <QCheckBox>
#include <QLineEdit>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "ViewerStartSupport.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/control/qt/TavraMapWidget.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/layers/globe/qt/GlobeSmallWidget.h"
#include "viewer/mainwindow/navigation/qt/MapNavigation.h"
#include "viewer/mainwindow/trees/qt/ViewOptionsToolBar.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/startup/ViewFit.h"
#include "viewer/tools/extract/qt/TForm28.h"
#include "viewer/tools/qt/SpinEdit.h"
#include "viewer/tools/tileexport/TileExport.h"
#include "viewer/tools/tileexport/qt/TForm6.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

using tavra::test::RunCommandOutput;
using tavra::test::ShellQuoted;

const fs::path kStoreExtractSources = TAVRA_NPM_DATA_DIR;

// The box of the port of Monaco (degrees): west, south, east, north.
constexpr long double kBoxWest = 7.4190L, kBoxSouth = 43.7330L, kBoxEast = 7.4270L, kBoxNorth = 43.7380L;

fs::path MonacoInput() {
  return fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
}

// The ids of one kind ("w" or "r") osmium lists in a file.
std::set<std::int64_t> OsmiumIds(const fs::path& file, char kind) {
  const auto run = RunCommandOutput("osmium cat -f opl " + ShellQuoted(file) + " -t " +
                                    (kind == 'w' ? std::string("way") : std::string("relation")) + " 2>/dev/null");
  std::set<std::int64_t> ids;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line))
    if (line.size() > 1 && line[0] == kind) ids.insert(std::stoll(line.substr(1, line.find(' ') - 1)));
  return ids;
}

class StoreExtractWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!::tavra::test::RequireInputOrSkip(MonacoInput())) return;
    if (!::tavra::test::RequireOsmiumOrSkip()) return;
    root_ = MainJobRootOrSkip(kStoreExtractSources);
    if (!root_) return;
    // The real extractor and builder in PRG/, as set-up puts them.
    for (const auto& [built, name] : {std::pair<const char*, const char*>{"tavjoin-batch", "tavjoin-batch"},
                                      std::pair<const char*, const char*>{"tavsplit-batch", "Tavsplit"}}) {
      const fs::path program = ::tavra::test::BuiltProgram(built);
      ASSERT_FALSE(program.empty()) << built;
      fs::copy_file(program, root_->Root() / "PRG" / name, fs::copy_options::overwrite_existing);
    }
    // The builder's feature rules, which the build puts in its program root.
    fs::copy_file(fs::path(::tavra::test::BuildRootDir()) / "NewTreeViewZoomFinal.txt",
                  root_->Root() / "NewTreeViewZoomFinal.txt", fs::copy_options::overwrite_existing);
    window_ = StartViewer(*root_, prompts_, {QString::fromStdString(::tavra::test::MonacoStore().string())});
    ASSERT_NE(window_->Tavra1(), nullptr) << window_->InitResult().Message();
    ASSERT_TRUE(ProcessUntil([&] { return window_->CompletePaints() > 0; }, 180'000)) << "no complete paint";
  }
  void TearDown() override {
    if (window_) window_->close();
    window_.reset();
    root_.reset();
  }
  void ViewAt(long double lon, long double lat, int zoom) {
    Ttavra& m = *window_->Tavra1();
    m.SetAltitude(ZoomAltitude(zoom));
    m.SetCenterLatitude(lat);
    m.SetCenterLongitude(lon);
    ASSERT_TRUE(RepaintUntilSettled(*window_));
  }
  QPoint PixelOf(long double lon, long double lat) { return MapPixelOf(*window_, lon, lat); }
  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
    QWidget* map = window_->MapWidget();
    QMouseEvent e(type, QPointF(at), QPointF(map->mapToGlobal(at)), button, held, Qt::ControlModifier);
    QApplication::sendEvent(map, &e);
  }
  // Drags a box with Ctrl and the left button from corner to corner.
  void DragBox(QPoint from, QPoint to) {
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    for (int step = 1; step <= 4; ++step)
      Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + (to - from) * step / 4);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
  }
  qt::TForm28* OpenDialog() {
    qt::TForm28* dialog = window_->Form28();
    EXPECT_NE(dialog, nullptr);
    if (dialog == nullptr) return nullptr;
    window_->ExtractButton()->click();
    EXPECT_TRUE(ProcessUntil([&] { return dialog->isVisible(); }));
    return dialog;
  }

  ViewerApp app_;
  std::unique_ptr<ViewerRoot> root_;
  RecordedPrompts prompts_;
  std::unique_ptr<TForm1> window_;
};

TEST_F(StoreExtractWindow, ABoxOfTheOpenStoreIsExtractedImportedAndDrawn) {
  if (!window_) return;
  ViewAt((kBoxWest + kBoxEast) / 2, (kBoxSouth + kBoxNorth) / 2, 16);
  qt::TForm28* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->Button1()->isEnabled());
  DragBox(PixelOf(kBoxWest, kBoxNorth), PixelOf(kBoxEast, kBoxSouth));
  ASSERT_EQ(window_->Navigation()->Capture().Outline().size(), 5u);
  EXPECT_TRUE(dialog->Active);
  ASSERT_TRUE(dialog->Button1()->isEnabled());

  const fs::path base = root_->Root() / "FilePbf" / "port";
  prompts_.positionFiles = {QString::fromStdString(base.string())};
  prompts_.confirmAnswer = true;
  const std::size_t informed = prompts_.informs.size();
  dialog->Button1()->click();
  for (std::size_t i = informed; i < prompts_.informs.size(); ++i) ADD_FAILURE() << prompts_.informs[i].toStdString();
  ASSERT_EQ(dialog->LastExtract().Outcome, ExtractOutcome::Imported)
      << "exit code " << dialog->LastExtract().ExitCode.value_or(-1);
  const fs::path file = base.string() + ".osm.pbf";
  ASSERT_TRUE(fs::is_regular_file(file));

  // A valid file, every reference inside it.
  const auto info = RunCommandOutput("osmium fileinfo -e " + ShellQuoted(file) + " 2>&1");
  ASSERT_EQ(info.exitCode, 0) << info.out;
  EXPECT_NE(info.out.find("Number of ways:"), std::string::npos) << info.out;
  const auto refs = RunCommandOutput("osmium check-refs -r " + ShellQuoted(file) + " 2>&1");
  EXPECT_EQ(refs.exitCode, 0) << refs.out;

  // The ways and relations of the box: those osmium finds with a node in
  // the box (cut at the box by the extractor, they keep their ids).
  const fs::path work = root_->Root() / "osmium";
  fs::create_directories(work);
  char bbox[128];
  std::snprintf(bbox, sizeof bbox, "%.4Lf,%.4Lf,%.4Lf,%.4Lf", kBoxWest, kBoxSouth, kBoxEast, kBoxNorth);
  const auto cut = RunCommandOutput("osmium extract -s simple -b " + std::string(bbox) + " " +
                                    ShellQuoted(MonacoInput()) + " -o " + ShellQuoted(work / "box.osm.pbf") + " 2>&1");
  ASSERT_EQ(cut.exitCode, 0) << cut.out;
  const std::set<std::int64_t> ways = OsmiumIds(file, 'w'), boxWays = OsmiumIds(work / "box.osm.pbf", 'w');
  const std::set<std::int64_t> relations = OsmiumIds(file, 'r');
  ASSERT_GT(boxWays.size(), 100u);
  std::size_t found = 0;
  for (const std::int64_t id : boxWays) found += ways.count(id);
  // Ways the style draws at no zoom are left out of a store: most are kept.
  EXPECT_GE(found, boxWays.size() * 8 / 10) << found << " of " << boxWays.size() << " ways of the box";
  EXPECT_FALSE(relations.empty());

  // The import builds the file into a store and the window draws it.
  ASSERT_TRUE(ProcessUntil([&] { return !window_->Importing(); }, 300'000));
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(fs::is_regular_file(base.string() + ".osmtile.pbf"));
  ViewAt((kBoxWest + kBoxEast) / 2, (kBoxSouth + kBoxNorth) / 2, 15);
  const QImage shown = window_->MapWidget()->grab().toImage();
  const QRgb background = shown.pixel(PixelOf(kBoxEast + 0.004L, kBoxNorth + 0.003L));
  int inside = 0, insideDrawn = 0, outside = 0, outsideDrawn = 0;
  for (long double lon = kBoxWest - 0.004L; lon <= kBoxEast + 0.004L; lon += 0.0004L) {
    for (long double lat = kBoxSouth - 0.003L; lat <= kBoxNorth + 0.003L; lat += 0.0003L) {
      const QPoint p = PixelOf(lon, lat);
      if (!shown.rect().contains(p)) continue;
      const bool drawn = shown.pixel(p) != background;
      const long double margin = 0.0005L;  // lines and labels spill a little over the cut
      if (lon > kBoxWest + margin && lon < kBoxEast - margin && lat > kBoxSouth + margin && lat < kBoxNorth - margin) {
        ++inside;
        insideDrawn += drawn;
      } else if (lon < kBoxWest - margin || lon > kBoxEast + margin || lat < kBoxSouth - margin ||
                 lat > kBoxNorth + margin) {
        ++outside;
        outsideDrawn += drawn;
      }
    }
  }
  ASSERT_GT(inside, 100);
  ASSERT_GT(outside, 100);
  EXPECT_GT(insideDrawn, inside / 2) << insideDrawn << " of " << inside << " points inside the box drawn";
  EXPECT_LT(outsideDrawn, outside / 10) << outsideDrawn << " of " << outside << " points outside the box drawn";

  // The pyramid of the extract, zooms 4 to 16, from the tile window over the open file's box.
  const std::optional<TGlobalBox> data = StoreDataBox(base.string() + ".osmtile.pbf");
  ASSERT_TRUE(data.has_value());
  const auto degrees = [](std::int32_t units) { return static_cast<long double>(units) / kUnitsPerDegree; };
  const TExportBox box{degrees(data->MinLon), degrees(data->MinLat), degrees(data->MaxLon), degrees(data->MaxLat)};
  std::map<int, std::int64_t> perZoom;
  std::int64_t count = 0;
  for (int z = 4; z <= 16; ++z) {
    const TSheetArea a = BoxTiles(box, z);
    count += perZoom[z] = a.Columns * a.Rows;
  }
  qt::TForm6* tiles = window_->Form6();
  ASSERT_NE(tiles, nullptr);
  // A map that holds a tile of a block with the room its labels need.
  window_->resize(1400, 1000);
  QCoreApplication::processEvents();
  window_->ViewOptionsBar()->Screenshot().click();
  ASSERT_TRUE(ProcessUntil([&] { return tiles->isVisible(); }));
  ASSERT_TRUE(tiles->CheckBox2()->isEnabled());
  tiles->SpinEdit2()->SetValue(16);
  tiles->SpinEdit1()->SetValue(4);
  tiles->CheckBox2()->click();
  EXPECT_EQ(tiles->Edit4()->text(), QStringLiteral(" %1").arg(count));
  ASSERT_TRUE(tiles->Button1()->isEnabled()) << tiles->Edit5()->text().toStdString();
  prompts_.exportPages = {QStringLiteral("port.html")};
  tiles->Button1()->click();
  EXPECT_EQ(tiles->Edit5()->text().toStdString(), "ATTENTION ");
  EXPECT_EQ(tiles->Edit2()->text(), QStringLiteral(" %1").arg(count));
  const fs::path pyramid = root_->Root() / "ScreenShot" / "port";
  std::map<int, std::int64_t> written;
  for (const auto& e : fs::recursive_directory_iterator(pyramid)) {
    // <zoom>/<column>/<row>.png; Leaflet's own images lie beside the page.
    const fs::path zoom = e.path().parent_path().parent_path();
    if (e.path().extension() == ".png" && zoom.parent_path() == pyramid) ++written[std::stoi(zoom.filename().string())];
  }
  EXPECT_EQ(written, perZoom);
  EXPECT_TRUE(fs::is_regular_file(pyramid / "port.html"));
  EXPECT_TRUE(fs::is_regular_file(pyramid / "leaflet.js"));
  tiles->close();
}

TEST_F(StoreExtractWindow, ABoxThatMeetsNoTileOfTheStoreIsSaidSo) {
  if (!window_) return;
  ViewAt(12.0L, 40.0L, 14);  // the Tyrrhenian Sea, far from every tile of the store
  qt::TForm28* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  DragBox(PixelOf(11.99L, 40.01L), PixelOf(12.01L, 39.99L));
  ASSERT_TRUE(dialog->Button1()->isEnabled());
  prompts_.positionFiles = {QString::fromStdString((root_->Root() / "FilePbf" / "sea").string())};
  prompts_.confirmAnswer = true;
  const std::size_t informed = prompts_.informs.size();
  dialog->Button1()->click();
  EXPECT_EQ(dialog->LastExtract().Outcome, ExtractOutcome::NoTile);
  ASSERT_EQ(prompts_.informs.size(), informed + 1);
  EXPECT_EQ(prompts_.informs.back().toStdString(),
            "Nothing to extract: no tile of the store " + ::tavra::test::MonacoStore().string() + " lies in the zone");
  EXPECT_FALSE(fs::exists(root_->Root() / "FilePbf" / "sea.osm.pbf"));
  EXPECT_TRUE(dialog->isVisible());
}

// The import declined, the dialog stays open and the window is the user's
// again as soon as the extractor has ended: its bars and the map take clicks
// and the wheel, and the small globe opens.
TEST_F(StoreExtractWindow, AfterADeclinedImportTheMapItsBarsAndTheSmallGlobeWorkWhileTheDialogStaysOpen) {
  if (!window_) return;
  ViewAt((kBoxWest + kBoxEast) / 2, (kBoxSouth + kBoxNorth) / 2, 16);
  qt::TForm28* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  DragBox(PixelOf(kBoxWest, kBoxNorth), PixelOf(kBoxEast, kBoxSouth));
  ASSERT_TRUE(dialog->Button1()->isEnabled());
  prompts_.positionFiles = {QString::fromStdString((root_->Root() / "FilePbf" / "kept").string())};
  prompts_.confirmAnswer = false;
  dialog->Button1()->click();
  ASSERT_EQ(dialog->LastExtract().Outcome, ExtractOutcome::ImportDeclined)
      << "exit code " << dialog->LastExtract().ExitCode.value_or(-1);
  EXPECT_TRUE(fs::is_regular_file(root_->Root() / "FilePbf" / "kept.osm.pbf"));
  EXPECT_TRUE(dialog->isVisible());
  for (QWidget* control : std::initializer_list<QWidget*>{window_->MapWidget(), window_->ViewOptionsBar(),
                                                          window_->OpenButton(), window_->ExtractButton()})
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  // The map answers the wheel again.
  QWidget* map = window_->MapWidget();
  const std::int32_t altitude = window_->Tavra1()->Projection().Altitude();
  const QPoint at = map->rect().center();
  QWheelEvent wheel(QPointF(at), QPointF(map->mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(map, &wheel);
  EXPECT_NE(window_->Tavra1()->Projection().Altitude(), altitude);
  // The small globe's button opens the globe.
  ASSERT_NE(window_->SmallGlobeWindow(), nullptr);
  QTest::mouseClick(&window_->ViewOptionsBar()->SmallGlobe(), Qt::LeftButton);
  EXPECT_TRUE(window_->SmallGlobeWindow()->isVisible());
}

}  // namespace
}  // namespace tavra::viewer::test
