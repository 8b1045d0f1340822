#include "Tavjoin/pipeline/ExtractPipeline.h"

#include <tbb/parallel_for.h>

#include <chrono>
#include <exception>
#include <system_error>

#include "Tavjoin/ExtractError.h"
#include "Tavjoin/tiles/TileSource.h"
#include "platform/OwnedFolder.h"
#include "platform/ProgramSettings.h"

namespace tavra::tavjoin {

namespace fs = std::filesystem;

namespace {

class StepClock {
 public:
  StepClock(ExtractHost& host, std::vector<StepLogEntry>& log) : host_(host), log_(log) {}

  void Begin(const std::string& title, int step) { host_.StatusEtape(title, step); }
  void Done(const std::string& name, int step) {
    const std::int64_t now = Now();
    const double seconds = log_.empty() ? 0.0 : static_cast<double>(now - log_.back().ms) / 1000.0;
    log_.push_back({name, now, step});
    host_.StatusEtapeFin(name, step, seconds);
  }

 private:
  std::int64_t Now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
  }
  ExtractHost& host_;
  std::vector<StepLogEntry>& log_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

fs::path CacheRoot(const ExtractSettings& settings) {
  return settings.cacheRoot.empty() ? settings.root / kTileCacheFolder : settings.cacheRoot;
}

// Step 1: tiles kept by their key, missing files fetched. False when stopped.
bool SelectAndFetch(const pbf::TExtractionRequest& request, const Selection& selection, const ExtractSettings& settings,
                    ExtractHost& host, ExtractResult& result) {
  const fs::path tileFolder = BandTileFolder(CacheRoot(settings), request.ZoomCode);
  std::vector<DownloadEntry> queue;
  std::vector<std::size_t> queuedTile;  // index in result.kept
  for (const pbf::TRequestTile& tile : request.Tiles) {
    if (!TileMeetsSelection(selection, tile.Qrst)) continue;
    result.kept.push_back({tile, false, {}, {}});
    if (request.ZoomCode == kPackedZoomCode) continue;
    const fs::path local = LocalTilePath(tileFolder, request.ZoomCode, tile.Qrst);
    std::error_code ec;
    if (fs::exists(local, ec)) {
      if (IsSoundTileFile(local)) continue;
      host.Log("tile " + tile.Qrst + ": the cached file is damaged and is fetched again");
      fs::remove(local, ec);
    }
    queue.push_back({local, TileUrl(settings.server, request.ZoomCode, tile.Qrst), false, {}});
    queuedTile.push_back(result.kept.size() - 1);
  }
  result.queuedDownloads = queue.size();
  if (queue.empty()) return true;
  DownloadHost downloadHost;
  downloadHost.cancelled = [&] { return host.Cancelled(); };
  downloadHost.askContinue = [&](std::size_t remaining) { return host.ContinueDownloads(remaining); };
  downloadHost.status = [&](const std::string& text) { host.StatusPC(text); };
  platform::HttpClient& client = settings.http != nullptr ? *settings.http : platform::DefaultHttpClient();
  bool finished = true;
  if (platform::IsAcceptedUrl(settings.server)) {
    finished = RunDownloads(queue, client, settings.downloads, downloadHost);
  } else {
    host.Log("no tile-data server is set (" + std::string(platform::kTileDataServerKey) + " in " +
             platform::kProgramSettingsFile + "): " + std::to_string(queue.size()) + " tiles cannot be fetched");
    for (DownloadEntry& entry : queue) entry.error = "no tile-data server";
  }
  host.StatusTile(queue.size(), result.kept.size());
  if (!finished || queue.size() >= settings.downloads.stopAt) {
    result.report.push_back(" Tiles not finished");
    return false;
  }
  // Tiles that could not be fetched are dropped and named, and the run goes on.
  std::vector<bool> drop(result.kept.size(), false);
  for (std::size_t i = 0; i < queue.size(); ++i) {
    if (queue[i].loaded) continue;
    drop[queuedTile[i]] = true;
    result.missingTiles.push_back(result.kept[queuedTile[i]].tile.Qrst);
    host.Log("tile " + result.kept[queuedTile[i]].tile.Qrst + " is missing: " + queue[i].error);
  }
  std::vector<KeptTile> remaining;
  for (std::size_t i = 0; i < result.kept.size(); ++i) {
    if (!drop[i]) remaining.push_back(std::move(result.kept[i]));
  }
  result.kept = std::move(remaining);
  if (!result.missingTiles.empty()) result.report.push_back("Pb Download");
  return true;
}

// Step 2: every kept tile tested by the box in its header.
void SearchTiles(const pbf::TExtractionRequest& request, const Selection& selection, const ExtractSettings& settings,
                 ExtractHost& host, ExtractResult& result) {
  TileReader reader(BandTileFolder(CacheRoot(settings), request.ZoomCode), request.ZoomCode);
  struct Slot {
    TCalcQrst calc;
    std::string error;
  };
  std::vector<Slot> slots(result.kept.size());
  tbb::parallel_for(std::size_t{0}, result.kept.size(), [&](std::size_t i) {
    try {
      const std::vector<std::uint8_t> bytes = reader.Read(result.kept[i].tile);
      slots[i].calc = CalcTileSelection(bytes, "tile " + result.kept[i].tile.Qrst, selection);
    } catch (const std::exception& e) {
      slots[i].error = e.what();
    }
  });
  std::vector<KeptTile> kept;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].error.empty()) {
      result.missingTiles.push_back(result.kept[i].tile.Qrst);
      host.Log("tile " + result.kept[i].tile.Qrst + " cannot be read: " + slots[i].error);
      continue;
    }
    if (!slots[i].calc.Pris) continue;
    KeptTile k = std::move(result.kept[i]);
    k.Clip = slots[i].calc.Clip;
    k.box = slots[i].calc.UNBbox;
    k.polygon = std::move(slots[i].calc.UNPolyClipTile);
    kept.push_back(std::move(k));
  }
  result.kept = std::move(kept);
}

}  // namespace

fs::path PrepareWorkFolder(const fs::path& root) {
  const fs::path work = root / kWorkFolder;
  std::error_code ec;
  if (fs::exists(work, ec)) {
    if (!platform::IsOwnedFolder(work)) {
      throw EExtractError("the work folder " + work.string() + " was not made by this program; it is left alone");
    }
    fs::remove_all(work, ec);
    if (ec) throw EExtractError("cannot empty the work folder " + work.string() + ": " + ec.message());
  }
  fs::create_directories(work, ec);
  if (ec || !platform::MarkOwnedFolder(work)) throw EExtractError("cannot create the work folder " + work.string());
  return work;
}

ExtractResult RunExtract(const pbf::TExtractionRequest& request, const ExtractSettings& settings, ExtractHost& host) {
  ExtractResult result;
  StepClock clock(host, result.stepLog);
  try {
    clock.Begin("Debut", 1);
    clock.Done("Debut", 1);
    clock.Begin("Build Polygon clip", 1);
    const BoundaryIndex index(settings.root / kUtilityFolder);
    if (!index.TableFound()) {
      host.Log("no boundary index in " + (settings.root / kUtilityFolder).string() + ": read as empty");
    }
    const ExtractFilters filters = ReadExtractFilters(request);
    (void)filters;  // applied by the tile pass
    const Selection selection = BuildSelection(request, index);
    result.selectionBox = SelectionBox(selection.polygon);
    if (!SelectAndFetch(request, selection, settings, host, result)) {
      result.exit = ExtractExit::Stopped;
      return result;
    }
    clock.Done("Build PolyClip", 1);
    if (host.Cancelled()) {
      result.exit = ExtractExit::Stopped;
      return result;
    }
    clock.Begin("Search Tiles ", 2);
    SearchTiles(request, selection, settings, host, result);
    clock.Done(std::to_string(result.kept.size()) + " Tiles", 2);
    if (host.Cancelled()) {
      result.exit = ExtractExit::Stopped;
      return result;
    }
    result.report.push_back(" ");
    result.report.push_back(ExtractBaseLabel(request) +
                            " Base: " + std::string(pbf::BandNameOfZoomCode(request.ZoomCode)));
    result.report.push_back("Relation: " + std::to_string(selection.relationId) + "  " + selection.relationName);
    result.report.push_back("Nb Tiles: " + std::to_string(result.kept.size()));
    std::size_t clipped = 0;
    for (const KeptTile& k : result.kept) clipped += k.Clip ? 1 : 0;
    result.report.push_back("Nb Tiles Clip: " + std::to_string(clipped));
    for (const std::string& key : result.missingTiles) result.report.push_back("Missing tile: " + key);
    if (result.kept.empty()) {
      result.exit = ExtractExit::NothingToExtract;
      return result;
    }
    result.report.push_back("The tile pass and the steps after it are not part of this build: no file written");
    result.exit = ExtractExit::Failed;
  } catch (const std::exception& e) {
    result.report.push_back(std::string("Error: ") + e.what());
    result.exit = ExtractExit::Failed;
  }
  return result;
}

}  // namespace tavra::tavjoin
