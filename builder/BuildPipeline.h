// One build run over the work folder: the stages in their fixed order, each a
// plain function over the work folder, timed into the step log of the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "builder/BuildHost.h"
#include "builder/BuildPaths.h"
#include "builder/reading/ReadingStage.h"

namespace tavra::builder {

// The tile-size limit, KiB: a tile whose size estimate is above it is cut
// into its four children. The largest is the window's largest choice; a
// store tile of that estimate decodes to well under the readers' bounds.
inline constexpr std::int32_t kTileSizeDefaultKiB = 2000;
inline constexpr std::int32_t kTileSizeMaxKiB = 10000;

struct BuildRequest {
  BuildPaths paths;
  fs::path outputBase;
  std::int32_t TailleMaxTileKo = kTileSizeDefaultKiB;  // tile-size limit, KiB
  ReaderOptions reader;
  std::size_t cellsPerBatch = 30;  // cells of the cut grid cut at once in the tile stage
  // When set, the three feature count files are copied into this folder
  // before the work folder is deleted (the start data ship them beside the store).
  fs::path countFilesOut;
  // Checks the free space of the work folder's and the store file's volumes
  // before the run (the window's "Start Import osm.pbf" runs without it).
  bool checkFreeSpace = false;
};

// The last line of the step log of a cancelled run.
inline constexpr std::string_view kCancelledLine = "Cancelled: no store file was written";

enum class BuildOutcome { Completed, Cancelled };

struct BuildResult {
  BuildOutcome outcome = BuildOutcome::Completed;
  ReadingTotals totals;
  int cutLevel = 0;           // level of the cut grid, 0 before it is chosen
  fs::path storeFile;         // where the store file goes
  bool storeWritten = false;  // the store file is complete under its name
  std::uint64_t tiles = 0;    // store tiles written
  std::int64_t storeBytes = 0;
};

// Checks, before any work starts, where a run reads and writes: neither the
// input nor the store file lies inside the work folder (a run empties and
// deletes it); the store file's folder exists or can be made and takes a new
// file; nothing but a regular file stands at the store file's name. With
// `freeSpace`, the volumes of the work folder and of the store file have the
// room the estimates give (the temporary space, and the input's size for the
// store). BuilderError names what is wrong.
void CheckRunPlaces(const BuildPaths& paths, const fs::path& storeFile, bool freeSpace);

// The whole run: reading, features, cut level, zoom, tiles and packing; the
// work folder is deleted at the end. The cancel request is looked at between
// stages and after every batch of the tile stage: cancelled before the tile
// stage, the work folder is kept; cancelled during it, nothing is packed and
// the work folder is deleted. Errors of a stage propagate (BuilderError and the
// stages' own); the work folder then keeps what was written and no store file
// is left (it is written under a temporary name and renamed when complete).
BuildResult RunBuild(const BuildRequest& request, BuildHost& host);

// The reading stage alone: the work folder's files are deleted (folders kept),
// the work subfolders created, the input indexed and read into the first-stage
// files. Logs its steps.
ReadingTotals RunReadingStage(const BuildPaths& paths, const ReaderOptions& options, BuildHost& host);

}  // namespace tavra::builder
