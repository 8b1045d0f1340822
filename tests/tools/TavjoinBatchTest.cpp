// tavjoin-batch run as a user would: on a packed fixture store with a box,
// a .poly file of several rings and a features file, with a written
// request, on tiles served over HTTP, and with bad arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/TestFolders.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include "Tavjoin/tiles/TileBox.h"
#include "platform/LoopbackHttpServer.h"
#include "UnitCommune/ExtractionRequest.h"
#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/QrstKey.h"
#include "UnitCommune/StoreTileFile.h"

namespace {

namespace fs = std::filesystem;
using namespace tavra;

std::pair<std::string, int> RunTool(const std::string& args) {
  const fs::path tool = fs::path(::tavra::test::BuildRootDir()) / "PRG" / "tavjoin-batch";
  return tavra::testing::RunShellCommand(tool.string() + " " + args);
}

class TavjoinBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tavra::testing::FreshTestFolder("tavjoin-batch");
    std::vector<pbf::TPackedTileSource> sources;
    for (int c = 132; c <= 134; ++c) {
      for (int r = 92; r <= 94; ++r) {
        const std::string key = pbf::TileToQRST(c, r, 8);
        const tavjoin::TTileBounds b = tavjoin::QRSTToBBox(key);
        sources.push_back(
            {key, {}, pbf::EncodeStoreHeaderBlob(pbf::MakeStoreHeaderBlock(b.West, b.South, b.East, b.North))});
      }
    }
    store_ = root_ / "Z3Z6.osmtile.pbf";
    pbf::WritePackedStoreFile(store_, sources);
    // A rules file of two features: node 7 and area 30, line 12.
    WriteText(root_ / "NewTreeViewZoomFinal.txt",
              "0\t0\t0Features\t\t\t\t\t\t\t\t\t\r\n"
              "1\t1\t0Park\t[leisure]=park\tpark\t7\t65535\t30\tareayes\t14\t65535\t12\r\n"
              "2\t1\t0Road\t[highway]=road\troad\t65535\t12\t65535\t\t65535\t10\t65535\r\n");
  }
  static void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  // "lon lat" lines of a ring in degrees, from bounds in 1e-7 degree.
  static std::string PolyRing(const std::string& name, std::int64_t w, std::int64_t s, std::int64_t e, std::int64_t n) {
    std::string text = name + "\n";
    for (const auto& [x, y] : std::vector<std::pair<std::int64_t, std::int64_t>>{{w, s}, {e, s}, {e, n}, {w, n}}) {
      char line[64];
      std::snprintf(line, sizeof line, "   %.7f   %.7f\n", static_cast<double>(x) / 1e7, static_cast<double>(y) / 1e7);
      text += line;
    }
    return text + "END\n";
  }
  std::string StoreRun(const std::string& zone) const {
    return Common() + "--store '" + store_.string() + "' " + zone + " '" + (root_ / "out").string() + "'";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string Common() const { return "--root '" + root_.string() + "' "; }
  fs::path root_;
  fs::path store_;
};

TEST_F(TavjoinBatchTest, StoreAndBoxRunTheSelectionSteps) {
  const auto [out, code] = RunTool(Common() + "--store '" + store_.string() + "' --bbox 7.40,43.70,7.44,43.74 '" +
                                   (root_ / "out").string() + "'");
  EXPECT_NE(out.find("FreePolyGonZ5 Base: Z3Z6"), std::string::npos) << out;
  // Every relation kind and every feature number of the rules file.
  EXPECT_NE(out.find("Features: 90 filter lines, 1 area, 1 line and 1 node numbers"), std::string::npos) << out;
  EXPECT_NE(out.find("1 Tiles"), std::string::npos) << out;
  EXPECT_NE(out.find("Nb Tiles: 1"), std::string::npos) << out;
  // The store's tiles hold no data: a tile kept but nothing in the zone is nothing to extract.
  EXPECT_EQ(code, 4) << out;
  EXPECT_NE(out.find("Nothing in the zone"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(root_ / "out.osm.pbf"));
  EXPECT_TRUE(fs::exists(root_ / "TMP/Pbf"));

  // A box meeting no tile of the store: nothing to extract.
  const auto [none, noneCode] =
      RunTool(Common() + "--store '" + store_.string() + "' --bbox -10,-10,-9,-9 '" + (root_ / "out").string() + "'");
  EXPECT_EQ(noneCode, 4) << none;
}

TEST_F(TavjoinBatchTest, NeverWritesThroughALinkAtTheTemporaryName) {
  WriteText(root_ / "victim", "precious");
  fs::create_symlink(root_ / "victim", root_ / "out.osm.pbf.tmp");
  // The monaco store, so that the run has something to write.
  const auto [out, code] = RunTool(Common() + "--store '" + ::tavra::test::MonacoStore().string() +
                                   "' --bbox 7.40,43.70,7.44,43.74 '" + (root_ / "out").string() + "'");
  EXPECT_EQ(code, 0) << out;
  std::ifstream victim(root_ / "victim");
  std::string text;
  std::getline(victim, text);
  EXPECT_EQ(text, "precious");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / "out.osm.pbf"))) << out;
}

// A store or an output inside the work folder, which a run empties, is
// refused before any work; a second run on a busy work folder stops at once.
TEST_F(TavjoinBatchTest, NothingInsideTheWorkFolderAndOneRunAtATime) {
  const fs::path work = root_ / "TMP" / "Pbf";
  fs::create_directories(work);
  fs::copy_file(store_, work / "inside.osmtile.pbf");
  const auto [input, inputCode] = RunTool(Common() + "--store '" + (work / "inside.osmtile.pbf").string() +
                                          "' --bbox 7.40,43.70,7.44,43.74 '" + (root_ / "other").string() + "'");
  EXPECT_EQ(inputCode, 1) << input;
  EXPECT_NE(input.find("inside the work folder"), std::string::npos) << input;
  EXPECT_TRUE(fs::exists(work / "inside.osmtile.pbf")) << input;
  const auto [output, outputCode] = RunTool(Common() + "--store '" + store_.string() +
                                            "' --bbox 7.40,43.70,7.44,43.74 '" + (work / "out").string() + "'");
  EXPECT_EQ(outputCode, 1) << output;
  EXPECT_NE(output.find("inside the work folder"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(work / "out.osm.pbf")) << output;

  const int held = ::open((root_ / "TMP" / "Pbf.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const auto [busy, busyCode] = RunTool(StoreRun("--bbox 7.40,43.70,7.44,43.74"));
  ::close(held);
  EXPECT_EQ(busyCode, 1) << busy;
  EXPECT_NE(busy.find("is busy"), std::string::npos) << busy;
  EXPECT_TRUE(fs::exists(work / "inside.osmtile.pbf")) << "the other run's files stay";
}

// The run leaves no lock file behind, nor the TMP it made: a written run
// leaves nothing of its work; a run on a damaged store tile exits with the
// damaged-input code and keeps its work files where it says.
TEST_F(TavjoinBatchTest, TheLockFileGoesAndDamagedInputIsCodeFive) {
  const fs::path work = root_ / "TMP" / "Pbf";
  const auto [written, writtenCode] = RunTool(Common() + "--store '" + ::tavra::test::MonacoStore().string() +
                                              "' --bbox 7.40,43.70,7.44,43.74 '" + (root_ / "out").string() + "'");
  EXPECT_EQ(writtenCode, 0) << written;
  EXPECT_FALSE(fs::exists(root_ / "TMP")) << written;

  const std::string key = pbf::TileToQRST(133, 93, 8);
  const tavjoin::TTileBounds b = tavjoin::QRSTToBBox(key);
  std::vector<std::uint8_t> cut =
      pbf::EncodeStoreHeaderBlob(pbf::MakeStoreHeaderBlock(b.West, b.South, b.East, b.North));
  cut.resize(cut.size() - 3);
  const fs::path damaged = root_ / "damaged.osmtile.pbf";
  pbf::WritePackedStoreFile(damaged, {{key, {}, cut}});
  const auto [out, code] = RunTool(Common() + "--store '" + damaged.string() + "' --bbox 7.40,43.70,7.44,43.74 '" +
                                   (root_ / "out2").string() + "'");
  EXPECT_EQ(code, 5) << out;
  EXPECT_NE(out.find("tile " + key + " of " + damaged.string() + " is damaged: "), std::string::npos) << out;
  EXPECT_NE(out.find("\nThe work files are kept in " + work.string() + "\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_directory(work));
  EXPECT_FALSE(fs::exists(root_ / "TMP" / "Pbf.lock"));
  EXPECT_FALSE(fs::exists(root_ / "out2.osm.pbf"));
  // The error is on the error stream, not on the output.
  const fs::path tool = fs::path(::tavra::test::BuildRootDir()) / "PRG" / "tavjoin-batch";
  const std::string again = tool.string() + " " + Common() + "--store '" + damaged.string() +
                            "' --bbox 7.40,43.70,7.44,43.74 '" + (root_ / "out2").string() + "'";
  const tavra::test::ToolRun stdoutOnly = tavra::test::RunCommandOutput(again + " 2>/dev/null");
  EXPECT_EQ(stdoutOnly.exitCode, 5);
  EXPECT_EQ(stdoutOnly.out.find("is damaged"), std::string::npos) << stdoutOnly.out;
  const tavra::test::ToolRun stderrOnly = tavra::test::RunCommandOutput(again + " 2>&1 >/dev/null");
  EXPECT_NE(stderrOnly.out.find("Error: "), std::string::npos) << stderrOnly.out;
  EXPECT_NE(stderrOnly.out.find("is damaged: "), std::string::npos) << stderrOnly.out;

  const auto [help, helpCode] = RunTool("--help");
  EXPECT_EQ(helpCode, 0) << help;
  EXPECT_NE(help.find("5 damaged input"), std::string::npos) << help;
}

TEST_F(TavjoinBatchTest, AnOutputBaseStartingWithADashFollowsTwoDashes) {
  const std::string run =
      Common() + "--store '" + ::tavra::test::MonacoStore().string() + "' --bbox 7.40,43.70,7.44,43.74 ";
  const fs::path current = fs::current_path();
  fs::current_path(root_);
  const auto [refused, refusedCode] = RunTool(run + "-out");
  const auto [out, code] = RunTool(run + "-- -out");
  fs::current_path(current);
  EXPECT_EQ(refusedCode, 1) << refused;
  EXPECT_NE(refused.find("unknown option -out"), std::string::npos) << refused;
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(fs::exists(root_ / "-out.osm.pbf")) << out;
}

// Every ring of a .poly file makes the zone: two outer rings in two corner
// tiles keep both tiles; an outer ring over the nine tiles with a hole round
// the middle one keeps the eight others.
TEST_F(TavjoinBatchTest, PolygonFileReadsEveryRingWithItsHoles) {
  const auto bounds = [](int c, int r) { return tavjoin::QRSTToBBox(pbf::TileToQRST(c, r, 8)); };
  constexpr std::int64_t kInset = 100000;  // 0.01 degree
  const tavjoin::TTileBounds a = bounds(132, 92);
  const tavjoin::TTileBounds b = bounds(134, 94);
  const tavjoin::TTileBounds mid = bounds(133, 93);
  WriteText(root_ / "two.poly",
            "two\n" + PolyRing("1", a.West + kInset, a.South + kInset, a.East - kInset, a.North - kInset) +
                PolyRing("2", b.West + kInset, b.South + kInset, b.East - kInset, b.North - kInset) + "END\n");
  WriteText(root_ / "hole.poly",
            "hole\r\n" + PolyRing("outer", a.West + kInset, b.South + kInset, b.East - kInset, a.North - kInset) +
                PolyRing("!inner", mid.West - kInset, mid.South - kInset, mid.East + kInset, mid.North + kInset) +
                "END\n");
  struct Case {
    std::string file;
    std::string kept;
  };
  for (const Case& c : {Case{"two.poly", "\n 2/23  2 Tiles"}, Case{"hole.poly", "\n 2/23  8 Tiles"}}) {
    const auto [out, code] = RunTool(StoreRun("--polygon '" + (root_ / c.file).string() + "'"));
    EXPECT_NE(out.find(c.kept), std::string::npos) << c.file << "\n" << out;
    EXPECT_EQ(code, 4) << out;  // the tiles hold no data
  }

  // Damaged files are refused with the file and the line at fault.
  struct Bad {
    std::string text;
    std::string where;
  };
  for (const Bad& c : {Bad{"x\n1\n 7.1 43.1\n 7.2 nord\nEND\nEND\n", "line 4"},
                       Bad{"x\n1\n 7.1 43.1\n 7.2 43.1\nEND\nEND\n", "line 5"},
                       Bad{"x\n1\n 7.1 43.1\n 7.2 43.1\n 7.2 43.2\n", "line 5"},
                       Bad{"x\n1\n 7.1 43.1\n 7.2 43.1\n 7.2 43.2\nEND\nEND\n1\n", "line 8"},
                       Bad{"x\n1\n 190 43.1\n", "line 3"}, Bad{"x\nEND\n", "line 2"}}) {
    WriteText(root_ / "bad.poly", c.text);
    const auto [out, code] = RunTool(StoreRun("--polygon '" + (root_ / "bad.poly").string() + "'"));
    EXPECT_EQ(code, 1) << c.text;
    EXPECT_NE(out.find("bad.poly, " + c.where + ":"), std::string::npos) << c.text << "\n" << out;
  }
}

// --features takes the filters and feature lists from a file laid out as the
// request's feature part; a bad line is named, and without --features a
// missing rules file is an error that says what to do.
TEST_F(TavjoinBatchTest, FeaturesFileChoosesTheFeatures) {
  pbf::TExtractionRequest chosen;
  chosen.Filters = {
      {true, pbf::ObjectsOSM::ObWaysLine, pbf::TTypeRelation::Tother, pbf::TTypeRelationRoute::Troutenone},
      pbf::TSelectExtract{}};
  chosen.AreaNumbers = {30, 5};
  chosen.NodeNumbers = {7};
  std::string text;
  for (const std::string& line : pbf::FeatureLinesOf(chosen)) text += line + "\r\n";
  WriteText(root_ / "features.txt", text);
  const std::string box = "--bbox 7.40,43.70,7.44,43.74 ";
  const auto [out, code] = RunTool(StoreRun(box + "--features '" + (root_ / "features.txt").string() + "'"));
  EXPECT_NE(out.find("Features: 2 filter lines, 2 area, 0 line and 1 node numbers"), std::string::npos) << out;
  EXPECT_NE(out.find("1 Tiles"), std::string::npos) << out;

  WriteText(root_ / "features.txt", "1\ntrue*ObNodes*Tother*Troutenone\n1\n70000\n0\n0\n");
  const auto [bad, badCode] = RunTool(StoreRun(box + "--features '" + (root_ / "features.txt").string() + "'"));
  EXPECT_EQ(badCode, 1);
  EXPECT_NE(bad.find("features.txt, line 4:"), std::string::npos) << bad;

  fs::remove(root_ / "NewTreeViewZoomFinal.txt");
  const auto [noRules, noRulesCode] = RunTool(StoreRun(box));
  EXPECT_EQ(noRulesCode, 1);
  EXPECT_NE(noRules.find("give --features"), std::string::npos) << noRules;
}

TEST_F(TavjoinBatchTest, WrittenRequestIsReadAndDamagedOnesRefused) {
  pbf::TExtractionRequest request;
  request.ZoomCode = 5;
  request.SelectionLabel = "62422Z5";
  request.Filters = pbf::StandardRelationTreeLeaves(true);
  request.DisplayName = "Monaco";
  request.BoundaryId = 62422;  // in no boundary index and no tile: nothing to extract
  const pbf::TPackedStoreFile packed(store_);
  for (std::size_t i = 0; i < packed.Index().Count(); ++i) {
    request.Tiles.push_back(
        {packed.Index().Keys[i], store_.string(), packed.Index().Offsets[i], packed.Index().Sizes[i]});
  }
  const fs::path file = root_ / "Data.dat1";
  pbf::WriteExtractionRequest(file.string(), request);
  const auto [out, code] = RunTool(Common() + "--request '" + file.string() + "' '" + (root_ / "out").string() + "'");
  EXPECT_NE(out.find("no boundary index"), std::string::npos) << out;
  EXPECT_NE(out.find("Relation 62422: no listed tile holds it"), std::string::npos) << out;
  EXPECT_EQ(code, 4) << out;
  EXPECT_FALSE(fs::exists(root_ / "out.osm.pbf"));

  std::vector<std::string> lines = pbf::RequestToLines(request);
  lines[2] = "6";
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  const auto [bad, badCode] =
      RunTool(Common() + "--request '" + file.string() + "' '" + (root_ / "out").string() + "'");
  EXPECT_NE(bad.find("line 2"), std::string::npos) << bad;
  EXPECT_EQ(badCode, 5);  // a damaged request is damaged input
}

// A request of a fetched band: the tool downloads the tiles of the zone from
// the server into the cache and keeps them in both steps; a tile the server
// does not have is named and the run has nothing left to extract.
TEST_F(TavjoinBatchTest, ServedTilesAreFetchedIntoTheCacheAndKept) {
  const std::string monaco = pbf::TileToQRST(133, 93, 8);
  const fs::path served = root_ / "server" / "public/FullTILEDATA/Z6Z8";
  pbf::TExtractionRequest request;
  request.ZoomCode = 7;
  request.SelectionLabel = pbf::MakeSelectionLabel(pbf::kDrawnZoneLabel, 7);
  request.Filters = pbf::StandardRelationTreeLeaves(true);
  request.Drawn = true;
  request.Polygon = {{74000000, 437000000}, {74400000, 437000000}, {74400000, 437400000}, {74000000, 437000000}};
  request.DisplayName = std::string(pbf::kDrawnZoneName);
  for (int c = 132; c <= 134; ++c) {
    for (int r = 92; r <= 94; ++r) {
      const std::string key = pbf::TileToQRST(c, r, 8);
      const tavjoin::TTileBounds b = tavjoin::QRSTToBBox(key);
      const auto bytes = pbf::EncodeStoreHeaderBlob(pbf::MakeStoreHeaderBlock(b.West, b.South, b.East, b.North));
      fs::create_directories(served / key.substr(0, 4));
      WriteText(served / key.substr(0, 4) / (key + ".pbf"), std::string(bytes.begin(), bytes.end()));
      request.Tiles.push_back({key, std::string(pbf::kOnlineBandFile), 0, 0});
    }
  }
  std::sort(request.Tiles.begin(), request.Tiles.end(),
            [](const pbf::TRequestTile& x, const pbf::TRequestTile& y) { return x.Qrst < y.Qrst; });
  const fs::path file = root_ / "Data.dat1";
  pbf::WriteExtractionRequest(file.string(), request);
  tavra::testing::LoopbackHttpServer server;
  server.ServeFolder(root_ / "server");
  const fs::path cache = root_ / "cache";
  const std::string run = Common() + "--server " + server.Url("") + " --tiles '" + cache.string() + "' --request '" +
                          file.string() + "' '" + (root_ / "out").string() + "'";

  const auto [out, code] = RunTool(run);
  EXPECT_NE(out.find("\n 2/23  1 Tiles"), std::string::npos) << out;
  EXPECT_NE(out.find("Nb Tiles: 1"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(cache / "Z6Z8" / monaco.substr(0, 4) / (monaco + ".pbf")));
  EXPECT_EQ(code, 4) << out;  // the served tiles hold no data

  fs::remove(cache / "Z6Z8" / monaco.substr(0, 4) / (monaco + ".pbf"));
  fs::remove(served / monaco.substr(0, 4) / (monaco + ".pbf"));
  const auto [missing, missingCode] = RunTool(run);
  EXPECT_NE(missing.find("Pb Download"), std::string::npos) << missing;
  EXPECT_NE(missing.find("Missing tile: " + monaco), std::string::npos) << missing;
  EXPECT_EQ(missingCode, 4) << missing;
}

// The transfer library and its TLS libraries are loaded on the first
// download (the test above fetches tiles), not at every start: the
// program's loader lists neither. Where the project's libraries are shared
// objects, the platform library's signature check brings libcrypto along.
TEST_F(TavjoinBatchTest, StartsWithoutTheTransferLibraries) {
  const auto [libraries, code] = RunTool("--help");
  ASSERT_EQ(code, 0) << libraries;
  const auto [loaded, loadedCode] = tavra::testing::RunShellCommand(
      "LD_TRACE_LOADED_OBJECTS=1 " + (fs::path(::tavra::test::BuildRootDir()) / "PRG" / "tavjoin-batch").string());
  ASSERT_EQ(loadedCode, 0) << loaded;
  EXPECT_NE(loaded.find("libc.so"), std::string::npos) << loaded;
#ifdef TAVRA_SHARED_PROJECT_LIBRARIES
  const std::vector<std::string> absent = {"libcurl", "libssl", "libgnutls"};
  EXPECT_NE(loaded.find("libtavra_platform"), std::string::npos) << loaded;
#else
  const std::vector<std::string> absent = {"libcurl", "libcrypto", "libssl", "libgnutls"};
#endif
  for (const std::string& library : absent) {
    EXPECT_EQ(loaded.find(library), std::string::npos) << library << " is loaded at start:\n" << loaded;
  }
}

TEST_F(TavjoinBatchTest, BadArgumentsAreRefused) {
  for (const std::string& args : std::vector<std::string>{
           "out", "--store x.osmtile.pbf out", "--store s --bbox 1,2,3 out", "--store s --bbox 3,0,1,1 out",
           "--store s --relation -4 out", "--request r --bbox 0,0,1,1 out", "--request r --features f out",
           "--store s --bbox 0,0,1,1 --features", "--bogus out"}) {
    const auto [out, code] = RunTool(Common() + args);
    EXPECT_EQ(code, 1) << args;
    EXPECT_NE(out.find("tavjoin-batch:"), std::string::npos) << args << out;
  }
  // A number that is not finite is refused as the box, before any store is opened.
  for (const char* box : {"7.40,43.72,nan,43.76", "nan,43.72,7.42,43.76", "7.40,-inf,7.42,43.76"}) {
    const auto [out, code] = RunTool(StoreRun(std::string("--bbox ") + box));
    EXPECT_EQ(code, 1) << box;
    EXPECT_NE(out.find("--bbox needs W,S,E,N"), std::string::npos) << box << out;
    EXPECT_FALSE(fs::exists(root_ / "out.osm.pbf")) << box;
  }
}

}  // namespace
