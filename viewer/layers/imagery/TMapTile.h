// TMapTile: the map control's set of web imagery tiles. 200 slots, each with
// one 256 x 256 pixel buffer allocated once; every paint that shows imagery
// hands InitTab the grid tiles in view for one source and zoom. InitTab lists
// in TileList the slots of those tiles that are ready, starts loads for the
// missing ones (the cache file when it is there, else the service) within 4
// downloads and 4 disk reads at a time, and reuses the least recently used
// slots.
//
// Only a tile that decodes is kept: a download is read into memory (bounded
// in size and time), decoded there, and only then written to the cache under
// a temporary name and renamed; a cache file that does not decode is deleted.
// A tile whose load failed is not asked for again at once: it waits a
// growing delay (capped) in the failure record, and while it waits it counts
// as finished, so a bad tile neither keeps the layer incomplete nor is
// downloaded at every paint. A failed tile shows nothing.
//
// Tasks run in the set's own arena and touch only their slot's buffer and
// flags; they publish a slot by clearing LoadedTask last (release) and the
// paint reads it with acquire. Only the paint's thread changes a slot's key.
// The destructor cancels the downloads and waits for every task.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HttpClient.h"
#include "viewer/foundation/base/TaskHandOver.h"
#include "viewer/foundation/tiles/TileLoadTasks.h"
#include "viewer/foundation/tiles/UnitTileCoord.h"
#include "viewer/layers/imagery/MapSat.h"

namespace tavra::viewer {

inline constexpr std::size_t kSatSlotCount = 200;
// A request holds at most this many tiles (the caller lowers the zoom).
inline constexpr std::int32_t kMaxSatRequest = 198;
inline constexpr int kMaxSatDownloads = 4;
inline constexpr int kMaxSatDiskLoads = 4;
// 256 rows of 768 bytes (blue, green, red) and one spare byte.
inline constexpr std::size_t kSatRawBytes = 196'609;
inline constexpr std::size_t kSatKeyLength = 30;
inline constexpr int kStatusPanelSat = 6;

struct TImageryLoadSettings {
  TImageryServers Servers;
  // The imagery cache folder (CACHE_Tavra/); empty: no cache files.
  std::string CacheFolder;
  platform::HttpRequestOptions Http{kImageryUserAgent, 10'000, 30'000};
  // A tile's download or cache file larger than this fails.
  std::size_t MaxTileBytes = std::size_t{4} << 20;
  std::chrono::milliseconds FirstRetryDelay{2'000};
  std::chrono::milliseconds MaxRetryDelay{300'000};
};

// The settings of the settings file below `programRoot`, the cache below it.
TImageryLoadSettings ReadImageryLoadSettings(const std::filesystem::path& programRoot);

// The tile's key: source ordinal, zoom, column and row joined by "_", cut to 30 characters.
std::string SatTileKey(MapSat source, std::uint8_t zoom, std::int32_t column, std::int32_t row);

class PMapTile {
 public:
  std::int32_t priority = 1;
  MapSat TypeSrcSat = MapSat::NO_SAT;
  bool PB = false;
  std::string URL;
  std::string Code;
  std::atomic<bool> LoadedTask{false};
  std::atomic<bool> LoadedDisk{false};
  std::atomic<bool> LoadedHTTP{false};
  std::string Fichier;
  // Written by the slot's task, read after its LoadedTask is seen clear.
  bool BadFile = false;
  bool Loaded = false;
  std::uint8_t Zoom = 0;
  std::int32_t ColX = -1;
  std::int32_t RowY = -1;
  std::int32_t DepX = 0, DepY = 0, FinX = 0, FinY = 0;
  // The decoded tile, kSatRawBytes once the slot is first set up for a tile:
  // a view asks for a few dozen of the 200 slots, so the others hold nothing.
  std::vector<std::uint8_t> Raw;
};

class TMapTile {
 public:
  using Clock = TTileFailureRecord::Clock;

  explicit TMapTile(TImageryLoadSettings settings = {});
  // Cancels the downloads and waits for every task before the slots go.
  virtual ~TMapTile();
  TMapTile(const TMapTile&) = delete;
  TMapTile& operator=(const TMapTile&) = delete;

  int ComptLoadDisk = 0;
  int ComptLoadHTTP = 0;
  // The finished slots among the requested tiles of the last call, in request order.
  std::vector<PMapTile*> TileList;
  // The 200 slots; their order changes at every call.
  std::array<PMapTile*, kSatSlotCount> TabMap{};
  // Requested tiles of the last call that wait for a retry after a failure,
  // or that nothing can bring (no cache file, source off).
  int NbBackingOff = 0;
  std::function<void(const std::string& text, int panel)> FOnDoneFileStat;

  // The paint's call: `Pave`'s first `ComptPave` tiles (columns ii, rows jj)
  // of `SrcSat` at `Zoom`. True when every tile was found among the slots.
  bool InitTab(MapSat SrcSat, std::uint8_t Zoom, std::int32_t ComptPave, const TPave& Pave, bool Preced = true);
  // Every requested tile of the last call is in TileList or waits for a retry.
  bool LayerComplete() const noexcept { return static_cast<int>(TileList.size()) + NbBackingOff >= requested_; }
  // Some slot has a task in flight.
  bool FinLoaded() const noexcept;
  // Cancels the running downloads and waits for every task; a cancelled
  // tile is asked for again at the next call.
  void StopAndWait();
  // Waits for every running task to end by itself.
  void WaitForTasks();

  const TImageryLoadSettings& Settings() const noexcept { return settings_; }
  std::filesystem::path CacheFolder() const;
  // The failure record (tests and the status of failed tiles).
  const TTileFailureRecord& Failures() const noexcept { return failures_; }
  // The record's identity of a tile.
  static std::uint64_t FailureIdx(MapSat source, std::uint8_t zoom, std::int32_t column, std::int32_t row) noexcept;

 private:
  void SetUp(PMapTile& slot, MapSat source, std::uint8_t zoom, std::int32_t column, std::int32_t row);
  bool MultiDownLoadDisk(PMapTile& slot);
  bool MultiDownLoadHTTPClient(PMapTile& slot);
  void RunTask(PMapTile& slot, bool download);
  void EndTask(PMapTile& slot, bool ok, bool cancelled, std::string message);

  TImageryLoadSettings settings_;
  TTileFailureRecord failures_;
  std::vector<std::unique_ptr<PMapTile>> slots_;
  int requested_ = 0;
  // Last: its destruction cancels and waits for the tasks, which write the slots.
  TTileLoadTasks loads_{kMaxSatDownloads + kMaxSatDiskLoads};
};

}  // namespace tavra::viewer
