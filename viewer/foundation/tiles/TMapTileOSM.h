// The viewer's cache of OSM vector tiles: 150 reusable slots each holding one
// decoded store tile, two base sets of coarse tiles that stay in memory for
// the whole run, and the ready list that every paint builds for the drawing
// passes.
//
// A pass never waits: it lists the needed tiles that are loaded, starts a
// load task (disk read or download, then decoding) for each missing one
// within the running-load limits, and returns. Tasks run in the manager's own
// arena, write only their slot, and publish it by clearing LoadedTask last
// (release); passes read the flags with acquire, so a slot seen without a
// task is complete. A slot with a running task is never cleaned or reused.
//
// A tile whose load failed is not asked for again at once: it waits a
// growing delay (capped), and while it waits it does not keep the layer
// incomplete, so one bad tile never causes a repaint and download loop.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/HttpClient.h"
#include "UnitCommune/StoreTileFile.h"
#include "platform/ProgramSettings.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/base/TaskHandOver.h"
#include "viewer/foundation/tiles/TileLoadTasks.h"
#include "viewer/foundation/tiles/UnitTileCoord.h"
#include "viewer/foundation/tiles/ViewFilters.h"

namespace tavra::viewer {

inline constexpr std::size_t kTileSlotCount = 150;
inline constexpr std::size_t kReadyListCapacity = 201;
inline constexpr std::size_t kPaveNewCapacity = 3000;
// Running-load limits of a pass over a one-file-per-tile band ...
inline constexpr int kMaxDownloads = 4;
inline constexpr int kMaxDiskLoadsSmall = 4;
// ... and over a packed band.
inline constexpr int kMaxDiskLoadsBig = 8;
// A freed slot gets this age, so it is the first to be reused.
inline constexpr std::int32_t kFreedSlotPriority = 151;
inline constexpr std::uint64_t kNoTileIdx = ~std::uint64_t{0};
// Below the band folder, tiles are downloaded from this path of the server.
inline constexpr const char* kTileServerPath = "/public/FullTILEDATA/";
inline constexpr int kStatusPanelTiles = 6;

using PMapTileOSM = MapTileOSM*;
using TabPMapTileOSM = std::vector<PMapTileOSM>;

// Relations drawn with no style (changed by the main window).
extern std::vector<std::int64_t> NoStyleRelationIds;

// Downloads started and bytes of tile files downloaded without error.
extern std::atomic<std::uint64_t> TileDownloadCount;
extern std::atomic<std::uint64_t> TileDownloadBytes;

struct TTileLoadSettings {
  std::string TileDataServer;  // base address of the tile-data server; empty: offline
  std::string TileDataFolder;  // cache folder ("TileData/") of the bands of one file per tile
  std::string UtilsFolder;     // start-data tables; empty: not read
  platform::HttpRequestOptions Http{};
  // A tile whose download or cached file is larger fails: its body is cut
  // off (no file is left) and the tile backs off like any failed tile.
  std::size_t MaxTileBytes = pbf::kMaxStoreTileBytes;
  std::chrono::milliseconds FirstRetryDelay{2'000};
  std::chrono::milliseconds MaxRetryDelay{300'000};
};

// The settings file below the program root, lines of key=value; blank lines
// and lines starting with '#' are skipped.
inline constexpr const char* kSettingsFile = platform::kProgramSettingsFile;
// The settings of the program root: TileDataServer from that file (absent
// file or key: offline; the address is kept only when it is an accepted
// http(s) address), and the root's tile cache and start-data tables folders.
TTileLoadSettings ReadTileLoadSettings(const std::string& programRoot);

class TMapTileOSM {
 public:
  using Clock = std::chrono::steady_clock;

  // The cache of one map. It reads the start-data tables of its own program
  // root from the settings' UtilsFolder (empty tables without one); a table
  // file that cannot be opened raises ETavraException naming it.
  explicit TMapTileOSM(TTileLoadSettings settings = {});
  virtual ~TMapTileOSM();
  TMapTileOSM(const TMapTileOSM&) = delete;
  TMapTileOSM& operator=(const TMapTileOSM&) = delete;

  int ComptLoadDisk = 0;
  int ComptLoadHTTP = 0;
  int ComptTask = 0;
  int NbReady = 0;
  std::array<PMapTileOSM, kReadyListCapacity> TileListReady{};
  int CountTileReady = 0;
  std::uint8_t GlobeZoomActif = 3;
  const OSMZoom* PointerOsmBase = nullptr;
  TPave PaveNew;
  int ComptPaveNew = 0;
  TabPMapTileOSM TabMapOSM;
  TabPMapTileOSM TabMapOSMBase;
  TabPMapTileOSM TabMapOSMBase1;
  int ComptTabMapOSMBase = 0;
  int ComptTabMapOSMBase1 = 0;
  int NbrPrec = 0;
  // No store file is open as band 0 (base-set shortcut allowed) when false.
  bool FileMode = false;
  // Needed tiles of the last pass that wait for a retry after a failure.
  int NbBackingOff = 0;
  // Status text for a status-bar panel.
  std::function<void(const std::string& text, int panel)> FOnDoneFileStat;

  // The two passes: band of one file per tile, band held in one packed file.
  // The tiles they start loading are classified with `style` (the style of
  // the map control that asks), which must not change while a load runs.
  void InitTabNewSatSmall(TMapStyle& style, bool Preced = false);
  void InitTabNewSatBig(TMapStyle& style, bool Preced = false);
  // True when every needed tile of the last pass is ready or waits for a retry.
  bool LayerComplete() const noexcept { return CountTileReady + NbBackingOff >= ComptPaveNew; }
  // The bridge entries of line rule `rule` in the ready tiles that hold
  // bridges of layer `layer` or higher, in ready-list order.
  std::vector<TCarOsmFeature*> ReadyBridgeEntries(std::uint16_t rule, std::int8_t layer) const;

  // Loads every tile of `band` (number NivZoom of the map's bands) into a
  // base set, decoding in parallel and classifying with `style`. The band
  // must outlive the set; a pass answers from the set while the band is held
  // in memory (Mem).
  void LoadTileBaseOSMMulti(TMapStyle& style, const OSMZoom& band, std::uint8_t NivZoom, TabPMapTileOSM& base,
                            int& count);
  void LibereMapOSMBase();

  // At least one slot has a task in flight.
  bool FinLoaded() const noexcept;
  // Cancels the running downloads and waits for every running task; called by
  // destruction and before the style rules are replaced. A cancelled tile is
  // not held back: the next pass that needs it asks for it again.
  void StopAndWait();
  // Waits for every running task to end by itself.
  void WaitForTasks();
  void CleanAll();
  // Cleans every slot of `band`, after waiting for running tasks.
  void CleanBase(const OSMZoom& band);
  // Binds every idle tile and the base sets to the rule tables of `style`.
  void RebuildTag(TMapStyle& style);
  // A style swap: StopAndWait, then `replace` (which replaces the rule
  // tables of `style` while no load task can read them), then RebuildTag.
  void ReplaceRules(TMapStyle& style, const std::function<void()>& replace);
  // What this cache's tiles show and which names they pick; every tile it
  // holds classifies with these. The owner changes them, then runs the pass
  // below that follows the change.
  TViewFilters& Filters() noexcept { return filters_; }
  const TViewFilters& Filters() const noexcept { return filters_; }
  // Passes after a change of the label languages, the display switches or
  // the view. They leave slots with a running task alone: such a tile takes
  // the current settings at the end of its classification.
  // The base sets re-pick their labels now; idle slots when a pass next
  // lists them as ready.
  void RebuildAllNodeLanguage();
  // Visibility by the display switches, then the label marks of the view's
  // zoom (GlobeZoomActif) cleared, on the base sets and the idle slots.
  void RebuildAllObjectVisible();
  // The label marks of the view's zoom cleared on the same tiles.
  void RebuildAllTileNodePlaceDeja();
  // The line objects of idle slots take the altitude and the projection.
  void RebuildAllTileNodePlaceDejaNew(std::int32_t Alti, std::uint8_t Proj);
  // Every object of idle slots shown (or hidden), relation lines by their kinds.
  void CheckAll(bool B);

  // The slot (for tests and the drawing passes), in creation order.
  MapTileOSM& Slot(std::size_t k) noexcept { return *slots_[k]; }
  const TTileLoadSettings& Settings() const noexcept { return settings_; }
  // The boundary boxes and populations of the map's program root, read when
  // the cache was made.
  const TStartDataTables& StartData() const noexcept { return startData_; }

  // A needed tile of the last pass whose last load failed, and what went wrong.
  struct TFailedTile {
    std::uint64_t Idx = 0;
    std::string Message;
  };
  std::vector<TFailedTile> FailedTilesInView() const;
  // The failure record keeps at most this many tiles; the oldest failure is dropped first.
  static constexpr std::size_t kMaxFailureRecords = TTileFailureRecord::kMaxRecords;
  std::size_t FailureRecords() const;

  // Cache path and download address of `key` in `band` (empty address when offline).
  std::string CachePath(const OSMZoom& band, const std::string& key) const;
  std::string DownloadUrl(const OSMZoom& band, const std::string& key) const;

 private:
  void CountRunning(bool countHttp);
  void ListReady();
  void InitSlot(MapTileOSM& slot, const PaveCoord& pave);
  void ReadyFromBase(const TabPMapTileOSM& base, int count);
  void SendStatus();
  bool BackingOff(std::uint64_t idx, Clock::time_point now) const;
  void StartMissing(TMapStyle& style, bool small);
  // Load tasks and their ends; a task classifies its tile with `style`.
  bool MultiDownLoadDisk(MapTileOSM& slot, TMapStyle& style);
  bool MultiDownLoadHTTPClient(MapTileOSM& slot, TMapStyle& style);
  void RunTask(MapTileOSM& slot, TMapStyle& style, bool download);
  // A failure is recorded for back-off unless the task was cancelled.
  // `lasting`: the failure would come back at once (TTileFailureRecord::RecordLasting).
  void EndTask(MapTileOSM& slot, bool failed, bool cancelled, std::string message = {}, bool lasting = false);

  // Applies `pass` to every slot with no running task that holds a tile.
  template <typename Pass>
  void ForEachIdleTile(Pass pass);

  TTileLoadSettings settings_;
  // Declared before the tiles, which point to them.
  const TStartDataTables startData_;
  TViewFilters filters_;
  // Raised by every language change, so a task that classified its tile
  // meanwhile leaves its labels to be picked again.
  std::atomic<std::uint32_t> languageEpoch_{0};
  std::vector<std::unique_ptr<MapTileOSM>> slots_;
  std::vector<std::unique_ptr<MapTileOSM>> base_;
  std::vector<std::unique_ptr<MapTileOSM>> base1_;
  // The bands of the two base sets (none: no set loaded).
  const OSMZoom* baseBand_ = nullptr;
  const OSMZoom* base1Band_ = nullptr;
  TTileFailureRecord failures_;
  // Last: its destruction cancels and waits for the tasks, which write the slots.
  TTileLoadTasks loads_{kMaxDownloads + kMaxDiskLoadsBig};
};

// Sorts slots by tile identity (unsigned, ascending) or by age.
void SortSlotsByIdx(TabPMapTileOSM& slots, std::size_t count);
void SortSlotsByPriority(TabPMapTileOSM& slots, std::size_t count);
// Binary search of slots sorted by identity; `found` only on an exact match.
bool SearchSlotIdx(const TabPMapTileOSM& slots, std::size_t count, std::uint64_t idx, std::size_t& found) noexcept;
// Empties a slot's state: no identity, no task, oldest age.
void ResetSlot(MapTileOSM& slot) noexcept;

}  // namespace tavra::viewer
