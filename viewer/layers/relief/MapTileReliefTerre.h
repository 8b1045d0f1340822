// One relief tile slot: which tile it holds (family, resolution, position),
// where the tile's files are, its 256 x 256 height grid with a 3-sample
// margin, the smoothed and sharpened copies of the finest levels, the coast
// polygons that cross it and its outline cut into pieces for the globe.
//
// A slot is empty (key kNoReliefKey), filling (a task runs: LoadedTask with
// LoadedDisk or LoadedHTTP), or loaded. A task writes only its own slot and
// clears LoadedTask last (release); readers load the flags with acquire.
// Grids are allocated the first time a slot is filled, the smoothed and
// sharpened copies only on the levels that use them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/HttpClient.h"
#include "viewer/foundation/tiles/Store.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/layers/relief/ReliefLevels.h"
#include "viewer/layers/relief/ReliefTileFiles.h"

namespace tavra::viewer {

inline constexpr std::size_t kReliefGridCells = static_cast<std::size_t>(kReliefGridSize) * kReliefGridSize;
// Largest ".binjls" tile or coast file a slot reads or downloads.
inline constexpr std::size_t kMaxReliefFileBytes = std::size_t{16} << 20;

// A coast file whose reply went past MaxFileBytes: asking again brings the
// same reply back.
class ReliefReplyTooLarge : public ReliefCodecError {
 public:
  using ReliefCodecError::ReliefCodecError;
};

// Where a slot reads and fetches: folders and the server (a setting).
struct TReliefSources {
  std::string TileDataFolder;   // cache of downloaded tiles and coasts
  std::string StartDataFolder;  // base relief files and base coasts
  std::string Server;           // tile-data server base; empty: offline
  platform::HttpRequestOptions Http{};
  std::size_t MaxFileBytes = kMaxReliefFileBytes;
};

class MapTileReliefTerre {
 public:
  MapTileReliefTerre() = default;
  MapTileReliefTerre(const MapTileReliefTerre&) = delete;
  MapTileReliefTerre& operator=(const MapTileReliefTerre&) = delete;

  // --- Flags ---
  bool BadFile = false;
  std::atomic<bool> LoadedTask{false};
  std::atomic<bool> Loaded{false};
  std::atomic<bool> LoadedDisk{false};
  std::atomic<bool> LoadedHTTP{false};

  // --- Files ---
  std::string URL, Fichier, FichierRelief, FichierCoast, UrlCoast, FichierCoast1, ConcatFichierRelief;

  // --- Identity and geometry ---
  std::uint64_t Idx = kNoReliefKey;
  std::int32_t priority = 1;
  // The per-paint step that last kept this slot's tile or filled it (eviction skips it in that step).
  std::uint64_t WantedStep = 0;
  bool ModeTile = false;
  std::uint8_t Decoupe = 1;
  std::uint8_t TileZoomActif = 0;
  EnumBases Level = EnumBases::B432_6400;
  bool Cross180Plus = false;
  bool Cross180Moins = false;
  std::uint16_t SizeTile = kReliefTileSamples;
  bool TileMer = false;
  bool CorrectionPolarN = false;
  std::int32_t DepX = 0, DepY = 0, FinX = 0, FinY = 0, OrigX = 0, OrigY = 0;
  std::int32_t Scale = 0;
  std::int32_t LoX = 2147483647;
  std::int32_t LaY = 2147483647;
  TTypeProj TypeProj = TTypeProj::LoLa;

  // --- Contents (row-major, 256 x 256; empty until first filled) ---
  std::vector<std::int16_t> Ptr, Mean, MeanX;
  std::unique_ptr<TChainStoreBis> PolyTerre;
  std::unique_ptr<TChainStoreBase> DecoupeTile;
  bool Terre = false;
  bool FullTerre = false;
  // The tile was made from a coarser level (neither cached nor served).
  bool Derived = false;

  // Empties the slot: strings, flags, key, coast and outline (grids are kept
  // for the next tile). Not while a task runs.
  void Empty();
  // Takes wanted tile `pave` at half-zoom `halfZoom` of level `level`:
  // identity, files, extent, switches; builds the outline. Creates the
  // cache folder of the elevation tile when `modeTile`.
  void Fill(const PaveCoord& pave, int halfZoom, EnumBases level, bool modeTile, const TReliefSources& sources);
  // Extent and origin from column, row and scale; the antimeridian flags of a geographic tile.
  void ComputeExtent();
  // Rebuilds DecoupeTile from the extent, cut Decoupe x Decoupe times.
  void BuildOutline(long double polarLimitDegrees = 60.0L);

  // Reads the heights (and the coasts of a ".binjls" tile) into the slot:
  // a ".jls" tile from Fichier; a ".binjls" tile from Fichier (ModeTile) or
  // from the base relief file. Raises ReliefCodecError on any failure. The
  // coast download (cache levels) uses `sources` and stops when `cancel` is set.
  void ReadTile(const TReliefSources& sources, const std::atomic<bool>* cancel);
  // The same from a ".binjls" tile's content already in memory (`where` names it).
  void ReadContent(std::span<const std::uint8_t> content, const std::string& where, const TReliefSources& sources,
                   const std::atomic<bool>* cancel);
  // Mean and MeanX from Ptr where the level keeps them.
  void ComputeFilters();
  // Reads the coast polygons of a coast file already in memory. Points on the
  // tile's edges are cuts, not coast; so are points on the edges of `cuts`
  // (boxes in the family's plane: global units, or metres on a polar plane),
  // the tiles a land was clipped to before.
  void SetCoast(const std::vector<CoastPolyline>& polylines, std::span<const std::array<double, 4>> cuts = {});

  // The height grid for reading (empty span when none).
  std::span<const std::int16_t> Heights() const noexcept { return {Ptr.data(), Ptr.size()}; }

 private:
  void LoadCoast(const TReliefSources& sources, const std::atomic<bool>* cancel);
};

// The smoothed grid: 2h + the 3 x 3 mean of the samples inside the grid
// (rounded half to even), saturated to 16 bits.
void ComputeMean(std::span<const std::int16_t> h, std::span<std::int16_t> out);
// The sharpened grid: h minus the Laplacian of clamped neighbours for h > 0,
// saturated, negatives made 0; h where h <= 0.
void ComputeMeanX(std::span<const std::int16_t> h, std::span<std::int16_t> out);

// A relief tile or coast file is there (a regular file; an empty name is none).
bool FileExists(const std::string& file);

}  // namespace tavra::viewer
