// The tile pass over packs of tiles: the pack's tiles are read and clipped
// in parallel, each worker filling only its own slot, and the slots' results
// are appended to the work files in tile order, all on threads other than
// the calling one (which waits). Ids of closing stretches are taken during
// that append, so a pack run serially and the same pack run in parallel
// write the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tavjoin/records/LongWaySplit.h"
#include "Tavjoin/records/WorkFileNames.h"
#include "Tavjoin/records/WorkFileStream.h"
#include "Tavjoin/records/WorkRecords.h"
#include "Tavjoin/tilepass/TUNTile.h"

namespace tavra::tavjoin {

// A pack with fewer tiles runs on the calling thread.
inline constexpr std::size_t kParallelPackTiles = 3;
// Threads that cut tiles at once. A tile being cut holds its decoded records
// (about 15 times its stored size) and its results, and the memory of every
// thread keeps the room of the largest tile it cut: on the renumbered 4 x 4
// copy of Monaco (tiles of about 0.7 MB) eight threads peak at about 130 MiB,
// four at about 95 MiB, while the pass is one of the shorter steps.
inline constexpr int kTilePassThreads = 4;
// Tiles cut or waiting for their turn to be appended, per thread: with one,
// a thread whose tile waits behind a slower one stands idle (on the same
// copy the pass took 0.47 to 0.60 s with one, 0.31 to 0.55 s with two, for
// a peak of 87 to 105 MiB instead of 86 to 96 MiB).
inline constexpr std::size_t kTilesInFlightPerThread = 2;

// The nine files the tile pass appends to, created empty in this order.
struct TilePassFiles {
  explicit TilePassFiles(const fs::path& workFolder);
  void CloseAll(DiskUsage* usage);

  WorkFileWriter relsPoly;
  WorkFileWriter relsLine;
  WorkFileWriter wayClip;
  WorkFileWriter wayPoly1;
  WorkFileWriter wayLine1;
  WorkFileWriter wayClip1;
  WorkFileWriter nodeKV1;
  WorkFileWriter nodeKVId1;
  WorkFileWriter strings;
};

// Run-wide counts and lists the append fills.
struct TilePassTotals {
  std::uint64_t comptWayLine = 0;  // entries of "TabwayLine1.bin"
  std::uint64_t comptWayPoly = 0;  // entries of "TabwayPoly1.bin"
  std::uint64_t comptWayClip = 0;  // entries of "TabwayClip1.bin"
  std::uint64_t nodesKV = 0;
  std::uint64_t relsPoly = 0;
  std::uint64_t relsLine = 0;
  std::uint64_t nextNewWayId = kFirstCounterId;  // the run's counter of ways made from nothing
  std::vector<TwayClip1> closingStretches;       // the cut pieces of area relations
  std::vector<std::uint64_t> lineRelationWays;   // ways listed by line relations
  std::vector<std::uint32_t> stringsPerTile;     // one entry per tile
  ClipCounters clip;
  // The decoded records of the tiles cut so far, kept from pack to pack for
  // the next tiles' decode (about one decoded tile each, one per tile cut at
  // once). Freeing them takes some hundred thousand calls, which the caller
  // can make off its path once the pass is over.
  std::vector<std::unique_ptr<pbf::TStoreTileRecords>> decodedRecords;
};

// Reads a tile's bytes (from its file, a packed-file slice or a test).
using TileBytesReader = std::function<std::vector<std::uint8_t>(const pbf::TRequestTile&)>;

// Processes tiles `first` to `last` inclusive and appends their results.
// `parallel` false runs every tile on the calling thread.
void TraiterPackTile(const std::vector<PassTile>& tiles, std::size_t first, std::size_t last,
                     const TilePassInputs& inputs, const TileBytesReader& read, TilePassFiles& files,
                     TilePassTotals& totals, bool parallel = true);

}  // namespace tavra::tavjoin
