/*
 * Keeps decoded map tiles in a fixed pool of slots and decides, pass by pass, which needed tiles
 * can be drawn now and which get a load task. A pass runs CountRunning, ListReady and StartMissing
 * in that order: it matches the entries of PaveNew to slots by Idx, lists the loaded ones and
 * gives the oldest slots to the missing ones. A task downloads or reads a tile, decodes it into
 * its slot and reports through the slot's atomic flags and the failure record, which later passes
 * read. At low zooms of packed bands, a base set decoded beforehand can answer without slots or
 * tasks. PointerOsmBase, PaveNew and ComptPaveNew must be set before a pass.
 */
#include "viewer/foundation/tiles/TMapTileOSM.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include <oneapi/tbb/info.h>

#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/QrstKey.h"
#include "viewer/foundation/base/ProgramFolders.h"
#include "viewer/foundation/tiles/StartDataTables.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/tiles/TileRebuildPasses.h"

namespace tavra::viewer {

namespace fs = std::filesystem;

// The constructor of TMapTileOSM refills this list from kNoStyleRelations, so making another cache
// drops changes made here before.
std::vector<std::int64_t> NoStyleRelationIds;
// Both counters are raised with relaxed order: they are plain statistics, and no other data is
// published through them.
std::atomic<std::uint64_t> TileDownloadCount{0};
std::atomic<std::uint64_t> TileDownloadBytes{0};

namespace {

constexpr std::int64_t kNoStyleRelations[] = {3987743, 1206310, 4039486, 1205149,    1205151,
                                              4039900, 4555382, 9428957, 3100749392, 1100749392};
// Lowest zooms of bands Z6Z8 and Z8Z11: below them the base sets answer.
constexpr std::uint8_t kBaseSetZoomLimit = 6;
constexpr std::uint8_t kBaseSet1ZoomLimit = 9;

// The error_code overload turns a failed file query into false instead of an exception; an empty
// path is false without asking the file system.
bool FileExists(const std::string& file) {
  std::error_code ec;
  return !file.empty() && fs::is_regular_file(fs::path(file), ec);
}

// A slot's tile can be read: its own file is there, or its band's open file
// holds it.
bool HasTileSource(const MapTileOSM& slot) {
  return slot.ModeTile ? FileExists(slot.TileOSM) : slot.Stretch.File != nullptr;
}

// The file a slot's tile is read from, for messages.
std::string TileSourceName(const MapTileOSM& slot) {
  if (slot.ModeTile) return slot.TileOSM;
  return slot.Stretch.File != nullptr ? slot.Stretch.File->Path().string() : std::string("(no file)");
}

// The subfolder name is the first ZoomDEpart + 1 characters of the key, or the whole key when it
// is shorter: with ZoomDEpart 5, a key of 8 characters gives its first 6. The key is checked first
// because it becomes part of a file path and of an address.
std::string KeyPrefix(const OSMZoom& band, const std::string& key) {
  pbf::RequireValidQrstKey(key, "tile cache");
  return key.substr(0, std::min<std::size_t>(key.size(), std::size_t{band.ZoomDEpart} + 1));
}

// Only the first `count` entries are sorted, cut to the list's size. Entries with equal keys end
// up in no particular order.
template <typename Key>
void SortSlots(TabPMapTileOSM& slots, std::size_t count, Key key) {
  std::sort(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(std::min(count, slots.size())),
            [&](PMapTileOSM a, PMapTileOSM b) { return key(*a) < key(*b); });
}

}  // namespace

// Free slots carry kNoTileIdx, the largest 64-bit value, so they gather behind the slots that hold
// a tile.
void SortSlotsByIdx(TabPMapTileOSM& slots, std::size_t count) {
  SortSlots(slots, count, [](const MapTileOSM& t) { return t.Idx; });
}

// Ascending, so the slots unused for longest stand at the back, where StartMissing begins to take
// them.
void SortSlotsByPriority(TabPMapTileOSM& slots, std::size_t count) {
  SortSlots(slots, count, [](const MapTileOSM& t) { return t.priority; });
}

// Needs the order left by SortSlotsByIdx over the same `count`; any other order makes the binary
// search miss tiles. `found` is left untouched on a miss. With 150 slots a search takes at most 8
// comparisons in lower_bound.
bool SearchSlotIdx(const TabPMapTileOSM& slots, std::size_t count, std::uint64_t idx, std::size_t& found) noexcept {
  const auto end = slots.begin() + static_cast<std::ptrdiff_t>(std::min(count, slots.size()));
  const auto it = std::lower_bound(slots.begin(), end, idx, [](PMapTileOSM t, std::uint64_t v) { return t->Idx < v; });
  if (it == end || (*it)->Idx != idx) return false;
  found = static_cast<std::size_t>(it - slots.begin());
  return true;
}

// Resets state only; decoded content is dropped by Clean, which callers run first when the slot
// may hold a tile. TileOSM, ModeTile and Stretch keep their values, and StartMissing relies on
// that to name the file of a load that could not start.
void ResetSlot(MapTileOSM& slot) noexcept {
  slot.URLOSM.clear();
  slot.Loaded.store(false, std::memory_order_release);
  slot.BadFile = false;
  slot.LoadedDisk.store(false, std::memory_order_release);
  slot.LoadedHTTP.store(false, std::memory_order_release);
  slot.PB = false;
  slot.Stop = false;
  slot.Idx = kNoTileIdx;
  slot.priority = kFreedSlotPriority;
  slot.LoadedTask.store(false, std::memory_order_release);
}

// Only the server and the two folders are filled in here; the HTTP options, size limit and retry
// delays keep the defaults of TTileLoadSettings.
TTileLoadSettings ReadTileLoadSettings(const std::string& programRoot) {
  TTileLoadSettings settings;
  settings.TileDataServer = platform::ReadTileDataServer(programRoot);
  const TProgramFolders folders = ProgramFoldersOfRoot(programRoot);
  settings.TileDataFolder = folders.RepTileData;
  settings.UtilsFolder = folders.RepUtils;
  return settings;
}

// The parameter is moved from at once, so the later initializers read settings_, which works
// because settings_ is declared before startData_ and failures_.
TMapTileOSM::TMapTileOSM(TTileLoadSettings settings)
    : settings_(std::move(settings)),
      startData_(settings_.UtilsFolder.empty() ? TStartDataTables{} : LoadStartDataTables(settings_.UtilsFolder)),
      failures_(settings_.FirstRetryDelay, settings_.MaxRetryDelay) {
  NoStyleRelationIds.assign(std::begin(kNoStyleRelations), std::end(kNoStyleRelations));
  NbrPrec = 0;
  slots_.reserve(kTileSlotCount);
  TabMapOSM.reserve(kTileSlotCount);
  // slots_ owns the tiles and keeps creation order, while TabMapOSM holds plain pointers to the
  // same tiles and is re-sorted by the passes. Sorting moves pointers, not tiles, so a reference
  // held by a running task stays valid.
  for (std::size_t k = 0; k < kTileSlotCount; ++k) {
    slots_.push_back(std::make_unique<MapTileOSM>());
    slots_.back()->UseFilters(filters_);
    slots_.back()->UseStartData(startData_);
    TabMapOSM.push_back(slots_.back().get());
  }
  // Sized once to full capacity; ComptPaveNew tells how many leading entries are in use.
  PaveNew.resize(kPaveNewCapacity);
}

// Tasks are stopped before anything is released, because they write into the slots and read data
// owned by this object.
TMapTileOSM::~TMapTileOSM() {
  StopAndWait();
  LibereMapOSMBase();
}

// Tiles whose highest bridge layer is below `layer` are skipped before the rule search, which
// supplies the index into JOsmLineBridge. The returned pointers still belong to the tiles.
std::vector<TCarOsmFeature*> TMapTileOSM::ReadyBridgeEntries(std::uint16_t rule, std::int8_t layer) const {
  // CountTileReady is a public int, so it is held between 0 and the list's capacity before it
  // serves as a loop bound.
  const auto ready = static_cast<std::size_t>(std::clamp(CountTileReady, 0, static_cast<int>(kReadyListCapacity)));
  std::vector<TCarOsmFeature*> entries;
  for (std::size_t k = 0; k < ready; ++k) {
    const MapTileOSM* tile = TileListReady[k];
    std::uint16_t idx = 0;
    if (tile != nullptr && tile->MaxBridgeLayer >= layer && tile->SearchIdxBridge(rule, idx))
      entries.push_back(tile->JOsmLineBridge[idx].get());
  }
  return entries;
}

// For folder "TileData", ZoomBase "Z6Z8", ZoomDEpart 2 and key "trstq" this gives
// "TileData/Z6Z8/trs/trstq.pbf". The missing slash is added only to a folder that is not empty.
std::string TMapTileOSM::CachePath(const OSMZoom& band, const std::string& key) const {
  std::string folder = settings_.TileDataFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + band.ZoomBase + "/" + KeyPrefix(band, key) + "/" + key + ".pbf";
}

std::string TMapTileOSM::DownloadUrl(const OSMZoom& band, const std::string& key) const {
  // All trailing slashes are dropped because kTileServerPath starts with one.
  std::string server = settings_.TileDataServer;
  while (!server.empty() && server.back() == '/') server.pop_back();
  // An empty result is the sign for offline that StartMissing tests.
  if (server.empty()) return {};
  return server + kTileServerPath + band.ZoomBase + "/" + KeyPrefix(band, key) + "/" + key + ".pbf";
}

// Gives a cleaned and reset slot the identity and source of one needed tile. PointerOsmBase must
// not be null. ModeTile is not set here: the caller sets it afterwards, before the load starts.
void TMapTileOSM::InitSlot(MapTileOSM& slot, const PaveCoord& pave) {
  const std::string key = pbf::TileToQRST(pave.ii, pave.jj, pave.Scale);
  slot.ZoomQRST = static_cast<std::uint8_t>(pave.Scale);
  slot.LoX = pave.ii;
  slot.LaY = pave.jj;
  slot.URLOSM.clear();
  slot.TileOSM.clear();
  slot.PointerBase = nullptr;
  slot.Stretch = {};
  const OSMZoom& band = *PointerOsmBase;
  // With an empty FileUNPbf the slot keeps no band, path or address.
  if (!band.FileUNPbf.empty()) {
    slot.PointerBase = &band;
    slot.TileOSM = CachePath(band, key);
    if (band.ModeTile) {
      std::error_code ec;
      // The folder is made before any download writes into it. A folder that cannot be made is not
      // reported at this point.
      fs::create_directories(fs::path(slot.TileOSM).parent_path(), ec);
    }
    slot.URLOSM = DownloadUrl(band, key);
  }
  // From here the slot counts as holding this tile: later passes find it by this number, and a
  // caller that gives up must reset the slot.
  slot.Idx = pave.Idx;
  // The tile search found the key in the band's index, so a packed band
  // whose file is open has its stretch.
  if (!band.ModeTile && band.Store && pave.IndexPbf < band.Pos.size())
    slot.Stretch = BandTileStretch(band, pave.IndexPbf);
  slot.IndexPbfCoast = static_cast<std::int32_t>(pave.IndexpbfCoast);
  slot.MinZoom1 = band.BaseMinZoom;
  slot.NomQRST = key;
}

// Start of a pass: counts running loads, ages the slots, and frees every idle
// slot that holds an identity without a tile (a failed task, or a task that
// could not start), so the tile is asked for again.
void TMapTileOSM::CountRunning(bool countHttp) {
  CountTileReady = 0;
  ComptLoadHTTP = ComptLoadDisk = ComptTask = 0;
  NbBackingOff = 0;
  for (PMapTileOSM slot : TabMapOSM) {
    // The acquire pairs with the release in EndTask: once the flag reads false, the Loaded value
    // and the tile content read afterwards are the finished ones.
    const bool task = slot->LoadedTask.load(std::memory_order_acquire);
    if (task) {
      ++ComptTask;
      // The packed-band pass sends false, since it starts no downloads and needs no count of them.
      if (countHttp && slot->LoadedHTTP.load(std::memory_order_acquire)) ++ComptLoadHTTP;
      if (slot->LoadedDisk.load(std::memory_order_acquire)) ++ComptLoadDisk;
    } else if (slot->Idx != kNoTileIdx && !slot->Loaded.load(std::memory_order_acquire)) {
      slot->Clean();
      ResetSlot(*slot);
    }
    // Every slot ages by one per pass, busy ones included; ListReady then sets the needed ones
    // back to 1, so only unneeded tiles grow old.
    ++slot->priority;
  }
}

// Sorts first because the previous pass may have left the slots in age order and given some of
// them new identities.
void TMapTileOSM::ListReady() {
  NbReady = 0;
  SortSlotsByIdx(TabMapOSM, TabMapOSM.size());
  for (int i = 0; i < ComptPaveNew; ++i) {
    PaveCoord& pave = PaveNew[static_cast<std::size_t>(i)];
    std::size_t k = 0;
    if (!SearchSlotIdx(TabMapOSM, TabMapOSM.size(), pave.Idx, k)) {
      pave.Ready = false;
      continue;
    }
    MapTileOSM& slot = *TabMapOSM[k];
    // Ready here means that a slot already stands for the tile, even if it is still loading. That
    // keeps StartMissing from starting a second load, while the tile stays out of CountTileReady,
    // so LayerComplete does not count it yet.
    pave.Ready = true;
    slot.priority = 1;
    if (slot.LoadedTask.load(std::memory_order_acquire) || !slot.Loaded.load(std::memory_order_acquire)) continue;
    // A language change only marks idle slots; their labels are picked again here, when the tile
    // is next needed.
    if (!slot.InitLanguage) RebuildNodeLanguage(slot);
    // A full list drops further tiles, but NbReady still counts them.
    if (static_cast<std::size_t>(CountTileReady) < TileListReady.size())
      TileListReady[static_cast<std::size_t>(CountTileReady++)] = &slot;
    ++NbReady;
  }
}

bool TMapTileOSM::BackingOff(std::uint64_t idx, Clock::time_point now) const {
  return failures_.BackingOff(idx, now);
}

// Walks the missing tiles in PaveNew order while `k` moves from the oldest slot towards the
// youngest. `k` moves on when a slot is taken or found busy; a slot that was reset again serves
// the next missing tile. When `k` falls below 0, the remaining tiles wait for a later pass.
void TMapTileOSM::StartMissing(TMapStyle& style, bool small) {
  const auto now = Clock::now();
  bool sorted = false;
  std::ptrdiff_t k = static_cast<std::ptrdiff_t>(TabMapOSM.size()) - 1;
  for (int i = 0; i < ComptPaveNew && k >= 0; ++i) {
    const PaveCoord& pave = PaveNew[static_cast<std::size_t>(i)];
    if (pave.Ready) continue;
    // Counted so that LayerComplete can hold without this tile: with 10 needed, 9 ready and 1
    // waiting, 9 + 1 reaches 10.
    if (BackingOff(pave.Idx, now)) {
      ++NbBackingOff;
      continue;
    }
    // Sorted only once a tile really needs a slot, and once per pass. Priorities set to 1 further
    // down do not disturb the walk, because `k` only moves away from slots already taken.
    if (!sorted) {
      SortSlotsByPriority(TabMapOSM, TabMapOSM.size());
      sorted = true;
    }
    MapTileOSM& slot = *TabMapOSM[static_cast<std::size_t>(k)];
    if (slot.LoadedTask.load(std::memory_order_acquire)) {
      --k;  // this tile waits for a later pass
      continue;
    }
    // Clean drops the former tile, ResetSlot clears its state and InitSlot writes the new
    // identity; a reset after InitSlot would wipe Idx and the address.
    slot.Clean();
    ResetSlot(slot);
    InitSlot(slot, pave);
    if (small) {
      // Set before the source is tested or a task starts, since HasTileSource and RunTask choose
      // between the tile's own file and the packed file by this flag.
      slot.ModeTile = true;
      if (!FileExists(slot.TileOSM)) {
        if (slot.URLOSM.empty()) {  // offline: nothing will come
          ResetSlot(slot);
          ++NbBackingOff;
          continue;
        }
        // True from 4 running downloads on. The loop goes on regardless, because a later tile may
        // already be in the cache folder and need only a disk load.
        if (ComptLoadHTTP > kMaxDownloads - 1) {
          ResetSlot(slot);
          continue;
        }
        ++ComptLoadHTTP;
        slot.priority = 1;
        MultiDownLoadHTTPClient(slot, style);
        --k;
        continue;
      }
    } else {
      slot.ModeTile = false;
    }
    const int limit = small ? kMaxDiskLoadsSmall : kMaxDiskLoadsBig;
    // ComptLoadDisk starts with the loads CountRunning found in flight, so the limit covers
    // earlier passes as well: with 3 running and a limit of 4, one more may start.
    if (ComptLoadDisk >= limit) {
      ResetSlot(slot);
      continue;
    }
    if (!MultiDownLoadDisk(slot, style)) {  // the file vanished: free the slot, ask again later
      ResetSlot(slot);
      failures_.Record(pave.Idx, "the tile file " + TileSourceName(slot) + " cannot be read");
      // The failure was recorded after this tile's back-off test, so it is added to the waiting
      // tiles here for the current pass.
      ++NbBackingOff;
      continue;
    }
    ++ComptLoadDisk;
    slot.priority = 1;
    --k;
  }
}

// Reports the number of needed tiles, not of loaded ones.
void TMapTileOSM::SendStatus() {
  if (FOnDoneFileStat) FOnDoneFileStat("Tiles Osm: " + std::to_string(ComptPaveNew), kStatusPanelTiles);
}

// The order matters: CountRunning supplies the counts that the load limits start from, and
// ListReady sets the Ready marks that StartMissing reads.
void TMapTileOSM::InitTabNewSatSmall(TMapStyle& style, bool /*Preced*/) {
  CountRunning(true);
  ListReady();
  StartMissing(style, true);
  // Counted afresh because downloads may have ended on other threads since CountRunning.
  ComptLoadHTTP = 0;
  for (PMapTileOSM slot : TabMapOSM)
    if (slot->LoadedHTTP.load(std::memory_order_acquire)) ++ComptLoadHTTP;
  SendStatus();
}

// Tries the base sets first, then the slots. With both sets loaded and held in memory, zoom 5 is
// answered by the first set, zooms 6 to 8 by the second and zoom 9 by the slots; without the first
// set, zoom 5 falls to the second.
void TMapTileOSM::InitTabNewSatBig(TMapStyle& style, bool /*Preced*/) {
  // Cleared here as well because a base-set answer returns before CountRunning, and ReadyFromBase
  // appends to the list from this count.
  CountTileReady = 0;
  NbBackingOff = 0;
  if (!FileMode) {
    if (GlobeZoomActif < kBaseSetZoomLimit && baseBand_ != nullptr && baseBand_->Mem && ComptTabMapOSMBase > 0) {
      ReadyFromBase(TabMapOSMBase, ComptTabMapOSMBase);
      SendStatus();
      return;
    }
    if (GlobeZoomActif < kBaseSet1ZoomLimit && base1Band_ != nullptr && base1Band_->Mem && ComptTabMapOSMBase1 > 0) {
      ReadyFromBase(TabMapOSMBase1, ComptTabMapOSMBase1);
      SendStatus();
      return;
    }
  }
  CountRunning(false);
  ListReady();
  StartMissing(style, false);
  SendStatus();
}

// A needed tile absent from the base set is left out (never the last entry probed).
void TMapTileOSM::ReadyFromBase(const TabPMapTileOSM& base, int count) {
  // The base list must be sorted by Idx up to `count`, as LoadTileBaseOSMMulti leaves it.
  NbReady = 0;
  for (int i = 0; i < ComptPaveNew; ++i) {
    PaveCoord& pave = PaveNew[static_cast<std::size_t>(i)];
    std::size_t k = 0;
    pave.Ready = SearchSlotIdx(base, static_cast<std::size_t>(count), pave.Idx, k);
    if (!pave.Ready) continue;
    if (static_cast<std::size_t>(CountTileReady) < TileListReady.size())
      TileListReady[static_cast<std::size_t>(CountTileReady++)] = base[k];
    ++NbReady;
  }
  // With 12 needed tiles and 9 found this gives 3, so the layer counts as complete and no further
  // pass is needed for the absent ones.
  NbBackingOff = ComptPaveNew - NbReady;  // nothing more will come for them
}

void TMapTileOSM::LoadTileBaseOSMMulti(TMapStyle& style, const OSMZoom& band, std::uint8_t NivZoom,
                                       TabPMapTileOSM& base, int& count) {
  if (NivZoom >= kZoomBandCount) throw ETavraException("base set: no zoom band " + std::to_string(NivZoom));
  if (band.ListPbf.size() > kTileSlotCount)
    throw ETavraException("base set of band " + band.ZoomBase + ": " + std::to_string(band.ListPbf.size()) +
                          " tiles, at most " + std::to_string(kTileSlotCount));
  // The address of `base` selects the owning list and the band pointer: TabMapOSMBase1 uses the
  // second pair, any other list the first.
  auto& owned = &base == &TabMapOSMBase1 ? base1_ : base_;
  (&base == &TabMapOSMBase1 ? base1Band_ : baseBand_) = &band;
  // The old tiles are destroyed here, so the plain pointers in `base` must be cleared with them.
  owned.clear();
  base.clear();
  for (std::size_t p = 0; p < band.ListPbf.size(); ++p) {
    const std::string& key = band.ListPbf[p];
    const pbf::TileXYZ t = pbf::QRSTToTile(key);
    auto tile = std::make_unique<MapTileOSM>();
    tile->UseFilters(filters_);
    tile->UseStartData(startData_);
    tile->MinZoom1 = band.BaseMinZoom;
    // Built from column, row, band number and zoom; it has to equal the Idx of the needed tile, or
    // ReadyFromBase will not find it.
    tile->Idx = MakeTileIdx(t.Column, t.Row, NivZoom, static_cast<std::uint32_t>(t.Zoom));
    tile->priority = 1;
    // Base tiles do not pass through RunTask and EndTask, so the flag that marks a tile as loaded
    // is set directly.
    tile->Loaded.store(true, std::memory_order_release);
    tile->LoX = static_cast<std::int32_t>(t.Column);
    tile->LaY = static_cast<std::int32_t>(t.Row);
    tile->ZoomQRST = static_cast<std::uint8_t>(t.Zoom);
    tile->NomQRST = key;
    tile->PointerBase = &band;
    tile->Stretch = BandTileStretch(band, p);
    base.push_back(tile.get());
    owned.push_back(std::move(tile));
  }
  // The band stays the current one after the call, until the caller picks another.
  PointerOsmBase = &band;
  count = static_cast<int>(base.size());
  loads_.Execute([&] {
    // Each index decodes into its own tile only, so the parallel iterations share no target.
    HandedOverParallelFor(std::size_t{0}, base.size(), [&](std::size_t i) { base[i]->CarreOSMPBFNew(style); });
  });
  // Sorted only after decoding, because the loop above reaches the tiles by their position in
  // `base`.
  SortSlotsByIdx(base, base.size());
}

// The plain pointer lists go before their owners. Null bands and zero counts turn off the base-set
// answer in InitTabNewSatBig.
void TMapTileOSM::LibereMapOSMBase() {
  TabMapOSMBase.clear();
  TabMapOSMBase1.clear();
  base_.clear();
  base1_.clear();
  baseBand_ = base1Band_ = nullptr;
  ComptTabMapOSMBase = ComptTabMapOSMBase1 = 0;
}

// True means that work is still in flight; the result is false once no slot has any of the three
// flags raised.
bool TMapTileOSM::FinLoaded() const noexcept {
  for (const auto& slot : slots_)
    if (slot->LoadedTask.load(std::memory_order_acquire) || slot->LoadedDisk.load(std::memory_order_acquire) ||
        slot->LoadedHTTP.load(std::memory_order_acquire))
      return true;
  return false;
}

void TMapTileOSM::StopAndWait() {
  loads_.StopAndWait();
}

void TMapTileOSM::WaitForTasks() {
  loads_.WaitForTasks();
}

void TMapTileOSM::CleanAll() {
  // Slots with a running task are passed over, because the task is still writing to them.
  for (PMapTileOSM slot : TabMapOSM)
    if (!slot->LoadedTask.load(std::memory_order_acquire)) slot->Clean();
}

void TMapTileOSM::CleanBase(const OSMZoom& band) {
  WaitForTasks();  // a running tile of that band would outlive its store file
  // Bands are compared by address, so the caller must pass the same object that PointerOsmBase
  // pointed to when the slots were filled, not a copy.
  for (PMapTileOSM slot : TabMapOSM)
    if (slot->PointerBase == &band) slot->Clean();
}

void TMapTileOSM::RebuildTag(TMapStyle& style) {
  // A slot that is still loading is skipped. Base tiles need no such test, since no load task
  // works on them.
  for (PMapTileOSM slot : TabMapOSM)
    if (!slot->LoadedTask.load(std::memory_order_acquire) && slot->Loaded.load(std::memory_order_acquire))
      slot->RebindRules(style);
  for (PMapTileOSM tile : TabMapOSMBase) tile->RebindRules(style);
  for (PMapTileOSM tile : TabMapOSMBase1) tile->RebindRules(style);
}

// Waiting first also means that RebuildTag skips no slot because of a running task. With an empty
// `replace` the tiles are simply bound again.
void TMapTileOSM::ReplaceRules(TMapStyle& style, const std::function<void()>& replace) {
  StopAndWait();
  if (replace) replace();
  RebuildTag(style);
}

template <typename Pass>
void TMapTileOSM::ForEachIdleTile(Pass pass) {
  // LoadedTask is read before Loaded: once the first reads false with acquire, the second is final
  // and the tile may be changed on this thread.
  for (PMapTileOSM slot : TabMapOSM)
    if (!slot->LoadedTask.load(std::memory_order_acquire) && slot->Loaded.load(std::memory_order_acquire)) pass(*slot);
}

// Both base sets follow the language: either may answer a paint.
void TMapTileOSM::RebuildAllNodeLanguage() {
  // Raised before the slots are walked. A task that is decoding noted the earlier number, say 4,
  // finds 5 when it is done and clears InitLanguage itself.
  languageEpoch_.fetch_add(1, std::memory_order_acq_rel);
  for (const auto* base : {&TabMapOSMBase, &TabMapOSMBase1})
    for (PMapTileOSM tile : *base) RebuildNodeLanguage(*tile);
  for (PMapTileOSM slot : TabMapOSM)
    if (!slot->LoadedTask.load(std::memory_order_acquire)) slot->InitLanguage = false;
}

void TMapTileOSM::RebuildAllObjectVisible() {
  auto pass = [this](MapTileOSM& tile) {
    ApplyObjectVisibility(tile);
    ResetZoomMarks(tile, GlobeZoomActif);
  };
  for (const auto* base : {&TabMapOSMBase, &TabMapOSMBase1})
    for (PMapTileOSM tile : *base) pass(*tile);
  ForEachIdleTile(pass);
}

void TMapTileOSM::RebuildAllTileNodePlaceDeja() {
  auto pass = [this](MapTileOSM& tile) { ResetZoomMarks(tile, GlobeZoomActif); };
  for (const auto* base : {&TabMapOSMBase, &TabMapOSMBase1})
    for (PMapTileOSM tile : *base) pass(*tile);
  ForEachIdleTile(pass);
}

void TMapTileOSM::RebuildAllTileNodePlaceDejaNew(std::int32_t Alti, std::uint8_t Proj) {
  // The base sets are not touched by this pass.
  ForEachIdleTile([&](MapTileOSM& tile) { SetLineProjection(tile, Alti, Proj); });
}

void TMapTileOSM::CheckAll(bool B) {
  ForEachIdleTile([B](MapTileOSM& tile) { ShowAllObjects(tile, B); });
}

// --- load tasks ----------------------------------------------------------------------------

bool TMapTileOSM::MultiDownLoadDisk(MapTileOSM& slot, TMapStyle& style) {
  // Tested before any flag changes, so on false the caller still holds an idle slot that it can
  // reset.
  if (!HasTileSource(slot)) return false;
  slot.PB = false;
  slot.Stop = false;
  slot.Loaded.store(false, std::memory_order_release);
  slot.LoadedDisk.store(true, std::memory_order_release);
  slot.LoadedHTTP.store(false, std::memory_order_release);
  // All flags are raised on the calling thread before Run. Raised afterwards, they could overwrite
  // the flags of a task that had already ended, and the slot would look busy for good.
  slot.LoadedTask.store(true, std::memory_order_release);
  loads_.Run([this, &slot, &style] { RunTask(slot, style, false); });
  return true;
}

bool TMapTileOSM::MultiDownLoadHTTPClient(MapTileOSM& slot, TMapStyle& style) {
  slot.PB = false;
  slot.Stop = false;
  slot.Loaded.store(false, std::memory_order_release);
  slot.LoadedDisk.store(false, std::memory_order_release);
  slot.LoadedHTTP.store(true, std::memory_order_release);
  slot.LoadedTask.store(true, std::memory_order_release);
  // Counts downloads started, whatever their outcome.
  TileDownloadCount.fetch_add(1, std::memory_order_relaxed);
  loads_.Run([this, &slot, &style] { RunTask(slot, style, true); });
  return true;
}

// On a pool thread: download when asked, then decode into the slot. Nothing
// escapes: any failure ends the task as failed.
void TMapTileOSM::RunTask(MapTileOSM& slot, TMapStyle& style, bool download) {
  bool failed = false;
  bool cancelled = false;
  bool lasting = false;
  std::string message;
  bool threw = false;
  try {
    if (download) {
      // Removes a stored reply for this address first, so that the download does not get an old
      // copy.
      platform::RemoveFromUrlCache(slot.URLOSM);
      platform::HttpRequestOptions options = settings_.Http;
      // The shared cancel flag lets StopAndWait cut a running download short instead of waiting
      // for it to finish.
      options.Cancel = loads_.CancelFlag();
      options.MaxBodyBytes = settings_.MaxTileBytes;
      const auto reply = platform::DefaultHttpClient().DownloadToFile(slot.URLOSM, slot.TileOSM, options);
      slot.BadFile = !reply.Ok();
      lasting = reply.TooLarge;  // the same reply would come again
      if (slot.BadFile) {
        message = "the download of " + slot.URLOSM + " failed";
        if (!reply.Error.empty()) message += ": " + reply.Error;
      }
      // Only a download that failed while cancelling counts as cancelled; one that completed is
      // still decoded and kept.
      cancelled = slot.BadFile && loads_.Cancelling();
      if (!slot.BadFile) {
        std::error_code ec;
        // If the size cannot be read, only the byte count misses this file; the load goes on.
        const auto size = fs::file_size(fs::path(slot.TileOSM), ec);
        if (!ec) TileDownloadBytes.fetch_add(size, std::memory_order_relaxed);
      }
    }
    // For a disk load BadFile is still false from ResetSlot, so decoding starts directly.
    if (!slot.BadFile) {
      if (!HasTileSource(slot)) {
        slot.BadFile = true;  // vanished since the task started
        message = "the tile file " + TileSourceName(slot) + " vanished";
      } else {
        // Noted before decoding and compared afterwards: a different number means the labels may
        // have been picked in the former language, so they are marked to be picked again.
        const auto epoch = languageEpoch_.load(std::memory_order_acquire);
        slot.CarreOSMPBFNew(style);  // a tile without data block stays: loaded, empty
        if (languageEpoch_.load(std::memory_order_acquire) != epoch) slot.InitLanguage = false;
      }
    }
  } catch (const std::exception& e) {
    message = e.what();
    threw = true;
  } catch (...) {
    message = "unknown failure";
    threw = true;
  }
  if (threw) {
    slot.BadFile = true;
    // Only a tile with its own file is removed; a packed file also holds other tiles and must
    // stay.
    if (slot.ModeTile) {
      std::error_code ec;
      fs::remove(fs::path(slot.TileOSM), ec);  // a damaged cached tile is downloaded again
    }
  }
  // A raised Stop also counts as failure, so a tile whose decoding was stopped is not shown as
  // loaded.
  failed = slot.BadFile || slot.Stop;
  EndTask(slot, failed, cancelled, std::move(message), lasting);
}

// The slot's identity and age belong to the passes: a failed task leaves its
// identity, and the next pass frees the slot.
void TMapTileOSM::EndTask(MapTileOSM& slot, bool failed, bool cancelled, std::string message, bool lasting) {
  // A cancelled download is no fault of the tile: it is asked for again without delay.
  if (!failed)
    failures_.Forget(slot.Idx);
  else if (lasting)
    failures_.RecordLasting(slot.Idx, message.empty() ? "the load was stopped" : std::move(message));
  else if (!cancelled)
    failures_.Record(slot.Idx, message.empty() ? "the load was stopped" : std::move(message));
  // Written before LoadedTask falls. In the other order CountRunning could see an idle slot with
  // an identity but no tile, and would free the tile just decoded.
  slot.Loaded.store(!failed, std::memory_order_release);
  slot.LoadedDisk.store(false, std::memory_order_release);
  slot.LoadedHTTP.store(false, std::memory_order_release);
  slot.Stop = false;
  // After this store a pass may clean or reuse the slot, so the task must not touch it again.
  slot.LoadedTask.store(false, std::memory_order_release);
}

// Lists needed tiles that have a failure record. Tiles missing only because the viewer is offline
// have none from that, although StartMissing counts them as waiting.
std::vector<TMapTileOSM::TFailedTile> TMapTileOSM::FailedTilesInView() const {
  std::vector<TFailedTile> failed;
  for (int i = 0; i < ComptPaveNew; ++i) {
    const std::uint64_t idx = PaveNew[static_cast<std::size_t>(i)].Idx;
    if (auto message = failures_.Message(idx)) failed.push_back({idx, std::move(*message)});
  }
  return failed;
}

std::size_t TMapTileOSM::FailureRecords() const {
  return failures_.Size();
}

}  // namespace tavra::viewer
