// The window "Tiles Mercator" offscreen over a headless map of the monaco
// store: the estimate of each mode (3069 tiles for zooms 14 to 18 around the
// view, 5440 for the world at zooms 3 to 6, more than 20000 refused), the
// zoom editors' limits, an export written below ScreenShot under the name
// alone whatever folder the dialog chose, with Leaflet's files beside the
// page unless an address is set, "View html" opening the page's
// file URL (which the desktop reads back as the page's path, blank, "#" and
// "'" included), a window too small for one tile refused before anything is
// written, zooms the map cannot draw (offline without a store, or coarser
// than its highest view) refused before anything is written, the view the
// user makes followed, and the view given back on closing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "UnitCommune/ImageSat.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/tiles/ZoomBands.h"
#include "viewer/mapview/HeadlessRender.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/mapview/ViewImage.h"
#include "viewer/tools/tileexport/MapExportHost.h"
#include "viewer/tools/qt/SpinEdit.h"
#include "viewer/tools/tileexport/LeafletPage.h"
#include "viewer/tools/tileexport/qt/TForm6.h"

namespace fs = std::filesystem;

namespace tavra::viewer::qt::test {
namespace {

constexpr long double kLon = 7.42L, kLat = 43.735L;

class TilesMercatorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tavra::test::RequireInputOrSkip(fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf")) return;
    store_ = ::tavra::test::MonacoStore();
    folder_ = fs::temp_directory_path() / ("tavra-tiles-mercator-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "ScreenShot");
  }
  void TearDown() override {
    form_.reset();
    render_.reset();
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  // Copies of Leaflet's files in the program root, all but `left_out`.
  void PutLeafletFiles(std::string_view left_out = {}) {
    for (const std::string_view name : kLeafletFiles) {
      if (name == left_out) continue;
      const fs::path file = folder_ / "StartData" / "Leaflet" / name;
      fs::create_directories(file.parent_path());
      std::ofstream(file) << "the root's " << name;
    }
  }
  // The window over a map whose visible part is width x height pixels.
  TForm6& Window(std::int32_t width, std::int32_t height) {
    TRenderRequest request;
    request.Source = store_;
    request.Lon = kLon;
    request.Lat = kLat;
    request.Zoom = 16;
    request.Width = width;
    request.Height = height;
    request.Labels = false;
    render_ = std::make_unique<THeadlessRender>(request);
    TTilesMercatorHost host;
    host.Map = &render_->Map();
    host.PaintUntilComplete = [this] { return render_->PaintUntilComplete(); };
    host.ScreenShotFolder = folder_ / "ScreenShot";
    host.LeafletBaseUrl = leafletUrl_;
    host.LeafletFiles = folder_ / "StartData" / "Leaflet";
    host.ChooseSaveFile = [this](const QString& start) {
      startFolder_ = start;
      return answer_;
    };
    host.OpenUrl = [this](const QUrl& url) { opened_ = url; };
    host.Closed = [this] { ++closed_; };
    host.ShowSmallGlobe = [this](bool shown) { globeShown_ = shown; };
    host.DataBox = [this] { return dataBox_; };
    form_ = std::make_unique<TForm6>(std::move(host));
    form_->show();
    return *form_;
  }
  long double CentreLon() const { return render_->Map().Projection().CenterLongitude(); }
  long double CentreLat() const { return render_->Map().Projection().CenterLatitude(); }

  QtApp app_;
  fs::path store_, folder_;
  std::unique_ptr<THeadlessRender> render_;
  std::unique_ptr<TForm6> form_;
  QString answer_, startFolder_;
  std::string leafletUrl_ = "http://127.0.0.1:1/";
  QUrl opened_;
  int closed_ = 0;
  bool globeShown_ = true;
  std::optional<TExportBox> dataBox_;
};

TEST_F(TilesMercatorWindow, EstimatesEachModeAndKeepsTheZoomsInOrder) {
  if (store_.empty()) return;
  TForm6& w = Window(1000, 700);
  EXPECT_EQ(w.windowTitle(), "Tiles Mercator");
  EXPECT_FALSE(globeShown_);  // hidden while the window is shown
  EXPECT_EQ(w.SpinEdit1()->Value(), 14);
  EXPECT_EQ(w.SpinEdit2()->Value(), 18);
  EXPECT_EQ(w.Edit4()->text(), " 3069");
  EXPECT_EQ(w.Edit3()->text(), " ~ 0.4 mn");
  EXPECT_EQ(w.Edit2()->text(), " 0");
  EXPECT_EQ(w.Edit5()->text(), "ATTENTION ");
  EXPECT_TRUE(w.Button1()->isEnabled());
  EXPECT_FALSE(w.Button3()->isEnabled());
  EXPECT_NEAR(static_cast<double>(CentreLon()), 7.42, 1e-4);

  w.CheckBox1()->click();  // world mode
  EXPECT_EQ(w.SpinEdit1()->Value(), 3);
  EXPECT_EQ(w.SpinEdit2()->Value(), 6);
  EXPECT_EQ(w.Edit4()->text(), " 5440");
  EXPECT_NEAR(static_cast<double>(CentreLon()), 0.0, 1e-4);
  EXPECT_TRUE(w.MondialZooms372()->isChecked());
  w.SpinEdit2()->SetValue(8);
  EXPECT_EQ(w.Edit4()->text(), " 87360");
  EXPECT_FALSE(w.Button1()->isEnabled());
  EXPECT_EQ(w.Edit5()->text(), "ATTENTION : Fichiers >20000");
  w.SpinEdit2()->SetValue(20);  // the world stops at 18
  EXPECT_EQ(w.SpinEdit2()->Value(), 18);
  w.SpinEdit2()->SetValue(6);
  w.SpinEdit1()->SetValue(9);  // above the maximum: lowered to it
  EXPECT_EQ(w.SpinEdit1()->Value(), 6);
  EXPECT_EQ(w.Edit4()->text(), " 4096");

  w.Extract1()->trigger();  // back to the area around the view
  EXPECT_FALSE(w.CheckBox1()->isChecked());
  EXPECT_EQ(w.Edit4()->text(), " 3069");
  EXPECT_NEAR(static_cast<double>(CentreLon()), 7.42, 1e-4);
  w.SpinEdit2()->SetValue(14);
  EXPECT_EQ(w.Edit4()->text(), " 9");
  w.SpinEdit2()->SetValue(10);  // below the minimum: raised to it
  EXPECT_EQ(w.SpinEdit2()->Value(), 14);
}

TEST_F(TilesMercatorWindow, ExtractWritesBelowScreenShotAndViewHtmlOpensThePage) {
  if (store_.empty()) return;
  TForm6& w = Window(1000, 700);
  w.SpinEdit2()->SetValue(15);
  ASSERT_EQ(w.Edit4()->text(), " 45");
  answer_ = "/somewhere/else/my #1 'x'.html";  // the folder chosen is not used
  w.Button1()->click();
  EXPECT_EQ(fs::path(startFolder_.toStdString()), folder_ / "ScreenShot");
  const fs::path exported = folder_ / "ScreenShot" / "my #1 'x'";
  std::size_t tiles = 0;
  for (const auto& e : fs::recursive_directory_iterator(exported)) tiles += e.path().extension() == ".png";
  EXPECT_EQ(tiles, 45u);
  EXPECT_TRUE(w.Edit1()->text().startsWith("FIN : ")) << w.Edit1()->text().toStdString();
  EXPECT_TRUE(w.Edit1()->text().endsWith(" mn"));
  EXPECT_EQ(w.Edit2()->text(), " 45");
  EXPECT_EQ(w.Edit5()->text(), "ATTENTION ");
  EXPECT_EQ(w.Long, "7.42");
  EXPECT_TRUE(w.Lat == "43.73" || w.Lat == "43.74") << w.Lat.toStdString();
  EXPECT_TRUE(w.isEnabled());
  // The view is back where it was, at the minimum zoom.
  EXPECT_NEAR(static_cast<double>(CentreLon()), 7.42, 1e-4);
  EXPECT_NEAR(static_cast<double>(CentreLat()), 43.735, 1e-4);
  ASSERT_TRUE(w.Button3()->isEnabled());
  w.Button3()->click();
  EXPECT_TRUE(opened_.isLocalFile()) << opened_.toString().toStdString();
  EXPECT_EQ(fs::path(opened_.toLocalFile().toStdString()), exported / "my #1 'x'.html");
  EXPECT_TRUE(fs::is_regular_file(exported / "my #1 'x'.html"));

  // Cancelling the dialog exports nothing and leaves "View html" off.
  answer_.clear();
  w.Button1()->click();
  EXPECT_FALSE(w.Button3()->isEnabled());
}

// With a file open (an extract of monaco imported, say), the area mode can
// take the file's box instead of the 3 x 3 around the view: zooms 4 to 16 of
// a box of 1.6 by 1.4 km are a few dozen tiles, not the 200 million of the
// 3 x 3 at zoom 4. The window says how many, writes each zoom's tiles that
// meet the box and no other, and a tile of a coarse, a middle and the finest
// zoom is the map of its own box (a headless paint centred on it).
TEST_F(TilesMercatorWindow, ThePyramidOfTheOpenFilesBoxIsExportedFromZoomFourToSixteen) {
  if (store_.empty()) return;
  dataBox_ = TExportBox{7.415L, 43.728L, 7.435L, 43.741L};
  TForm6& w = Window(1000, 700);
  ASSERT_TRUE(w.CheckBox2()->isEnabled());
  w.SpinEdit2()->SetValue(16);
  w.SpinEdit1()->SetValue(4);
  EXPECT_EQ(w.Edit5()->text(), "ATTENTION : Fichiers >20000");  // the 3 x 3 of zoom 4 and its descendants
  w.CheckBox2()->click();
  std::map<int, std::int64_t> perZoom;
  std::int64_t count = 0;
  for (int z = 4; z <= 16; ++z) {
    const TSheetArea a = BoxTiles(*dataBox_, z);
    perZoom[z] = a.Columns * a.Rows;
    count += perZoom[z];
  }
  EXPECT_EQ(perZoom[4], 1);
  EXPECT_GE(perZoom[16], 12);
  EXPECT_LE(count, 100);
  EXPECT_EQ(w.Edit4()->text(), QStringLiteral(" %1").arg(count));
  ASSERT_TRUE(w.Button1()->isEnabled());
  answer_ = "pyramid.html";
  w.Button1()->click();
  EXPECT_EQ(w.Edit2()->text(), QStringLiteral(" %1").arg(count));
  EXPECT_EQ(w.Edit5()->text(), "ATTENTION ");
  EXPECT_TRUE(w.Button3()->isEnabled());
  EXPECT_EQ(w.Long, "7.42");
  const fs::path exported = folder_ / "ScreenShot" / "pyramid";
  std::map<int, std::int64_t> written;
  for (const auto& e : fs::recursive_directory_iterator(exported)) {
    if (e.path().extension() != ".png") continue;
    const int z = std::stoi(e.path().parent_path().parent_path().filename().string());
    const TSheetArea a = BoxTiles(*dataBox_, z);
    const std::int64_t c = std::stoll(e.path().parent_path().filename().string());
    const std::int64_t r = std::stoll(e.path().stem().string());
    EXPECT_TRUE(c >= a.Column && c < a.Column + a.Columns && r >= a.Row && r < a.Row + a.Rows) << e.path();
    ++written[z];
  }
  EXPECT_EQ(written, perZoom);

  // A tile of zooms 4, 10 and 16 against the map painted around its centre.
  for (const int z : {4, 10, 16}) {
    const TSheetArea a = BoxTiles(*dataBox_, z);
    const std::int64_t c = a.Column + a.Columns / 2, r = a.Row + a.Rows / 2;
    Ttavra& m = render_->Map();
    ScaleMapToZoom(m, z);
    m.SetCenterLatitude(pbf::ImageSat::PixelRowToLat(static_cast<long double>(r * 256 + 128), z));
    m.SetCenterLongitude(pbf::ImageSat::PixelColToLon(static_cast<long double>(c * 256 + 128), z));
    ASSERT_TRUE(render_->PaintUntilComplete());
    TRgbImage image = render_->Image();
    ReduceTo16Bits(image);
    const QImage tile =
        QImage(QString::fromStdString(
                   (exported / std::to_string(z) / std::to_string(c) / (std::to_string(r) + ".png")).string()))
            .convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(tile.width(), 256) << z;
    // The best of the placements a pixel either way (each paint rounds its origin its own way).
    double best = 0;
    for (int sx = -1; sx <= 1; ++sx) {
      for (int sy = -1; sy <= 1; ++sy) {
        int same = 0, all = 0;
        for (int y = 1; y < 255; ++y) {
          const uchar* row = tile.constScanLine(y);
          for (int x = 1; x < 255; ++x) {
            const std::size_t i = (static_cast<std::size_t>(image.Height / 2 - 128 + y + sy) * image.Width +
                                   static_cast<std::size_t>(image.Width / 2 - 128 + x + sx)) *
                                  3;
            ++all;
            same += row[x * 3] == image.Pixels[i] && row[x * 3 + 1] == image.Pixels[i + 1] &&
                    row[x * 3 + 2] == image.Pixels[i + 2];
          }
        }
        best = std::max(best, static_cast<double>(same) / all);
      }
    }
    EXPECT_GE(best, 0.995) << z << "/" << c << "/" << r;
  }
}

// Without a Leaflet address set, the page takes the copies of Leaflet's
// files the export puts beside it, named relatively: it works offline.
TEST_F(TilesMercatorWindow, ThePageLoadsLeafletFromBesideIt) {
  if (store_.empty()) return;
  PutLeafletFiles();
  leafletUrl_.clear();
  TForm6& w = Window(1000, 700);
  w.SpinEdit2()->SetValue(14);
  answer_ = "offline.html";
  w.Button1()->click();
  EXPECT_EQ(w.Edit5()->text(), "ATTENTION ");
  const fs::path exported = folder_ / "ScreenShot" / "offline";
  for (const std::string_view name : kLeafletFiles) {
    std::ifstream in(exported / name);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "the root's " + std::string(name));
  }
  std::ifstream page(exported / "offline.html");
  const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<script src=\"leaflet.js\"></script>"), std::string::npos) << text;
  EXPECT_TRUE(w.Button3()->isEnabled());
}

// Without a Leaflet address and with one of Leaflet's files gone from the
// program root, the export says so before it writes a tile.
TEST_F(TilesMercatorWindow, AMissingLeafletFileIsSaidBeforeAnythingIsWritten) {
  if (store_.empty()) return;
  PutLeafletFiles(kLeafletFiles.back());
  leafletUrl_.clear();
  TForm6& w = Window(1000, 700);
  w.SpinEdit2()->SetValue(14);
  answer_ = "noleaflet.html";
  w.Button1()->click();
  EXPECT_EQ(w.Edit1()->text(), "Not started: Leaflet's files missing");
  EXPECT_TRUE(w.Edit5()->text().startsWith("ATTENTION : Leaflet's file ")) << w.Edit5()->text().toStdString();
  EXPECT_TRUE(w.Edit5()->text().contains(
      QString::fromLatin1(kLeafletFiles.back().data(), static_cast<int>(kLeafletFiles.back().size()))));
  EXPECT_FALSE(fs::exists(folder_ / "ScreenShot" / "noleaflet"));
  EXPECT_FALSE(w.Button3()->isEnabled());
  EXPECT_TRUE(w.isEnabled());
}

TEST_F(TilesMercatorWindow, AWindowTooSmallForOneTileIsRefused) {
  if (store_.empty()) return;
  TForm6& w = Window(600, 500);
  w.SpinEdit2()->SetValue(14);
  answer_ = "tiny.html";
  w.Button1()->click();
  EXPECT_EQ(w.Edit1()->text(), "Not started: window too small");
  EXPECT_TRUE(w.Edit5()->text().startsWith("ATTENTION : the map window is too small"));
  EXPECT_FALSE(fs::exists(folder_ / "ScreenShot" / "tiny"));
  EXPECT_FALSE(w.Button3()->isEnabled());
  EXPECT_TRUE(w.isEnabled());
}

TEST_F(TilesMercatorWindow, ZoomsTheMapCannotDrawAreRefusedBeforeAnythingIsWritten) {
  if (store_.empty()) return;
  struct Case {
    const char* name;
    bool offlineWorld;  // the world map offline, no store file open
    std::int32_t z1, z2;
    const char* says;
  } cases[] = {
      {"offline world", true, 4, 8,
       "ATTENTION : the map cannot draw zoom 5 to 8 here: offline and without a store file open, the "
       "view goes no closer than 217138 m (zoom 5 needs 199122 m); it draws zooms 3 to 4"},
      {"coarser than the highest view", false, 1, 4,
       "ATTENTION : the map cannot draw zoom 1 to 2 here: the view goes no higher than"},
  };
  for (const Case& c : cases) {
    TForm6& w = Window(1000, 700);
    render_->Map().Owner().Offline = c.offlineWorld;
    render_->Map().Owner().FileMode = !c.offlineWorld;
    w.SpinEdit1()->SetValue(c.z1);
    w.SpinEdit2()->SetValue(c.z2);
    answer_ = "refused.html";
    w.Button1()->click();
    EXPECT_EQ(w.Edit1()->text(), "Not started: zooms the map cannot draw") << c.name;
    EXPECT_TRUE(w.Edit5()->text().startsWith(QString::fromLatin1(c.says)))
        << c.name << ": " << w.Edit5()->text().toStdString();
    EXPECT_FALSE(fs::exists(folder_ / "ScreenShot" / "refused")) << c.name;
    EXPECT_FALSE(w.Button3()->isEnabled()) << c.name;
    EXPECT_TRUE(w.isEnabled()) << c.name;
    form_.reset();
  }
}

// The user moves and zooms the map while the window is open: after the paint
// the minimum zoom follows the map's zoom and the area is the one now shown.
TEST_F(TilesMercatorWindow, TheWindowFollowsTheViewTheUserMade) {
  if (store_.empty()) return;
  TForm6& w = Window(1000, 700);
  Ttavra& map = render_->Map();
  map.SetScaleFactor(map.Projection().ScaleFactor() * 4);  // two zooms closer
  map.SetCenterLatitude(43.74L);
  map.SetCenterLongitude(7.43L);
  ASSERT_TRUE(render_->PaintUntilComplete());
  ASSERT_EQ(map.ZoomActif, 16);
  w.FollowPaint();
  EXPECT_EQ(w.SpinEdit1()->Value(), 16);
  EXPECT_NEAR(static_cast<double>(w.CenterLo), 7.43, 1e-4);
  EXPECT_NEAR(static_cast<double>(w.CenterLa), 43.74, 1e-4);
  EXPECT_NEAR(static_cast<double>(CentreLon()), 7.43, 1e-4);
  EXPECT_NEAR(static_cast<double>(CentreLat()), 43.74, 1e-4);
  EXPECT_EQ(w.Edit4()->text(), " 189");  // zooms 16 to 18 around the new centre
}

TEST_F(TilesMercatorWindow, ClosingGivesTheViewBack) {
  if (store_.empty()) return;
  TForm6& w = Window(1000, 700);
  const std::int32_t altitude = w.Alti;
  w.CheckBox1()->click();  // the world mode moves the map to 0, 0
  w.close();
  EXPECT_EQ(closed_, 1);
  EXPECT_TRUE(globeShown_);
  EXPECT_NEAR(static_cast<double>(CentreLon()), 7.42, 1e-4);
  EXPECT_NEAR(static_cast<double>(CentreLat()), 43.735, 1e-4);
  EXPECT_EQ(render_->Map().Projection().Altitude(), altitude);
}

}  // namespace
}  // namespace tavra::viewer::qt::test
