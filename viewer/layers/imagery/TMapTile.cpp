/*
 * Fills a fixed pool of slots with web imagery tiles, paint by paint. InitTab ages the slots,
 * finds the requested tiles by key and gives the longest unused idle slots to missing ones. SetUp
 * prepares such a slot, then a pool task runs RunTask, which reads the cache file or downloads,
 * decodes into the slot's buffer and ends in EndTask. The result is picked up by a later InitTab
 * call. While LoadedTask is set the slot belongs to its task, and the paint must leave its other
 * plain fields alone.
 */
#include "viewer/layers/imagery/TMapTile.h"

#include <algorithm>
#include <span>
#include <system_error>
#include <utility>

#include "UnitCommune/ImageSat.h"
#include "platform/Numeric.h"
#include "platform/OutputFile.h"
#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/foundation/style/ColorsImages.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"

namespace tavra::viewer {

namespace fs = std::filesystem;

namespace {

// These two values must match what ImageTypeOfHeader returns; DecodeSatTile refuses other types.
constexpr std::uint8_t kImagePng = 4;
constexpr std::uint8_t kImageJpeg = 5;
// The cache folder below the program root.
constexpr const char* kSatCacheFolder = "CACHE_Tavra";

// The error_code overload turns a file system error into false, so such a tile counts as not
// cached. The empty name SetUp leaves when there is no cache folder or cache name gives false too.
bool SatFileExists(const std::string& file) {
  std::error_code ec;
  return !file.empty() && fs::is_regular_file(fs::path(file), ec);
}

// Decodes a tile's bytes (PNG or JPEG, told from its first bytes) into the
// slot's buffer; "" on success, else what was wrong.
std::string DecodeSatTile(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& raw) {
  // A tile shorter than the header length is passed whole, because asking a span for more bytes
  // than it holds is undefined.
  const auto type = ImageTypeOfHeader(bytes.first(std::min(bytes.size(), kImageHeaderBytes)));
  if (type == kImagePng) return DecodePngRows(bytes, raw) == 1 ? "" : "a PNG tile that cannot be decoded";
  if (type == kImageJpeg)
    return DecodeJpegRows(bytes, raw) == 1 ? "" : "a JPEG tile that cannot be decoded (or is not 256 x 256)";
  return "neither a PNG nor a JPEG tile";
}

// This is a view, not a copy: the text must outlive the decoding.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Only the pointers move, so a running task's reference to its slot stays valid while the table is
// reordered.
template <typename Key>
void SortSatSlots(std::array<PMapTile*, kSatSlotCount>& slots, Key key) {
  std::sort(slots.begin(), slots.end(), [&](const PMapTile* a, const PMapTile* b) { return key(*a) < key(*b); });
}

}  // namespace

// Only the servers and the cache folder depend on the program root; timeouts, size limit and retry
// delays keep the defaults of the struct.
TImageryLoadSettings ReadImageryLoadSettings(const std::filesystem::path& programRoot) {
  TImageryLoadSettings settings;
  settings.Servers = ReadImageryServers(programRoot);
  settings.CacheFolder = platform::ResolveNoCase(programRoot, kSatCacheFolder).string();
  return settings;
}

// SRC_GOOGLE (ordinal 1), zoom 12, column 2100, row 1400 gives "1_12_2100_1400". The longest key
// of a listed source has 2 + 3 + 11 + 11 characters and three separators, exactly 30, so the cut
// loses nothing there.
std::string SatTileKey(MapSat source, std::uint8_t zoom, std::int32_t column, std::int32_t row) {
  std::string key = std::to_string(static_cast<int>(source)) + "_" + std::to_string(zoom) + "_" +
                    std::to_string(column) + "_" + std::to_string(row);
  if (key.size() > kSatKeyLength) key.resize(kSatKeyLength);
  return key;
}

// Failures are filed under the tile and not under the slot, so a tile keeps its retry delay after
// its slot has gone to another tile.
std::uint64_t TMapTile::FailureIdx(MapSat source, std::uint8_t zoom, std::int32_t column, std::int32_t row) noexcept {
  return MakeTileIdx(column, row, static_cast<std::uint32_t>(source), zoom);
}

// The delays are read from settings_, since the parameter has already been moved from; this needs
// settings_ declared before failures_. Each slot is allocated on its own, which keeps its address
// fixed for the tasks.
TMapTile::TMapTile(TImageryLoadSettings settings)
    : settings_(std::move(settings)), failures_(settings_.FirstRetryDelay, settings_.MaxRetryDelay) {
  slots_.reserve(kSatSlotCount);
  for (std::size_t k = 0; k < kSatSlotCount; ++k) {
    slots_.push_back(std::make_unique<PMapTile>());
    TabMap[k] = slots_.back().get();
  }
  TileList.reserve(kSatSlotCount);
}

TMapTile::~TMapTile() {
  StopAndWait();
}

fs::path TMapTile::CacheFolder() const {
  return settings_.CacheFolder;
}

// Call this only for a slot without a running task, because it rewrites fields a task reads.
// InitTab then chooses the kind of load from Fichier and URL.
void TMapTile::SetUp(PMapTile& slot, MapSat source, std::uint8_t zoom, std::int32_t column, std::int32_t row) {
  using pbf::ImageSat::PixelColToLon;
  using pbf::ImageSat::PixelRowToLat;
  slot.Code = SatTileKey(source, zoom, column, row);
  // The buffer is allocated at the slot's first use and kept for later tiles.
  if (slot.Raw.size() != kSatRawBytes) slot.Raw.assign(kSatRawBytes, 0);
  slot.TypeSrcSat = source;
  slot.Zoom = zoom;
  slot.ColX = column;
  slot.RowY = row;
  // Column 5 spans pixels 1280 to 1536. The right edge is computed as the left edge of column 6
  // would be, so neighbouring tiles round to the same unit and leave no gap; rows work alike.
  const long double x0 = 256.0L * column, y0 = 256.0L * row;
  auto units = [](long double degrees) { return platform::RoundEven32(degrees * kUnitsPerDegree); };
  slot.DepX = units(PixelColToLon(x0, zoom));
  slot.FinX = units(PixelColToLon(x0 + 256.0L, zoom));
  slot.DepY = units(PixelRowToLat(y0, zoom));
  slot.FinY = units(PixelRowToLat(y0 + 256.0L, zoom));
  const TUrlTileSat url = UrlTileSat(column, row, zoom, source, settings_.Servers);
  slot.URL = url.Url;
  slot.Fichier.clear();
  const fs::path cache = CacheFolder();
  if (!cache.empty() && !url.Name.empty()) {
    const fs::path file = SatCacheFile(cache, source, zoom, url.Name);
    // A folder that cannot be created is not reported: the file is then not found, the tile is
    // downloaded, and RunTask ignores the failed cache write.
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    slot.Fichier = file.string();
  }
  slot.priority = 1;
  slot.BadFile = false;
  slot.Loaded = false;
}

// The result is false as soon as one tile has no slot, even if that tile only waits for a retry,
// so false can go with a complete layer. A tile still loading keeps the result true but stays out
// of TileList.
bool TMapTile::InitTab(MapSat SrcSat, std::uint8_t Zoom, std::int32_t ComptPave, const TPave& Pave, bool /*Preced*/) {
  TileList.clear();
  NbBackingOff = 0;
  ComptLoadHTTP = ComptLoadDisk = 0;
  // A negative count requests nothing, and a count beyond the end of Pave or above kMaxSatRequest
  // is cut: 250 with 300 tiles in Pave becomes 198.
  const auto count = static_cast<std::size_t>(
      std::clamp<std::int64_t>(ComptPave, 0, std::min<std::int64_t>(kMaxSatRequest, std::ssize(Pave))));
  requested_ = static_cast<int>(count);
  // Ages; running loads; a failed tile gives its slot up (the failure record keeps it waiting).
  for (PMapTile* slot : TabMap) {
    ++slot->priority;
    // Loads started by earlier calls are counted first, so the limits hold across calls and not
    // just within one.
    if (slot->LoadedTask.load(std::memory_order_acquire)) {
      if (slot->LoadedHTTP.load(std::memory_order_acquire)) ++ComptLoadHTTP;
      if (slot->LoadedDisk.load(std::memory_order_acquire)) ++ComptLoadDisk;
    } else if (!slot->Loaded) {
      slot->Code.clear();
    }
  }
  std::vector<std::string> keys(count);
  for (std::size_t i = 0; i < count; ++i) keys[i] = SatTileKey(SrcSat, Zoom, Pave[i].ii, Pave[i].jj);
  // The binary search below needs this order. Slots without a tile have an empty Code, which sorts
  // first and equals no key.
  SortSatSlots(TabMap, [](const PMapTile& t) -> const std::string& { return t.Code; });

  bool result = true;
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < count; ++i) {
    const auto it = std::lower_bound(TabMap.begin(), TabMap.end(), keys[i],
                                     [](const PMapTile* t, const std::string& key) { return t->Code < key; });
    if (it == TabMap.end() || (*it)->Code != keys[i]) {
      missing.push_back(i);
      result = false;
      continue;
    }
    PMapTile& slot = **it;
    // Every slot was aged to 2 or more above, so 1 now marks just the slots this request uses.
    slot.priority = 1;
    if (slot.LoadedTask.load(std::memory_order_acquire)) continue;  // still loading
    TileList.push_back(&slot);
  }

  if (!missing.empty()) {
    SortSatSlots(TabMap, [](const PMapTile& t) { return t.priority; });
    const auto now = Clock::now();
    // The walk starts at the oldest slot, and each missing tile moves k down by at most one. Found
    // and missing tiles together are at most 198 of 200, so the walk never reaches a slot of this
    // request.
    std::ptrdiff_t k = static_cast<std::ptrdiff_t>(kSatSlotCount) - 1;
    for (const std::size_t i : missing) {
      const PaveCoord& pave = Pave[i];
      // This is asked before a slot is taken, so a tile that waits for its retry pushes no other
      // tile out.
      if (failures_.BackingOff(FailureIdx(SrcSat, Zoom, pave.ii, pave.jj), now)) {
        ++NbBackingOff;  // finished for now: it waits for its retry
        continue;
      }
      if (k < 0) break;
      PMapTile& slot = *TabMap[static_cast<std::size_t>(k)];
      if (slot.LoadedTask.load(std::memory_order_acquire)) {
        --k;  // this tile waits for a later call
        continue;
      }
      slot.Code.clear();
      SetUp(slot, SrcSat, Zoom, pave.ii, pave.jj);
      if (SatFileExists(slot.Fichier)) {
        if (ComptLoadDisk >= kMaxSatDiskLoads || !MultiDownLoadDisk(slot)) {
          // No load was started, so the slot must not keep the key of a tile it does not hold. k
          // stays, and the next missing tile tries this same slot.
          slot.Code.clear();
          continue;
        }
        ++ComptLoadDisk;
      } else if (slot.URL.empty()) {
        slot.Code.clear();  // the source is off: nothing will come
        ++NbBackingOff;
        continue;
      } else {
        if (ComptLoadHTTP >= kMaxSatDownloads) {
          slot.Code.clear();
          continue;
        }
        MultiDownLoadHTTPClient(slot);
        ++ComptLoadHTTP;
      }
      --k;
    }
  }

  // Downloads may have ended since the count at the top, so the status shows those still running.
  ComptLoadHTTP = 0;
  for (const PMapTile* slot : TabMap)
    if (slot->LoadedHTTP.load(std::memory_order_acquire)) ++ComptLoadHTTP;
  // "Sat P:12:8:3:1:0" means 12 tiles requested, 8 listed, 3 downloads, 1 disk read and 0 backing
  // off.
  if (FOnDoneFileStat)
    FOnDoneFileStat("Sat P:" + std::to_string(count) + ":" + std::to_string(TileList.size()) + ":" +
                        std::to_string(ComptLoadHTTP) + ":" + std::to_string(ComptLoadDisk) + ":" +
                        std::to_string(NbBackingOff),
                    kStatusPanelSat);
  return result;
}

bool TMapTile::FinLoaded() const noexcept {
  for (const auto& slot : slots_)
    if (slot->LoadedTask.load(std::memory_order_acquire) || slot->LoadedDisk.load(std::memory_order_acquire) ||
        slot->LoadedHTTP.load(std::memory_order_acquire))
      return true;
  return false;
}

void TMapTile::StopAndWait() {
  loads_.StopAndWait();
}

void TMapTile::WaitForTasks() {
  loads_.WaitForTasks();
}

bool TMapTile::MultiDownLoadDisk(PMapTile& slot) {
  slot.Loaded = false;
  if (!SatFileExists(slot.Fichier)) return false;
  slot.PB = false;
  slot.BadFile = false;
  // The flags are set before Run: a quick task clears them in EndTask, and setting them afterwards
  // would leave the slot marked as loading for good.
  slot.LoadedDisk.store(true, std::memory_order_release);
  slot.LoadedHTTP.store(false, std::memory_order_release);
  slot.LoadedTask.store(true, std::memory_order_release);
  loads_.Run([this, &slot] { RunTask(slot, false); });
  return true;
}

bool TMapTile::MultiDownLoadHTTPClient(PMapTile& slot) {
  slot.Loaded = false;
  slot.PB = false;
  slot.BadFile = false;
  slot.LoadedDisk.store(false, std::memory_order_release);
  slot.LoadedHTTP.store(true, std::memory_order_release);
  slot.LoadedTask.store(true, std::memory_order_release);
  loads_.Run([this, &slot] { RunTask(slot, true); });
  return true;
}

// On a pool thread: only a tile that decodes is shown and cached; nothing
// escapes, any failure ends the task as failed.
void TMapTile::RunTask(PMapTile& slot, bool download) {
  bool ok = false;
  bool cancelled = false;
  std::string message;
  try {
    if (download) {
      platform::RemoveFromUrlCache(slot.URL);
      platform::HttpRequestOptions options = settings_.Http;
      options.Cancel = loads_.CancelFlag();
      options.MaxBodyBytes = settings_.MaxTileBytes + 1;  // one byte more tells a body that is too large
      const platform::HttpResponse reply = platform::DefaultHttpClient().Get(slot.URL, options);
      if (!reply.Ok()) {
        message = "the download of " + slot.URL +
                  " failed: " + (reply.Error.empty() ? "HTTP status " + std::to_string(reply.Status) : reply.Error);
        // Only a failed reply can count as cancelled; a tile that arrived whole during a stop is
        // still decoded and kept.
        cancelled = loads_.Cancelling();
      } else if (reply.Body.size() > settings_.MaxTileBytes) {
        message = "the tile " + slot.URL + " is larger than " + std::to_string(settings_.MaxTileBytes) + " bytes";
      } else if (const std::string fault = DecodeSatTile(Bytes(reply.Body), slot.Raw); !fault.empty()) {
        message = "the service sent " + fault + " for " + slot.URL;
      } else {
        // Set before the cache write, so a tile that decoded counts as loaded even when it cannot
        // be stored.
        ok = true;
        if (!slot.Fichier.empty()) {
          try {
            platform::OutputFile out(slot.Fichier, "the imagery tile", platform::OutputDurability::Unsynced);
            out.Write(reply.Body);
            out.Commit();
          } catch (const std::exception&) {
            // Shown all the same; it is downloaded again when next needed.
          }
        }
      }
    } else {
      const std::int64_t size = platform::RegularFileSize(slot.Fichier, "the imagery tile");
      std::string fault;
      // The size is checked before reading, so an oversized file is never brought into memory.
      if (static_cast<std::uint64_t>(size) > settings_.MaxTileBytes) {
        fault = "larger than " + std::to_string(settings_.MaxTileBytes) + " bytes";
      } else {
        fault = DecodeSatTile(platform::ReadRegularFile(slot.Fichier, "the imagery tile"), slot.Raw);
      }
      ok = fault.empty();
      if (!ok) message = "the cached tile " + slot.Fichier + " is " + fault;
    }
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown failure";
  }
  // This also covers a cache file whose reading threw. It is removed before EndTask frees the
  // slot, so the retry finds no file and takes the download path.
  if (!ok && !download) {
    std::error_code ec;
    fs::remove(fs::path(slot.Fichier), ec);  // a damaged cache file is downloaded again
  }
  // Success, failure and exception all arrive here; without this call LoadedTask would stay set
  // and the slot could not be reused.
  EndTask(slot, ok, cancelled, std::move(message));
}

void TMapTile::EndTask(PMapTile& slot, bool ok, bool cancelled, std::string message) {
  // The slot still names the task's own tile, as InitTab does not set up a slot whose LoadedTask
  // is set.
  const std::uint64_t idx = FailureIdx(slot.TypeSrcSat, slot.Zoom, slot.ColX, slot.RowY);
  // A cancelled download is no fault of the tile: it is asked for again without delay.
  if (ok)
    failures_.Forget(idx);
  else if (!cancelled)
    failures_.Record(idx, std::move(message));
  slot.BadFile = !ok;
  slot.Loaded = ok;
  slot.PB = false;
  slot.LoadedDisk.store(false, std::memory_order_release);
  slot.LoadedHTTP.store(false, std::memory_order_release);
  // Cleared last with release: a paint that reads false with acquire also sees the pixels, Loaded
  // and BadFile written before.
  slot.LoadedTask.store(false, std::memory_order_release);
}

}  // namespace tavra::viewer
