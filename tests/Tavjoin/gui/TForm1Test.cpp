// The extractor's window offscreen: "FirstRUN", no request, a run on a
// packed fixture store, the question asked while tiles download, and Cancel
// before Start.
#include "Tavjoin/gui/TForm1.h"

#include <gtest/gtest.h>

#include "support/TestFolders.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>

#include <fstream>

#include <unistd.h>

#include "Tavjoin/tiles/TileBox.h"
#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/QrstKey.h"
#include "UnitCommune/StoreTileFile.h"
#include "platform/LoopbackHttpServer.h"

namespace tavra::tavjoin {
namespace {

namespace fs = std::filesystem;

// QApplication keeps references to argc and argv for as long as it lives, so all of them are
// static. The application is made on the first call and shared by every test in the process, since
// Qt allows only one at a time.
QApplication& App() {
  static int argc = 1;
  static char name[] = "TavjoinFormTest";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

class TavjoinFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs an application before any widget is constructed, and each test constructs its own
    // window.
    App();
    root_ = testing::FreshTestFolder("tavjoin-gui");
    fs::create_directories(root_ / "PRG");
  }
  // The windows are locals of the test bodies, so they are destroyed before their folder is
  // removed here.
  void TearDown() override { fs::remove_all(root_); }

  // Leaves a request for one tile that lies in a packed store. The tile is only a header block
  // with its key's own box, so a run finds and keeps it but has no data to extract.
  void WriteRequest() {
    std::vector<pbf::TPackedTileSource> sources;
    const std::string key = pbf::TileToQRST(133, 93, 8);
    const TTileBounds b = QRSTToBBox(key);
    sources.push_back(
        {key, {}, pbf::EncodeStoreHeaderBlob(pbf::MakeStoreHeaderBlock(b.West, b.South, b.East, b.North))});
    const fs::path store = root_ / "StartData/Osm/Z3Z6.osmtile.pbf";
    fs::create_directories(store.parent_path());
    pbf::WritePackedStoreFile(store, sources);
    // The store is opened again to learn where the writer put the tile: the request has to carry
    // the very offset and size of the store's index.
    const pbf::TPackedStoreFile packed(store);
    pbf::TExtractionRequest r;
    r.ZoomCode = 5;
    r.SelectionLabel = "FreePolyGonZ5";
    r.Filters = pbf::StandardRelationTreeLeaves(true);
    r.Drawn = true;
    // Units of 1e-7 degree: 74000000, 437000000 is 7.4 east, 43.7 north, inside the tile of column
    // 133, row 93. The first point is repeated to close the ring.
    r.Polygon = {{74000000, 437000000}, {74400000, 437000000}, {74400000, 437400000}, {74000000, 437000000}};
    r.DisplayName = "FreePolygon";
    r.Tiles.push_back({key, store.string(), packed.Index().Offsets[0], packed.Index().Sizes[0]});
    fs::create_directories(root_ / kRequestFolder);
    pbf::WriteExtractionRequest((root_ / kRequestFolder / "Data.dat1").string(), r);
  }

  // Runs the event loop until the condition turns false or ten seconds have passed. It does not
  // tell which of the two happened, so callers check the condition again afterwards.
  static void WaitWhile(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (condition() && timer.elapsed() < 10000) QApplication::processEvents();
  }

  fs::path root_;
};

TEST_F(TavjoinFormTest, FirstRunClosesAtOnceAndTouchesNothing) {
  // With a valid request in place, the absent work folder shows that the argument alone kept the
  // window from preparing a run.
  WriteRequest();
  TForm1 form({kFirstRunArgument}, root_);
  form.show();
  WaitWhile([&] { return form.isVisible(); });
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(fs::exists(root_ / kWorkFolder));
}

TEST_F(TavjoinFormTest, WithoutRequestStartIsOffAndTheWorkFolderLeftAlone) {
  TForm1 form({}, root_);
  EXPECT_FALSE(form.HasRequest());
  // Widgets are found by object name, so renaming one in the window means renaming it here too.
  EXPECT_FALSE(form.findChild<QPushButton*>("Button3")->isEnabled());
  EXPECT_TRUE(form.findChild<QPushButton*>("ButtonClose")->isEnabled());
  EXPECT_FALSE(fs::exists(root_ / kWorkFolder));
}

TEST_F(TavjoinFormTest, RunKeepsStartOffAndEndsWithCloseOn) {
  WriteRequest();
  TForm1 form({}, root_);
  form.show();
  EXPECT_EQ(form.windowTitle(), "Extract to Pbf");
  EXPECT_EQ(form.findChild<QLineEdit*>("Edit1")->text(), "Polygon Base: Z3Z6");  // a drawn zone's label
  // With a request loaded Close is off until the run has ended, the reverse of the window without
  // one.
  EXPECT_FALSE(form.findChild<QPushButton*>("ButtonClose")->isEnabled());
  EXPECT_TRUE(fs::exists(root_ / kWorkFolder));
  // The base name comes from SelectionLabel, not from DisplayName, and has no extension yet.
  EXPECT_EQ(form.Settings().outputBase, root_ / kRequestFolder / "FreePolyGonZ5");
  form.Button3Click();
  // Checked before any event is processed: Start has to be off by the time the click handler
  // returns.
  EXPECT_FALSE(form.findChild<QPushButton*>("Button3")->isEnabled());
  WaitWhile([&] { return form.Running(); });
  // A run that outlasts the wait ends the test here, before the widgets are read for final values.
  ASSERT_FALSE(form.Running());
  EXPECT_TRUE(form.findChild<QPushButton*>("ButtonClose")->isEnabled());
  EXPECT_FALSE(form.findChild<QPushButton*>("Button3")->isEnabled());
  auto* grid = form.findChild<QTableWidget*>("StringGrid1");
  // An unfilled cell gives a null item. Rows count from 0, so row 2 is the third step, whose name
  // carries the number of tiles kept.
  ASSERT_NE(grid->item(2, 1), nullptr);
  EXPECT_EQ(grid->item(2, 1)->text(), "1 Tiles");
  EXPECT_EQ(grid->item(0, 0)->text(), " 1/23");
  EXPECT_TRUE(form.findChild<QPlainTextEdit*>("Memo1")->toPlainText().contains("Nb Tiles: 1"));
  // The fixture's tile holds no data: nothing in the zone, no file.
  EXPECT_EQ(form.Exit(), ExtractExit::NothingToExtract);
  EXPECT_FALSE(fs::exists(root_ / kRequestFolder / "FreePolyGonZ5.osm.pbf"));
  // The figures line as refreshed once more at the end: time, memory, work-file space.
  const QString figures = form.findChild<QLineEdit*>("Edit2")->text();
  // The figures differ from run to run, so only the form of the line is checked, double spaces
  // included.
  EXPECT_TRUE(QRegularExpression("^Elapsed time \\d+ s  \\d+ Mo Disk \\d+ Mo$").match(figures).hasMatch())
      << figures.toStdString();
}

// A request of the nine tiles around Monaco at zoom 8 over the whole world,
// none of them cached.
void WriteNineTileRequest(const fs::path& root) {
  pbf::TExtractionRequest r;
  r.ZoomCode = 7;
  r.SelectionLabel = "FreePolyGonZ7";
  r.Filters = pbf::StandardRelationTreeLeaves(true);
  r.Drawn = true;
  // A ring from 170 west to 170 east and 80 south to 80 north, so all the tiles listed below meet
  // the zone.
  r.Polygon = {{-1700000000, -800000000},
               {1700000000, -800000000},
               {1700000000, 800000000},
               {-1700000000, 800000000},
               {-1700000000, -800000000}};
  r.DisplayName = "FreePolygon";
  for (int c = 132; c <= 134; ++c) {
    // "OnLine" in place of a store path, with offset and size 0, marks a tile to be fetched rather
    // than read as a slice.
    for (int row = 92; row <= 94; ++row) r.Tiles.push_back({pbf::TileToQRST(c, row, 8), "OnLine", 0, 0});
  }
  fs::create_directories(root / kRequestFolder);
  pbf::WriteExtractionRequest((root / kRequestFolder / "Data.dat1").string(), r);
}

// Nine tiles to fetch from a server that has none, the question every 4
// files: a "No" stops the run after the first 4.
TEST_F(TavjoinFormTest, DownloadQuestionIsAskedOnTheWindowAndNoStopsTheRun) {
  testing::LoopbackHttpServer server;
  server.ServeFolder(root_ / "empty");
  WriteNineTileRequest(root_);
  fs::create_directories(root_ / "StartData");
  // The temporary stream closes at the end of this statement, so the setting is on disk before the
  // window is constructed and reads it.
  std::ofstream(root_ / "StartData/Settings.txt") << "TileDataServer=" << server.Url("") << "\n";
  TForm1 form({}, root_);
  EXPECT_EQ(form.Settings().server, server.Url(""));  // the program's setting
  // Changed between construction and Start, so that the run takes up these values.
  form.MutableSettings().downloads.askEvery = 4;
  form.MutableSettings().downloads.pause = std::chrono::milliseconds(0);
  std::vector<std::size_t> asked;
  form.downloadQuestion = [&](std::size_t remaining) {
    asked.push_back(remaining);
    return false;
  };
  form.show();
  form.Button3Click();
  WaitWhile([&] { return form.Running(); });
  ASSERT_FALSE(form.Running());
  // 9 - 4 = 5 files remain at the first question. A run that went on would have asked again after
  // 8, adding a 1.
  EXPECT_EQ(asked, (std::vector<std::size_t>{5}));
  EXPECT_EQ(form.Exit(), ExtractExit::Stopped);
  EXPECT_TRUE(form.findChild<QPlainTextEdit*>("Memo1")->toPlainText().contains(" Tiles not finished"));
}

// Nine files to fetch where one run extracts fewer than 9: the window asks
// once, before any download, with the count; a "No" fetches nothing.
TEST_F(TavjoinFormTest, ASelectionBeyondTheDownloadLimitIsAskedForBeforeAnyDownload) {
  testing::LoopbackHttpServer server;
  server.ServeFolder(root_ / "empty");
  WriteNineTileRequest(root_);
  fs::create_directories(root_ / "StartData");
  std::ofstream(root_ / "StartData/Settings.txt") << "TileDataServer=" << server.Url("") << "\n";
  TForm1 form({}, root_);
  form.MutableSettings().downloads.stopAt = 9;
  form.MutableSettings().downloads.pause = std::chrono::milliseconds(0);
  std::vector<std::size_t> asked;
  form.largeFetchQuestion = [&](std::size_t files, std::uint64_t) {
    asked.push_back(files);
    return false;
  };
  // Answers yes, so only the "No" to the other question can stop this run.
  form.downloadQuestion = [](std::size_t) { return true; };
  form.show();
  form.Button3Click();
  WaitWhile([&] { return form.Running(); });
  ASSERT_FALSE(form.Running());
  // The full count of 9, asked once, shows that the question came before any file was taken off
  // the list.
  EXPECT_EQ(asked, (std::vector<std::size_t>{9}));
  EXPECT_EQ(form.Exit(), ExtractExit::Stopped);
  const QString log = form.findChild<QPlainTextEdit*>("Memo1")->toPlainText();
  EXPECT_TRUE(log.contains("9 tile files are to be fetched")) << log.toStdString();
  EXPECT_TRUE(log.contains(" Tiles not finished")) << log.toStdString();
  EXPECT_EQ(server.LastRequest(), "");  // the server was asked nothing
}

TEST_F(TavjoinFormTest, CancelBeforeStartClosesTheWindow) {
  WriteRequest();
  TForm1 form({}, root_);
  form.show();
  form.ButtonCancelClick();
  // Start is pressed after Cancel to show that the earlier cancel still holds.
  form.Button3Click();
  WaitWhile([&] { return form.isVisible(); });
  EXPECT_FALSE(form.isVisible());
  // No exit value at all, unlike a "No" given during a run, which ends it as Stopped.
  EXPECT_FALSE(form.Exit().has_value());
}

}  // namespace
}  // namespace tavra::tavjoin
