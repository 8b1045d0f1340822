// One extraction run, headless: the steps in order over a host that draws
// the status, answers the cancel test and the question asked every 500
// downloads. The window and the batch tool are two such hosts.
//
// The steps: 1 "Build Polygon clip" (boundary index or the outline a
// relation's member ways close in the tiles, filters, tile selection by
// key, downloads), 2 "Search Tiles " (the header box of every kept tile
// against the selection; a tile that does not decode ends the run), 3
// "Build Tiles" (the tile pass into the work files), 4 to 6 (tagged nodes,
// way assembly), 7 to 10 (multipolygons, boundaries and line relations
// rebuilt across tile borders, the string table, relations ordered), 11 to
// 17 (node numbering), 18 (long-way split) and 20 to 23 (the output file:
// its header and tagged nodes before the numbering, its new nodes while the
// numbering gives them, its ways and relations after the split).
// Kept tiles that hold nothing in the zone write no file (exit 4).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Tavjoin/records/WorkFileStream.h"
#include "Tavjoin/tiles/TileDownloads.h"
#include "Tavjoin/tiles/TileSelection.h"
#include "UnitCommune/ExtractionRequest.h"
#include "platform/DiskSpace.h"
#include "platform/HttpClient.h"

namespace tavra::tavjoin {

// Exit codes of the programs.
using ExtractExit = pbf::ExtractExit;

class ExtractHost {
 public:
  virtual ~ExtractHost() = default;
  virtual void StatusEtape(const std::string& title, int step) = 0;
  virtual void StatusEtapeFin(const std::string& name, int step, double seconds) = 0;
  virtual void StatusCompt(const std::string& title, std::uint64_t count, std::uint64_t total) = 0;
  virtual void StatusPC(const std::string& text) = 0;
  virtual void StatusTile(std::uint64_t done, std::uint64_t tiles) = 0;
  virtual bool Cancelled() = 0;
  // Asked every 500 downloads; false stops the run.
  virtual bool ContinueDownloads(std::size_t remaining) = 0;
  // Asked once, before any download, when the selection needs more files
  // than one run extracts (DownloadLimits::stopAt): `files` to fetch, of
  // `bytes` in all as far as the request tells their sizes (0: unknown).
  // True fetches them for a later run, which this one then leaves to;
  // false stops the run at once, nothing fetched.
  virtual bool FetchBeyondLimit(std::size_t files, std::uint64_t bytes) = 0;
  virtual void Log(const std::string& line) = 0;
};

// The question of FetchBeyondLimit as the window asks it: how many files,
// about how large, and that they are fetched for a later run.
std::string LargeFetchText(std::size_t files, std::uint64_t bytes, std::size_t stopAt);

struct ExtractSettings {
  std::filesystem::path root;        // program root
  std::filesystem::path cacheRoot;   // tile cache root; empty: root/TileData
  std::string server;                // tile-data server (a setting); empty: tiles are not fetched
  std::filesystem::path outputBase;  // empty: request folder / selection label
  DownloadLimits downloads;
  platform::HttpClient* http = nullptr;  // null: the default client
  DiskUsage* disk = nullptr;             // the run's work-file space, shown by the host; null: not kept
  // The free MiB of a folder's volume (-1 when it cannot be reached).
  std::function<std::int64_t(const std::filesystem::path&)> freeSpace = platform::FreeDiskMB;
};

struct KeptTile {
  pbf::TRequestTile tile;
  bool Clip = false;
  pbf::THeaderBBoxRecord box;
  TRings polygon;  // the selection clipped to the tile
};

struct StepLogEntry {
  std::string name;
  std::int64_t ms = 0;
  int step = 0;
};

struct ExtractResult {
  ExtractExit exit = ExtractExit::Failed;
  std::vector<KeptTile> kept;
  pbf::THeaderBBoxRecord selectionBox;    // the output file's box (SelectionBox of the selection)
  std::vector<std::string> missingTiles;  // keys dropped for want of a sound file
  std::size_t queuedDownloads = 0;
  std::vector<StepLogEntry> stepLog;
  std::vector<std::string> report;
  std::filesystem::path output;  // the file written, when one was
};

inline constexpr const char* kWorkFolder = "TMP/Pbf";
inline constexpr const char* kUtilityFolder = "StartData/Utils";
inline constexpr const char* kTileCacheFolder = "TileData";
// The selection's shapefile, in the request folder.
inline constexpr const char* kSelectionShapeName = "Poly";

// Empties (or creates) the work folder below the root; only a folder this
// program made (marked as owned) is emptied. EExtractError otherwise.
std::filesystem::path PrepareWorkFolder(const std::filesystem::path& root);

// The work files of a run take up to this many bytes per byte of the listed
// tiles (about 14 on Monaco), and the output file up to this many.
inline constexpr std::uint64_t kWorkBytesPerTileByte = 16;
inline constexpr std::uint64_t kOutputBytesPerTileByte = 2;

// The output file of a run: the output base, else the selection label in the
// request folder, with ".osm.pbf".
std::filesystem::path ExtractOutputFile(const pbf::TExtractionRequest& request, const ExtractSettings& settings);

// Before any work: the output file can be written (a regular file or nothing
// at its name, a folder that takes a new file) and the volumes of the work
// folder and the output file have room for what the listed tiles' sizes let
// expect (tiles of unknown size count for nothing). EExtractError otherwise.
void CheckExtractPlaces(const pbf::TExtractionRequest& request, const ExtractSettings& settings);

ExtractResult RunExtract(const pbf::TExtractionRequest& request, const ExtractSettings& settings, ExtractHost& host);

}  // namespace tavra::tavjoin
