#include "Tavjoin/tilepass/TilePack.h"

#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "Tavjoin/ExtractError.h"
#include "Tavjoin/writer/RunStringTable.h"

namespace tavra::tavjoin {

namespace {

// Write buffers of the nine files the tile pass fills at once: a MiB each
// costs one system call per MiB written, and larger ones only add to the
// pass's peak memory.
constexpr std::size_t kRelationBuffer = kMiB;
constexpr std::size_t kWayBuffer = kMiB;

// The decoded records of the tiles cut so far, free for the next tile: a
// tile takes one set and gives it back once cut, so the decode refills lists
// that already have their room instead of allocating new ones for every
// tile. As many sets live as tiles were ever cut at once, each the room of
// the largest tile it held; they pass from pack to pack in the totals.
class TileRecordsPool {
 public:
  explicit TileRecordsPool(std::vector<std::unique_ptr<pbf::TStoreTileRecords>> kept) : free_(std::move(kept)) {}

  // Every set, once no tile holds one.
  std::vector<std::unique_ptr<pbf::TStoreTileRecords>> TakeAll() {
    const std::lock_guard lock(mutex_);
    return std::move(free_);
  }
  std::unique_ptr<pbf::TStoreTileRecords> Take() {
    const std::lock_guard lock(mutex_);
    if (free_.empty()) return std::make_unique<pbf::TStoreTileRecords>();
    std::unique_ptr<pbf::TStoreTileRecords> records = std::move(free_.back());
    free_.pop_back();
    return records;
  }
  void Give(std::unique_ptr<pbf::TStoreTileRecords> records) {
    if (!records) return;
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(records));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<pbf::TStoreTileRecords>> free_;
};

std::unique_ptr<TUNTile> RunTile(const std::vector<PassTile>& tiles, std::size_t number, const TilePassInputs& inputs,
                                 const TileBytesReader& read, ClipCounters& counters, TileRecordsPool& pool,
                                 bool besideOthers) {
  const PassTile& tile = tiles[number];
  auto unit = std::make_unique<TUNTile>(tile, static_cast<std::uint32_t>(number), inputs, pool.Take());
  try {
    unit->ReadTile(read(tile.tile), !besideOthers);
    unit->ClipTile(counters);
  } catch (const EExtractError&) {
    throw;
  } catch (const std::exception& e) {
    // Damaged bytes are named as the tile search names them: the tile, its
    // file, then what the decoder found and where.
    if (IsDamagedInput(e))
      throw EExtractDamaged("tile " + tile.tile.Qrst + (tile.tile.Fichier.empty() ? "" : " of " + tile.tile.Fichier) +
                            " is damaged: " + e.what());
    throw EExtractError("tile " + tile.tile.Qrst + ": " + e.what());
  }
  unit->ReleaseGroup();
  pool.Give(unit->TakeRecords());
  return unit;
}

// Runs `body` on a new thread and waits for it; its failure is thrown here.
template <class Body>
void RunOnOwnThread(Body body) {
  std::exception_ptr failure;
  std::thread([&] {
    try {
      body();
    } catch (...) {
      failure = std::current_exception();
    }
  }).join();
  if (failure) std::rethrow_exception(failure);
}

void AppendWays(const std::vector<TwayClip>& ways, WorkFileWriter& records, WorkFileWriter& index,
                std::uint64_t& count) {
  for (const TwayClip& w : ways) {
    const auto position = static_cast<std::int64_t>(records.Position());
    WriteWayClip(records, w);
    WriteWayClip1(index, {position, w.OsmId, w.RelOsmId, w.OsmIDOrigWay, 0});
    ++count;
  }
}

void AppendTile(TUNTile& tile, TilePassFiles& files, TilePassTotals& totals) {
  totals.stringsPerTile[tile.NumQrst()] = static_cast<std::uint32_t>(tile.strings.size());
  WriteTileStrings(files.strings, tile.strings);
  tile.strings = {};
  AppendWays(tile.TabWayLine, files.wayClip, files.wayLine1, totals.comptWayLine);
  AppendWays(tile.TabWayPoly, files.wayClip, files.wayPoly1, totals.comptWayPoly);
  AppendWays(tile.TabWayClip, files.wayClip, files.wayClip1, totals.comptWayClip);
  for (TwayClip& w : tile.TabWayClipPoly) {
    w.OsmId = w.OsmIDOrigWay = totals.nextNewWayId++;
    const auto position = static_cast<std::int64_t>(files.wayClip.Position());
    WriteWayClip(files.wayClip, w);
    totals.closingStretches.push_back({position, w.OsmId, w.RelOsmId, w.OsmIDOrigWay, 0});
  }
  for (const TNewTmpRelation& r : tile.TabRelLine) totals.relsLine += WriteTmpRelation(files.relsLine, r) ? 1 : 0;
  for (const TNewTmpRelation& r : tile.TabRelPoly) totals.relsPoly += WriteTmpRelation(files.relsPoly, r) ? 1 : 0;
  for (const TNewTmpNodeAll& n : tile.TileTabNodKV) {
    WriteWayLink(files.nodeKVId1, {static_cast<std::int64_t>(files.nodeKV1.Position()), n.OsmId});
    WriteTmpNodeAll(files.nodeKV1, n);
    ++totals.nodesKV;
  }
  totals.lineRelationWays.insert(totals.lineRelationWays.end(), tile.TabWayRelNOTPoly1.begin(),
                                 tile.TabWayRelNOTPoly1.end());
}

}  // namespace

TilePassFiles::TilePassFiles(const fs::path& work)
    : relsPoly(work / kAreaRelationsFile, kRelationBuffer),
      relsLine(work / kLineRelationsFile, kRelationBuffer),
      wayClip(work / kWayPiecesFile, kWayBuffer),
      wayPoly1(work / kAreaPieceIndexFile, kWayBuffer),
      wayLine1(work / kLinePieceIndexFile, kWayBuffer),
      wayClip1(work / kMemberPieceIndexFile, kWayBuffer),
      nodeKV1(work / kTabNodeKVFile, kWayBuffer),
      nodeKVId1(work / kTabNodeKVIdFile, kWayBuffer),
      strings(work / kTileStringsFile, kWayBuffer) {}

void TilePassFiles::CloseAll(DiskUsage* usage) {
  for (WorkFileWriter* f :
       {&relsPoly, &relsLine, &wayClip, &wayClip1, &wayPoly1, &wayLine1, &nodeKV1, &nodeKVId1, &strings}) {
    f->Close(usage);
  }
}

void TraiterPackTile(const std::vector<PassTile>& tiles, std::size_t first, std::size_t last,
                     const TilePassInputs& inputs, const TileBytesReader& read, TilePassFiles& files,
                     TilePassTotals& totals, bool parallel) {
  if (first > last || last >= tiles.size()) return;
  if (totals.stringsPerTile.size() < tiles.size()) totals.stringsPerTile.resize(tiles.size(), 0);
  const std::size_t count = last - first + 1;
  std::vector<std::unique_ptr<TUNTile>> slots(count);
  TileRecordsPool pool(std::move(totals.decodedRecords));
  // The pass runs on a thread of its own, so the calling thread cuts no
  // tile: its allocator then holds none of the tiles' freed memory, and
  // giving that memory back after the pass (which locks each allocator in
  // turn) barely holds up the steps that follow on the calling thread.
  RunOnOwnThread([&] {
    if (parallel && count >= kParallelPackTiles) {
      // The tiles are cut in parallel and appended in order, each as soon
      // as it and the tiles before it are done: a few tiles per thread are
      // held at once, not the whole pack, so that a thread whose tile waits
      // for a slower one before it to be appended cuts the next meanwhile.
      // A tile's records are freed after its append, outside the ordered
      // stage. Every thread keeps the room of the largest tile it decoded,
      // so the threads are capped (see kTilePassThreads).
      const int threads = std::min(tbb::this_task_arena::max_concurrency(), kTilePassThreads);
      const auto inFlight = static_cast<std::size_t>(threads) * kTilesInFlightPerThread;
      std::size_t next = 0;
      tbb::task_arena arena(threads);
      arena.execute([&] {
        tbb::parallel_pipeline(inFlight,
                               tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order,
                                                                   [&](tbb::flow_control& control) -> std::size_t {
                                                                     if (next == count) control.stop();
                                                                     return next++;
                                                                   }) &
                                   tbb::make_filter<std::size_t, std::size_t>(
                                       tbb::filter_mode::parallel,
                                       [&](std::size_t i) {
                                         slots[i] = RunTile(tiles, first + i, inputs, read, totals.clip, pool, true);
                                         return i;
                                       }) &
                                   tbb::make_filter<std::size_t, std::size_t>(tbb::filter_mode::serial_in_order,
                                                                              [&](std::size_t i) {
                                                                                AppendTile(*slots[i], files, totals);
                                                                                return i;
                                                                              }) &
                                   tbb::make_filter<std::size_t, void>(tbb::filter_mode::parallel,
                                                                       [&](std::size_t i) { slots[i].reset(); }));
      });
      return;
    }
    for (std::size_t i = 0; i < count; ++i) {
      slots[i] = RunTile(tiles, first + i, inputs, read, totals.clip, pool, false);
      AppendTile(*slots[i], files, totals);
      slots[i].reset();
    }
    // A pack of a tile or two keeps no records for later: they are freed
    // here, on the pass's thread, as the tiles' other records are.
    pool.TakeAll();
  });
  totals.decodedRecords = pool.TakeAll();
}

}  // namespace tavra::tavjoin
