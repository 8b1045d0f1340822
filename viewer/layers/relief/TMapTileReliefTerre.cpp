/*
 * Keeps decoded relief tiles in slots grouped by level and matches them at each paint step with
 * the wanted tiles in PaveNew. A step frees the slots of failed loads, lists the tiles that are
 * ready, and gives the least recently used slots to tasks that read, download or derive what is
 * missing. Tasks fill a slot on pool threads and report through its atomic flags. The base level
 * is loaded whole beforehand and serves, with coarser tiles from the cache folder, as source for
 * derived ones. Steps sort and list the slots without a lock, so they belong on one thread.
 */
#include "viewer/layers/relief/TMapTileReliefTerre.h"

#include <tbb/task_group.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <numbers>
#include <system_error>
#include <utility>

#include "platform/PosixFile.h"
#include "viewer/foundation/base/TaskHandOver.h"
#include "viewer/foundation/projection/PolarStereo.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/layers/relief/ReliefFallback.h"

namespace tavra::viewer {

namespace fs = std::filesystem;

namespace {

// The acquire load pairs with the release store that ends RunTask: once this returns false after a
// load, what the task wrote into the slot is visible to the caller.
bool HasTask(const MapTileReliefTerre& slot) {
  return slot.LoadedTask.load(std::memory_order_acquire);
}

bool SearchKey(const TabPMapTileReliefTerre& slots, std::uint64_t key, std::size_t& found) {
  const auto it = std::lower_bound(slots.begin(), slots.end(), key,
                                   [](const MapTileReliefTerre* t, std::uint64_t v) { return t->Idx < v; });
  if (it == slots.end() || (*it)->Idx != key) return false;
  found = static_cast<std::size_t>(it - slots.begin());
  return true;
}

// 60 degrees in global units: 60 x 3600 arc-seconds x 1500 units.
constexpr std::int32_t kLatitude60Units = 324'000'000;

}  // namespace

void SortReliefSlotsByKey(TabPMapTileReliefTerre& slots) {
  std::sort(slots.begin(), slots.end(),
            [](const MapTileReliefTerre* a, const MapTileReliefTerre* b) { return a->Idx < b->Idx; });
}

// Ascending age puts the least recently used slot last, where StartMissing begins. This undoes the
// key order, so ListReady sorts by key again before it searches.
void SortReliefSlotsByPriority(TabPMapTileReliefTerre& slots) {
  std::stable_sort(slots.begin(), slots.end(),
                   [](const MapTileReliefTerre* a, const MapTileReliefTerre* b) { return a->priority < b->priority; });
}

// Base levels get no slots here, since LoadTileBase creates one per tile found. levels_ owns the
// slots and tabTile_ holds plain pointers, so the pointers can be reordered while the slots stay
// where tasks refer to them. The failure record takes its delays from settings_ because the
// parameter has been moved from; settings_ therefore has to be declared before it.
TMapTileReliefTerre::TMapTileReliefTerre(TReliefCacheSettings settings)
    : settings_(std::move(settings)), failures_(settings_.FirstRetryDelay, settings_.MaxRetryDelay) {
  const TReliefLevelSlots counts = ReliefLevelSlots();
  for (int k = 0; k < kReliefLevelCount; ++k) {
    const auto n = counts.Slots[static_cast<std::size_t>(k)];
    if (n <= 0 || counts.Base[static_cast<std::size_t>(k)]) continue;
    auto& level = levels_[static_cast<std::size_t>(k)];
    level.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
      level.push_back(std::make_unique<MapTileReliefTerre>());
      level.back()->Level = static_cast<EnumBases>(k);
      tabTile_[static_cast<std::size_t>(k)].push_back(level.back().get());
    }
  }
  PaveNew.resize(kReliefPaveCapacity);
}

// Tasks hold this and references to slots, so they have to end before the members are destroyed.
TMapTileReliefTerre::~TMapTileReliefTerre() {
  StopAndWait();
}

// --- base set -----------------------------------------------------------------------------

void TMapTileReliefTerre::LoadTileBaseRelief() {
  const TReliefLevelSlots counts = ReliefLevelSlots();
  for (int k = 0; k < kReliefLevelCount; ++k)
    if (counts.Base[static_cast<std::size_t>(k)]) LoadTileBase(static_cast<EnumBases>(k));
}

void TMapTileReliefTerre::LoadTileBase(EnumBases level) {
  // Tiles made from coarser levels read the base set: none is made while it is replaced.
  tasks_.WaitForTasks();
  const std::size_t lk = static_cast<std::size_t>(level);
  auto& owned = levels_[lk];
  owned.clear();
  tabTile_[lk].clear();
  const TReliefLevel& pair = LevelPair(level);
  const TReliefLoLaRes& lola = LoLaRes(pair.LoLa);
  std::vector<PaveCoord> tiles;
  auto add = [&](TTypeProj family, std::int32_t column, std::int32_t row) {
    PaveCoord p;
    p.ii = column;
    p.jj = row;
    p.TProj = family;
    p.SizeTile = kReliefTileSamples;
    p.Scale = LevelScale(level, family);
    p.Rep = LevelRep(level, family);
    tiles.push_back(p);
  };
  // Tile numbers are centred on zero: 12 columns would give -6 to 5 and 6 rows -3 to 2, the range
  // BaseReliefTileContent accepts for a file of that grid.
  for (std::int32_t p = 0; p < lola.Rows; ++p)
    for (std::int32_t q = 0; q < lola.Columns; ++q) add(TTypeProj::LoLa, q - lola.Columns / 2, p - lola.Rows / 2);
  const double m = PolarRes(pair.Polar).Metres;
  const double side = kReliefTileSamples * m;
  // k is the distance from the pole to the 60th parallel, counted in tiles. A quotient of -2.1,
  // for example, has the floor -3 and gives k = 3; the loops then try x and y from -3 to 3, 49
  // tiles per pole.
  const double y60 = PolarStereoForward(0.0, 60.0 * std::numbers::pi / 180.0).Y;
  const auto k = static_cast<std::int32_t>(std::abs(std::floor(y60 / side)));
  for (TTypeProj family : {TTypeProj::PolarN, TTypeProj::PolarS}) {
    const bool south = family == TTypeProj::PolarS;
    for (std::int32_t y = -k; y <= k; ++y) {
      for (std::int32_t x = -k; x <= k; ++x) {
        // A polar tile is kept if at least one corner lies at or beyond 60 degrees. The bits of c
        // pick the corner: 0 to 3 add (0, 0), (1, 0), (0, 1) and (1, 1) tile sides to x and y. The
        // absolute value lets the same test serve the south.
        bool inCap = false;
        for (int c = 0; c < 4 && !inCap; ++c) {
          const double cx = (x + (c & 1)) * side;
          const double cy = (y + (c >> 1)) * side;
          const TPolarLatLon ll = PolarStereoInverseSec(false, south, cx, cy);
          inCap = std::abs(static_cast<std::int64_t>(ll.Lat) * kUnitsPerArcSecond) >= kLatitude60Units;
        }
        if (inCap) add(family, x, y);
      }
    }
  }
  TReliefSources sources = settings_.Sources;
  // Each family's base relief file is read once; it must be there.
  std::array<std::vector<std::uint8_t>, 3> files;
  std::array<std::string, 3> names;
  for (const PaveCoord& p : tiles) {
    const auto f = static_cast<std::size_t>(p.TProj);
    if (names[f].empty()) {
      names[f] = ReliefTilePaths(p.TProj, p.Scale, p.Rep, 0, 0, "", sources.StartDataFolder, "").BaseRelief +
                 kBaseReliefExtension;
      files[f] = platform::ReadRegularFile(fs::path(names[f]), "base relief file");
    }
  }
  // The tiles are decoded on every thread, each into its own slot. The first
  // failure in the order of the tiles is raised, as a reading in turn would.
  std::vector<std::unique_ptr<MapTileReliefTerre>> made(tiles.size());
  std::vector<std::exception_ptr> failed(tiles.size());
  // One task a tile, handed over through the gate as the glyph files are
  // loaded (see TaskHandOver.h).
  tbb::task_group tasks;
  THandOver gate;
  gate.Publish();
  for (std::size_t i = 0; i < tiles.size(); ++i)
    tasks.run([&, i] {
      const THandOver::TTask handOver(gate);
      try {
        const PaveCoord& p = tiles[i];
        const auto f = static_cast<std::size_t>(p.TProj);
        const std::vector<std::uint8_t> content = BaseReliefTileContent(files[f], p.ii, p.jj, names[f]);
        if (content.empty()) return;  // no tile there
        auto slot = std::make_unique<MapTileReliefTerre>();
        slot->Fill(p, kFirstHalfZoom, level, false, sources);
        slot->ConcatFichierRelief = names[f].substr(0, names[f].size() - std::string(kBaseReliefExtension).size());
        slot->URL.clear();
        slot->UrlCoast.clear();
        slot->ReadContent(content, names[f] + " tile " + std::to_string(p.ii) + " " + std::to_string(p.jj), sources,
                          nullptr);
        slot->priority = 1;
        slot->Loaded.store(true, std::memory_order_release);
        made[i] = std::move(slot);
      } catch (...) {
        // Task i writes just made[i] and failed[i], so no lock is needed. The exception is kept
        // because an escaping one would cancel the task group, and the error raised would then
        // depend on timing.
        failed[i] = std::current_exception();
      }
    });
  tasks.wait();
  gate.Receive();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
  for (std::unique_ptr<MapTileReliefTerre>& slot : made) {
    if (!slot) continue;
    tabTile_[lk].push_back(slot.get());
    owned.push_back(std::move(slot));
  }
  SortReliefSlotsByKey(tabTile_[lk]);
  // Tasks that derive tiles search this copy, because steps may reorder tabTile_ while those tasks
  // run.
  baseByKey_[lk] = tabTile_[lk];
}

// --- per-paint steps ----------------------------------------------------------------------

void TMapTileReliefTerre::BeginStep() {
  ++step_;
  placeholders_.clear();
  CountTileReady = CountTileNotReady = 0;
  NbBackingOff = 0;
  ComptPaveNew = std::clamp(ComptPaveNew, 0, static_cast<int>(PaveNew.size()));
  const auto wanted = static_cast<std::size_t>(ComptPaveNew);
  TileListReady.assign(wanted, nullptr);
  TileListNotReady.assign(wanted, nullptr);
}

// Makes a slot that holds a wanted tile's place and outline but no relief. It lives in
// placeholders_ until the next step or Clear; being held by pointer, it stays at its address while
// that vector grows.
MapTileReliefTerre& TMapTileReliefTerre::AddPlaceholder(const PaveCoord& pave) {
  auto p = std::make_unique<MapTileReliefTerre>();
  p->LoX = pave.ii;
  p->LaY = pave.jj;
  p->SizeTile = pave.SizeTile > 0 ? pave.SizeTile : static_cast<std::uint16_t>(kReliefTileSamples);
  p->TypeProj = pave.TProj;
  p->Scale = pave.Scale;
  p->TileMer = pave.TileMer;
  p->ComputeExtent();
  p->Decoupe = GlobeZoomActif == kFirstHalfZoom ? 4 : 1;
  p->BuildOutline();
  MapTileReliefTerre& ref = *p;
  placeholders_.push_back(std::move(p));
  TileListNotReady[static_cast<std::size_t>(CountTileNotReady++)] = &ref;
  return ref;
}

// Has to run before ListReady: a slot whose load failed still carries its key, and ListReady would
// take the tile for one already on its way and start no new load. Each slot's age rises by 1 per
// step and is set back to 1 when its tile is wanted.
void TMapTileReliefTerre::CountRunning(TabPMapTileReliefTerre& slots) {
  ComptLoadHTTP = ComptLoadDisk = ComptTask = 0;
  for (MapTileReliefTerre* slot : slots) {
    if (HasTask(*slot)) {
      ++ComptTask;
      if (slot->LoadedHTTP.load(std::memory_order_acquire)) ++ComptLoadHTTP;
      if (slot->LoadedDisk.load(std::memory_order_acquire)) ++ComptLoadDisk;
    } else {
      // Clear marked this slot while a task was filling it; the task has ended, so the slot is
      // emptied even if the load succeeded.
      const auto d = discard_.find(slot);
      const bool discard = d != discard_.end();
      if (discard) discard_.erase(d);
      // A failed load (or a tile Clear dropped meanwhile) frees its slot.
      if (discard || (slot->Idx != kNoReliefKey && !slot->Loaded.load(std::memory_order_acquire))) slot->Empty();
    }
    ++slot->priority;
  }
}

void TMapTileReliefTerre::ListReady(TabPMapTileReliefTerre& slots, bool& result) {
  SortReliefSlotsByKey(slots);
  const bool loadable = !ReliefLevelSlots().Base[static_cast<std::size_t>(BaseActive)] && !slots.empty();
  const auto now = Clock::now();
  for (int i = 0; i < ComptPaveNew; ++i) {
    PaveCoord& pave = PaveNew[static_cast<std::size_t>(i)];
    const std::uint64_t key = ReliefTileKey(pave);
    std::size_t k = 0;
    if (key != kNoReliefKey && SearchKey(slots, key, k)) {
      MapTileReliefTerre& slot = *slots[k];
      slot.priority = 1;
      slot.WantedStep = step_;
      // Ready here means that no load needs starting, so StartMissing passes over the tile even
      // while its task is still running.
      pave.Ready = true;
      if (!HasTask(slot) && slot.Loaded.load(std::memory_order_acquire)) {
        if (GlobeZoomActif >= 13 && GlobeZoomActif <= 20) slot.Terre = slot.PolyTerre != nullptr;
        TileListReady[static_cast<std::size_t>(CountTileReady++)] = &slot;
      } else {
        AddPlaceholder(pave);
      }
      continue;
    }
    // A tile waiting for a retry is neither drawn nor outlined and does not
    // keep the layer incomplete; nor is one that no slot can load (the base
    // set, loaded whole at start, or a level without slots).
    if (key == kNoReliefKey || !loadable || failures_.BackingOff(key, now)) {
      pave.Ready = true;
      ++NbBackingOff;
      continue;
    }
    pave.Ready = false;
    AddPlaceholder(pave);
    result = false;
  }
}

// Walks the wanted tiles forwards and the slots from the oldest down. The cursor k moves only
// down, so a slot passed over for one tile is not offered to the next. The sort waits for the
// first missing tile, because it undoes the key order.
void TMapTileReliefTerre::StartMissing(TabPMapTileReliefTerre& slots, bool& result) {
  bool sorted = false;
  std::ptrdiff_t k = static_cast<std::ptrdiff_t>(slots.size()) - 1;
  for (int i = 0; i < ComptPaveNew; ++i) {
    const PaveCoord& pave = PaveNew[static_cast<std::size_t>(i)];
    if (pave.Ready) continue;
    if (!sorted) {
      SortReliefSlotsByPriority(slots);
      sorted = true;
    }
    // The least recently used slot without a task that this step did not keep or fill.
    while (k >= 0 &&
           (HasTask(*slots[static_cast<std::size_t>(k)]) || slots[static_cast<std::size_t>(k)]->WantedStep == step_))
      --k;
    if (k < 0) break;  // every slot is busy or wanted: the rest waits for a later step
    MapTileReliefTerre& slot = *slots[static_cast<std::size_t>(k)];
    slot.Empty();
    slot.Fill(pave, GlobeZoomActif, BaseActive, true, settings_.Sources);
    result = false;
    bool download = !FileExists(slot.FichierRelief);
    // Offline: the tile is made from a coarser level, as a disk load.
    const bool derive = download && slot.URL.empty();
    if (derive) download = false;
    // Refers to the counter for this kind of load, which CountRunning has filled. At the download
    // limit the loop still goes on, because a later tile may be in the cache and can start as a
    // disk load.
    int& running = download ? ComptLoadHTTP : ComptLoadDisk;
    if (running >= (download ? kReliefMaxDownloads : kReliefMaxDiskLoads)) {
      slot.Empty();  // the cursor stays: the next wanted tile may take this slot
      continue;
    }
    ++running;
    slot.priority = 1;
    slot.WantedStep = step_;
    StartTask(slot, download, derive);
    --k;
  }
}

void TMapTileReliefTerre::SortReadyByFamily() {
  // The range stops at CountTileReady because the entries behind it are null. Being stable, the
  // sort keeps the order of the wanted tiles within a family.
  std::stable_sort(TileListReady.begin(), TileListReady.begin() + CountTileReady,
                   [](const MapTileReliefTerre* a, const MapTileReliefTerre* b) {
                     return static_cast<int>(a->TypeProj) < static_cast<int>(b->TypeProj);
                   });
}

void TMapTileReliefTerre::SendStatus() {
  CountTileDerived = 0;
  for (int i = 0; i < CountTileReady; ++i) {
    const MapTileReliefTerre* slot = TileListReady[static_cast<std::size_t>(i)];
    if (slot != nullptr && slot->Derived) ++CountTileDerived;
  }
  if (!FOnDoneFileStat) return;
  std::string text = "Tiles Relief: " + std::to_string(ComptPaveNew);
  if (CountTileDerived > 0) text += " (" + std::to_string(CountTileDerived) + " from coarser levels)";
  FOnDoneFileStat(text, kStatusPanelRelief);
}

bool TMapTileReliefTerre::InitTabNewSmall(bool /*Preced*/) {
  BeginStep();
  bool result = true;
  TabPMapTileReliefTerre& slots = tabTile_[static_cast<std::size_t>(BaseActive)];
  CountRunning(slots);
  ListReady(slots, result);
  if (!result) StartMissing(slots, result);
  // Counted afresh, because StartMissing may have added downloads and others may have ended
  // meanwhile. The total sums the running downloads step by step: one that is seen in three steps
  // adds 3.
  ComptLoadHTTP = 0;
  for (MapTileReliefTerre* slot : slots)
    if (slot->LoadedHTTP.load(std::memory_order_acquire)) ++ComptLoadHTTP;
  TotalLoadHTTP += ComptLoadHTTP;
  SortReadyByFamily();
  SendStatus();
  return result;
}

// Shows what the level already holds and starts no load. SearchKey needs key order and nothing is
// sorted by key here, so the level has to arrive in the order that LoadTileBase or ListReady
// leaves.
bool TMapTileReliefTerre::InitTabNewBig(bool /*Preced*/) {
  BeginStep();
  const TabPMapTileReliefTerre& slots = tabTile_[static_cast<std::size_t>(BaseActive)];
  ComptLoadDisk = ComptTask = 0;
  for (int i = 0; i < ComptPaveNew; ++i) {
    PaveCoord& pave = PaveNew[static_cast<std::size_t>(i)];
    std::size_t k = 0;
    pave.Ready = SearchKey(slots, ReliefTileKey(pave), k) && slots[k]->Loaded.load(std::memory_order_acquire);
    if (pave.Ready)
      TileListReady[static_cast<std::size_t>(CountTileReady++)] = slots[k];
    else
      ++NbBackingOff;  // nothing more will come for it
  }
  for (const MapTileReliefTerre* slot : slots) {
    if (slot->LoadedDisk.load(std::memory_order_acquire)) ++ComptLoadDisk;
    if (HasTask(*slot)) ++ComptTask;
  }
  SortReadyByFamily();
  SendStatus();
  return true;
}

// --- tasks --------------------------------------------------------------------------------

void TMapTileReliefTerre::StartTask(MapTileReliefTerre& slot, bool download, bool derive) {
  // The flags are set before the task is queued. If the task set LoadedTask itself, a step could
  // find the slot idle in between and give it to another tile.
  slot.BadFile = false;
  slot.Loaded.store(false, std::memory_order_release);
  slot.LoadedDisk.store(!download, std::memory_order_release);
  slot.LoadedHTTP.store(download, std::memory_order_release);
  slot.LoadedTask.store(true, std::memory_order_release);
  if (download) TileDownloadCount.fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t key = slot.Idx;
  tasks_.Run([this, &slot, download, derive, key] { RunTask(slot, download, derive, key); });
}

bool TMapTileReliefTerre::Derive(MapTileReliefTerre& slot) {
  // Coarser tiles of the cache folder are read, never downloaded.
  TReliefSources local = settings_.Sources;
  local.Server.clear();
  const TReliefLevelSlots levels = ReliefLevelSlots();
  std::vector<std::shared_ptr<const MapTileReliefTerre>> read;
  const auto source = [&](EnumBases level, const PaveCoord& pave) -> const MapTileReliefTerre* {
    const auto lk = static_cast<std::size_t>(level);
    if (levels.Base[lk]) {
      std::size_t k = 0;
      return SearchKey(baseByKey_[lk], ReliefTileKey(pave), k) ? baseByKey_[lk][k] : nullptr;
    }
    int half = kFirstHalfZoom;
    while (half < kLastHalfZoom && ReliefZoomRow(half).Level != level) ++half;
    auto tile = CoarseTile(pave, half, level, local);
    if (tile == nullptr) return nullptr;  // that level does not serve: a coarser one may
    // Holds a share in each coarse tile until the slot is finished, as coarse_ may drop its own
    // share at any moment.
    read.push_back(std::move(tile));
    return read.back().get();
  };
  slot.Derived = DeriveReliefTile(slot, source).has_value();
  return slot.Derived;
}

// Keeps up to 16 entries for decoded tiles, recognised by path and write time, so a rewritten file
// gets a new entry. coarseMutex_ guards the list and is held briefly; the entry's own mutex is
// held during the read. Tasks that want the same file therefore wait for one reading, while tasks
// that want other files go on.
std::shared_ptr<const MapTileReliefTerre> TMapTileReliefTerre::CoarseTile(const PaveCoord& pave, int half,
                                                                          EnumBases level,
                                                                          const TReliefSources& local) {
  auto tile = std::make_unique<MapTileReliefTerre>();
  tile->Fill(pave, half, level, true, local);
  std::error_code ec;
  const fs::file_time_type written = fs::last_write_time(fs::path(tile->FichierRelief), ec);
  if (ec) return nullptr;
  constexpr std::size_t kCoarseKept = 16;
  std::shared_ptr<TCoarseEntry> entry;
  {
    const std::lock_guard lock(coarseMutex_);
    const auto it = std::find_if(coarse_.begin(), coarse_.end(), [&](const auto& e) {
      return e->File == tile->FichierRelief && e->Written == written;
    });
    if (it != coarse_.end()) {
      entry = *it;
      coarse_.erase(it);
    } else {
      entry = std::make_shared<TCoarseEntry>();
      entry->File = tile->FichierRelief;
      entry->Written = written;
      if (coarse_.size() >= kCoarseKept) coarse_.erase(coarse_.begin());
    }
    coarse_.push_back(entry);  // the most recently used last
  }
  const std::lock_guard lock(entry->Mutex);
  if (entry->Tile == nullptr) {
    try {
      tile->ReadTile(local, tasks_.CancelFlag());
    } catch (const std::exception&) {
      return nullptr;  // not kept: a later try reads the file again
    }
    coarseReads_.fetch_add(1, std::memory_order_relaxed);
    entry->Tile = std::move(tile);
  }
  return entry->Tile;
}

// On a pool thread: download when asked, then read into the slot. Nothing
// escapes: any failure ends the task as failed. The slot's identity and age
// belong to the steps; a failed slot is freed by the next step.
void TMapTileReliefTerre::RunTask(MapTileReliefTerre& slot, bool download, bool derive, std::uint64_t key) {
  bool failed = false;
  bool cancelled = false;
  bool lasting = false;  // asking again would bring the same failure
  std::string message;
  const TReliefSources& sources = settings_.Sources;
  try {
    if (derive) {
      if (!Derive(slot)) {
        failed = true;
        message = "no tile-data server for " + slot.FichierRelief + ", and no coarser level covers the tile";
      }
    } else if (download) {
      platform::HttpRequestOptions options = sources.Http;
      options.Cancel = tasks_.CancelFlag();
      options.MaxBodyBytes = sources.MaxFileBytes;
      platform::RemoveFromUrlCache(slot.URL);
      const platform::HttpResponse reply =
          platform::DefaultHttpClient().DownloadToFile(slot.URL, fs::path(slot.FichierRelief), options);
      if (!reply.Ok()) {
        cancelled = tasks_.Cancelling();
        lasting = reply.TooLarge;  // the same reply would come again
        // A tile the server does not have is made from a coarser level.
        derive = !cancelled && reply.Transferred && reply.Status == 404 && Derive(slot);
        // After a 404, derive records whether a coarser level served; if so, ReadTile is skipped
        // below, as there is no downloaded tile to read. Other failed replies are not derived and
        // go to the failure record.
        failed = !derive;
        message = "the download of " + slot.URL + " failed";
        if (!reply.Error.empty()) message += ": " + reply.Error;
      } else {
        std::error_code ec;
        const auto size = fs::file_size(fs::path(slot.FichierRelief), ec);
        if (!ec) TileDownloadBytes.fetch_add(size, std::memory_order_relaxed);
      }
    }
    if (!failed) {
      if (!derive) slot.ReadTile(sources, tasks_.CancelFlag());
      slot.ComputeFilters();
    }
  } catch (const std::exception& e) {
    failed = true;
    cancelled = tasks_.Cancelling();
    lasting = dynamic_cast<const ReliefReplyTooLarge*>(&e) != nullptr;  // its coast file's reply
    message = e.what();
    // A cancelled read says nothing about the file's condition, so the file is kept then.
    if (slot.ModeTile && !cancelled) {
      std::error_code ec;
      fs::remove(fs::path(slot.Fichier), ec);  // a damaged cached tile is downloaded again
    }
  }
  // Success clears the key's record. A cancelled load that is not marked lasting leaves the record
  // unchanged, so stopping puts no retry delay on the tile.
  if (!failed)
    failures_.Forget(key);
  else if (lasting)
    failures_.RecordLasting(key, message.empty() ? "the load failed" : std::move(message));
  else if (!cancelled)
    failures_.Record(key, message.empty() ? "the load failed" : std::move(message));
  // LoadedTask has to be cleared last. From that store on, a step may empty or refill the slot,
  // and CountRunning takes Loaded as the outcome; a write to the slot placed after it would race
  // with the step.
  slot.BadFile = failed;
  slot.Loaded.store(!failed, std::memory_order_release);
  slot.LoadedDisk.store(false, std::memory_order_release);
  slot.LoadedHTTP.store(false, std::memory_order_release);
  slot.LoadedTask.store(false, std::memory_order_release);
}

// Covers the tiles of the current wanted list that have a recorded failure. A tile derived after a
// 404 is absent, since RunTask forgets its key.
std::vector<std::string> TMapTileReliefTerre::FailedTilesInView() const {
  std::vector<std::string> failed;
  for (int i = 0; i < ComptPaveNew; ++i) {
    const std::uint64_t key = ReliefTileKey(PaveNew[static_cast<std::size_t>(i)]);
    if (key == kNoReliefKey) continue;
    if (auto message = failures_.Message(key)) failed.push_back("relief tile " + std::to_string(key) + ": " + *message);
  }
  return failed;
}

// True means that work is still going on: a slot's task or an existence probe.
bool TMapTileReliefTerre::FinLoaded() const noexcept {
  for (const auto& level : levels_)
    for (const auto& slot : level)
      if (HasTask(*slot)) return true;
  return probesRunning_.load(std::memory_order_acquire) > 0;
}

void TMapTileReliefTerre::Clear() {
  // The four levels before B144_3200 are kept. A slot cannot be emptied under its task, so it is
  // marked, and CountRunning empties it in a step on its level after the task has ended.
  for (int k = static_cast<int>(EnumBases::B144_3200); k < kReliefLevelCount; ++k) {
    for (MapTileReliefTerre* slot : tabTile_[static_cast<std::size_t>(k)]) {
      if (HasTask(*slot))
        discard_[slot] = true;
      else
        slot->Empty();
    }
  }
  // The lists may point to slots just emptied: nothing is ready until the next step.
  CountTileReady = CountTileNotReady = 0;
  placeholders_.clear();
  const std::lock_guard lock(coarseMutex_);
  coarse_.clear();
}

void TMapTileReliefTerre::StopAndWait() {
  tasks_.StopAndWait();
}

void TMapTileReliefTerre::WaitForTasks() {
  tasks_.WaitForTasks();
}

// --- existence probes ---------------------------------------------------------------------

TMapTileReliefTerre::TExistence TMapTileReliefTerre::TileExists(const PaveCoord& pave) {
  const TReliefSources& s = settings_.Sources;
  const TReliefTilePaths paths = ReliefTilePaths(pave.TProj, pave.Scale, pave.Rep, pave.ii, pave.jj, s.TileDataFolder,
                                                 s.StartDataFolder, s.Server);
  if (FileExists(paths.FichierRelief)) return TExistence::Present;
  const std::uint64_t key = ReliefTileKey(pave);
  const auto now = Clock::now();
  {
    std::lock_guard<std::mutex> lock(probesMutex_);
    const auto it = probes_.find(key);
    if (it != probes_.end()) {
      // Present and Pending are returned as they stand. Absent holds until RetryAt; after that the
      // code falls through and may ask again.
      if (it->second.State != TExistence::Absent || now < it->second.RetryAt) return it->second.State;
    }
    if (paths.URL.empty()) return TExistence::Absent;
    // At the limit the answer is Pending with nothing recorded, so a later call tries again. Test
    // and increment happen under one lock, so two callers cannot both take the last place.
    if (probesRunning_.load(std::memory_order_acquire) >= kReliefMaxProbes) return TExistence::Pending;
    probes_[key] = TProbe{TExistence::Pending, {}};
    probesRunning_.fetch_add(1, std::memory_order_acq_rel);
  }
  tasks_.Run([this, key, url = paths.URL] {
    platform::HttpRequestOptions options = settings_.Sources.Http;
    options.Cancel = tasks_.CancelFlag();
    const platform::HttpResponse reply = platform::DefaultHttpClient().Head(url, options);
    const bool cancelled = tasks_.Cancelling();
    {
      std::lock_guard<std::mutex> lock(probesMutex_);
      if (cancelled) {
        probes_.erase(key);  // asked again next time
      } else {
        TProbe& p = probes_[key];
        p.State = reply.Ok() ? TExistence::Present : TExistence::Absent;
        // A 404 stands for AbsentRetryDelay. Any other failure, such as a lost connection, also
        // gives Absent but may be asked again after FirstRetryDelay.
        const bool absent = reply.Transferred && reply.Status == 404;
        p.RetryAt = Clock::now() + (absent ? settings_.AbsentRetryDelay : settings_.FirstRetryDelay);
      }
    }
    // Lowered after the answer is stored, so once FinLoaded sees no probe running, the answers are
    // there.
    probesRunning_.fetch_sub(1, std::memory_order_acq_rel);
  });
  return TExistence::Pending;
}

}  // namespace tavra::viewer
