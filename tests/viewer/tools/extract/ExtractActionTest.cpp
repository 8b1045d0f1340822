// The Extract action with a fake extractor in PRG/ that records its
// arguments, its working folder and whether the output existed when it
// started, writes the output or not and ends with the exit code asked for.
// A run that writes no file says why; a zone that meets no tile of the band
// is said so before anything runs; with a store file open the batch
// extractor's store mode runs on it with the zone and features files.
#include "viewer/tools/extract/ExtractAction.h"

#include <gtest/gtest.h>

#include "FakeExtractorSupport.h"
#include "support/TestFolders.h"

using namespace tavra;
using namespace tavra::viewer;

namespace {

namespace fs = std::filesystem;

using ::tavra::test::ReadWholeFile;
using ::tavra::test::SetFakeExtractor;
using ::tavra::test::WriteWholeFile;

class ExtractActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tavra::testing::FreshTestFolder("extract-action");
    ::tavra::test::InstallFakeExtractor(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Fake(bool write, int code) { SetFakeExtractor(root_, write, code); }

  ExtractActionHooks Hooks() {
    ExtractActionHooks h;
    h.CloseShapes = [this] { calls_ += "shapes;"; };
    h.ChooseFile = [this](const fs::path& folder) -> std::optional<std::string> {
      startFolder_ = folder;
      return chosen_;
    };
    h.Confirm = [this](const std::string& q) {
      questions_.push_back(q);
      return q == kOverwriteQuestion ? overwrite_ : import_;
    };
    h.ShowError = [this](const std::string& text) { errors_.push_back(text); };
    h.Geometry = [this]() -> std::optional<TExtractGeometry> {
      if (!zone_) return std::nullopt;
      TExtractGeometry g;
      g.ZoneLabel = "FreePolyGon";
      g.DisplayName = "FreePolygon";
      g.Drawn = true;
      g.Polygon = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
      if (tiles_) g.Tiles = {{"tqr", "Z3Z6.osmtile.pbf", 100, 20}};
      return g;
    };
    h.Features = [] {
      TExtractFeatures f;
      f.Filters = pbf::StandardRelationTreeLeaves(true);
      return f;
    };
    h.Disable = [this] { calls_ += "disable;"; };
    h.Enable = [this](bool accepted) { calls_ += accepted ? "enable+main;" : "enable;"; };
    h.WaitStep = [this] { ++waits_; };
    h.Import = [this](const std::string& file) { calls_ += "import " + file + ";"; };
    h.CloseWindow = [this] { calls_ += "close;"; };
    h.StoreFile = store_;
    return h;
  }
  ExtractActionResult Run(std::int32_t zoomCode = 5) { return RunExtractAction(root_, zoomCode, Hooks()); }
  bool Launched() const { return fs::exists(root_ / "PRG" / "args"); }

  fs::path root_;
  std::optional<std::string> chosen_;
  bool overwrite_ = true;
  bool import_ = true;
  bool zone_ = true;
  bool tiles_ = true;
  fs::path store_;
  fs::path startFolder_;
  std::string calls_;
  std::vector<std::string> questions_, errors_;
  int waits_ = 0;
};

TEST_F(ExtractActionTest, OutputNamesAndBases) {
  EXPECT_EQ(ExtractOutputFile("/a/area"), "/a/area.osm.pbf");
  EXPECT_EQ(ExtractOutputFile("/a/area.osm.pbf"), "/a/area.osm.pbf");
  EXPECT_EQ(ExtractOutputFile("/a/area.OSM.PBF"), "/a/area.OSM.PBF.osm.pbf");
  EXPECT_EQ(ExtractOutputBase("/a/area.OSM.PBF.osm.pbf"), "/a/area.OSM.PBF");
  EXPECT_EQ(ExtractOutputBase("/a/area.osm.pbf"), "/a/area");
  for (int code : {0, 3}) EXPECT_TRUE(ExtractImportAllowed(code)) << code;
  for (int code : {-1, 1, 2, 4, 5}) EXPECT_FALSE(ExtractImportAllowed(code)) << code;
}

// The fake run with each exit code, writing its file or not: the import is
// offered only for a written file after 0 or 3.
TEST_F(ExtractActionTest, ImportOnlyAfterAWrittenRun) {
  const std::string out = (root_ / "FilePbf" / "zone").string();
  for (int code = 0; code <= 4; ++code) {
    for (bool write : {true, false}) {
      fs::remove(out + ".osm.pbf");
      fs::remove(root_ / "PRG" / "args");
      Fake(write, code);
      chosen_ = out;
      calls_.clear();
      questions_.clear();
      const ExtractActionResult r = Run();
      ASSERT_TRUE(r.ExitCode) << code;
      EXPECT_EQ(*r.ExitCode, code);
      const bool imported = write && (code == 0 || code == 3);
      EXPECT_EQ(r.Outcome, imported ? ExtractOutcome::Imported : ExtractOutcome::NoOutput) << code << write;
      EXPECT_EQ(calls_, imported ? "shapes;disable;import " + out + ".osm.pbf;enable+main;close;"
                                 : "shapes;disable;enable;close;")
          << code << write;
      EXPECT_EQ(questions_.size(), imported ? 1u : 0u);
      EXPECT_EQ(ReadWholeFile(root_ / "PRG" / "args"), (root_ / "TileData").string() + "/\n" + out + "\n");
      EXPECT_EQ(ReadWholeFile(root_ / "PRG" / "cwd"), (root_ / "PRG").string() + "\n");
    }
  }
  EXPECT_EQ(startFolder_, root_ / "FilePbf");
  // Each run that wrote no file said why, with its band.
  ASSERT_EQ(errors_.size(), 8u);
  for (const std::string& e : errors_)
    EXPECT_EQ(e.rfind("No file was written: the extraction of the band Z3Z6 ", 0), 0u) << e;
  EXPECT_NE(errors_[0].find("ended without its file"), std::string::npos) << errors_[0];
  EXPECT_NE(errors_.back().find("kept no tile of the zone"), std::string::npos) << errors_.back();
  // The request was written for the run.
  const pbf::TExtractionRequest request = pbf::ReadExtractionRequest((root_ / "FilePbf" / "Data.dat1").string());
  EXPECT_EQ(request.SelectionLabel, "FreePolyGonZ5");
  EXPECT_EQ(request.Filters.size(), 90u);
}

// An old output is deleted once overwriting is confirmed, before the run: a
// run that writes nothing leaves no old file to import.
TEST_F(ExtractActionTest, StaleOutputGoesBeforeTheRun) {
  const std::string out = (root_ / "FilePbf" / "zone.osm.pbf").string();
  WriteWholeFile(out, "old");
  chosen_ = out;
  Fake(false, 0);
  const ExtractActionResult r = Run();
  EXPECT_EQ(questions_, std::vector<std::string>{kOverwriteQuestion});
  EXPECT_EQ(ReadWholeFile(root_ / "PRG" / "existed"), "no\n");
  EXPECT_EQ(r.Outcome, ExtractOutcome::NoOutput);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(calls_, "shapes;disable;enable;close;");
  errors_.clear();

  // The same with a written file: the new one is imported.
  WriteWholeFile(out, "old");
  Fake(true, 3);
  questions_.clear();
  calls_.clear();
  EXPECT_EQ(Run().Outcome, ExtractOutcome::Imported);
  EXPECT_EQ(ReadWholeFile(out), "new\n");
  EXPECT_EQ(questions_, (std::vector<std::string>{kOverwriteQuestion, kImportQuestion}));
}

TEST_F(ExtractActionTest, NothingRunsWithoutConsent) {
  const std::string out = (root_ / "FilePbf" / "zone.osm.pbf").string();
  // Cancelled save dialog.
  EXPECT_EQ(Run().Outcome, ExtractOutcome::Cancelled);
  // Overwrite declined: the old file stays.
  WriteWholeFile(out, "old");
  chosen_ = out;
  overwrite_ = false;
  EXPECT_EQ(Run().Outcome, ExtractOutcome::Cancelled);
  EXPECT_EQ(ReadWholeFile(out), "old");
  // No zone: no request, no run, the old file stays.
  overwrite_ = true;
  zone_ = false;
  EXPECT_EQ(Run().Outcome, ExtractOutcome::NoZone);
  EXPECT_EQ(ReadWholeFile(out), "old");
  EXPECT_FALSE(fs::exists(root_ / "FilePbf" / "Data.dat1"));
  EXPECT_FALSE(Launched());
  EXPECT_EQ(calls_, "shapes;shapes;shapes;");
  EXPECT_TRUE(errors_.empty());
}

// An old output that cannot be deleted (here a folder with a file in it)
// stops the action before the run, with a message naming it.
TEST_F(ExtractActionTest, AnOutputThatCannotBeDeletedStopsTheRun) {
  const fs::path out = root_ / "FilePbf" / "zone.osm.pbf";
  fs::create_directories(out);
  WriteWholeFile(out / "inside", "x");
  chosen_ = out.string();
  EXPECT_EQ(Run().Outcome, ExtractOutcome::NotWritten);
  EXPECT_FALSE(Launched());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find(out.string()), std::string::npos) << errors_[0];
  EXPECT_EQ(calls_, "shapes;");
}

TEST_F(ExtractActionTest, DeclinedImportKeepsTheWindowAndAFailedLaunchClosesIt) {
  chosen_ = (root_ / "FilePbf" / "zone").string();
  import_ = false;
  EXPECT_EQ(Run().Outcome, ExtractOutcome::ImportDeclined);
  EXPECT_EQ(calls_, "shapes;disable;enable;");

  fs::remove(root_ / "PRG" / "Tavjoin");
  calls_.clear();
  const ExtractActionResult r = Run();
  EXPECT_EQ(r.Outcome, ExtractOutcome::LaunchFailed);
  EXPECT_FALSE(r.ExitCode);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_FALSE(errors_[0].empty());
  EXPECT_EQ(calls_, "shapes;disable;enable;close;");
}

// What the viewer says after a run that wrote no file, and for a zone
// without tiles: the band or store, and why.
TEST_F(ExtractActionTest, WhatTheViewerSaysWhenNothingIsWritten) {
  struct Case {
    std::int32_t zoomCode;
    const char* store;
    const char* server;
    int exitCode;
    const char* says;
  } cases[] = {
      {20, "", "", 4,
       "No file was written: the extraction of the band Z15Z20 found none of its tiles: they are fetched from the "
       "tile-data server, and none is set (TileDataServer in StartData/Settings.txt), so only the tiles already in "
       "TileData/Z15Z20 can be read"},
      {20, "", "http://127.0.0.1:1", 4,
       "No file was written: the extraction of the band Z15Z20 kept no tile of the zone: no data of that band lies "
       "there"},
      {5, "", "", 4,
       "No file was written: the extraction of the band Z3Z6 kept no tile of the zone: no data of that band lies "
       "there"},
      {5, "/s/monaco.osmtile.pbf", "", 5,
       "No file was written: the extraction of the store /s/monaco.osmtile.pbf met damaged input (a tile, the index "
       "or the request)"},
      {14, "", "http://127.0.0.1:1", 2,
       "No file was written: the extraction of the band Z12Z15 was cancelled or stopped at its download limit"},
      {9, "", "http://127.0.0.1:1", 1, "No file was written: the extraction of the band Z8Z11 failed (exit code 1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(NoOutputText(c.zoomCode, c.store, c.server, c.exitCode), c.says);
  EXPECT_EQ(NoTileText(20, ""), "Nothing to extract: no tile of the band Z15Z20 lies in the zone");
  EXPECT_EQ(NoTileText(5, "/s/m.osmtile.pbf"),
            "Nothing to extract: no tile of the store /s/m.osmtile.pbf lies in the zone");

  // A zone without a tile of the band: said so, nothing runs.
  chosen_ = (root_ / "FilePbf" / "zone").string();
  tiles_ = false;
  EXPECT_EQ(Run(20).Outcome, ExtractOutcome::NoTile);
  EXPECT_FALSE(Launched());
  EXPECT_EQ(errors_, std::vector<std::string>{NoTileText(20, "")});
  EXPECT_EQ(calls_, "shapes;");
}

// With a store file open, the batch extractor runs on it: the drawn zone as a
// .poly file, the features as a features file, the output base after "--".
TEST_F(ExtractActionTest, AnOpenStoreIsExtractedByTheStoreMode) {
  ::tavra::test::InstallFakeExtractor(root_, kStoreExtractorProgram);
  SetFakeExtractor(root_, true, 0);
  store_ = root_ / "stores" / "monaco.osmtile.pbf";
  const std::string out = (root_ / "FilePbf" / "zone").string();
  chosen_ = out;
  EXPECT_EQ(Run(20).Outcome, ExtractOutcome::Imported);
  const fs::path folder = root_ / "FilePbf";
  EXPECT_EQ(ReadWholeFile(root_ / "PRG" / "args"), "--store\n" + store_.string() + "\n--polygon\n" +
                                                       (folder / "Zone.poly").string() + "\n--features\n" +
                                                       (folder / "Features.txt").string() + "\n--\n" + out + "\n");
  EXPECT_EQ(ReadWholeFile(folder / "Zone.poly"),
            "zone\n1\n   0.0000000 0.0000000\n   0.0000000 0.0000010\n   0.0000010 0.0000010\n"
            "   0.0000010 0.0000000\n   0.0000000 0.0000000\nEND\nEND\n");
  pbf::TExtractionRequest features;
  pbf::ReadFeatureFile((folder / "Features.txt").string(), features);
  EXPECT_EQ(features.Filters, pbf::StandardRelationTreeLeaves(true));
  EXPECT_FALSE(fs::exists(folder / "Data.dat1"));  // no request for the world's bands
  EXPECT_EQ(PolyFileText({{-74200000, 437350000}, {-5, 5}}),
            "zone\n1\n   -7.4200000 43.7350000\n   -0.0000005 0.0000005\nEND\nEND\n");
}

}  // namespace
