// The relief tile cache against a tile-data server on 127.0.0.1: tiles are
// downloaded, cached and read with their coasts; failed tiles back off
// without keeping the layer incomplete; only a 404 for a coast means sea; a
// damaged cached tile is fetched again; closing cancels a download in flight;
// tasks of every level count for shutdown; grids are allocated only when used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/LoopbackHttpServer.h"
#include "support/TestFolders.h"
#include "viewer/layers/relief/JpegLs16Encoder.h"
#include "viewer/layers/relief/TMapTileReliefTerre.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Server = testing::LoopbackHttpServer;

constexpr int kHalfZoom = 14;  // level B72_1600
constexpr std::int32_t kScale = 72 * 1500;

// Heights of a plane over the 256 x 256 grid of tile (column, row).
std::vector<std::int16_t> Plane(std::int32_t column, std::int32_t row) {
  std::vector<std::int16_t> h(kReliefGridCells);
  for (int r = 0; r < kReliefGridSize; ++r)
    for (int c = 0; c < kReliefGridSize; ++c)
      h[static_cast<std::size_t>(r * kReliefGridSize + c)] =
          static_cast<std::int16_t>(200 + 3 * c + 2 * r + column - row);
  return h;
}

std::vector<std::uint8_t> BinJls(std::int32_t column, std::int32_t row) {
  const JlsHeader header{kReliefGridSize, kReliefGridSize, 3, 7, 21, 0, 0, 30, 1000, 1000};
  return MakeBinJlsContent({{1, 2, 3}}, EncodeJlsBlock(Plane(column, row), header, "test tile"));
}

void WriteFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string TilePath(std::int32_t column, std::int32_t row) {
  return "/public/FullTILEDATA/LoLa72s/" + std::to_string(row) + "/" + std::to_string(column) + "_" +
         std::to_string(row) + ".binjls";
}
std::string CoastPath(std::int32_t column, std::int32_t row) {
  return "/public/FullTILEDATA/coast/LoLa/s72/" + CoastLatitudePart(row) + "/" + CoastFullPart(column, row) + ".bin";
}

PaveCoord Wanted(std::int32_t column, std::int32_t row) {
  PaveCoord p;
  p.ii = column;
  p.jj = row;
  p.TProj = TTypeProj::LoLa;
  p.SizeTile = kReliefTileSamples;
  p.Scale = kScale;
  p.Rep = "72s";
  return p;
}

class ReliefCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::FreshTestFolder("relief-cache");
    served_ = root_ / "server";
    server_.ServeFolder(served_);
  }

  // A tile of the server, with a coast polygon around its south-west quarter.
  void Serve(std::int32_t column, std::int32_t row, bool coast = true) {
    WriteFile(served_ / TilePath(column, row).substr(1), BinJls(column, row));
    if (!coast) return;
    const std::int32_t x0 = column * 250 * kScale;
    const std::int32_t y0 = row * 250 * kScale;
    const std::int32_t half = 125 * kScale;
    const CoastPolyline ring{{x0, y0}, {x0 + half, y0}, {x0 + half, y0 + half}, {x0, y0 + half}, {x0, y0}};
    WriteFile(served_ / CoastPath(column, row).substr(1), EncodeCoastFile({ring}));
  }

  TReliefCacheSettings Settings(const std::string& server) const {
    TReliefCacheSettings s;
    s.Sources.TileDataFolder = (root_ / "TileData").string();
    s.Sources.StartDataFolder = (root_ / "StartData").string();
    s.Sources.Server = server;
    s.Sources.Http.TimeoutMs = 20'000;
    s.FirstRetryDelay = 300ms;
    s.MaxRetryDelay = 300ms;
    return s;
  }
  std::unique_ptr<TMapTileReliefTerre> Cache() {
    return std::make_unique<TMapTileReliefTerre>(Settings(server_.Url("")));
  }

  static void Want(TMapTileReliefTerre& cache, const std::vector<PaveCoord>& tiles) {
    cache.BaseActive = ReliefZoomRow(kHalfZoom).Level;
    cache.GlobeZoomActif = kHalfZoom;
    for (std::size_t i = 0; i < tiles.size(); ++i) cache.PaveNew[i] = tiles[i];
    cache.ComptPaveNew = static_cast<int>(tiles.size());
  }
  // Steps until the layer is complete and no task runs (as the repaints would).
  static int StepUntilComplete(TMapTileReliefTerre& cache, const std::vector<PaveCoord>& tiles) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    int steps = 0;
    while (std::chrono::steady_clock::now() < end) {
      Want(cache, tiles);
      cache.InitTabNewSmall();
      ++steps;
      if (cache.LayerComplete() && !cache.FinLoaded()) return steps;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the relief layer never completed";
    return steps;
  }

  fs::path root_;
  fs::path served_;
  Server server_;
};

TEST_F(ReliefCacheTest, ConstructionAllocatesNoGrid) {
  auto cache = Cache();
  std::size_t slots = 0;
  for (int k = 0; k < kReliefLevelCount; ++k) {
    for (const auto& slot : cache->LevelSlots(static_cast<EnumBases>(k))) {
      ++slots;
      EXPECT_TRUE(slot->Ptr.empty() && slot->Mean.empty() && slot->MeanX.empty());
    }
  }
  EXPECT_EQ(slots, std::size_t{336 + 9 * 150});
}

TEST_F(ReliefCacheTest, DownloadsCachesAndReadsTilesWithTheirCoasts) {
  Serve(1, 0);
  Serve(2, 0, false);  // no coast on the server: 404, the tile is sea
  auto cache = Cache();
  const std::vector<PaveCoord> tiles{Wanted(1, 0), Wanted(2, 0)};
  Want(*cache, tiles);
  EXPECT_FALSE(cache->InitTabNewSmall());
  EXPECT_EQ(cache->CountTileNotReady, 2);
  EXPECT_EQ(cache->ComptLoadHTTP, 2);
  std::string status;
  int panel = 0;
  cache->FOnDoneFileStat = [&](const std::string& text, int p) {
    status = text;
    panel = p;
  };
  StepUntilComplete(*cache, tiles);
  ASSERT_EQ(cache->CountTileReady, 2);
  EXPECT_EQ(cache->CountTileNotReady, 0);
  EXPECT_EQ(status, "Tiles Relief: 2");
  EXPECT_EQ(panel, 5);
  for (int i = 0; i < 2; ++i) {
    const MapTileReliefTerre& t = *cache->TileListReady[static_cast<std::size_t>(i)];
    EXPECT_EQ(t.Ptr, Plane(t.LoX, t.LaY));
    EXPECT_TRUE(t.Mean.empty());  // not kept at this level
    EXPECT_TRUE(fs::exists(t.FichierRelief));
    EXPECT_EQ(t.OrigX, (t.LoX * 250 - 3) * kScale);
    EXPECT_EQ(t.OrigY, ((t.LaY + 1) * 250 + 3) * kScale);
    if (t.LoX == 1) {
      EXPECT_TRUE(t.Terre);
      EXPECT_FALSE(t.FullTerre);
      ASSERT_NE(t.PolyTerre, nullptr);
      EXPECT_EQ(t.PolyTerre->Count(), 1);
    } else {
      EXPECT_FALSE(t.Terre);
      EXPECT_FALSE(t.FullTerre);
    }
  }
  // A later step reads nothing again.
  const int requests = server_.RequestCount(TilePath(1, 0));
  Want(*cache, tiles);
  EXPECT_TRUE(cache->InitTabNewSmall());
  EXPECT_EQ(server_.RequestCount(TilePath(1, 0)), requests);
}

// A 72" tile that neither the cache folder nor the server holds (offline, or
// a 404) is made from the 144" tiles of the cache folder: its heights those
// of the coarse tiles' plane at its samples (the resampling reproduces a
// plane), its land the coarse land cut to it, and the status says so.
TEST_F(ReliefCacheTest, AMissingTileIsMadeFromACoarserLevelOfTheCacheFolder) {
  constexpr std::int32_t kCoarse = 144 * 1500;
  // Metres at a point of the plane (global units).
  const auto plane = [](double x, double y) { return 100.0 + x / 5'400'000.0 * 10.0 + y / 5'400'000.0 * 5.0; };
  const auto coarseGrid = [&](std::int32_t column, std::int32_t row) {
    std::vector<std::int16_t> h(kReliefGridCells);
    for (int r = 0; r < kReliefGridSize; ++r)
      for (int c = 0; c < kReliefGridSize; ++c)
        h[static_cast<std::size_t>(r * kReliefGridSize + c)] = static_cast<std::int16_t>(
            std::lround(plane((column * 250.0 - 3 + c) * kCoarse, ((row + 1) * 250.0 + 3 - r) * kCoarse)));
    return h;
  };
  const JlsHeader header{kReliefGridSize, kReliefGridSize, 3, 7, 21, 0, 0, 30, 1000, 1000};
  // The wanted tile (2, 8) spans 10 to 15 E, 40 to 45 N; with its grid's
  // margin it reaches into the 144" tiles 0 and 1 east, 3 and 4 north.
  const TReliefSources sources = Settings("").Sources;
  for (std::int32_t column : {0, 1})
    for (std::int32_t row : {3, 4}) {
      const TReliefTilePaths paths = ReliefTilePaths(TTypeProj::LoLa, kCoarse, "144s", column, row,
                                                     sources.TileDataFolder, sources.StartDataFolder, "");
      WriteFile(paths.FichierRelief,
                MakeBinJlsContent({{1, 2, 3}}, EncodeJlsBlock(coarseGrid(column, row), header, "coarse tile")));
      if (column == 1 && row == 4) {  // land over the coarse tile's south-west quarter: 10 to 15 E, 40 to 45 N
        const std::int32_t x0 = 10 * 5'400'000, y0 = 40 * 5'400'000, d = 5 * 5'400'000;
        const CoastPolyline ring{{x0, y0}, {x0 + d, y0}, {x0 + d, y0 + d}, {x0, y0 + d}, {x0, y0}};
        WriteFile(paths.FichierCoast1 + "/" + CoastFileRelative(column, row), EncodeCoastFile({ring}));
      }
    }
  for (const bool offline : {true, false}) {
    SCOPED_TRACE(offline ? "offline" : "404 from the server");
    auto cache = std::make_unique<TMapTileReliefTerre>(Settings(offline ? std::string() : server_.Url("")));
    std::string status;
    cache->FOnDoneFileStat = [&](const std::string& text, int) { status = text; };
    const std::vector<PaveCoord> tiles{Wanted(2, 8)};
    StepUntilComplete(*cache, tiles);
    ASSERT_EQ(cache->CountTileReady, 1);
    EXPECT_EQ(status, "Tiles Relief: 1 (1 from coarser levels)");
    const MapTileReliefTerre& t = *cache->TileListReady[0];
    EXPECT_TRUE(t.Derived);
    for (const auto& [r, c] : {std::pair{0, 0}, std::pair{3, 3}, std::pair{128, 77}, std::pair{255, 255}}) {
      const double expected = plane((2 * 250.0 - 3 + c) * kScale, (9 * 250.0 + 3 - r) * kScale);
      EXPECT_NEAR(t.Ptr[static_cast<std::size_t>(r * kReliefGridSize + c)], expected, 1.0) << r << ", " << c;
    }
    // The tile lies wholly in the coarse land: land with no coast of its own.
    EXPECT_TRUE(t.Terre);
    EXPECT_TRUE(t.FullTerre);
    ASSERT_NE(t.PolyTerre, nullptr);
    EXPECT_EQ(t.PolyTerre->Count(), 1);
    EXPECT_FALSE(fs::exists(t.FichierRelief)) << "a made tile is not cached as if it had been read";
  }
  // Neighbours made together read their shared coarse tiles once: (2, 7)
  // and (2, 8) both reach into the same four.
  auto cache = std::make_unique<TMapTileReliefTerre>(Settings(""));
  const std::vector<PaveCoord> tiles{Wanted(2, 7), Wanted(2, 8)};
  StepUntilComplete(*cache, tiles);
  ASSERT_EQ(cache->CountTileReady, 2);
  for (int i = 0; i < 2; ++i) {
    const MapTileReliefTerre& t = *cache->TileListReady[static_cast<std::size_t>(i)];
    EXPECT_TRUE(t.Derived);
    const double expected = plane((t.LoX * 250.0 - 3 + 77) * kScale, ((t.LaY + 1) * 250.0 + 3 - 128) * kScale);
    EXPECT_NEAR(t.Ptr[static_cast<std::size_t>(128 * kReliefGridSize + 77)], expected, 1.0) << t.LaY;
  }
  EXPECT_EQ(cache->CoarseTilesRead(), 4);
}

// Each failure of the server or the network: the tile backs off (neither
// ready nor waiting, layer complete), then loads once the server answers.
TEST_F(ReliefCacheTest, FailedTilesBackOffWithoutKeepingTheLayerIncomplete) {
  struct Case {
    const char* name;
    bool coast;  // the failure hits the coast file, not the tile
    Server::Failure failure;
  };
  for (const Case& c :
       {Case{"tile 500", false, Server::Failure::Status500}, Case{"tile truncated", false, Server::Failure::Truncated},
        Case{"coast 500", true, Server::Failure::Status500},
        Case{"coast truncated", true, Server::Failure::Truncated}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "TileData");
    Serve(3, 1);
    server_.FailNext(c.coast ? CoastPath(3, 1) : TilePath(3, 1), 1, c.failure);
    auto cache = Cache();
    const std::vector<PaveCoord> tiles{Wanted(3, 1)};
    Want(*cache, tiles);
    cache->InitTabNewSmall();
    cache->WaitForTasks();
    Want(*cache, tiles);
    cache->InitTabNewSmall();
    EXPECT_TRUE(cache->LayerComplete());
    EXPECT_EQ(cache->NbBackingOff, 1);
    EXPECT_EQ(cache->CountTileReady + cache->CountTileNotReady, 0);
    EXPECT_EQ(cache->ComptLoadHTTP, 0);  // nothing started during the delay
    std::this_thread::sleep_for(350ms);
    StepUntilComplete(*cache, tiles);
    ASSERT_EQ(cache->CountTileReady, 1);
    EXPECT_TRUE(cache->TileListReady[0]->Terre);  // a failed coast never paints land as sea
    EXPECT_EQ(cache->TileListReady[0]->Ptr, Plane(3, 1));
  }
}

// A tile or coast reply past the file limit, here one without end, is
// stopped and asked for again only after the longest delay; another failure
// waits the first delay.
TEST_F(ReliefCacheTest, ATileReplyPastTheFileLimitWaitsTheLongestDelay) {
  Serve(4, 1);
  Serve(5, 1, false);
  server_.Endless(TilePath(3, 1));
  server_.Endless(CoastPath(5, 1));
  server_.FailNext(TilePath(4, 1), 100, Server::Failure::Status500);
  TReliefCacheSettings settings = Settings(server_.Url(""));
  settings.FirstRetryDelay = 1ms;
  settings.MaxRetryDelay = 1h;
  settings.Sources.MaxFileBytes = 64 * 1024;
  TMapTileReliefTerre cache(settings);
  const std::vector<PaveCoord> tiles{Wanted(3, 1), Wanted(4, 1), Wanted(5, 1)};
  Want(cache, tiles);
  cache.InitTabNewSmall();
  cache.WaitForTasks();
  const auto later = TMapTileReliefTerre::Clock::now() + 1min;
  const std::uint64_t endless = ReliefTileKey(Wanted(3, 1));
  ASSERT_TRUE(cache.Failures().Message(endless).has_value());
  EXPECT_NE(cache.Failures().Message(endless)->find("larger than 65536 bytes"), std::string::npos)
      << *cache.Failures().Message(endless);
  EXPECT_TRUE(cache.Failures().BackingOff(endless, later));
  const std::uint64_t endlessCoast = ReliefTileKey(Wanted(5, 1));
  ASSERT_TRUE(cache.Failures().Message(endlessCoast).has_value());
  EXPECT_NE(cache.Failures().Message(endlessCoast)->find("coast file"), std::string::npos)
      << *cache.Failures().Message(endlessCoast);
  EXPECT_TRUE(cache.Failures().BackingOff(endlessCoast, later));
  EXPECT_FALSE(cache.Failures().BackingOff(ReliefTileKey(Wanted(4, 1)), later));
  EXPECT_EQ(server_.RequestCount(TilePath(3, 1)), 1);
}

// Without the base set (no start data) the base level has nothing to load:
// its tiles leave the layer complete instead of asking for paint after paint.
TEST_F(ReliefCacheTest, MissingBaseSetLeavesTheLayerComplete) {
  auto cache = Cache();
  PaveCoord p = Wanted(0, 0);
  p.Scale = 432 * 1500;
  p.Rep = "432s";
  cache->BaseActive = EnumBases::B432_6400;
  cache->GlobeZoomActif = 10;
  cache->PaveNew[0] = p;
  cache->ComptPaveNew = 1;
  cache->InitTabNewSmall();
  EXPECT_TRUE(cache->LayerComplete());
  EXPECT_EQ(cache->CountTileNotReady, 0);
  EXPECT_FALSE(cache->FinLoaded());
}

// More tiles wanted than the level has slots: the tiles a step keeps are
// never evicted for another tile of the same step, so the loaded ones stay
// and the view does not thrash; the last tile waits for a slot.
TEST_F(ReliefCacheTest, EvictionSparesTheTilesOfTheSameStep) {
  const auto content = BinJls(0, 0);
  std::vector<PaveCoord> tiles;
  for (int i = 0; i < 151; ++i) {
    const std::int32_t column = i % 20;
    const std::int32_t row = i / 20;
    WriteFile(root_ / "TileData" / TilePath(column, row).substr(std::string("/public/FullTILEDATA/").size()), content);
    tiles.push_back(Wanted(column, row));
  }
  auto cache = std::make_unique<TMapTileReliefTerre>(Settings(""));  // offline: everything from the cache folder
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    Want(*cache, tiles);
    cache->InitTabNewSmall();
    if (cache->CountTileReady == 150 && !cache->FinLoaded()) break;
    cache->WaitForTasks();
  }
  ASSERT_EQ(cache->CountTileReady, 150);
  auto keys = [&] {
    std::vector<std::uint64_t> k;
    for (int i = 0; i < cache->CountTileReady; ++i) k.push_back(cache->TileListReady[static_cast<std::size_t>(i)]->Idx);
    std::sort(k.begin(), k.end());
    return k;
  };
  const std::vector<std::uint64_t> ready = keys();
  for (int step = 0; step < 3; ++step) {
    Want(*cache, tiles);
    cache->InitTabNewSmall();
    cache->WaitForTasks();
    EXPECT_EQ(cache->CountTileReady, 150);
    EXPECT_EQ(cache->CountTileNotReady, 1);
  }
  EXPECT_EQ(keys(), ready);  // the same tiles: none was evicted for the last one
}

TEST_F(ReliefCacheTest, ClosedPortBacksOff) {
  auto cache =
      std::make_unique<TMapTileReliefTerre>(Settings("http://127.0.0.1:" + std::to_string(Server::ClosedPort())));
  const std::vector<PaveCoord> tiles{Wanted(0, 0)};
  Want(*cache, tiles);
  cache->InitTabNewSmall();
  cache->WaitForTasks();
  Want(*cache, tiles);
  cache->InitTabNewSmall();
  EXPECT_TRUE(cache->LayerComplete());
  EXPECT_EQ(cache->NbBackingOff, 1);
  const auto message = cache->Failures().Message(ReliefTileKey(tiles[0]));
  ASSERT_TRUE(message.has_value());
  EXPECT_NE(message->find("download"), std::string::npos);
}

TEST_F(ReliefCacheTest, DamagedCachedTileIsFetchedAgain) {
  Serve(-4, -2);
  auto cache = Cache();
  const std::vector<PaveCoord> tiles{Wanted(-4, -2)};
  const fs::path cached = root_ / "TileData" / "LoLa72s" / "-2" / "-4_-2.binjls";
  WriteFile(cached, std::vector<std::uint8_t>(300, 0xAB));
  StepUntilComplete(*cache, tiles);  // the read fails and the file goes: the tile backs off
  EXPECT_EQ(cache->NbBackingOff, 1);
  EXPECT_FALSE(fs::exists(cached));
  std::this_thread::sleep_for(350ms);
  StepUntilComplete(*cache, tiles);  // the retry downloads
  ASSERT_EQ(cache->CountTileReady, 1);
  EXPECT_EQ(cache->TileListReady[0]->Ptr, Plane(-4, -2));
  EXPECT_EQ(server_.RequestCount(TilePath(-4, -2)), 1);
}

TEST_F(ReliefCacheTest, AtMostFourDownloadsAtOnce) {
  std::vector<PaveCoord> tiles;
  for (int c = 0; c < 5; ++c) {
    Serve(c, 2);
    server_.Delay(TilePath(c, 2), 300);
    tiles.push_back(Wanted(c, 2));
  }
  auto cache = Cache();
  Want(*cache, tiles);
  cache->InitTabNewSmall();
  EXPECT_EQ(cache->ComptLoadHTTP, 4);
  EXPECT_EQ(cache->CountTileNotReady, 5);
  EXPECT_EQ(cache->TotalLoadHTTP, 4);
  StepUntilComplete(*cache, tiles);
  EXPECT_EQ(cache->CountTileReady, 5);
}

TEST_F(ReliefCacheTest, DestructionCancelsADownloadInFlight) {
  Serve(5, 5);
  server_.SetSlowDelay(20s);
  server_.FailNext(TilePath(5, 5), 1, Server::Failure::Slow);
  auto cache = Cache();
  const std::vector<PaveCoord> tiles{Wanted(5, 5)};
  Want(*cache, tiles);
  cache->InitTabNewSmall();
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(cache->FinLoaded());
  const auto start = std::chrono::steady_clock::now();
  cache.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(ReliefCacheTest, ShutdownSeesTasksOfEveryLevel) {
  Serve(6, 6);
  server_.Delay(TilePath(6, 6), 600);
  auto cache = Cache();
  const std::vector<PaveCoord> tiles{Wanted(6, 6)};
  Want(*cache, tiles);
  cache->InitTabNewSmall();
  // The view moves on to another level while the download runs.
  cache->BaseActive = EnumBases::B1_25;
  cache->ComptPaveNew = 0;
  EXPECT_TRUE(cache->FinLoaded());
  cache->WaitForTasks();
  EXPECT_FALSE(cache->FinLoaded());
}

TEST_F(ReliefCacheTest, ClearForgetsFineLevelsOnly) {
  Serve(7, 0);
  auto cache = Cache();
  const std::vector<PaveCoord> tiles{Wanted(7, 0)};
  StepUntilComplete(*cache, tiles);
  ASSERT_EQ(cache->CountTileReady, 1);
  cache->Clear();
  EXPECT_EQ(cache->CountTileReady, 0);
  Want(*cache, tiles);
  EXPECT_FALSE(cache->InitTabNewSmall());  // read again from the cache folder
  EXPECT_EQ(cache->ComptLoadDisk, 1);
  StepUntilComplete(*cache, tiles);
  EXPECT_EQ(server_.RequestCount(TilePath(7, 0)), 1);
}

TEST_F(ReliefCacheTest, ExistenceProbesAnswerInTheBackgroundAndAreKept) {
  PaveCoord fine = Wanted(8, 1);
  fine.Scale = 1500;
  fine.Rep = "1s";
  PaveCoord missing = fine;
  missing.ii = 9;
  const std::string finePath = "/public/FullTILEDATA/LoLa1s/1/8_1.jls";
  WriteFile(served_ / finePath.substr(1), {1, 2, 3});
  auto cache = Cache();
  using E = TMapTileReliefTerre::TExistence;
  EXPECT_EQ(cache->TileExists(fine), E::Pending);
  EXPECT_EQ(cache->TileExists(missing), E::Pending);
  cache->WaitForTasks();
  EXPECT_EQ(cache->TileExists(fine), E::Present);
  EXPECT_EQ(cache->TileExists(missing), E::Absent);
  EXPECT_EQ(cache->TileExists(missing), E::Absent);
  EXPECT_EQ(server_.RequestCount("/public/FullTILEDATA/LoLa1s/1/9_1.jls"), 1);
  EXPECT_FALSE(cache->FinLoaded());
}

// The base set: 72 geographic and 24 tiles per pole at 432" and 6400 m, read
// from the start data's base relief files; half-zoom 10 finds them all
// without loading anything.
TEST_F(ReliefCacheTest, BaseSetLoadsWholeAndAnswersWithoutLoads) {
  const JlsHeader header{kReliefGridSize, kReliefGridSize, 3, 7, 21, 0, 0, 30, 1000, 1000};
  const std::vector<std::int16_t> flat(kReliefGridCells, 50);
  const auto content = MakeBinJlsContent({{9}}, EncodeJlsBlock(flat, header, "base"));
  auto write = [&](const char* name, std::int32_t rows, std::int32_t columns, std::int32_t firstColumn,
                   std::int32_t firstRow) {
    std::vector<BaseReliefTile> tiles;
    for (std::int32_t r = firstRow; r < firstRow + rows; ++r)
      for (std::int32_t c = firstColumn; c < firstColumn + columns; ++c) tiles.push_back({c, r, content});
    WriteFile(root_ / "StartData" / "Relief" / name, EncodeBaseReliefFile(rows, columns, tiles));
  };
  write("LoLa432s.binjls", 6, 12, -6, -3);
  write("PolarN6400M.binjls", 6, 6, -3, -3);
  write("PolarS6400M.binjls", 6, 6, -3, -3);
  // One coast of the base set, read from the start data.
  WriteFile(root_ / "StartData" / "Relief" / "LoLa" / "S432" / "N000" / "N000E000.bin", EncodeCoastFile({}));
  auto cache = Cache();
  cache->LoadTileBaseRelief();
  const auto& base = cache->LevelSlots(EnumBases::B432_6400);
  ASSERT_EQ(base.size(), 120u);
  int lola = 0, north = 0, south = 0;
  for (const auto& slot : base) {
    (slot->TypeProj == TTypeProj::LoLa ? lola : slot->TypeProj == TTypeProj::PolarN ? north : south)++;
    EXPECT_TRUE(slot->Loaded.load());
    EXPECT_EQ(slot->Ptr[1000], 50);
    if (slot->TypeProj == TTypeProj::LoLa && slot->LoX == 0 && slot->LaY == 0) {
      EXPECT_TRUE(slot->Terre);  // an empty coast file: land, wholly
      EXPECT_TRUE(slot->FullTerre);
      EXPECT_EQ(slot->PolyTerre->Count(), 0);
    }
    if (slot->TypeProj == TTypeProj::LoLa) {
      EXPECT_EQ(slot->Cross180Plus, slot->LoX == -6);
      EXPECT_EQ(slot->Cross180Moins, slot->LoX == 5);
    }
  }
  EXPECT_EQ(lola, 72);
  EXPECT_EQ(north, 24);
  EXPECT_EQ(south, 24);
  std::vector<PaveCoord> wanted;
  for (std::int32_t c = -2; c <= 1; ++c) {
    PaveCoord p = Wanted(c, 1);
    p.Scale = 432 * 1500;
    p.Rep = "432s";
    wanted.push_back(p);
  }
  PaveCoord pole;
  pole.ii = -1;
  pole.jj = 0;
  pole.TProj = TTypeProj::PolarS;
  pole.SizeTile = 250;
  pole.Scale = 6400;
  pole.Rep = "6400M";
  wanted.push_back(pole);
  for (int half : {8, 10}) {
    cache->BaseActive = EnumBases::B432_6400;
    cache->GlobeZoomActif = static_cast<std::uint8_t>(half);
    for (std::size_t i = 0; i < wanted.size(); ++i) cache->PaveNew[i] = wanted[i];
    cache->ComptPaveNew = static_cast<int>(wanted.size());
    if (half < 10)
      cache->InitTabNewBig();
    else
      EXPECT_TRUE(cache->InitTabNewSmall());
    EXPECT_EQ(cache->CountTileReady, 5);
    EXPECT_EQ(cache->TileListReady[4]->TypeProj, TTypeProj::PolarS);  // families in order
    EXPECT_FALSE(cache->FinLoaded());
  }
}

}  // namespace
}  // namespace tavra::viewer
