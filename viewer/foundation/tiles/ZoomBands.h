// The seven zoom bands of the viewer's OSM data: band 0 is the store file the
// user opened, bands 1 to 6 the world map's bands from "Z15Z20" (deepest) to
// "Z3Z6". Each band has an index of the tiles it holds: the sorted list of
// their QRST keys and, for a packed store file, each tile's offset and size.
//
// Keys come from outside (key lists from the tile-data server, packed file
// indexes) and later become folder names, file names and addresses: every key
// is checked (t[qrst]{0,24}) when the index loads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/foundation/base/ProgramFolders.h"

namespace tavra::pbf {
class TPackedStoreFile;
}

namespace tavra::viewer {

inline constexpr std::size_t kZoomBandCount = 7;
// FileUNPbf of a band whose tiles are single files fetched by key.
inline constexpr const char* kOnlineBandFile = "OnLine";
// A key list file is the OSMHeader start-data folder + this + the band name.
inline constexpr const char* kKeyListPrefix = "Header";
// ZoomDEpart starts from this before the keys are seen.
inline constexpr std::uint8_t kBandStartZoomCeiling = 20;
// The index of the band of the opened store file.
inline constexpr std::size_t kOpenedStoreBand = 0;
// Band 0, the opened store file, is searched from this zoom down.
inline constexpr std::uint8_t kOpenedStoreStartZoom = 3;

struct OSMZoom {
  std::string ZoomBase;  // band name, used in file names ("Z15Z20" ...)
  std::uint8_t BaseMinZoom = 0;
  std::uint8_t BaseMaxZoom = 0;
  std::uint8_t MaxZoomCarre = 0;  // deepest key zoom of the index
  std::uint8_t ZoomDEpart = 0;    // shallowest key zoom of the index
  std::uint8_t DecoupSpherical = 0;
  std::int32_t AltMinZoom = 0;  // the view takes the first of bands 1..6 whose bound is >= its altitude
  std::int32_t AltMaxZoom = 0;
  std::string FileUNPbf;                // packed store file, kOnlineBandFile, or empty (no data)
  std::string Fichier;                  // file name of the band's packed file
  std::vector<std::string> ListPbf;     // the tile keys, ascending, no duplicates
  std::vector<std::uint64_t> Pos;       // byte offset of each tile (0 for single files)
  std::vector<std::uint32_t> DataSize;  // bytes of each tile (0 for single files)
  // The band's packed store file, open while its index is loaded; load tasks
  // share it (each keeps it open until its slot is reused).
  std::shared_ptr<const pbf::TPackedStoreFile> Store;
  bool Mem = false;       // the whole band is loaded as a base set at start
  bool ModeTile = false;  // index from a key list, tiles are single files
  double MinLo = 0, MinLa = 0, MaxLo = 0, MaxLa = 0;

  // Position of `key` in ListPbf, or -1.
  std::ptrdiff_t Find(std::string_view key) const noexcept;
};

// Where a tile of a packed band lies: the band's open file and the tile's
// stretch of it, all that a load task needs to read the tile.
struct TStoreStretch {
  std::shared_ptr<const pbf::TPackedStoreFile> File;  // null: no stretch
  std::uint64_t Offset = 0;
  std::uint64_t Size = 0;
};

// The stretch of tile `index` of a packed band whose index is loaded; throws
// the store's EStoreError when the band has no open file or no such entry.
TStoreStretch BandTileStretch(const OSMZoom& band, std::size_t index);

// Size of one pixel of `zoom` in global units divided by tan 50 degrees, rounded.
std::int32_t ZoomAltitude(int zoom);

// Builds ListPbf, Pos, DataSize, MaxZoomCarre, ZoomDEpart and the extent of a
// band: from its key list file (ModeTile bands only read it) or its packed
// store file, which stays open as Store. A key list that cannot be opened or
// holds a line that is not a valid key raises ETavraException naming the file
// and line; a packed file that cannot be read or whose index is damaged
// raises the store's EStoreError.
void LoadZoomBandIndex(OSMZoom& band, const std::filesystem::path& keyListFile);
// The same for a band held in a packed store file; a ModeTile band, whose key
// list lies below a program root, raises ETavraException (see TZoomBands).
void LoadZoomBandIndex(OSMZoom& band);

// The seven bands of one map: the store file its owner opened as band 0 and
// the world map's bands of its program root. Each map owns its set, handed in
// by its owner as its style is, so two maps on two stores or two roots never
// see each other's bands.
class TZoomBands {
 public:
  // The bands with their fixed values: band 6's packed file lies in the Osm
  // start-data folder of `folders` and the key lists below their root. With
  // no folders (no root) band 6's file is its bare name and no key list can
  // be read: a set for a store file opened alone.
  explicit TZoomBands(TProgramFolders folders = {});

  OSMZoom& operator[](std::size_t band) noexcept { return OSMZooms[band]; }
  const OSMZoom& operator[](std::size_t band) const noexcept { return OSMZooms[band]; }
  static constexpr std::size_t size() noexcept { return kZoomBandCount; }
  auto begin() noexcept { return OSMZooms.begin(); }
  auto end() noexcept { return OSMZooms.end(); }
  auto begin() const noexcept { return OSMZooms.begin(); }
  auto end() const noexcept { return OSMZooms.end(); }
  const TProgramFolders& Folders() const noexcept { return folders_; }

  // The key list file of a ModeTile band below the root; raises
  // ETavraException when the set has no root.
  std::filesystem::path KeyListFile(const OSMZoom& band) const;
  // LoadZoomBandIndex for band `band`, a ModeTile band from its key list
  // file below the root; the opened store (band 0) is searched from zoom 3
  // whatever its index says.
  void LoadIndex(std::size_t band);
  // LoadIndex for every band with a FileUNPbf.
  void LoadAll();
  // Empties the index of every band with a FileUNPbf and closes its Store.
  void FreeIndexes() noexcept;
  // Opens the packed store file `file` as band 0 (its old index dropped).
  void OpenStore(const std::string& file);

  std::array<OSMZoom, kZoomBandCount> OSMZooms;

 private:
  TProgramFolders folders_;
};

}  // namespace tavra::viewer
