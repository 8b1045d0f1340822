// The relief tiles of one level over a box, as the tile-data server offers
// them or as the viewer keeps them in its cache below the program root:
// - the geographic tile (column b, row c) of a resolution with folder suffix R
//   is "LoLa" + R + "/" + c + "/" + b + "_" + c + E, E being ".jls" for the
//   finest tiles (1 arc-second) and ".binjls" otherwise;
// - its coast file is "coast/LoLa/s" + R' (server) or "coast/LoLa/S" + R'
//   (cache), R' being R without its last character, then the tile's
//   latitude part and full part (N045/N045E007.bin).
// ".binjls" tiles carry one leading block (the tile's lowest and highest
// height), two for the 3 arc-second tiles (the second: the tile's number of
// coast polylines), then the elevation block. Heights are coded without loss,
// so the viewer decodes exactly the heights given here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/layers/relief/JpegLs16Model.h"
#include "viewer/layers/relief/ReliefTileFiles.h"

namespace tavra::relieftiles {

inline constexpr std::int32_t kTileSamples = 250;
inline constexpr std::int32_t kGridSide = 256;
inline constexpr std::int32_t kGridMargin = 3;
inline constexpr std::int64_t kUnitsPerArcSecond = 1500;      // global units
inline constexpr std::int64_t kUnitsPerDegree = 3600 * 1500;  // 5,400,000
inline constexpr std::int32_t kHeightCorrection = 6500;       // heights -6,500 .. 9,883 m
inline constexpr std::int64_t kMaxTilesPerRun = 20'000;       // a box larger than this is refused

// A relief level: its name ("B3_100"), the arc-seconds of its geographic
// resolution and that resolution's folder suffix ("3s").
struct ReliefLevel {
  std::string_view name;
  std::int32_t arcSeconds;
  std::string_view suffix;
  std::int32_t polarMetres;
};

// The level of that name (as the viewer spells it, matched exactly), or none.
std::optional<ReliefLevel> FindReliefLevel(std::string_view name);
// Every level's name, for messages.
std::string ReliefLevelNames();

// True for the finest geographic tiles, written as single ".jls" files.
bool IsFinestLoLa(const ReliefLevel& level) noexcept;
// Leading blocks before the elevation block of a ".binjls" tile: two for the
// 3 arc-second tiles, one otherwise.
int LeadingBlocksOf(const ReliefLevel& level) noexcept;

enum class TreeLayout {
  Server,  // OUT/public/FullTILEDATA/...
  Cache,   // OUT is a program root: OUT/TileData/...
};

// A box in degrees.
struct GeoBox {
  double west = 0, south = 0, east = 0, north = 0;
};
// "W,S,E,N" in degrees; raises TavraError for anything else or an empty box.
GeoBox ParseGeoBox(std::string_view text);

// The columns and rows of the level's geographic tiles that the box touches,
// within the globe and between 60 degrees south and north.
struct TileRange {
  std::int32_t firstColumn = 0, lastColumn = -1, firstRow = 0, lastRow = -1;
  std::int64_t Count() const noexcept {
    return static_cast<std::int64_t>(lastColumn - firstColumn + 1) * (lastRow - firstRow + 1);
  }
};
TileRange LoLaTilesOfBox(const ReliefLevel& level, const GeoBox& box);

// Paths below OUT of a tile and of its coast file.
std::filesystem::path LoLaTilePath(const ReliefLevel& level, TreeLayout layout, std::int32_t column, std::int32_t row);
std::filesystem::path LoLaCoastPath(const ReliefLevel& level, TreeLayout layout, std::int32_t column, std::int32_t row);

// The coding parameters of every written tile: no sample may differ.
viewer::JlsHeader LosslessHeader();

// Height in metres at a point (longitude, latitude in degrees).
using HeightAt = std::function<std::int32_t(double lonDegrees, double latDegrees)>;

// The 256 x 256 heights of geographic tile (column, row), first row at the
// north edge plus the margin: sample (r, c) lies at
// ((column x 250 - 3 + c) a, ((row + 1) x 250 + 3 - r) a) arc-seconds.
std::vector<std::int16_t> LoLaTileGrid(const ReliefLevel& level, std::int32_t column, std::int32_t row,
                                       const HeightAt& height);

// The land of a tile, as coast polylines (closed rings, points in global
// units, holes as rings of their own): none means open sea.
using CoastOfTile = std::function<std::vector<viewer::CoastPolyline>(std::int32_t column, std::int32_t row)>;

struct TreeResult {
  std::int64_t tiles = 0;       // elevation tiles written
  std::int64_t coastFiles = 0;  // coast files written
  std::int64_t seaTiles = 0;    // finest tiles left out: no land
};

enum class CoastMode {
  WholeLand,  // every tile is land: its coast file is the tile's outline
  FromLand,   // the land a CoastOfTile gives
  None,       // no coast file at all (the land is not known)
};

// Writes the level's tiles over the box below `out`. From land, tiles
// without land get no coast file and, at the finest level, no tile at all.
// Files are written under a temporary name, then renamed.
TreeResult WriteLoLaTiles(const std::filesystem::path& out, TreeLayout layout, const ReliefLevel& level,
                          const GeoBox& box, const HeightAt& height, CoastMode mode,
                          const CoastOfTile& coast = nullptr);

}  // namespace tavra::relieftiles
