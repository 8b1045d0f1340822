// The relief tile cache: per relief level an array of tile slots, the base
// set loaded whole at start, and the per-paint step that maps the tiles the
// view wants onto slots, reuses what is loaded, evicts the least recently
// used slots and starts background tasks that read a tile from the cache
// folder or download it first.
//
// A paint never waits. A tile whose load failed waits a growing delay before
// it is asked for again; while it waits it is neither drawn nor outlined and
// does not keep the layer incomplete. Only a 404 for a coast file means "no
// coast"; other failures fail the tile's read. Existence probes of the
// finest tiles run as background tasks and their answers are kept per key
// (absence for a while); a tile whose probe is pending stays wanted.
//
// A tile that is neither in the cache folder nor on the server (no server,
// or the server answers 404) is made from the finest coarser level at hand:
// the base set, or the tiles of a coarser level in the cache folder
// (ReliefFallback.h); the status text counts the tiles so made.
//
// Destruction cancels the downloads and waits for every task of every level.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "viewer/foundation/tiles/TileLoadTasks.h"
#include "viewer/layers/relief/MapTileReliefTerre.h"

namespace tavra::viewer {

inline constexpr int kReliefMaxDownloads = 4;
inline constexpr int kReliefMaxDiskLoads = 4;
inline constexpr int kReliefMaxProbes = 4;
inline constexpr std::size_t kReliefPaveCapacity = 3000;
inline constexpr int kStatusPanelRelief = 5;
inline constexpr int kEmptiedSlotPriority = 150;

using TabPMapTileReliefTerre = std::vector<MapTileReliefTerre*>;

struct TReliefCacheSettings {
  TReliefSources Sources;
  std::chrono::milliseconds FirstRetryDelay{2'000};
  std::chrono::milliseconds MaxRetryDelay{300'000};
  // How long an answer "not on the server" of an existence probe is kept.
  std::chrono::milliseconds AbsentRetryDelay{600'000};
};

class TMapTileReliefTerre {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TMapTileReliefTerre(TReliefCacheSettings settings = {});
  ~TMapTileReliefTerre();
  TMapTileReliefTerre(const TMapTileReliefTerre&) = delete;
  TMapTileReliefTerre& operator=(const TMapTileReliefTerre&) = delete;

  // --- Counts of the last step (active level) ---
  int ComptLoadDisk = 0;
  int ComptLoadHTTP = 0;
  int ComptTask = 0;
  // --- What the view reads after a step ---
  TabPMapTileReliefTerre TileListReady;
  TabPMapTileReliefTerre TileListNotReady;
  int CountTileReady = 0;
  int CountTileNotReady = 0;
  // Wanted tiles of the last step that wait for a retry after a failure.
  int NbBackingOff = 0;
  // Ready tiles of the last step made from a coarser level.
  int CountTileDerived = 0;
  // --- What the view writes before a step ---
  std::uint8_t GlobeZoomActif = kFirstHalfZoom;
  EnumBases BaseActive = EnumBases::B432_6400;
  bool BuildSharpen = false;
  TPave PaveNew;
  int ComptPaveNew = 0;
  // The view's count of downloads in flight during one paint; steps add to it.
  std::int64_t TotalLoadHTTP = 0;
  std::function<void(const std::string& text, int panel)> FOnDoneFileStat;

  // Loads the base set of every level that has one (synchronously); raises
  // when a base relief file is missing or a base tile cannot be read.
  void LoadTileBaseRelief();
  // The per-paint steps: base set only (tile zooms below 5), or the cache.
  // True when no wanted tile lacked a slot and no load was started.
  bool InitTabNewBig(bool Preced = true);
  bool InitTabNewSmall(bool Preced = true);
  // Every wanted tile of the last step is ready or waits for a retry.
  bool LayerComplete() const noexcept { return CountTileReady + NbBackingOff >= ComptPaveNew; }

  // A task runs on some slot of any level.
  bool FinLoaded() const noexcept;
  // Levels from B144_3200 on forget their tiles (after a projection change);
  // a slot whose task runs forgets it when the task has ended.
  void Clear();
  void StopAndWait();
  void WaitForTasks();

  // Existence of a finest tile, by its local file or the server: present,
  // absent (kept for a while) or pending (a probe runs; the tile stays wanted).
  enum class TExistence : std::uint8_t { Present, Absent, Pending };
  TExistence TileExists(const PaveCoord& pave);

  // Slots of a level (tests and the dialogs); the base set's are loaded at start.
  const std::vector<std::unique_ptr<MapTileReliefTerre>>& LevelSlots(EnumBases level) const noexcept {
    return levels_[static_cast<std::size_t>(level)];
  }
  const TTileFailureRecord& Failures() const noexcept { return failures_; }
  // Coarser tiles read from the cache folder to make missing tiles from.
  int CoarseTilesRead() const noexcept { return coarseReads_.load(std::memory_order_relaxed); }
  const TReliefCacheSettings& Settings() const noexcept { return settings_; }
  // Why each wanted tile of the last step whose last load failed is not
  // drawn, one line per tile naming its file.
  std::vector<std::string> FailedTilesInView() const;

 private:
  struct TProbe {
    TExistence State = TExistence::Pending;
    Clock::time_point RetryAt{};
  };

  void BeginStep();
  void CountRunning(std::vector<MapTileReliefTerre*>& slots);
  MapTileReliefTerre& AddPlaceholder(const PaveCoord& pave);
  void ListReady(std::vector<MapTileReliefTerre*>& slots, bool& result);
  void StartMissing(std::vector<MapTileReliefTerre*>& slots, bool& result);
  void SortReadyByFamily();
  void SendStatus();
  void LoadTileBase(EnumBases level);
  // A task reads the slot's tile, downloading it first, or (derive) makes it
  // from a coarser level.
  void StartTask(MapTileReliefTerre& slot, bool download, bool derive = false);
  void RunTask(MapTileReliefTerre& slot, bool download, bool derive, std::uint64_t key);
  // On a pool thread: the slot's tile from the finest coarser level at hand.
  bool Derive(MapTileReliefTerre& slot);
  // A coarser tile of the cache folder, read once while it stays among the
  // last few used (neighbouring missing tiles share their coarse tiles);
  // null when its file is missing or cannot be read.
  std::shared_ptr<const MapTileReliefTerre> CoarseTile(const PaveCoord& pave, int half, EnumBases level,
                                                       const TReliefSources& local);

  TReliefCacheSettings settings_;
  std::array<std::vector<std::unique_ptr<MapTileReliefTerre>>, kReliefLevelCount> levels_;
  std::array<TabPMapTileReliefTerre, kReliefLevelCount> tabTile_;
  // The base sets' slots by key, as loaded: the tasks read them while the
  // steps sort tabTile_.
  std::array<TabPMapTileReliefTerre, kReliefLevelCount> baseByKey_;
  std::vector<std::unique_ptr<MapTileReliefTerre>> placeholders_;
  // Slots whose tile Clear dropped while their task ran: emptied when it ends.
  std::unordered_map<MapTileReliefTerre*, bool> discard_;
  std::uint64_t step_ = 0;
  std::vector<std::uint8_t> wantedFound_;  // per wanted tile: a slot holds it this step
  mutable std::mutex probesMutex_;
  std::unordered_map<std::uint64_t, TProbe> probes_;
  std::atomic<int> probesRunning_{0};
  TTileFailureRecord failures_;
  // The coarser tiles last read by Derive, by file, oldest first. An entry's
  // own lock lets one task read it while the others wait for it.
  struct TCoarseEntry {
    std::string File;
    std::filesystem::file_time_type Written{};
    std::mutex Mutex;
    std::shared_ptr<const MapTileReliefTerre> Tile;
  };
  std::mutex coarseMutex_;
  std::vector<std::shared_ptr<TCoarseEntry>> coarse_;
  std::atomic<int> coarseReads_{0};
  // Last: destroyed first, so every task has ended before the slots go.
  TTileLoadTasks tasks_{kReliefMaxDownloads + kReliefMaxDiskLoads + kReliefMaxProbes};
};

// Slot order by key (unsigned) and by age.
void SortReliefSlotsByKey(TabPMapTileReliefTerre& slots);
void SortReliefSlotsByPriority(TabPMapTileReliefTerre& slots);

}  // namespace tavra::viewer
