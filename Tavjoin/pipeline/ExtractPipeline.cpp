#include "Tavjoin/pipeline/ExtractPipeline.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "Tavjoin/ExtractError.h"
#include "Tavjoin/assembly/WayAssembly.h"
#include "Tavjoin/nodes/NodeStages.h"
#include "Tavjoin/records/LongWaySplit.h"
#include "Tavjoin/relations/ReOrderRels.h"
#include "Tavjoin/relations/ReconstructRelsLines.h"
#include "Tavjoin/relations/ReconstructRelsPoly.h"
#include "Tavjoin/relations/UnionWaysPolys.h"
#include "Tavjoin/selection/ExtractSimplifyPolylineDouglasPeucker.h"
#include "Tavjoin/selection/RelationRingsOfTile.h"
#include "Tavjoin/selection/SelectionPolygon.h"
#include "Tavjoin/selection/SelectionShapefile.h"
#include "Tavjoin/tiles/TileSource.h"
#include "Tavjoin/tilepass/TileStep.h"
#include "Tavjoin/writer/StandardPbfWriter.h"
#include "platform/OutputFile.h"
#include "platform/OwnedFolder.h"
#include "platform/ProcessMemory.h"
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

// "about N MiB" of a byte count, rounded up; "" when unknown (0).
std::string AboutMiB(std::uint64_t bytes) {
  return bytes > 0 ? "about " + std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB" : std::string();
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
  // A selection of more files than one run extracts is counted before any
  // is fetched: fetching them all (a request may list millions of tiles)
  // is asked for, not assumed.
  if (queue.size() >= settings.downloads.stopAt) {
    std::uint64_t bytes = 0;
    for (const std::size_t i : queuedTile) bytes += result.kept[i].tile.DataSize;
    host.Log(std::to_string(queue.size()) + " tile files are to be fetched" +
             (bytes > 0 ? " (" + AboutMiB(bytes) + ")" : std::string()) + ", more than one run extracts (" +
             std::to_string(settings.downloads.stopAt - 1) + ")");
    // Without a server nothing is asked: the reason is logged below.
    if (platform::IsAcceptedUrl(settings.server) && !host.FetchBeyondLimit(queue.size(), bytes)) {
      result.report.push_back(" Tiles not finished");
      return false;
    }
  }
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

// Step 2: every kept tile tested by the box in its header. A tile that is
// not where the request says is missing; one that is there but does not
// decode is damaged input, which ends the run naming the tile (an extract
// without its data would pass for a zone with nothing in it).
void SearchTiles(const pbf::TExtractionRequest& request, const Selection& selection, const ExtractSettings& settings,
                 ExtractHost& host, ExtractResult& result) {
  TileReader reader(BandTileFolder(CacheRoot(settings), request.ZoomCode), request.ZoomCode);
  struct Slot {
    TCalcQrst calc;
    std::string error;
    std::string damage;
    bool damaged = false;  // the decoder found the bytes damaged, not only failed
  };
  std::vector<Slot> slots(result.kept.size());
  // Each thread reads its tiles into one list, which keeps its room from
  // tile to tile instead of touching fresh memory for every tile.
  tbb::enumerable_thread_specific<std::vector<std::uint8_t>> buffers;
  tbb::parallel_for(std::size_t{0}, result.kept.size(), [&](std::size_t i) {
    std::vector<std::uint8_t>& bytes = buffers.local();
    try {
      reader.ReadInto(result.kept[i].tile, bytes);
    } catch (const std::exception& e) {
      slots[i].error = e.what();
      return;
    }
    try {
      slots[i].calc = CalcTileSelection(bytes, "tile " + result.kept[i].tile.Qrst, selection);
    } catch (const std::exception& e) {
      slots[i].damage = e.what();
      slots[i].damaged = IsDamagedInput(e);
    }
  });
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].damage.empty()) {
      const pbf::TRequestTile& tile = result.kept[i].tile;
      const bool packed = request.ZoomCode == kPackedZoomCode;
      const std::string message =
          "tile " + tile.Qrst + (packed ? " of " + tile.Fichier : std::string()) + " is damaged: " + slots[i].damage;
      if (slots[i].damaged) throw EExtractDamaged(message);
      throw EExtractError(message);
    }
  }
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

// The outline of a relation the boundary index lacks, from the rings its
// member ways close in the kept tiles; the selection then works as a
// boundary's. False (and the report says why) when no tile gives a ring.
bool OutlineFromTilesStep(const pbf::TExtractionRequest& request, const ExtractSettings& settings, Selection& selection,
                          ExtractResult& result) {
  TileReader reader(BandTileFolder(CacheRoot(settings), request.ZoomCode), request.ZoomCode);
  const SelectionPolygon outline = OutlineFromTiles(result.kept.size(), [&](std::size_t i) {
    return RelationRingsOfTile(reader.Read(result.kept[i].tile), "tile " + result.kept[i].tile.Qrst,
                               selection.relationId, kOutlineSimplifyTolerance);
  });
  if (outline.rings.empty()) {
    result.report.push_back("Relation " + std::to_string(selection.relationId) +
                            ": no listed tile holds it, or its member ways close no ring; nothing to extract");
    return false;
  }
  selection.polygon = outline.rings;
  selection.kind = SelectionKind::Boundary;
  result.selectionBox = SelectionBox(selection.polygon);
  return true;
}

// The selection as the shapefile "Poly" in the request folder, with the
// relation's id (empty for a drawn zone). Returns what to log: why the
// shapefile is not written, empty when it is; the extraction goes on.
std::string WriteSelectionShape(const fs::path& root, const TRings& polygon, const std::string& id) {
  const fs::path folder = root / pbf::kRequestFolder;
  try {
    std::error_code ec;
    fs::create_directories(folder, ec);
    pbf::THeaderBBoxRecord box;
    if (!WriteSelectionShapefile(polygon, folder / kSelectionShapeName, id, box)) {
      return "the selection has no ring to write in its shapefile";
    }
  } catch (const std::exception& e) {
    return std::string("the selection shapefile is not written: ") + e.what();
  }
  return {};
}

// The selection's shapefile written beside the run: each of its files is
// made durable in turn, which takes longer than a small extract's steps on
// a busy disk, and nothing of the run reads it. Waited for, and its
// failure logged, when the run ends.
class SelectionShapeWriter {
 public:
  explicit SelectionShapeWriter(ExtractHost& host) : host_(host) {}
  SelectionShapeWriter(const SelectionShapeWriter&) = delete;
  SelectionShapeWriter& operator=(const SelectionShapeWriter&) = delete;
  ~SelectionShapeWriter() {
    if (!written_.valid()) return;
    try {
      const std::string problem = written_.get();
      if (!problem.empty()) host_.Log(problem);
    } catch (...) {  // NOLINT(bugprone-empty-catch): a log line that cannot be shown is not a failed run
    }
  }

  void Start(const fs::path& root, const TRings& polygon, std::string id) {
    written_ = std::async(std::launch::async,
                          [root, polygon, id = std::move(id)] { return WriteSelectionShape(root, polygon, id); });
  }

 private:
  ExtractHost& host_;
  std::future<std::string> written_;
};

ClipperLib::Paths ToClipperPaths(const TRings& rings) {
  ClipperLib::Paths paths;
  paths.reserve(rings.size());
  for (const TRing& ring : rings) {
    ClipperLib::Path p;
    p.reserve(ring.size());
    for (const TRingPoint& q : ring) p.emplace_back(q.X, q.Y, 0);
    paths.push_back(std::move(p));
  }
  return paths;
}

// Step 3: every kept tile decoded, marked and clipped into the work files.
TileStepResult BuildTilesStep(const pbf::TExtractionRequest& request, const Selection& selection,
                              const ExtractFilters& filters, const ExtractSettings& settings, const fs::path& work,
                              DiskUsage& usage, ExtractHost& host, const ExtractResult& result) {
  std::vector<PassTile> tiles;
  tiles.reserve(result.kept.size());
  for (const KeptTile& k : result.kept) tiles.push_back({k.tile, k.Clip, ToClipperPaths(k.polygon)});
  TilePassInputs inputs;
  inputs.selection = ToClipperPaths(selection.polygon);
  inputs.filters = filters;
  TileReader reader(BandTileFolder(CacheRoot(settings), request.ZoomCode), request.ZoomCode);
  const TileBytesReader read = [&reader](const pbf::TRequestTile& tile) { return reader.Read(tile); };
  TileStepHooks hooks;
  hooks.progress = [&host](std::uint64_t done, std::uint64_t count) { host.StatusTile(done, count); };
  hooks.cancelled = [&host] { return host.Cancelled(); };
  return BuildTiles(tiles, inputs, read, work, &usage, hooks);
}

StepProgress HostProgress(ExtractHost& host) {
  StepProgress p;
  p.count = [&host](const std::string& title, std::uint64_t done, std::uint64_t total) {
    host.StatusCompt(title, done, total);
  };
  p.text = [&host](const std::string& text) { host.StatusPC(text); };
  p.cancelled = [&host] { return host.Cancelled(); };
  return p;
}

// The selection's box for the output header, 1e-7 degree.
void SelectionBox(const Selection& selection, PbfWriterInputs& inputs) {
  bool first = true;
  for (const TRing& ring : selection.polygon) {
    for (const TRingPoint& p : ring) {
      const auto x = static_cast<std::int32_t>(p.X);
      const auto y = static_cast<std::int32_t>(p.Y);
      if (first) {
        inputs.west = inputs.east = x;
        inputs.south = inputs.north = y;
        first = false;
      }
      inputs.west = std::min(inputs.west, x);
      inputs.east = std::max(inputs.east, x);
      inputs.south = std::min(inputs.south, y);
      inputs.north = std::max(inputs.north, y);
    }
  }
}

constexpr std::size_t kRelsBuffer = kMiB;
constexpr std::size_t kRelationWayRoom = 100000;

}  // namespace

fs::path PrepareWorkFolder(const fs::path& root) {
  const fs::path work = root / kWorkFolder;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(work, ec))) {
    // An empty folder is what a removal killed after the marker went leaves.
    if (!platform::IsReusableFolder(work)) {
      throw EExtractError("the work folder " + work.string() + " was not made by this program; it is left alone");
    }
    platform::EmptyOwnedFolder(work, ec);
    if (ec) throw EExtractError("cannot empty the work folder " + work.string() + ": " + ec.message());
  }
  fs::create_directories(work, ec);
  if (ec || !platform::MarkOwnedFolder(work)) throw EExtractError("cannot create the work folder " + work.string());
  return work;
}

fs::path ExtractOutputFile(const pbf::TExtractionRequest& request, const ExtractSettings& settings) {
  fs::path output = settings.outputBase;
  if (output.empty()) output = settings.root / pbf::kRequestFolder / request.SelectionLabel;
  output += ".osm.pbf";
  return output;
}

std::string LargeFetchText(std::size_t files, std::uint64_t bytes, std::size_t stopAt) {
  const std::string size = AboutMiB(bytes);
  return " " + std::to_string(files) + " tile files to download" + (size.empty() ? "" : " (" + size + ")") +
         "\n\r One run extracts a selection of fewer than " + std::to_string(stopAt) +
         ": the files are kept for a later run";
}

void CheckExtractPlaces(const pbf::TExtractionRequest& request, const ExtractSettings& settings) {
  const fs::path output = ExtractOutputFile(request, settings);
  if (const std::string taken = platform::TakenOutputName(output, "the output file"); !taken.empty())
    throw EExtractError(taken);
  std::error_code ec;
  const fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
  fs::create_directories(folder, ec);
  // What a killed run left of its output file goes (its writer's lock is free).
  platform::RemoveOrphanedTemporaries(output);
  try {
    const platform::OutputFile probe(output, "the output file", platform::OutputDurability::Unsynced);
  } catch (const std::exception& e) {
    throw EExtractError(e.what());
  }
  std::uint64_t tileBytes = 0;
  for (const pbf::TRequestTile& tile : request.Tiles) tileBytes += tile.DataSize;
  const auto mib = [](std::uint64_t bytes) { return static_cast<std::int64_t>((bytes + kMiB - 1) / kMiB); };
  const std::int64_t workMiB = mib(tileBytes * kWorkBytesPerTileByte);
  const std::int64_t outputMiB = mib(tileBytes * kOutputBytesPerTileByte);
  const fs::path work = settings.root / kWorkFolder;
  const auto checkRoom = [&](const fs::path& place, std::int64_t needMiB, const std::string& what) {
    const std::string shortage = platform::RoomShortage(place, needMiB, settings.freeSpace(place), what);
    if (!shortage.empty()) throw EExtractError(shortage);
  };
  if (platform::SameVolume(work, folder)) {
    checkRoom(folder, workMiB + outputMiB, "the work files and the output file");
  } else {
    checkRoom(work, workMiB, "the work files");
    checkRoom(folder, outputMiB, "the output file");
  }
}

ExtractResult RunExtract(const pbf::TExtractionRequest& request, const ExtractSettings& settings, ExtractHost& host) {
  ExtractResult result;
  StepClock clock(host, result.stepLog);
  SelectionShapeWriter shape(host);
  try {
    CheckExtractPlaces(request, settings);
    clock.Begin("Debut", 1);
    clock.Done("Debut", 1);
    clock.Begin("Build Polygon clip", 1);
    const BoundaryIndex index(settings.root / kUtilityFolder);
    if (!index.TableFound()) {
      host.Log("no boundary index in " + (settings.root / kUtilityFolder).string() + ": read as empty");
    }
    const ExtractFilters filters = ReadExtractFilters(request);
    Selection selection = BuildSelection(request, index);
    result.selectionBox = SelectionBox(selection.polygon);
    if (!SelectAndFetch(request, selection, settings, host, result)) {
      result.exit = ExtractExit::Stopped;
      return result;
    }
    if (selection.kind == SelectionKind::Relation && !OutlineFromTilesStep(request, settings, selection, result)) {
      result.exit = ExtractExit::NothingToExtract;
      return result;
    }
    shape.Start(settings.root, selection.polygon, request.Drawn ? std::string() : std::to_string(selection.relationId));
    clock.Done("Build PolyClip", 1);
    if (host.Cancelled()) {
      result.exit = ExtractExit::Stopped;
      return result;
    }
    clock.Begin("Search Tiles ", 2);
    const fs::path work = settings.root / kWorkFolder;
    std::error_code ec;
    fs::create_directories(work, ec);
    if (ec) throw EExtractError("cannot create the work folder " + work.string() + ": " + ec.message());
    DiskUsage usage;
    WorkFileWriter relsFile(work / kRelsFile, kRelsBuffer);
    SearchTiles(request, selection, settings, host, result);
    clock.Done(std::to_string(result.kept.size()) + " Tiles", 2);
    if (host.Cancelled()) {
      result.exit = ExtractExit::Stopped;
      return result;
    }
    clock.Begin("Build Tiles", 3);
    TileStepResult tiles = BuildTilesStep(request, selection, filters, settings, work, usage, host, result);
    if (tiles.cancelled || host.Cancelled()) {
      result.exit = ExtractExit::Stopped;
      return result;
    }
    // The tile pass's threads leave freed memory in their arenas; the steps
    // after it run mostly on one thread. Giving it back takes long (a call
    // to the system for every free stretch), so a thread of its own does it
    // while the ways are assembled, and is done before the node numbering.
    // It first frees the tiles' decoded records, which the pass keeps to its
    // end (20 to 35 ms on the renumbered 4 x 4 copy of Monaco).
    std::jthread releaseMemory([records = std::move(tiles.totals.decodedRecords)]() mutable {
      records.clear();
      platform::ReleaseFreeMemory();
    });
    // The run's string table shares no file with the steps up to the
    // relations' order, which need it first: it is read meanwhile.
    std::future<RunStringTable> stringsRead = std::async(std::launch::async, [&work, &tiles, &usage] {
      return RunStringTable(ReadTileStrings(work / kTileStringsFile, tiles.totals.stringsPerTile, &usage));
    });
    clock.Done("TilePbf", 3);
    const StepProgress progress = HostProgress(host);
    const auto stopped = [&] {
      if (!host.Cancelled()) return false;
      result.exit = ExtractExit::Stopped;
      return true;
    };

    clock.Begin("Build Nodes KV", 4);
    const TaggedNodes tagged = BuildNodesKV(work, &usage, progress);
    clock.Done("Nodes KV", 4);
    if (stopped()) return result;

    clock.Begin("Build Ways Lines", 5);
    WayAssemblyFiles wayFiles(work);
    std::vector<TwayClip1> relationWays;
    relationWays.reserve(kRelationWayRoom);
    WayAssembly assembly{wayFiles.pieces, wayFiles.ways, wayFiles.links, tiles.totals.lineRelationWays, relationWays};
    const AssemblyPassResult lines = BuildWaysLines(assembly, work / kLinePieceIndexFile, &usage, progress);
    clock.Done("TabwayLine", 5);
    if (lines.cancelled || stopped()) return result;
    clock.Begin("Build Ways Polys", 6);
    const AssemblyPassResult polys = BuildWaysPolys(assembly, work / kAreaPieceIndexFile, &usage, progress);
    clock.Done("TabwayPoly", 6);
    if (polys.cancelled || stopped()) return result;

    // Steps 7 to 10: the relations.
    const TabUint64 keptNodes = ReadNodeIds(work / kNodesKVFile, tagged.count);
    std::atomic<std::uint64_t> newIds{tiles.totals.nextNewWayId};
    std::vector<TErrorEntry> errors;
    RelationFigures relationFigures;
    UnionFigures unionFigures;
    if (tiles.totals.relsPoly > 0) {
      clock.Begin("Union Ways Polys", 7);
      TileBoxes boxes;
      boxes.reserve(result.kept.size());
      for (const KeptTile& k : result.kept) boxes.push_back(k.box);
      const std::vector<TwayClip1> united =
          UnionWaysPolys(work, wayFiles.pieces, boxes, unionFigures, &usage, progress);
      assembly.maxChains = std::max(assembly.maxChains, unionFigures.maxChains);
      clock.Done("Union Poly", 7);
      clock.Begin("Reconstruct RelsPoly", 8);
      AreaRelationInputs areaInputs{assembly, relsFile, keptNodes,      tiles.totals.closingStretches,
                                    newIds,   errors,   relationFigures};
      ReconstructRelsPoly(work, tiles.totals.relsPoly, united, areaInputs, &usage, progress);
      clock.Done("Multipoly", 8);
      if (stopped()) return result;
    }
    SortWayIndexByIdUnique(relationWays);
    SortWayIndexByOrigWay(relationWays);
    clock.Begin("Relations lines", 9);
    relationFigures.relations +=
        ReconstructRelsLines(work, tiles.totals.relsLine, relationWays, keptNodes, relsFile, &usage, progress);
    std::vector<TwayClip1>().swap(relationWays);
    wayFiles.pieces.CloseAndDelete(&usage);
    wayFiles.links.Close(&usage);
    wayFiles.ways.Close(&usage);
    relsFile.Close(&usage);
    clock.Done("RelLines", 9);
    if (stopped()) return result;

    // Restrictions the file cannot carry go before the pruning, so that no
    // relation keeps one as a member; their roles need the run's strings.
    clock.Begin("Str Table", 19);
    const RunStringTable strings = stringsRead.get();
    clock.Done("Str Table", 19);
    clock.Begin("ReOrder Rels", 10);
    const std::uint64_t relationCount = ReOrderRels(
        work / kRelsFile, relationFigures.relations,
        [&strings](const TNewTmpRelation& r) { return IsIncompleteRestriction(r, strings); }, &usage);
    clock.Done("ReOrder Rels", 10);

    if (releaseMemory.joinable()) releaseMemory.join();
    // The output file is written beside the node numbering: its header and
    // tagged nodes at once, then the new nodes as the numbering gives them
    // (in id order, their blocks encoded on other threads meanwhile), and
    // the ways and relations once they are cut. A run that ends before the
    // ways leaves no file.
    const fs::path output = ExtractOutputFile(request, settings);
    PbfWriterInputs box;
    SelectionBox(selection, box);
    const PbfWriterProgress writerProgress = [&host](const char* title, std::uint64_t done, std::uint64_t total) {
      host.StatusCompt(title, done, total);
    };
    std::optional<StandardPbfStream> stream;
    const auto openStream = [&] {
      clock.Begin("pbf Nodes KV", 20);
      stream.emplace(output, box, strings, PbfWriterLimits{}, writerProgress);
      stream->AddTaggedNodes(work / kNodesKVFile, tagged.count);
      clock.Done("Pbf Nodes KV", 20);
    };
    // A run without a tagged node, a way or a relation writes nothing.
    if (!result.kept.empty() && (tagged.count > 0 || assembly.waysWritten > 0 || relationCount > 0)) openStream();
    // The ways are cut to the file's length as the numbering gives them
    // their node ids, without a work file between the two steps; the
    // relations that list a cut way get its pieces after.
    LongWaySplitter splitter(work / kFinalWaysFile, newIds);
    NodeStagesResult numbered;
    if (assembly.waysWritten > 0) {
      NodeStageHooks hooks;
      hooks.begin = [&clock](const std::string& title, int step) { clock.Begin(title, step); };
      hooks.done = [&clock](const std::string& name, int step) { clock.Done(name, step); };
      NodeStageOptions options;
      options.numberedWays = [&splitter](TwayClip& way) { splitter.Add(way); };
      if (stream) options.newNodes = [&stream](std::span<const TNodeStdNum> nodes) { stream->AddNewNodes(nodes); };
      options.references = assembly.referencesWritten;
      numbered = NumberWayNodes(work, tagged, options, &usage, progress, hooks);
      if (numbered.cancelled || stopped()) return result;
    }

    clock.Begin("Traiter 2000", 18);
    splitter.FinishWays(&usage);
    const LongWaySplitResult split =
        splitter.SplitRelations(work / kRelsFile, work / kFinalRelsFile, relationCount, &usage);
    clock.Done("Traiter 2000", 18);
    if (stopped()) return result;

    result.report.push_back(" ");
    result.report.push_back(ExtractBaseLabel(request) +
                            " Base: " + std::string(pbf::BandNameOfZoomCode(request.ZoomCode)));
    result.report.push_back("Relation: " + std::to_string(selection.relationId) + "  " + selection.relationName);
    result.report.push_back("Nb Tiles: " + std::to_string(result.kept.size()));
    std::size_t clipped = 0;
    for (const KeptTile& k : result.kept) clipped += k.Clip ? 1 : 0;
    result.report.push_back("Nb Tiles Clip: " + std::to_string(clipped));
    result.report.push_back("Nb Clip Line: " + std::to_string(tiles.totals.clip.nbClipLine.load()));
    result.report.push_back("Nb Line: " + std::to_string(tiles.totals.clip.nbLine.load()));
    result.report.push_back("ComptWayLine: " + std::to_string(tiles.totals.comptWayLine));
    result.report.push_back("ComptWayPoly: " + std::to_string(tiles.totals.comptWayPoly));
    result.report.push_back("Nb seg Vertical: " + std::to_string(assembly.verticalWays));
    result.report.push_back("Max NbOuter: " + std::to_string(assembly.maxChains));
    result.report.push_back("Way Doublons: " + std::to_string(numbered.links.doublons));
    result.report.push_back("Way Union Seul: " + std::to_string(unionFigures.waysAlone));
    result.report.push_back("Nb correct MultiPoly: " + std::to_string(relationFigures.secondAttempts));
    result.report.push_back("Calc Join Dist: " + std::to_string(relationFigures.snapped));
    result.report.push_back("NbError MultiPoly: " + std::to_string(errors.size()));
    for (const TErrorEntry& e : errors) {
      result.report.push_back(std::to_string(e.id) + " Ref: " + std::to_string(e.ref) + " Info: " + e.text);
    }
    for (const std::string& key : result.missingTiles) result.report.push_back("Missing tile: " + key);
    if (result.kept.empty()) {
      result.exit = ExtractExit::NothingToExtract;
      return result;
    }
    // Tiles that meet the zone but hold nothing in it: no file, as when no tile meets it.
    if (tagged.count == 0 && split.ways == 0 && split.relations == 0) {
      result.report.push_back("Nothing in the zone: no node, way or relation of the kept tiles lies in it");
      result.exit = ExtractExit::NothingToExtract;
      return result;
    }

    // Steps 22 and 23: the rest of the output file.
    if (!stream) openStream();
    clock.Begin("pbf Ways", 22);
    stream->AddWays(work / kFinalWaysFile, split.ways);
    stream->AddRelations(work / kFinalRelsFile, split.relations);
    const PbfWriterReport written = stream->Commit();
    clock.Done("Pbf Relations", 23);
    result.output = output;
    result.report.push_back(" ");
    result.report.push_back("Nodes std: " + std::to_string(written.nodesStd));
    result.report.push_back("Nodes KV: " + std::to_string(written.nodesKV));
    result.report.push_back("Ways: " + std::to_string(written.ways));
    result.report.push_back("Relations: " + std::to_string(written.relations));
    if (written.PbOrdreNode) result.report.push_back("PbOrdreNode");
    if (written.PbOrdreWay) result.report.push_back("PbOrdreWay");
    result.exit = result.missingTiles.empty() ? ExtractExit::Written : ExtractExit::WrittenMissing;
  } catch (const std::exception& e) {
    result.report.push_back(std::string("Error: ") + e.what());
    result.exit = IsDamagedInput(e) ? ExtractExit::DamagedInput : ExtractExit::Failed;
  }
  // Once the file is written the work files go (hundreds of MB on a large
  // zone); a failed run keeps them for a look and a rerun.
  const fs::path work = settings.root / kWorkFolder;
  if (result.exit == ExtractExit::Written || result.exit == ExtractExit::WrittenMissing) {
    std::error_code ignored;
    platform::RemoveOwnedFolder(work, ignored);
  } else if ((result.exit == ExtractExit::Failed || result.exit == ExtractExit::DamagedInput) && fs::exists(work)) {
    result.report.push_back("The work files are kept in " + work.string());
  }
  return result;
}

}  // namespace tavra::tavjoin
