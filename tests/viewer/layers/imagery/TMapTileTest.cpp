#include "viewer/layers/imagery/TMapTile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ImageryTileSupport.h"
#include "platform/LoopbackHttpServer.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "support/TestFolders.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;
using namespace imagery_test;
using Failure = testing::LoopbackHttpServer::Failure;

constexpr std::uint8_t kZoom = 4;

TPave Tiles(const std::vector<std::pair<int, int>>& cells) {
  TPave pave;
  for (const auto& [x, y] : cells) {
    PaveCoord p;
    p.ii = x;
    p.jj = y;
    pave.push_back(p);
  }
  return pave;
}

// The tiles of the square [first, last]^2 in row order.
TPave Square(int first, int last) {
  std::vector<std::pair<int, int>> cells;
  for (int y = first; y <= last; ++y)
    for (int x = first; x <= last; ++x) cells.emplace_back(x, y);
  return Tiles(cells);
}

class ImageryTiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::FreshTestFolder("imagery");
    server_.ServeFolder(folder_ / "served");
  }
  TImageryLoadSettings Settings(const std::string& osm) const {
    TImageryLoadSettings s;
    s.Servers.Osm = osm;
    s.CacheFolder = (folder_ / "CACHE_Tavra").string();
    s.Http.TimeoutMs = 5'000;
    return s;
  }
  TImageryLoadSettings Served() const { return Settings(server_.Url("")); }
  fs::path CacheFile(int x, int y, std::uint8_t zoom = kZoom) const {
    return SatCacheFile(folder_ / "CACHE_Tavra", MapSat::SRC_OSM, zoom,
                        UrlTileSat(x, y, zoom, MapSat::SRC_OSM, {}).Name);
  }
  static std::string Path(int x, int y, int zoom = kZoom) {
    std::string path(1, '/');
    path += std::to_string(zoom);
    path += '/';
    path += std::to_string(x);
    path += '/';
    path += std::to_string(y);
    path += ".png";
    return path;
  }
  // Calls until every tile is finished (at most `calls` times).
  static void Settle(TMapTile& m, const TPave& pave, MapSat source = MapSat::SRC_OSM, int calls = 50) {
    for (int i = 0; i < calls; ++i) {
      m.InitTab(source, kZoom, static_cast<std::int32_t>(pave.size()), pave);
      if (m.LayerComplete()) return;
      m.WaitForTasks();
    }
  }
  // No temporary download file is left in the cache.
  void ExpectNoTemporaries() const {
    for (const auto& e : fs::recursive_directory_iterator(folder_ / "CACHE_Tavra"))
      EXPECT_TRUE(e.is_directory() || e.path().filename().string().find(".tmp") == std::string::npos) << e.path();
  }

  fs::path folder_;
  testing::LoopbackHttpServer server_;
};

TEST_F(ImageryTiles, DownloadsAreDecodedCachedAndASecondSetReadsTheCacheOnly) {
  WriteCodedTiles(folder_ / "served", kZoom, 5, 7);
  const TPave pave = Square(5, 7);
  const auto requests = [this] {
    int count = 0;
    for (int x = 5; x <= 7; ++x)
      for (int y = 5; y <= 7; ++y) count += server_.RequestCount(Path(x, y));
    return count;
  };
  {
    TMapTile m(Served());
    EXPECT_FALSE(m.FinLoaded());
    EXPECT_FALSE(m.InitTab(MapSat::SRC_OSM, kZoom, 9, pave));
    // At most four at a time, the rest later: the count is of the downloads
    // still running, which a fast one may already have left.
    EXPECT_LE(m.ComptLoadHTTP, kMaxSatDownloads);
    EXPECT_TRUE(m.TileList.empty());
    m.WaitForTasks();
    EXPECT_EQ(requests(), kMaxSatDownloads);
    Settle(m, pave);
    ASSERT_EQ(m.TileList.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
      const PMapTile& t = *m.TileList[i];
      EXPECT_EQ(t.ColX, pave[i].ii);  // in the order of the request
      EXPECT_EQ(t.RowY, pave[i].jj);
      EXPECT_FALSE(t.BadFile);
      for (int y : {0, 17, 255})
        for (int x : {0, 100, 255}) {
          const std::uint8_t* p = &t.Raw[static_cast<std::size_t>(y * 768 + x * 3)];
          EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16, GlobalPixelColour(t.ColX * 256 + x, t.RowY * 256 + y));
        }
      EXPECT_TRUE(fs::is_regular_file(CacheFile(t.ColX, t.RowY)));
    }
    // The edges of tile (5, 5) at zoom 4: 5/16 of the way from -180 degrees.
    const PMapTile& first = *m.TileList[0];
    EXPECT_EQ(first.DepX, -67'500 * 5'400);
    EXPECT_EQ(first.FinX, -45'000 * 5'400);
    EXPECT_GT(first.DepY, first.FinY);
    std::string status;
    int panel = -1;
    m.FOnDoneFileStat = [&](const std::string& text, int p) { status = text, panel = p; };
    EXPECT_TRUE(m.InitTab(MapSat::SRC_OSM, kZoom, 9, pave));
    EXPECT_EQ(status, "Sat P:9:9:0:0:0");  // requested, ready, downloads, disk loads, failed
    EXPECT_EQ(panel, kStatusPanelSat);
    EXPECT_FALSE(m.FinLoaded());
  }
  EXPECT_EQ(requests(), 9);
  TMapTile second(Served());
  Settle(second, pave);
  EXPECT_EQ(second.TileList.size(), 9u);
  EXPECT_EQ(requests(), 9);  // no request: every tile came from the cache
  ExpectNoTemporaries();
}

TEST_F(ImageryTiles, ABrokenTileIsNeitherCachedNorShownNorAskedForAtEveryCall) {
  // (1, 1) 404; (2, 1) 500; (3, 1) a 200 HTML page; (4, 1) a cut PNG served whole;
  // (5, 1) a reply cut short of its length; (6, 1) a reply that stalls past the timeout.
  const auto png = CodedTilePng(4, 1, kZoom);
  WriteBytes(folder_ / "served" / Path(4, 1).substr(1), std::vector<std::uint8_t>(png.begin(), png.begin() + 300));
  WriteBytes(folder_ / "served" / Path(5, 1).substr(1), CodedTilePng(5, 1, kZoom));
  WriteBytes(folder_ / "served" / Path(6, 1).substr(1), CodedTilePng(6, 1, kZoom));
  WriteBytes(folder_ / "served" / Path(7, 1).substr(1), CodedTilePng(7, 1, kZoom));
  server_.FailNext(Path(2, 1), 100, Failure::Status500);
  server_.Respond(Path(3, 1), "200 OK", "<html><body>Service unavailable</body></html>");
  server_.FailNext(Path(5, 1), 100, Failure::Truncated);
  server_.FailNext(Path(6, 1), 100, Failure::Slow);
  server_.SetSlowDelay(std::chrono::milliseconds(3'000));
  TImageryLoadSettings settings = Served();
  settings.Http.TimeoutMs = 700;
  settings.FirstRetryDelay = std::chrono::minutes(5);
  TMapTile m(settings);
  const TPave pave = Tiles({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}});
  Settle(m, pave);
  ASSERT_TRUE(m.LayerComplete());
  ASSERT_EQ(m.TileList.size(), 1u);  // only the good tile is drawn
  EXPECT_EQ(m.TileList[0]->ColX, 7);
  EXPECT_EQ(m.NbBackingOff, 6);
  for (int x = 1; x <= 6; ++x) {
    SCOPED_TRACE(x);
    EXPECT_FALSE(fs::exists(CacheFile(x, 1)));
    EXPECT_TRUE(m.Failures().BackingOff(TMapTile::FailureIdx(MapSat::SRC_OSM, kZoom, x, 1), TMapTile::Clock::now()));
  }
  EXPECT_TRUE(fs::is_regular_file(CacheFile(7, 1)));
  // Further paints count the failed tiles as finished and ask nothing of the service.
  std::vector<int> before;
  for (int x = 1; x <= 7; ++x) before.push_back(server_.RequestCount(Path(x, 1)));
  for (int call = 0; call < 5; ++call) {
    m.InitTab(MapSat::SRC_OSM, kZoom, 7, pave);
    EXPECT_TRUE(m.LayerComplete());
    EXPECT_EQ(m.ComptLoadHTTP, 0);
  }
  for (int x = 1; x <= 7; ++x) EXPECT_EQ(server_.RequestCount(Path(x, 1)), before[static_cast<std::size_t>(x - 1)]);
  ExpectNoTemporaries();
}

// Every source serves tiles of 256 x 256 pixels: a PNG whose header claims
// more is refused before it is decoded, whether served or cached; smaller
// ones are scaled up as before.
TEST_F(ImageryTiles, PngTilesBeyondTheSourcesTileSizeAreRefusedBeforeDecoding) {
  struct Case {
    int x;
    std::int32_t width, height;
    const char* refusal;  // "" when the tile is shown
  };
  const Case cases[] = {
      {1, 256, 256, ""},
      {2, 128, 64, ""},
      {3, 257, 256, "a PNG tile of 257 x 256 pixels, larger than the source's tiles of 256 x 256"},
      {4, 256, 512, "a PNG tile of 256 x 512 pixels, larger"},
      {5, 1024, 1024, "a PNG tile of 1024 x 1024 pixels, larger"},
  };
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "served");
    TearDown();
    SetUp();
    std::vector<std::pair<int, int>> cells;
    for (const Case& c : cases) {
      TImageBGRA image;
      image.Width = c.width;
      image.Height = c.height;
      image.Pixels.assign(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 4, 0x80);
      const fs::path file = cached ? CacheFile(c.x, 1) : folder_ / "served" / Path(c.x, 1).substr(1);
      WriteBytes(file, EncodePngBGRA(image));
      cells.emplace_back(c.x, 1);
    }
    TImageryLoadSettings settings = cached ? Settings("") : Served();
    settings.FirstRetryDelay = std::chrono::minutes(5);
    TMapTile m(settings);
    Settle(m, Tiles(cells));
    ASSERT_TRUE(m.LayerComplete());
    std::vector<int> shown;
    for (const PMapTile* tile : m.TileList) shown.push_back(tile->ColX);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<int>{1, 2}));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.x);
      const auto message = m.Failures().Message(TMapTile::FailureIdx(MapSat::SRC_OSM, kZoom, c.x, 1));
      if (*c.refusal == '\0') {
        EXPECT_FALSE(message.has_value());
      } else {
        ASSERT_TRUE(message.has_value());
        EXPECT_NE(message->find(c.refusal), std::string::npos) << *message;
        EXPECT_FALSE(fs::exists(CacheFile(c.x, 1)));
      }
    }
  }
}

// A reply past the tile limit, here one without end, is stopped at the
// limit and asked for again only after the longest delay; another failure
// waits the first delay.
TEST_F(ImageryTiles, AReplyPastTheTileLimitIsStoppedAndWaitsTheLongestDelay) {
  server_.Endless(Path(1, 1));
  server_.FailNext(Path(2, 1), 100, Failure::Status500);
  TImageryLoadSettings settings = Served();
  settings.FirstRetryDelay = std::chrono::milliseconds(1);
  settings.MaxRetryDelay = std::chrono::hours(1);
  settings.Http.TimeoutMs = 30'000;  // an endless reply that was not stopped fails the test, by its time-out
  TMapTile m(settings);
  Settle(m, Tiles({{1, 1}, {2, 1}}), MapSat::SRC_OSM, 1);
  m.WaitForTasks();
  const auto later = TMapTile::Clock::now() + std::chrono::minutes(1);
  const auto endless = TMapTile::FailureIdx(MapSat::SRC_OSM, kZoom, 1, 1);
  ASSERT_TRUE(m.Failures().Message(endless).has_value());
  EXPECT_NE(m.Failures().Message(endless)->find("is larger than " + std::to_string(settings.MaxTileBytes) + " bytes"),
            std::string::npos)
      << *m.Failures().Message(endless);
  EXPECT_TRUE(m.Failures().BackingOff(endless, later));
  EXPECT_FALSE(m.Failures().BackingOff(TMapTile::FailureIdx(MapSat::SRC_OSM, kZoom, 2, 1), later));
  EXPECT_LT(server_.EndlessBytesSent(), settings.MaxTileBytes + (std::uint64_t{64} << 20));
  EXPECT_EQ(server_.RequestCount(Path(1, 1)), 1);
  EXPECT_FALSE(fs::exists(CacheFile(1, 1)));
}

TEST_F(ImageryTiles, AFailedTileIsAskedForAgainAfterItsDelay) {
  server_.FailNext(Path(3, 3), 1, Failure::Status500);
  WriteBytes(folder_ / "served" / Path(3, 3).substr(1), CodedTilePng(3, 3, kZoom));
  TImageryLoadSettings settings = Served();
  settings.FirstRetryDelay = std::chrono::milliseconds(1000);
  TMapTile m(settings);
  const TPave pave = Tiles({{3, 3}});
  const auto start = std::chrono::steady_clock::now();
  Settle(m, pave);
  // A slow run may reach the delay within the settling.
  const auto settled = std::chrono::steady_clock::now();
  if (settled - start < settings.FirstRetryDelay) {
    EXPECT_TRUE(m.TileList.empty());
  }
  // The failure came before `settled`: its delay has passed then.
  std::this_thread::sleep_until(settled + settings.FirstRetryDelay + std::chrono::milliseconds(50));
  Settle(m, pave);
  ASSERT_EQ(m.TileList.size(), 1u);
  EXPECT_EQ(server_.RequestCount(Path(3, 3)), 2);
}

TEST_F(ImageryTiles, ACacheFileThatDoesNotDecodeIsDeletedAndTheTileDownloadedLater) {
  WriteBytes(CacheFile(2, 2), {'<', 'h', 't', 'm', 'l', '>'});
  WriteBytes(CacheFile(2, 3), CodedTilePng(2, 3, kZoom));
  WriteBytes(folder_ / "served" / Path(2, 2).substr(1), CodedTilePng(2, 2, kZoom));
  TImageryLoadSettings settings = Served();
  settings.FirstRetryDelay = std::chrono::milliseconds(1000);
  TMapTile m(settings);
  const TPave pave = Tiles({{2, 2}, {2, 3}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(m.InitTab(MapSat::SRC_OSM, kZoom, 2, pave));
  EXPECT_EQ(m.ComptLoadDisk, 2);
  Settle(m, pave);
  // Until the delay has passed the broken tile stays away (a slow run, under
  // a checker on a busy machine, may reach the delay within the settling).
  const auto settled = std::chrono::steady_clock::now();
  if (settled - start < settings.FirstRetryDelay) {
    ASSERT_EQ(m.TileList.size(), 1u);
    EXPECT_EQ(m.TileList[0]->RowY, 3);
    EXPECT_FALSE(fs::exists(CacheFile(2, 2)));
    EXPECT_EQ(server_.RequestCount(Path(2, 2)), 0);
  }
  EXPECT_EQ(server_.RequestCount(Path(2, 3)), 0);
  std::this_thread::sleep_until(settled + settings.FirstRetryDelay + std::chrono::milliseconds(50));
  Settle(m, pave);
  EXPECT_EQ(m.TileList.size(), 2u);
  EXPECT_EQ(server_.RequestCount(Path(2, 2)), 1);
  EXPECT_TRUE(fs::is_regular_file(CacheFile(2, 2)));
}

TEST_F(ImageryTiles, AClosedPortOrASourceWithoutHostCompletesWithoutFiles) {
  {
    TMapTile m(Settings("http://127.0.0.1:" + std::to_string(testing::LoopbackHttpServer::ClosedPort())));
    const TPave pave = Square(0, 1);
    Settle(m, pave);
    EXPECT_TRUE(m.LayerComplete());
    EXPECT_TRUE(m.TileList.empty());
    EXPECT_EQ(m.Failures().Size(), 4u);
  }
  TMapTile off(Settings(""));
  const TPave pave = Square(0, 1);
  EXPECT_FALSE(off.InitTab(MapSat::SRC_OSM, kZoom, 4, pave));
  EXPECT_TRUE(off.LayerComplete());  // nothing can come: finished at once
  EXPECT_FALSE(off.FinLoaded());
  for (int x = 0; x <= 1; ++x) EXPECT_FALSE(fs::exists(CacheFile(x, 0)));
}

TEST_F(ImageryTiles, JpegTilesOfTheQuadkeyServiceComeFromTheServerDigitsHost) {
  // "a" + server digit + suffix: the loopback names below "localhost".
  const std::string quad = SatQuadKey(9, 6, kZoom);
  const auto jpeg = FlatTileJpeg(200, 100, 50);
  server_.Respond("/tiles/a" + quad + ".jpeg?g=50", "200 OK", std::string(jpeg.begin(), jpeg.end()));
  TImageryLoadSettings settings = Served();
  settings.Servers.MsveSuffix = ".localhost:" + std::to_string(server_.Port());
  TMapTile m(settings);
  const TPave pave = Tiles({{9, 6}});
  Settle(m, pave, MapSat::SRC_MSVE_A);
  ASSERT_EQ(m.TileList.size(), 1u)
      << m.Failures().Message(TMapTile::FailureIdx(MapSat::SRC_MSVE_A, kZoom, 9, 6)).value_or("");
  const std::uint8_t* p = &m.TileList[0]->Raw[128 * 768 + 128 * 3];
  EXPECT_NEAR(p[2], 200, 2);
  EXPECT_NEAR(p[1], 100, 2);
  EXPECT_NEAR(p[0], 50, 2);
  EXPECT_TRUE(fs::is_regular_file(SatCacheFile(folder_ / "CACHE_Tavra", MapSat::SRC_MSVE_A, kZoom, "a" + quad)));
  EXPECT_NE(server_.LastRequest().find("User-Agent: Tavra_OSM"), std::string::npos);
}

// A client whose downloads wait until released, or until cancelled.
class HeldClient final : public platform::HttpClient {
 public:
  platform::HttpResponse Get(const std::string&, const platform::HttpRequestOptions& options) noexcept override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++started_;
    cv_.wait_for(lock, std::chrono::seconds(20),
                 [&] { return open_ || (options.Cancel != nullptr && options.Cancel->load()); });
    return {};  // a failure either way
  }
  platform::HttpResponse Head(const std::string&, const platform::HttpRequestOptions&) noexcept override { return {}; }
  platform::HttpResponse DownloadToFile(const std::string&, const fs::path&,
                                        const platform::HttpRequestOptions&) noexcept override {
    return {};
  }
  // Wakes the waiting downloads so they look at their cancel flag.
  void Poke() { cv_.notify_all(); }
  int Started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  int started_ = 0;
};

struct ClientGuard {
  explicit ClientGuard(platform::HttpClient* c) { platform::SetHttpClient(c); }
  ~ClientGuard() { platform::SetHttpClient(nullptr); }
};

TEST_F(ImageryTiles, LoadsStartFourByFourAndAnotherSourceOrZoomFindsNoHeldTile) {
  HeldClient client;
  ClientGuard guard(&client);
  std::atomic<bool> done{false};
  std::thread poker([&] {  // wakes the held downloads so that they see their cancel flag
    while (!done) {
      client.Poke();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  {
    // Ten tiles in the cache, fifteen to download (held until cancelled).
    const TPave pave = Square(0, 4);
    for (std::size_t i = 0; i < 10; ++i)
      WriteBytes(CacheFile(pave[i].ii, pave[i].jj), CodedTilePng(pave[i].ii, pave[i].jj, kZoom));
    TMapTile m(Served());
    EXPECT_FALSE(m.InitTab(MapSat::SRC_OSM, kZoom, 25, pave));
    EXPECT_EQ(m.ComptLoadDisk, kMaxSatDiskLoads);
    EXPECT_EQ(m.ComptLoadHTTP, kMaxSatDownloads);
    // Every cached tile comes in, four at a time; the held downloads keep their slots.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m.TileList.size() < 10 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      m.InitTab(MapSat::SRC_OSM, kZoom, 25, pave);
      EXPECT_LE(m.ComptLoadDisk, kMaxSatDiskLoads);
      EXPECT_EQ(m.ComptLoadHTTP, kMaxSatDownloads);
    }
    EXPECT_EQ(m.TileList.size(), 10u);
    // The same tiles of another source, or at another zoom, are other keys.
    m.InitTab(MapSat::SRC_GOOGLE, kZoom, 25, pave);
    EXPECT_TRUE(m.TileList.empty());
    m.InitTab(MapSat::SRC_OSM, kZoom + 1, 25, pave);
    EXPECT_TRUE(m.TileList.empty());
    EXPECT_EQ(m.ComptLoadHTTP, kMaxSatDownloads);
  }
  done = true;
  poker.join();
}

TEST_F(ImageryTiles, DestructionCancelsRunningDownloadsAndWaitsForThem) {
  HeldClient client;
  ClientGuard guard(&client);
  const auto start = std::chrono::steady_clock::now();
  std::thread poker;
  {
    TMapTile m(Served());
    const TPave pave = Square(0, 3);
    m.InitTab(MapSat::SRC_OSM, kZoom, 16, pave);
    EXPECT_EQ(m.ComptLoadHTTP, kMaxSatDownloads);
    // A held tile keeps its slot: the next call starts nothing new.
    m.InitTab(MapSat::SRC_OSM, kZoom, 16, pave);
    EXPECT_EQ(m.ComptLoadHTTP, kMaxSatDownloads);
    EXPECT_TRUE(m.FinLoaded());
    while (client.Started() < kMaxSatDownloads) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    poker = std::thread([&] {
      for (int i = 0; i < 100; ++i) {
        client.Poke();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }  // the destructor cancels and waits: no task outlives the slots
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  poker.join();
}

}  // namespace
}  // namespace tavra::viewer
