/*
 * Tests the tile manager that brings map tiles from a server, a cache folder or a packed store
 * file into a fixed set of slots, together with the start tables and the settings file it reads.
 * Most tests take the same path: Need names the tiles in view, an InitTabNewSat pass starts loads,
 * WaitForTasks lets them finish, and a further pass lists the results. That last pass matters,
 * because CountTileReady and TileListReady are read as the latest pass left them. The fixture
 * gives a test its own temporary folder and bands, while a gated client or a loopback server
 * decides how downloads end. The later tests check the slot search, the box, population and
 * country tables, and the coarse base set.
 */
#include "viewer/foundation/tiles/TMapTileOSM.h"

#include "viewer/foundation/style/LabelLanguages.h"
#include "viewer/foundation/tiles/StartDataTables.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/tiles/TileTagLookups.h"
#include "viewer/foundation/base/UtilSansTG.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/QrstKey.h"
#include "UnitCommune/StoreTileFile.h"
#include "platform/LoopbackHttpServer.h"
#include "support/UnitCommune/StoreFixtureSupport.h"
#include "viewer/foundation/tiles/TileFixtureSupport.h"
#include "viewer/foundation/tiles/TileViewSupport.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;
using tile_fixture::TileMaker;

// Index in bands_ of the band that SetUp prepares. The base set test uses another index, so the
// two bands do not overwrite each other.
constexpr std::size_t kTestBand = 3;

// One way with two points and one line feature, enough for a tile that decodes. Each call gives a
// tile of the same size, which the byte count and size limit tests rely on.
std::vector<std::uint8_t> SmallTile() {
  TileMaker maker;
  maker.AddWay(0, {.id = 1, .points = {{74'100'000, 437'100'000}, {74'100'500, 437'100'000}}, .lines = {76}});
  return maker.Bytes();
}

// Creates the parent folders first, since an ofstream does not create them and would fail without
// a sign. The stream closes on return, so the bytes are on file before a manager looks for them.
void WriteFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A packed store file holding the small tile under each of `keys`, opened as
// `band`'s store.
void OpenPackedBand(OSMZoom& band, const fs::path& file, const std::vector<std::string>& keys) {
  std::vector<pbf::TPackedTileSource> tiles;
  for (const std::string& key : keys) tiles.push_back({key, {}, SmallTile()});
  // The file has to be complete before LoadZoomBandIndex below reads it, and the band must name it
  // by then. ModeTile is cleared because one file holds all the tiles of the band.
  pbf::WritePackedStoreFile(file, std::move(tiles));
  band.FileUNPbf = file.string();
  band.ModeTile = false;
  LoadZoomBandIndex(band);
}

// A band of one file per tile below a temporary cache folder, in bands of
// the test's own.
class TileManager : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder name, so tests of this fixture do not see each other's
    // cached tiles. That matters here because a leftover tile would be loaded from disk and no
    // download would start.
    folder_ = fs::temp_directory_path() /
              ("tavra_tilemgr_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    band() = OSMZoom{};
    band().ZoomBase = "Z8Z11";
    band().ZoomDEpart = 3;
    band().BaseMinZoom = 8;
    band().FileUNPbf = kOnlineBandFile;
    band().ModeTile = true;
  }
  // The managers are locals of the test bodies, so they and their tasks are gone before the folder
  // is removed.
  void TearDown() override { fs::remove_all(folder_); }
  OSMZoom& band() { return bands_[kTestBand]; }
  // An empty server means offline: DownloadUrl then gives an empty address. The cache folder is
  // handed over with its trailing slash, and CachePath is expected to continue straight after it.
  TTileLoadSettings Settings(const std::string& server = "") const {
    TTileLoadSettings s;
    s.TileDataServer = server;
    s.TileDataFolder = (folder_ / "TileData").string() + "/";
    s.Http.TimeoutMs = 5'000;
    return s;
  }
  // Needs the tiles of `keys` in the manager's next pass.
  void Need(TMapTileOSM& m, const std::vector<std::string>& keys) {
    tile_fixture::NeedTiles(m, band(), kTestBand, keys);
  }
  // Counts the slots that hold a tile identity, whether the load is still running or already done.
  // It therefore shows how many loads a first pass started.
  static int Assigned(TMapTileOSM& m) {
    int n = 0;
    for (std::size_t k = 0; k < kTileSlotCount; ++k) n += m.Slot(k).Idx != kNoTileIdx ? 1 : 0;
    return n;
  }
  // Builds seven-letter keys that share the folder part tqrs. Key 0 is tqrsqqq, and key 5 is
  // tqrsrrq since 5 / 4 = 1 and 5 % 4 = 1. The keys repeat from the seventeenth on, so n must stay
  // at 16 or below.
  static std::vector<std::string> Keys(int n) {
    std::vector<std::string> keys;
    const char letters[] = "qrst";
    for (int i = 0; i < n; ++i) keys.push_back(std::string("tqrs") + letters[i / 4 % 4] + letters[i % 4] + "q");
    return keys;
  }
  // Puts a small tile where the loopback server serves `key`.
  void Publish(const std::string& key) const {
    // The folder tqrs is fixed here, so this suits only keys that begin with it, as those of Keys
    // do. A test must also point its server at the served folder.
    WriteFile(folder_ / "served" / ("public/FullTILEDATA/Z8Z11/tqrs/" + key + ".pbf"), SmallTile());
  }
  fs::path folder_;
  // The bands the tests need tiles of; they outlive every manager of a test.
  TZoomBands bands_;
  // No rules: the loads are tested, not what a style makes of the tiles.
  TMapStyle style_;
};

// A client whose downloads block until released, then write a small tile.
class GateClient final : public platform::HttpClient {
 public:
  platform::HttpResponse Get(const std::string&, const platform::HttpRequestOptions&) noexcept override { return {}; }
  platform::HttpResponse Head(const std::string&, const platform::HttpRequestOptions&) noexcept override { return {}; }
  platform::HttpResponse DownloadToFile(const std::string&, const fs::path& file,
                                        const platform::HttpRequestOptions&) noexcept override {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers both orders of events: a download that starts after Open finds open_
    // set and does not wait, and a spurious wake-up goes back to waiting.
    cv_.wait(lock, [&] { return open_; });
    // Written with the mutex still held, so released downloads write their files one after the
    // other.
    WriteFile(file, SmallTile());
    platform::HttpResponse r;
    // Transferred and a status of 200 together describe a complete reply; without them the manager
    // would have no successful download to load.
    r.Transferred = true;
    r.Status = 200;
    return r;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex that the waiting downloads use, so none can test the flag and then miss
    // the notification. It is not cleared again, so one GateClient serves for one hold and
    // release.
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Installs a client for the whole process and takes it out again at scope end. Declare it after
// the client and before the manager: destruction runs backwards, so the manager goes first, then
// the client is uninstalled, then the client itself dies.
struct ClientGuard {
  explicit ClientGuard(platform::HttpClient* c) { platform::SetHttpClient(c); }
  ~ClientGuard() { platform::SetHttpClient(nullptr); }
};

TEST_F(TileManager, CachePathAndAddressFollowTheBandFolders) {
  // The server is given with a trailing slash here and without one in other tests. The address
  // expected below has a single slash at the joint.
  TMapTileOSM m(Settings("http://127.0.0.1:1/"));
  EXPECT_EQ(m.CachePath(band(), "tqrsqt"), (folder_ / "TileData").string() + "/Z8Z11/tqrs/tqrsqt.pbf");
  EXPECT_EQ(m.DownloadUrl(band(), "tqrsqt"), "http://127.0.0.1:1/public/FullTILEDATA/Z8Z11/tqrs/tqrsqt.pbf");
  // The key becomes part of a file path, so one that would climb out of the cache folder has to
  // throw instead of giving a path.
  EXPECT_THROW(m.CachePath(band(), "../x"), std::exception);
  TMapTileOSM offline(Settings());
  EXPECT_EQ(offline.DownloadUrl(band(), "tqrsqt"), "");
}

TEST_F(TileManager, FourDownloadsRunAndTheRestWaitThenAllBecomeReady) {
  GateClient gate;
  ClientGuard guard(&gate);
  TMapTileOSM m(Settings("http://127.0.0.1:1"));
  // Six tiles are more than the download limit, so some must wait for a later pass.
  const auto keys = Keys(6);
  Need(m, keys);
  m.InitTabNewSatSmall(style_);
  EXPECT_EQ(m.ComptLoadHTTP, kMaxDownloads);
  EXPECT_EQ(Assigned(m), kMaxDownloads);
  // FinLoaded is true while tasks are running, despite its name; it turns false further down once
  // the gate is open and the tasks have ended.
  EXPECT_TRUE(m.FinLoaded());
  EXPECT_TRUE(fs::is_directory(folder_ / "TileData/Z8Z11/tqrs"));  // folder made during set-up
  EXPECT_FALSE(m.LayerComplete());
  // A second pass while they run starts no more downloads.
  m.InitTabNewSatSmall(style_);
  EXPECT_EQ(Assigned(m), kMaxDownloads);
  gate.Open();
  m.WaitForTasks();
  EXPECT_FALSE(m.FinLoaded());
  // Tiles beyond the limit get their download only when a pass finds room. With a limit of four,
  // the first pass here lists four tiles and starts two, and the second lists all six.
  for (int pass = 0; pass < 3 && !(m.CountTileReady == 6); ++pass) {
    m.InitTabNewSatSmall(style_);
    m.WaitForTasks();
  }
  // The loop can end on a WaitForTasks, so one more pass brings the count up to date before it is
  // checked.
  m.InitTabNewSatSmall(style_);
  ASSERT_EQ(m.CountTileReady, 6);
  EXPECT_TRUE(m.LayerComplete());
  // The ready list follows the order in which the tiles were needed, not the order in which their
  // downloads ended.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(m.TileListReady[static_cast<std::size_t>(i)]->NomQRST, keys[static_cast<std::size_t>(i)]);
  EXPECT_FALSE(m.FinLoaded());
}

TEST_F(TileManager, OldestSlotWithARunningTaskMakesOnlyThatTileWait) {
  GateClient gate;
  ClientGuard guard(&gate);
  TMapTileOSM m(Settings("http://127.0.0.1:1"));
  // Make every slot old and busy except the one that takes the next tile.
  Need(m, Keys(1));
  // The closed gate keeps this one download running, so its slot stays busy until Open below.
  m.InitTabNewSatSmall(style_);
  ASSERT_EQ(Assigned(m), 1);
  // The running slot is the oldest now.
  for (std::size_t k = 0; k < kTileSlotCount; ++k)
    if (m.Slot(k).Idx != kNoTileIdx) m.Slot(k).priority = 1000;
  // keys[0] is the tile already being loaded. The new view leaves it out, so its slot would be the
  // first choice for reuse if its task were not running.
  const auto keys = Keys(3);
  Need(m, {keys[1], keys[2]});
  m.InitTabNewSatSmall(style_);
  // The two slots hold keys[0], still loading, and keys[2]. A busy oldest slot costs one tile its
  // turn but does not end the pass for the tiles after it.
  EXPECT_EQ(Assigned(m), 2);  // keys[1] waited, keys[2] took the next slot
  gate.Open();
  m.WaitForTasks();
}

TEST_F(TileManager, CachedTilesOfATileBandStartFourDiskLoads) {
  TMapTileOSM m(Settings("http://127.0.0.1:1"));  // nothing is downloaded: every tile is cached
  const auto keys = Keys(6);
  // The files are placed through the manager's own CachePath, so the test holds whatever the
  // folder layout is.
  for (const auto& key : keys) WriteFile(m.CachePath(band(), key), SmallTile());
  Need(m, keys);
  m.InitTabNewSatSmall(style_);
  EXPECT_EQ(Assigned(m), kMaxDiskLoadsSmall);
  // Disk loads have a limit of their own and are not counted as downloads, although this manager
  // has a server address.
  EXPECT_EQ(m.ComptLoadHTTP, 0);
  for (int pass = 0; pass < 3 && m.CountTileReady < 6; ++pass) {
    m.WaitForTasks();
    m.InitTabNewSatSmall(style_);
  }
  EXPECT_EQ(m.CountTileReady, 6);
}

TEST_F(TileManager, PackedBandStartsEightDiskLoads) {
  const auto keys = Keys(10);
  // The packed file and its index must be in place before the pass, which looks the keys up in the
  // band.
  OpenPackedBand(band(), folder_ / "band.pbf", keys);
  TMapTileOSM m(Settings());
  m.FileMode = true;
  Need(m, keys);
  // The first pass fills the limit for packed bands, the second starts what is left of the ten
  // tiles, and the third only lists them. With a limit of eight that makes 8 + 2.
  m.InitTabNewSatBig(style_);
  EXPECT_EQ(Assigned(m), kMaxDiskLoadsBig);
  m.WaitForTasks();
  m.InitTabNewSatBig(style_);
  m.WaitForTasks();
  m.InitTabNewSatBig(style_);
  EXPECT_EQ(m.CountTileReady, 10);
}

TEST_F(TileManager, VanishedPackedFileFreesTheSlotAndTheLayerDoesNotLoop) {
  // The band names a file that does not exist, so each read fails during the pass itself. This is
  // why the results are checked without WaitForTasks.
  band().FileUNPbf = (folder_ / "gone.pbf").string();
  band().ModeTile = false;
  TMapTileOSM m(Settings());
  m.FileMode = true;
  Need(m, Keys(2));
  m.InitTabNewSatBig(style_);
  EXPECT_EQ(Assigned(m), 0);  // no slot keeps an identity without a task
  EXPECT_FALSE(m.FinLoaded());
  // Failed tiles count as settled. Otherwise a caller that repeats passes until the layer is
  // complete would not come to an end.
  EXPECT_TRUE(m.LayerComplete());
}

TEST_F(TileManager, EmptyTileIsLoadedEmptyAndNotReadAgain) {
  TMapTileOSM m(Settings());
  const auto key = Keys(1)[0];
  const fs::path file = m.CachePath(band(), key);
  // The file holds a store header and no data block. That is a valid tile with nothing in it,
  // unlike a damaged one.
  WriteFile(file, pbf::EncodeStoreHeaderBlob(pbf::MakeStoreHeaderBlock(0, 0, 10, 10)));
  Need(m, {key});
  m.InitTabNewSatSmall(style_);
  m.WaitForTasks();
  m.InitTabNewSatSmall(style_);
  EXPECT_EQ(m.CountTileReady, 1);
  // The tile is listed as ready with zero blocks, and its file stays in the cache, whereas a
  // corrupt file is deleted.
  EXPECT_EQ(m.TileListReady[0]->NbPrimitiveBlock, 0u);
  EXPECT_TRUE(m.LayerComplete());
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(TileManager, LoopbackServerServesTilesAndBadTilesBackOff) {
  // keys[1] is not published, so the server answers 404 for it. The other three are published and
  // two of them are made to fail once below.
  const auto keys = Keys(4);  // 200, 404, truncated, 500
  const fs::path served = folder_ / "served";
  testing::LoopbackHttpServer server;
  server.ServeFolder(served);
  TMapTileOSM m(Settings(server.Url("")));
  auto path = [&](const std::string& key) {
    return std::string(kTileServerPath) + "Z8Z11/" + key.substr(0, 4) + "/" + key + ".pbf";
  };
  Publish(keys[0]);
  Publish(keys[2]);
  Publish(keys[3]);
  // Each failure is set for one request only, so a second request would succeed. An early retry
  // would therefore show up in the request counts at the end.
  server.FailNext(path(keys[2]), 1, testing::LoopbackHttpServer::Failure::Truncated);
  server.FailNext(path(keys[3]), 1, testing::LoopbackHttpServer::Failure::Status500);
  // The byte counter is shared by the whole process and may hold bytes of earlier tests, so only
  // the difference is compared.
  const auto bytesBefore = TileDownloadBytes.load();
  Need(m, keys);
  m.InitTabNewSatSmall(style_);
  m.WaitForTasks();
  m.InitTabNewSatSmall(style_);
  EXPECT_EQ(m.CountTileReady, 1);
  EXPECT_EQ(m.NbBackingOff, 3);
  EXPECT_TRUE(m.LayerComplete());  // failed tiles wait without keeping the layer open
  EXPECT_FALSE(m.FinLoaded());
  // Only the one complete tile adds to the counter; the truncated reply and the error replies add
  // nothing.
  EXPECT_EQ(TileDownloadBytes.load() - bytesBefore, SmallTile().size());
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(fs::exists(m.CachePath(band(), keys[static_cast<std::size_t>(i)])));
  // Further passes do not download the bad tiles again before their delay.
  for (int pass = 0; pass < 5; ++pass) m.InitTabNewSatSmall(style_);
  m.WaitForTasks();
  // One request per key, also for the good tile, which is loaded and needs no second download.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(server.RequestCount(path(keys[static_cast<std::size_t>(i)])), 1);
}

// A reply larger than the tile limit is cut off: the tile fails and backs
// off (the longest delay) with the reason, no file is left, and a tile of the
// limit's size loads.
TEST_F(TileManager, ADownloadOverTheTileLimitIsCutOffAndFails) {
  EXPECT_EQ(TTileLoadSettings{}.MaxTileBytes, pbf::kMaxStoreTileBytes);
  testing::LoopbackHttpServer server;
  server.ServeFolder(folder_ / "served");
  const auto keys = Keys(2);
  Publish(keys[0]);
  Publish(keys[1]);
  // Each round uses its own key on the same server, so the request count and the cached file of
  // one round cannot affect the other.
  for (const bool over : {true, false}) {
    auto settings = Settings(server.Url(""));
    // With a tile of N bytes the first round allows N - 1 and must fail, and the second allows N
    // and must load. The limit itself is thus still accepted.
    settings.MaxTileBytes = SmallTile().size() - (over ? 1 : 0);
    // Kept at one millisecond so that the sleep of five further down outlasts it. If the tile
    // waited only the first delay, the next pass would ask again and the request count would be 2.
    settings.FirstRetryDelay = std::chrono::milliseconds(1);
    TMapTileOSM m(settings);
    const std::string& key = keys[over ? 0 : 1];
    Need(m, {key});
    m.InitTabNewSatSmall(style_);
    m.WaitForTasks();
    m.InitTabNewSatSmall(style_);
    EXPECT_EQ(m.CountTileReady, over ? 0 : 1) << over;
    EXPECT_EQ(m.NbBackingOff, over ? 1 : 0) << over;
    EXPECT_EQ(fs::exists(m.CachePath(band(), key)), !over) << over;
    const auto failed = m.FailedTilesInView();
    ASSERT_EQ(failed.size(), over ? 1u : 0u);
    if (over) {
      EXPECT_NE(failed[0].Message.find("the download of"), std::string::npos) << failed[0].Message;
      EXPECT_NE(failed[0].Message.find("larger"), std::string::npos) << failed[0].Message;
      // Asked again, the server would send the same reply: the tile waits the
      // longest delay, not the first.
      std::this_thread::sleep_for(settings.FirstRetryDelay * 5);
      m.InitTabNewSatSmall(style_);
      m.WaitForTasks();
      EXPECT_EQ(server.RequestCount(std::string(kTileServerPath) + "Z8Z11/" + key.substr(0, 4) + "/" + key + ".pbf"),
                1);
    }
  }
}

// A served tile that decodes far beyond its size (2,000 blocks of empty
// ways) is refused with the reason, and its download is not kept.
TEST_F(TileManager, AServedBombTileFailsAndIsNotCached) {
  testing::LoopbackHttpServer server;
  server.ServeFolder(folder_ / "served");
  const std::string key = Keys(1)[0];
  // Placed in the served folder and not in the cache, so the refusal happens on the way from a
  // download to a loaded tile.
  WriteFile(folder_ / "served" / ("public/FullTILEDATA/Z8Z11/tqrs/" + key + ".pbf"),
            pbf::store_fixture::MakeEmptyWayBombBytes(2000, 3999));
  TMapTileOSM m(Settings(server.Url("")));
  Need(m, {key});
  m.InitTabNewSatSmall(style_);
  m.WaitForTasks();
  m.InitTabNewSatSmall(style_);
  EXPECT_EQ(m.CountTileReady, 0);
  // If the file were kept, a later pass would find it in the cache and load it from disk again.
  EXPECT_FALSE(fs::exists(m.CachePath(band(), key)));
  const auto failed = m.FailedTilesInView();
  ASSERT_EQ(failed.size(), 1u);
  // The message is checked as well as the count, because a tile can fail for other reasons, such
  // as a failed request.
  EXPECT_NE(failed[0].Message.find("bytes hold more than"), std::string::npos) << failed[0].Message;
}

// The failure record holds at most kMaxFailureRecords tiles: past that, each
// new failed tile drops the oldest record, and the newest are all kept.
TEST_F(TileManager, TheFailureRecordIsBoundedAndDropsTheOldestFirst) {
  band().FileUNPbf = (folder_ / "gone.pbf").string();  // every tile of the band fails to read
  band().ModeTile = false;
  TMapTileOSM m(Settings());
  m.FileMode = true;
  constexpr std::size_t kExtra = 40;
  // Exactly kExtra failures more than the record can hold, so the first 40 keys must lose their
  // record and key 40 is the oldest that remains.
  const std::size_t total = TMapTileOSM::kMaxFailureRecords + kExtra;
  std::vector<std::string> keys;
  const char letters[] = "qrst";
  for (std::size_t i = 0; i < total; ++i) {
    std::string key = "t";
    // Writes i in base 4, lowest digit first, with the letters as digits. For i = 6 the digits are
    // 2, 1 and then zeros, which gives tsrqqqqq. Seven digits give 16384 different keys.
    for (std::size_t n = i, d = 0; d < 7; ++d, n /= 4) key += letters[n % 4];
    keys.push_back(key);
  }
  constexpr std::size_t kPass = 100;  // tiles of one view
  for (std::size_t start = 0; start < total; start += kPass) {
    // The last view is shorter when total is not a multiple of 100; std::min keeps the range
    // inside the vector.
    Need(m, {keys.begin() + static_cast<std::ptrdiff_t>(start),
             keys.begin() + static_cast<std::ptrdiff_t>(std::min(start + kPass, total))});
    m.InitTabNewSatBig(style_);
  }
  EXPECT_EQ(m.FailureRecords(), TMapTileOSM::kMaxFailureRecords);
  // Which tiles keep their record: the view's failed tiles, listed without a new pass.
  const std::vector<std::string> oldest(keys.begin(), keys.begin() + kExtra);
  // Need changes the view without loading anything. A pass here would read these tiles again, fail
  // again and give them new records, which would hide that the old ones were dropped.
  Need(m, oldest);
  EXPECT_TRUE(m.FailedTilesInView().empty()) << "the oldest failures are dropped";
  const std::vector<std::string> kept(keys.begin() + kExtra, keys.begin() + 2 * kExtra);
  Need(m, kept);
  EXPECT_EQ(m.FailedTilesInView().size(), kExtra) << "the next oldest are kept";
  // The last 100 keys, so this view can reach back over more than the final, possibly shorter,
  // pass.
  const std::vector<std::string> newest(keys.end() - static_cast<std::ptrdiff_t>(kPass), keys.end());
  Need(m, newest);
  EXPECT_EQ(m.FailedTilesInView().size(), kPass) << "the newest are kept";
}

TEST_F(TileManager, FailedTileIsRetriedAfterItsDelay) {
  testing::LoopbackHttpServer server;
  const fs::path served = folder_ / "served";
  server.ServeFolder(served);
  auto settings = Settings(server.Url(""));
  settings.FirstRetryDelay = std::chrono::milliseconds(1);
  TMapTileOSM m(settings);
  const auto key = Keys(1)[0];
  Need(m, {key});
  // The key is not published yet, so this request fails and starts the one millisecond delay. The
  // tile is published only after the task has ended.
  m.InitTabNewSatSmall(style_);
  m.WaitForTasks();
  Publish(key);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The five millisecond sleep has outlasted the delay, so this pass starts a second download, and
  // the last pass lists the tile.
  m.InitTabNewSatSmall(style_);
  m.WaitForTasks();
  m.InitTabNewSatSmall(style_);
  EXPECT_EQ(m.CountTileReady, 1);
}

TEST_F(TileManager, CorruptCachedTileIsDeletedThenDownloadedAgain) {
  testing::LoopbackHttpServer server;
  const fs::path served = folder_ / "served";
  server.ServeFolder(served);
  auto settings = Settings(server.Url(""));
  // No delay, so the tile may be tried again in the very next pass after the corrupt file has
  // failed.
  settings.FirstRetryDelay = std::chrono::milliseconds(0);
  TMapTileOSM m(settings);
  const auto key = Keys(1)[0];
  Publish(key);
  auto bad = SmallTile();
  // Only the second half is overwritten: the file still begins like a good tile, and the damage
  // comes to light while it is being read.
  for (std::size_t i = bad.size() / 2; i < bad.size(); ++i) bad[i] = 0xff;
  WriteFile(m.CachePath(band(), key), bad);
  Need(m, {key});
  m.InitTabNewSatSmall(style_);
  m.WaitForTasks();
  // Checked before another pass runs, so the deletion belongs to the failed load itself. While the
  // file exists, a pass would load it from disk instead of downloading it.
  EXPECT_FALSE(fs::exists(m.CachePath(band(), key)));
  for (int pass = 0; pass < 3 && m.CountTileReady == 0; ++pass) {
    m.InitTabNewSatSmall(style_);
    m.WaitForTasks();
  }
  m.InitTabNewSatSmall(style_);
  EXPECT_EQ(m.CountTileReady, 1);
}

TEST_F(TileManager, ClosedPortFailsWithoutHangingOrLeavingAFile) {
  std::uint16_t port = 0;
  {
    // Lives only to the end of this block. It leaves a port number that was free to use a moment
    // ago and on which this test no longer listens.
    testing::LoopbackHttpServer probe;
    port = probe.Port();
  }
  TMapTileOSM m(Settings("http://127.0.0.1:" + std::to_string(port)));
  const auto key = Keys(1)[0];
  Need(m, {key});
  m.InitTabNewSatSmall(style_);
  m.WaitForTasks();
  m.InitTabNewSatSmall(style_);
  EXPECT_EQ(m.CountTileReady, 0);
  // A refused connection counts as settled like the other failures, so the layer does not wait for
  // a server that is not there.
  EXPECT_TRUE(m.LayerComplete());
  EXPECT_FALSE(fs::exists(m.CachePath(band(), key)));
}

// Closing and a style swap cancel a download the server is slow to send:
// it returns at once instead of waiting for the reply or the time-out, leaves
// no file, and a cancelled tile is asked for again at the next pass.
TEST_F(TileManager, StopDuringASlowDownloadReturnsPromptly) {
  using std::chrono::steady_clock;
  testing::LoopbackHttpServer server;
  server.ServeFolder(folder_ / "served");
  // The reply takes 60 seconds and the time-out below is 120, both far above the 10 second bounds
  // checked later. Only a real cancellation can meet those bounds.
  server.SetSlowDelay(std::chrono::seconds(60));
  const auto key = Keys(1)[0];
  const std::string path = std::string(kTileServerPath) + "Z8Z11/tqrs/" + key + ".pbf";
  Publish(key);
  auto settings = Settings(server.Url(""));
  settings.Http.TimeoutMs = 120'000;
  // Held by pointer so that the test can destroy the manager at a chosen moment and time its
  // destructor.
  auto m = std::make_unique<TMapTileOSM>(settings);
  const fs::path cacheFolder = fs::path(m->CachePath(band(), key)).parent_path();
  auto startSlowDownload = [&](int request) {
    server.FailNext(path, 1, testing::LoopbackHttpServer::Failure::Slow);
    Need(*m, {key});
    m->InitTabNewSatSmall(style_);
    ASSERT_TRUE(m->FinLoaded());
    const auto until = steady_clock::now() + std::chrono::seconds(20);
    // Waits until the server has seen the request, so the cancellation meets a download under way
    // and not one that has yet to begin. The 20 second limit keeps a failing test from hanging.
    while (server.RequestCount(path) < request && steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.RequestCount(path), request);
  };
  startSlowDownload(1);
  auto start = steady_clock::now();
  // Starts as true so that the check below also fails if ReplaceRules does not run the callback at
  // all.
  bool taskRunningDuringSwap = true;
  m->ReplaceRules(style_, [&] { taskRunningDuringSwap = m->FinLoaded(); });
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(taskRunningDuringSwap);
  EXPECT_FALSE(m->FinLoaded());
  EXPECT_TRUE(fs::is_empty(cacheFolder));  // neither the tile nor a partial file
  // Not held back: the next pass downloads it again.
  m->InitTabNewSatSmall(style_);
  EXPECT_EQ(m->NbBackingOff, 0);
  m->WaitForTasks();
  m->InitTabNewSatSmall(style_);
  EXPECT_EQ(m->CountTileReady, 1);

  // Both the cached file and the loaded tile must go, or the next pass would have no reason to
  // download. The request that follows is the third: one cancelled, one completed, then this one.
  fs::remove(m->CachePath(band(), key));
  m->CleanAll();
  startSlowDownload(3);
  start = steady_clock::now();
  // The destructor must cancel the running download too, and must leave no partial file behind.
  m.reset();
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(fs::is_empty(cacheFolder));
}

// The manager's passes reach its loaded tiles: a language switch re-picks a
// tile's labels when the next pass lists it, a switch change hides lines.
TEST_F(TileManager, RebuildPassesReachLoadedTiles) {
  tile_fixture::RulesScope rules({}, {76}, {}, {});
  rules.Style.LineRules.at(1).visible = true;
  tile_fixture::TileMaker maker;
  maker.AddWay(0, {.id = 1, .points = {{74'100'000, 437'100'000}, {74'100'500, 437'100'000}}, .lines = {76}});
  // Tag positions: 0 name, 1 name:de, 2 name:en.
  maker.AddNode(0, {.id = 2,
                    .point = {74'100'000, 437'100'000},
                    .features = {146},
                    .tags = {{"name", "Wien"}, {"name:de", "Wien"}, {"name:en", "Vienna"}}});
  // Guards the language index used below: should the table's order change, the test stops here
  // instead of failing later with a misleading label.
  ASSERT_STREQ(LangPays[4].lang, "name:de");
  TMapTileOSM m(Settings());
  m.Filters().LabelLanguage1 = 4;  // name:de
  const auto key = Keys(1)[0];
  WriteFile(m.CachePath(band(), key), maker.Bytes());
  Need(m, {key});
  m.InitTabNewSatSmall(rules.Style);
  m.WaitForTasks();
  m.InitTabNewSatSmall(rules.Style);
  ASSERT_EQ(m.CountTileReady, 1);
  // The references taken here point into the loaded tile and are read again after later passes.
  // They stay valid because the same tile remains loaded, and they show that the passes change it
  // in place.
  MapTileOSM& tile = *m.TileListReady[0];
  const auto& place = *tile.JOsmNodePlace.at(0)->ChainFeature->At(0);
  const auto& line = *tile.JOsmLine.at(0)->ChainFeature->At(0);
  // CurName is the position of the chosen tag, not a text. That tells name:de at 1 from name at 0,
  // although both read Wien.
  EXPECT_EQ(place.NameRef1->CurName, 1);
  EXPECT_TRUE(line.Affich);

  m.Filters().LabelLanguage1 = 1;  // name:en
  m.RebuildAllNodeLanguage();
  EXPECT_EQ(place.NameRef1->CurName, 1);  // re-picked when a pass lists the tile
  m.InitTabNewSatSmall(rules.Style);
  EXPECT_EQ(place.NameRef1->CurName, 2);

  m.Filters().ElementKindSwitches = kShowAreas;
  // Only areas are switched on, so the line is hidden. Unlike the language switch, this reaches
  // the loaded tile at once, without a further pass.
  m.RebuildAllObjectVisible();
  EXPECT_FALSE(line.Affich);
  m.CheckAll(true);
  EXPECT_TRUE(line.Affich);
}

TEST(TileSlots, SearchMissNeverGivesTheLastProbe) {
  // Owns the tiles while slots holds plain pointers to them. Each tile has its own allocation, so
  // the pointers stay valid when the vector grows.
  std::vector<std::unique_ptr<MapTileOSM>> owned;
  TabPMapTileOSM slots;
  for (std::uint64_t idx : {30u, 10u, 20u}) {
    owned.push_back(std::make_unique<MapTileOSM>());
    owned.back()->Idx = idx;
    slots.push_back(owned.back().get());
  }
  // The search relies on ascending order. 30, 10, 20 becomes 10, 20, 30, so 20 is found at
  // position 1.
  SortSlotsByIdx(slots, slots.size());
  std::size_t k = 99;
  EXPECT_TRUE(SearchSlotIdx(slots, slots.size(), 20, k));
  EXPECT_EQ(k, 1u);
  k = 99;
  // 25 lies between two entries and 31 beyond the last. On a miss k keeps the 99 it was given, so
  // a caller that ignores the result does not receive a neighbour's position.
  EXPECT_FALSE(SearchSlotIdx(slots, slots.size(), 25, k));
  EXPECT_EQ(k, 99u);
  EXPECT_FALSE(SearchSlotIdx(slots, slots.size(), 31, k));
}

}  // namespace
}  // namespace tavra::viewer

namespace tavra::viewer {
namespace {

// Writes 64-bit words with the lowest byte first, whatever the byte order of the machine: 500
// becomes f4 01 and six zero bytes. The cast to unsigned makes the shift of negative ids such as
// -4 well defined. The extra bytes stand for an incomplete last record.
void WriteRecords(const std::filesystem::path& file, const std::vector<std::int64_t>& words, std::size_t extra) {
  std::ofstream out(file, std::ios::binary);
  for (std::int64_t w : words)
    for (int b = 0; b < 8; ++b) out.put(static_cast<char>((static_cast<std::uint64_t>(w) >> (8 * b)) & 0xff));
  for (std::size_t i = 0; i < extra; ++i) out.put('\0');
}

TEST_F(TileManager, StartDataTablesMayBeEmptyAndAreSearchedById) {
  const auto utils = folder_ / "Utils";
  std::filesystem::create_directories(utils);
  WriteRecords(utils / kBoundaryBoxFile, {}, 0);  // 0 bytes
  WriteRecords(utils / kPopulationFile, {}, 0);
  auto settings = Settings();
  settings.UtilsFolder = utils.string();
  {
    // The tables are read when the manager is constructed. The block ends this one before the
    // files are written anew.
    TMapTileOSM m(settings);
    EXPECT_TRUE(m.StartData().Boxes.empty());
    std::size_t k = 7;
    EXPECT_FALSE(SearchBoxID(m.StartData().Boxes, k, 5));
    EXPECT_FALSE(SearchPopulation(m.StartData().Populations, k, 5));
  }
  // Box of relation 7: west -1, south 2 packed in one word, etc.; a partial record is ignored.
  const std::int64_t box = (std::int64_t{2} << 32) | 0xffffffffLL;
  // Three words make one record, an id and two packed words, so these are boxes 3 and 7. The 10
  // bytes that follow are less than a record's 24 and add no third box.
  WriteRecords(utils / kBoundaryBoxFile, {3, box, box, 7, box, box}, 10);
  WriteRecords(utils / kPopulationFile, {-4, 1, 500, 11, 1, (std::int64_t{1} << 32) + 1200}, 5);
  TMapTileOSM m(settings);
  const TTabBoxID& boxes = m.StartData().Boxes;
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].MinLo, -1);
  EXPECT_EQ(boxes[1].MinLa, 2);
  std::size_t k = 0;
  EXPECT_TRUE(SearchBoxID(boxes, k, 7));
  EXPECT_EQ(k, 1u);
  EXPECT_FALSE(SearchBoxID(boxes, k, 5));
  EXPECT_EQ(m.StartData().Population(-4), 500);
  // An unknown id gives no value, which a caller can tell apart from a population of 0.
  EXPECT_EQ(m.StartData().Population(12), std::nullopt);
  settings.UtilsFolder = (folder_ / "none").string();
  // A folder that is missing is an error, while the files of 0 bytes above are accepted as empty
  // tables.
  EXPECT_THROW(TMapTileOSM missing(settings), ETavraException);
}

// Each cache keeps the tables of its own root: a cache made later on another
// root leaves an earlier cache's tables, and the tiles it classifies, alone.
TEST_F(TileManager, CachesOfTwoRootsKeepTheirOwnStartData) {
  auto settings = Settings();
  std::vector<std::unique_ptr<TMapTileOSM>> caches;
  for (const std::int64_t population : {500, 900}) {
    const auto utils = folder_ / ("Utils" + std::to_string(population));
    std::filesystem::create_directories(utils);
    // The number serves as box id here and as population in the next file, so one value tells
    // which root a table came from.
    WriteRecords(utils / kBoundaryBoxFile, {population, 0, 0}, 0);
    WriteRecords(utils / kPopulationFile, {-4, 1, population}, 0);
    settings.UtilsFolder = utils.string();
    caches.push_back(std::make_unique<TMapTileOSM>(settings));
  }
  for (std::size_t i = 0; i < caches.size(); ++i) {
    const TStartDataTables& tables = caches[i]->StartData();
    const std::int64_t population = i == 0 ? 500 : 900;
    ASSERT_EQ(tables.Boxes.size(), 1u);
    EXPECT_EQ(tables.Boxes[0].ID, population);
    EXPECT_EQ(tables.Population(-4), population);
    // Compares addresses, not contents: a slot must refer to the tables of its own cache, so these
    // have to live as long as the slots do.
    EXPECT_EQ(caches[i]->Slot(0).StartData(), &tables) << "a slot of cache " << i << " reads other tables";
  }
}

TEST(StartData, CountryTableBeginsWithTheLargestCountries) {
  const auto rows = CountryTable();
  ASSERT_EQ(rows.size(), 226u);
  const TCountryRow given[] = {
      {424314830, 60189, 0, 1, 18307628}, {424313760, 1428125, 0, 2, 12764780}, {424317935, 148838, 0, 3, 10366089}};
  for (std::size_t i = 0; i < std::size(given); ++i) {
    EXPECT_EQ(rows[i].IdNode, given[i].IdNode) << i;
    EXPECT_EQ(rows[i].IdRel, given[i].IdRel) << i;
    EXPECT_EQ(rows[i].Zero, 0) << i;
    EXPECT_EQ(rows[i].Rank, given[i].Rank) << i;
    EXPECT_EQ(rows[i].Area, given[i].Area) << i;
  }
  EXPECT_EQ(CountryInfos()[0].Iso2, "RU");
  EXPECT_EQ(CountryInfos()[2].Iso2, "US");
  // Ranks in table order, areas decreasing, codes of two capitals, unique.
  std::set<std::string_view> codes;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // CountryInfos and CountryTable are matched by position. A row added to or moved in one table
    // must be added or moved in the other as well.
    const TCountryInfo& c = CountryInfos()[i];
    EXPECT_EQ(rows[i].Rank, static_cast<std::int32_t>(i + 1)) << c.Name;
    if (i > 0) {
      // Equal areas are allowed, so two countries of the same size do not break the order.
      EXPECT_LE(rows[i].Area, rows[i - 1].Area) << c.Name;
    }
    EXPECT_TRUE(c.Iso2.size() == 2 && std::isupper(static_cast<unsigned char>(c.Iso2[0])) &&
                std::isupper(static_cast<unsigned char>(c.Iso2[1])))
        << c.Name;
    EXPECT_EQ(c.Language.size(), 2u) << c.Name;
    // insert reports false in second when the code is already in the set, which is how a duplicate
    // is noticed.
    EXPECT_TRUE(codes.insert(c.Iso2).second) << "code " << c.Iso2 << " twice";
  }
  std::size_t k = 0;
  EXPECT_TRUE(SearchCountry(424313760, k));
  EXPECT_EQ(k, 1u);
  EXPECT_FALSE(SearchCountry(1, k));
  EXPECT_FALSE(SearchCountry(kNoCountryNode, k));  // rows without a node never match
  // The search by code ignores case, so mc finds the entry stored in capitals. A code of the wrong
  // length, such as M below, finds nothing.
  ASSERT_TRUE(SearchCountryByCode("mc", k));
  EXPECT_EQ(CountryInfos()[k].Name, "Monaco");
  EXPECT_FALSE(SearchCountryByCode("ZZ", k));
  EXPECT_FALSE(SearchCountryByCode("M", k));
}

}  // namespace
}  // namespace tavra::viewer

namespace tavra::viewer {
namespace {

TEST(StartData, PlaceTakesItsCountryAreaAndTheTablePopulation) {
  const TStartDataTables startData;
  pbf::TNodeRecord node;
  node.Id = 424314830;
  TPointStoreNodePlace place;
  place.PtrWayNodePbf = &node;
  PlacePopulation(place, &startData);
  // The value lies above 2^24, where a float holds only even integers. It is even, so the
  // comparison can be exact.
  EXPECT_EQ(place.AreaPolym, 18307628.0f);
  EXPECT_EQ(place.Population, 0);  // a node without tags keeps 0
  node.Id = 5;
  PlacePopulation(place, &startData);
  // The area is reset to -1 when no country matches; the value from the earlier call does not
  // linger in the reused record.
  EXPECT_EQ(place.AreaPolym, -1.0f);
  // A country node the table has no id for is found by its code.
  pbf::TStringTableRecord strings;
  // Keys and values of the node are positions in this list. Keys 3 and 1 with values 4 and 2 read
  // as name = France and country_code = fr. The node's id is still 5, so only the code can lead to
  // the country.
  for (const char* text : {"", "country_code", "fr", "name", "France"})
    strings.S.emplace_back(reinterpret_cast<const std::uint8_t*>(text),
                           reinterpret_cast<const std::uint8_t*>(text) + std::strlen(text));
  node.Keys = {3, 1};
  node.Vals = {4, 2};
  place.StrPbf = &strings;
  PlacePopulation(place, &startData);
  std::size_t k = 0;
  ASSERT_TRUE(SearchCountryByCode("FR", k));
  EXPECT_EQ(place.AreaPolym, static_cast<float>(CountryTable()[k].Area));
}

}  // namespace
}  // namespace tavra::viewer

namespace tavra::viewer {
namespace {

TEST_F(TileManager, BaseSetAnswersCoarseZoomsAndLeavesOutAbsentTiles) {
  constexpr std::uint8_t kBase = 6;
  OSMZoom& base = bands_[kBase];
  base = OSMZoom{};
  base.ZoomBase = "Z3Z6";
  base.Mem = true;
  // The file must be written and indexed before LoadTileBaseOSMMulti reads its tiles into the
  // array and count passed to it.
  OpenPackedBand(base, folder_ / "base.pbf", {"tq", "tr"});
  {
    TMapTileOSM m(Settings());
    m.LoadTileBaseOSMMulti(style_, base, kBase, m.TabMapOSMBase, m.ComptTabMapOSMBase);
    ASSERT_EQ(m.ComptTabMapOSMBase, 2);
    EXPECT_EQ(m.TabMapOSMBase[0]->NbWay, 1u);
    m.GlobeZoomActif = 5;
    // The need list is filled by hand because the fixture's Need works on the test band, while
    // these tiles belong to the base band.
    m.ComptPaveNew = 2;
    const auto tr = pbf::QRSTToTile("tr");
    m.PaveNew[0].Idx = MakeTileIdx(tr.Column, tr.Row, kBase, 1);
    m.PaveNew[1].Idx = MakeTileIdx(3, 3, kBase, 2);  // not in the base set
    m.InitTabNewSatBig(style_);
    // Two tiles were needed and one is listed: the absent one is left out without a failure, and
    // tr comes from the tiles already in memory, so no load is started.
    EXPECT_EQ(m.CountTileReady, 1);
    EXPECT_EQ(m.TileListReady[0]->NomQRST, "tr");
    EXPECT_EQ(Assigned(m), 0);  // no slot changed
  }
}

}  // namespace
}  // namespace tavra::viewer

namespace tavra::viewer {
namespace {

TEST_F(TileManager, SettingsFileGivesTheServerOrOffline) {
  const std::string root = folder_.string();
  EXPECT_EQ(ReadTileLoadSettings(root).TileDataServer, "");  // no file: offline
  fs::create_directories(folder_ / "StartData");
  // The stream is a temporary that closes at the end of the statement, so the text is on file
  // before the next read. Opening it again replaces the earlier text.
  const auto write = [&](const std::string& text) { std::ofstream(folder_ / kSettingsFile) << text; };
  // Comment lines and other keys are skipped, and the carriage return at the line's end must not
  // become part of the address.
  write("# tiles\r\nOther=1\r\nTileDataServer=http://127.0.0.1:8080\r\n");
  EXPECT_EQ(ReadTileLoadSettings(root).TileDataServer, "http://127.0.0.1:8080");
  write("TileDataServer=\n");
  EXPECT_EQ(ReadTileLoadSettings(root).TileDataServer, "");
  // An address with another scheme is treated like an empty one, so the manager stays offline.
  write("TileDataServer=file:///etc\n");
  EXPECT_EQ(ReadTileLoadSettings(root).TileDataServer, "");
}

}  // namespace
}  // namespace tavra::viewer
