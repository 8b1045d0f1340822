// Steps 1 and 2 of a run over fixture stores: a packed store read as
// slices, and tile files fetched from a loopback server.
#include "Tavjoin/pipeline/ExtractPipeline.h"
#include "support/paths/BuildTreePaths.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/TestFolders.h"

#include <fstream>

#include "Tavjoin/ExtractError.h"
#include "Tavjoin/tiles/TileBox.h"
#include "Tavjoin/tiles/TileSource.h"
#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/QrstKey.h"
#include "UnitCommune/StoreTileFile.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/OwnedFolder.h"
#include "support/UnitCommune/StoreFixtureSupport.h"

namespace tavra::tavjoin {
namespace {

namespace fs = std::filesystem;

class RecordingHost final : public ExtractHost {
 public:
  void StatusEtape(const std::string& title, int) override { titles.push_back(title); }
  void StatusEtapeFin(const std::string& name, int, double) override { done.push_back(name); }
  void StatusCompt(const std::string&, std::uint64_t, std::uint64_t) override {}
  void StatusPC(const std::string&) override {}
  void StatusTile(std::uint64_t, std::uint64_t) override {}
  bool Cancelled() override { return cancel; }
  bool ContinueDownloads(std::size_t) override {
    ++asked;
    return answer;
  }
  void Log(const std::string& line) override { log.push_back(line); }
  std::vector<std::string> titles, done, log;
  bool cancel = false;
  bool answer = true;
  int asked = 0;
};

// A tile whose header box is its key's box (or `box` when given).
std::vector<std::uint8_t> TileBytes(const std::string& key) {
  const TTileBounds b = QRSTToBBox(key);
  return pbf::EncodeStoreHeaderBlob(pbf::MakeStoreHeaderBlock(b.West, b.South, b.East, b.North));
}

// Tiles of zoom 8 around Monaco (column 133, row 93), a 3 x 3 block.
std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (int c = 132; c <= 134; ++c) {
    for (int r = 92; r <= 94; ++r) keys.push_back(pbf::TileToQRST(c, r, 8));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

pbf::TExtractionRequest DrawnRequest(std::int32_t zoomCode) {
  pbf::TExtractionRequest r;
  r.ZoomCode = zoomCode;
  r.SelectionLabel = pbf::MakeSelectionLabel(pbf::kDrawnZoneLabel, zoomCode);
  r.Filters = pbf::StandardRelationTreeLeaves(true);
  r.Drawn = true;
  // Inside the Monaco tile, touching no other.
  r.Polygon = {{74000000, 437000000},
               {74400000, 437000000},
               {74400000, 437400000},
               {74000000, 437400000},
               {74000000, 437000000}};
  r.DisplayName = std::string(pbf::kDrawnZoneName);
  return r;
}

class ExtractPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::FreshTestFolder("tavjoin-pipeline");
    settings_.root = root_;
    settings_.downloads.firstRetryWait = std::chrono::milliseconds(1);
    settings_.downloads.pause = std::chrono::milliseconds(0);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
  ExtractSettings settings_;
  RecordingHost host_;
};

TEST_F(ExtractPipelineTest, PackedStoreSlicesKeepTheTileThatMeetsTheZone) {
  std::vector<pbf::TPackedTileSource> sources;
  for (const std::string& key : Keys()) sources.push_back({key, {}, TileBytes(key)});
  const fs::path store = root_ / "Z3Z6.osmtile.pbf";
  pbf::WritePackedStoreFile(store, sources);
  const pbf::TPackedStoreFile packed(store);
  pbf::TExtractionRequest request = DrawnRequest(5);
  for (std::size_t i = 0; i < packed.Index().Count(); ++i) {
    request.Tiles.push_back(
        {packed.Index().Keys[i], store.string(), packed.Index().Offsets[i], packed.Index().Sizes[i]});
  }
  settings_.outputBase = root_ / "out";
  const ExtractResult result = RunExtract(request, settings_, host_);
  ASSERT_EQ(result.kept.size(), 1u);
  EXPECT_EQ(result.kept[0].tile.Qrst, pbf::TileToQRST(133, 93, 8));
  EXPECT_TRUE(result.kept[0].Clip);
  EXPECT_EQ(result.queuedDownloads, 0u);
  EXPECT_TRUE(result.missingTiles.empty());
  // A tile without data: no way, so no node numbering, and nothing in the
  // zone: no file, as when no tile meets the zone.
  // The string table is read before the relations are pruned.
  EXPECT_EQ(host_.done,
            (std::vector<std::string>{"Debut", "Build PolyClip", "1 Tiles", "TilePbf", "Nodes KV", "TabwayLine",
                                      "TabwayPoly", "RelLines", "Str Table", "ReOrder Rels", "Traiter 2000"}));
  EXPECT_EQ(result.exit, ExtractExit::NothingToExtract);
  EXPECT_TRUE(result.output.empty());
  EXPECT_FALSE(fs::exists(root_ / "out.osm.pbf"));
  // The selection's shapefile, written beside the steps, is whole when the run returns.
  for (const char* extension : {".shp", ".shx", ".dbf"}) {
    const fs::path part = root_ / pbf::kRequestFolder / (std::string(kSelectionShapeName) + extension);
    EXPECT_TRUE(fs::exists(part)) << part;
    EXPECT_GT(fs::file_size(part), 0u) << part;
  }
  const auto shapeLines = [this] {
    return std::count_if(host_.log.begin(), host_.log.end(),
                         [](const std::string& line) { return line.find("shapefile") != std::string::npos; });
  };
  EXPECT_EQ(shapeLines(), 0);

  // A request folder that cannot be made: the log says why, once the run
  // is over, and the run goes on as before.
  fs::remove_all(root_ / pbf::kRequestFolder);
  std::ofstream(root_ / pbf::kRequestFolder) << "a file";
  host_ = RecordingHost();
  settings_.outputBase = root_ / "again";
  const ExtractResult again = RunExtract(request, settings_, host_);
  EXPECT_EQ(again.exit, ExtractExit::NothingToExtract);
  EXPECT_EQ(shapeLines(), 1);
  ASSERT_FALSE(host_.log.empty());
  EXPECT_NE(host_.log.back().find("the selection shapefile is not written"), std::string::npos) << host_.log.back();
  EXPECT_EQ(result.selectionBox.Left, 74000000);  // the drawn ring's box, for the output file's header
  EXPECT_EQ(result.selectionBox.Top, 437400000);

  // A slice that disagrees with the store's index is refused: the tile is missing.
  for (auto& tile : request.Tiles) tile.Position += 1;
  const ExtractResult shifted = RunExtract(request, settings_, host_);
  EXPECT_TRUE(shifted.kept.empty());
  EXPECT_EQ(shifted.missingTiles, (std::vector<std::string>{pbf::TileToQRST(133, 93, 8)}));
  EXPECT_EQ(shifted.exit, ExtractExit::NothingToExtract);
}

// Whole tiles as the store writer makes them (header, then data blocks):
// step 2 keeps the Monaco tile by the box in its header; the same tile with
// its last data blob cut short is damaged input: the run fails naming it.
// So does a tile whose last blob is framed whole but does not inflate (its
// stream's checksum changed), which step 2 keeps and the tile pass refuses.
TEST_F(ExtractPipelineTest, WholeStoreTilesAreKeptByTheirHeaderAndCutOnesNamed) {
  namespace fx = pbf::store_fixture;
  const std::string monaco = pbf::TileToQRST(133, 93, 8);
  const std::vector<std::uint8_t> whole = fx::MakeTileBytes({4100, 3, {{{pbf::TMemberType::membertypeWAY, 0}}}});
  std::vector<std::uint8_t> badChecksum = whole;
  badChecksum.back() ^= 0xFF;
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::size_t kept;
  };
  const fs::path store = root_ / "Z3Z6.osmtile.pbf";
  const std::string damaged = "tile " + monaco + " of " + store.string() + " is damaged: ";
  for (const Case& c :
       {Case{whole, 1}, Case{std::vector<std::uint8_t>(whole.begin(), whole.end() - 7), 0}, Case{badChecksum, 0}}) {
    pbf::WritePackedStoreFile(store, {{monaco, {}, c.bytes}});
    const pbf::TPackedStoreFile packed(store);
    pbf::TExtractionRequest request = DrawnRequest(5);
    request.Tiles.push_back({monaco, store.string(), packed.Index().Offsets[0], packed.Index().Sizes[0]});
    const ExtractResult result = RunExtract(request, settings_, host_);
    if (c.kept == 1) {
      ASSERT_EQ(result.kept.size(), 1u);
      EXPECT_EQ(result.kept[0].box.Left, fx::kWest);
      EXPECT_EQ(result.kept[0].box.Top, fx::kNorth);
      EXPECT_TRUE(result.kept[0].Clip);  // the zone covers only part of the header's box
    } else {
      EXPECT_EQ(result.exit, ExtractExit::DamagedInput);
      // The run's report names the damaged tile, then says where the work files are kept.
      EXPECT_TRUE(std::any_of(result.report.begin(), result.report.end(), [&](const std::string& line) {
        return line.find(damaged) != std::string::npos;
      })) << (result.report.empty() ? std::string() : result.report.back());
      ASSERT_FALSE(result.report.empty());
      EXPECT_EQ(result.report.back(), "The work files are kept in " + (root_ / kWorkFolder).string());
      EXPECT_TRUE(fs::is_directory(root_ / kWorkFolder));
      EXPECT_TRUE(result.missingTiles.empty());
    }
  }
}

// Before the first step: an output name taken by a folder, or volumes without
// room for what the listed tiles let expect, end the run with a message.
TEST_F(ExtractPipelineTest, AnOutputThatCannotBeWrittenOrFitEndsTheRunBeforeTheFirstStep) {
  namespace fx = pbf::store_fixture;
  const std::string monaco = pbf::TileToQRST(133, 93, 8);
  const fs::path store = root_ / "Z3Z6.osmtile.pbf";
  pbf::WritePackedStoreFile(store,
                            {{monaco, {}, fx::MakeTileBytes({4100, 3, {{{pbf::TMemberType::membertypeWAY, 0}}}})}});
  const pbf::TPackedStoreFile packed(store);
  pbf::TExtractionRequest request = DrawnRequest(5);
  request.Tiles.push_back({monaco, store.string(), packed.Index().Offsets[0], packed.Index().Sizes[0]});
  settings_.outputBase = root_ / "out";
  struct Case {
    std::string name;
    std::int64_t freeMiB;
    bool folderAtName;
    std::string message;  // empty: the run goes on
  };
  for (const Case& c :
       {Case{"no room", 0, false, "not enough free space for the work files and the output file"},
        Case{"room for less than the estimate", 1, false, "MiB free and the run needs about 2 MiB"},
        Case{"volume out of reach", -1, false, "not enough free space"},
        Case{"a folder at the name", 1 << 20, true, "a folder stands at its name"}, Case{"room", 1 << 20, false, ""}}) {
    std::error_code ec;
    fs::remove_all(root_ / "out.osm.pbf", ec);
    if (c.folderAtName) fs::create_directories(root_ / "out.osm.pbf");
    std::vector<fs::path> asked;
    settings_.freeSpace = [&](const fs::path& folder) {
      asked.push_back(folder);
      return c.freeMiB;
    };
    const ExtractResult result = RunExtract(request, settings_, host_);
    if (c.message.empty()) {
      EXPECT_NE(result.exit, ExtractExit::Failed) << c.name << ": " << result.report.back();
      EXPECT_FALSE(asked.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(result.exit, ExtractExit::Failed) << c.name;
    EXPECT_TRUE(result.stepLog.empty()) << c.name << ": no step may run";
    EXPECT_TRUE(std::any_of(result.report.begin(), result.report.end(),
                            [&](const std::string& line) { return line.find(c.message) != std::string::npos; }))
        << c.name << ": " << (result.report.empty() ? std::string() : result.report.front());
  }
}

TEST_F(ExtractPipelineTest, ServedTilesAreFetchedOnceAndDamagedOnesFetchedAgain) {
  const fs::path served = root_ / "server";
  const std::string key = pbf::TileToQRST(133, 93, 8);
  for (const std::string& k : Keys()) {
    const fs::path file = served / "public/FullTILEDATA/Z6Z8" / k.substr(0, 4) / (k + ".pbf");
    fs::create_directories(file.parent_path());
    const auto bytes = TileBytes(k);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  testing::LoopbackHttpServer server;
  server.ServeFolder(served);
  settings_.server = server.Url("");
  pbf::TExtractionRequest request = DrawnRequest(7);
  for (const std::string& k : Keys()) request.Tiles.push_back({k, std::string(pbf::kOnlineBandFile), 0, 0});
  const std::string path = "/public/FullTILEDATA/Z6Z8/" + key.substr(0, 4) + "/" + key + ".pbf";

  server.FailNext(path, 1, testing::LoopbackHttpServer::Failure::Truncated);
  ExtractResult result = RunExtract(request, settings_, host_);
  ASSERT_EQ(result.kept.size(), 1u) << (result.report.empty() ? "" : result.report.back());
  EXPECT_EQ(result.queuedDownloads, 1u);
  EXPECT_EQ(server.RequestCount(path), 2);  // the cut reply, then the whole file
  const fs::path cached = root_ / "TileData/Z6Z8" / key.substr(0, 4) / (key + ".pbf");
  EXPECT_TRUE(fs::exists(cached));

  // Cached and sound: not fetched again.
  result = RunExtract(request, settings_, host_);
  EXPECT_EQ(result.queuedDownloads, 0u);
  EXPECT_EQ(server.RequestCount(path), 2);

  // A damaged cached file is fetched again.
  std::ofstream(cached, std::ios::binary | std::ios::trunc) << "not a tile";
  result = RunExtract(request, settings_, host_);
  EXPECT_EQ(result.queuedDownloads, 1u);
  EXPECT_EQ(result.kept.size(), 1u);
  EXPECT_EQ(server.RequestCount(path), 3);
}

TEST_F(ExtractPipelineTest, FailedDownloadsAreDroppedAndNamed) {
  testing::LoopbackHttpServer server;
  server.ServeFolder(root_ / "empty");
  const std::string key = pbf::TileToQRST(133, 93, 8);
  const std::string path = "/public/FullTILEDATA/Z6Z8/" + key.substr(0, 4) + "/" + key + ".pbf";
  pbf::TExtractionRequest request = DrawnRequest(7);
  request.Tiles.push_back({key, std::string(pbf::kOnlineBandFile), 0, 0});

  struct Case {
    std::string server;
    int requests;  // seen by the server
  };
  server.FailNext(path, 100, testing::LoopbackHttpServer::Failure::Status500);
  const std::vector<Case> cases = {
      {server.Url(""), 3},                                                                   // 500 three times
      {"http://127.0.0.1:" + std::to_string(testing::LoopbackHttpServer::ClosedPort()), 0},  // nothing listens
      {"", 0},                                                                               // no server set
  };
  for (const Case& c : cases) {
    settings_.server = c.server;
    const int before = server.RequestCount(path);
    const ExtractResult result = RunExtract(request, settings_, host_);
    EXPECT_EQ(server.RequestCount(path) - before, c.requests) << c.server;
    EXPECT_TRUE(result.kept.empty());
    EXPECT_EQ(result.missingTiles, (std::vector<std::string>{key}));
    EXPECT_EQ(result.exit, ExtractExit::NothingToExtract);
    EXPECT_NE(std::find(result.report.begin(), result.report.end(), "Pb Download"), result.report.end());
  }
  // 404 is final: one request.
  server.FailNext(path, 0, testing::LoopbackHttpServer::Failure::Status500);
  settings_.server = server.Url("");
  const int before = server.RequestCount(path);
  RunExtract(request, settings_, host_);
  EXPECT_EQ(server.RequestCount(path) - before, 1);
}

// A reply longer than a tile may be is refused while it arrives, leaving no
// file: the tile is missing, and the log says why.
TEST_F(ExtractPipelineTest, ARepliedTileLargerThanTheBoundIsMissing) {
  testing::LoopbackHttpServer server;
  const std::string key = pbf::TileToQRST(133, 93, 8);
  const std::string path = "/public/FullTILEDATA/Z6Z8/" + key.substr(0, 4) + "/" + key + ".pbf";
  const std::vector<std::uint8_t> tile = TileBytes(key);
  server.Respond(path, "200 OK", std::string(tile.begin(), tile.end()) + std::string(4096, '\0'));
  settings_.server = server.Url("");
  settings_.downloads.maxTileBytes = tile.size() + 4095;
  pbf::TExtractionRequest request = DrawnRequest(7);
  request.Tiles.push_back({key, std::string(pbf::kOnlineBandFile), 0, 0});
  const ExtractResult result = RunExtract(request, settings_, host_);
  EXPECT_EQ(result.missingTiles, (std::vector<std::string>{key}));
  EXPECT_FALSE(fs::exists(root_ / "TileData/Z6Z8" / key.substr(0, 4) / (key + ".pbf")));
  const std::string bound = "larger than " + std::to_string(tile.size() + 4095) + " bytes";
  EXPECT_TRUE(std::any_of(host_.log.begin(), host_.log.end(),
                          [&](const std::string& line) { return line.find(bound) != std::string::npos; }));
}

TEST_F(ExtractPipelineTest, DownloadLimitsStopTheRun) {
  testing::LoopbackHttpServer server;
  settings_.server = server.Url("");
  pbf::TExtractionRequest request = DrawnRequest(7);
  request.Polygon = {{-1700000000, -800000000},
                     {1700000000, -800000000},
                     {1700000000, 800000000},
                     {-1700000000, 800000000},
                     {-1700000000, -800000000}};
  for (const std::string& k : Keys()) request.Tiles.push_back({k, std::string(pbf::kOnlineBandFile), 0, 0});
  settings_.downloads.askEvery = 4;
  settings_.downloads.stopAt = 9;
  ExtractResult result = RunExtract(request, settings_, host_);
  EXPECT_EQ(host_.asked, 2);  // after 4 and 8 files
  EXPECT_EQ(result.exit, ExtractExit::Stopped);
  EXPECT_EQ(result.report.back(), " Tiles not finished");

  host_.answer = false;
  host_.asked = 0;
  settings_.downloads.stopAt = 1000;
  result = RunExtract(request, settings_, host_);
  EXPECT_EQ(host_.asked, 1);
  EXPECT_EQ(result.exit, ExtractExit::Stopped);
}

TEST(PrepareWorkFolder, EmptiesOnlyItsOwnFolder) {
  const fs::path root = fs::path(::tavra::test::BuildDir()) / "test-out" / "tavjoin-work-folder";
  fs::remove_all(root);
  fs::create_directories(root / kWorkFolder);
  std::ofstream(root / kWorkFolder / "user.txt") << "mine";
  EXPECT_THROW(PrepareWorkFolder(root), EExtractError);
  EXPECT_TRUE(fs::exists(root / kWorkFolder / "user.txt"));
  fs::remove_all(root / kWorkFolder);
  // An empty folder without the marker is what a removal killed after the
  // marker went leaves: it is taken.
  fs::create_directories(root / kWorkFolder);
  EXPECT_NO_THROW(PrepareWorkFolder(root));
  const fs::path work = PrepareWorkFolder(root);
  std::ofstream(work / "Ways.bin") << "x";
  PrepareWorkFolder(root);
  EXPECT_FALSE(fs::exists(work / "Ways.bin"));
  EXPECT_TRUE(platform::IsOwnedFolder(work));
  fs::remove_all(root);
}

}  // namespace
}  // namespace tavra::tavjoin
