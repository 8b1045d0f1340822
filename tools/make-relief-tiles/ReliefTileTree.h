// The relief tiles of one level over a box, as the tile-data server offers
// them or as the viewer keeps them in its cache below the program root.
// A level pairs a geographic resolution (tiles of the family "LoLa", between
// 60 degrees south and north) with a polar one (families "PolarS" and
// "PolarN", squares of the polar stereographic plane round each pole, as far
// as 59.8 degrees):
// - tile (column b, row c) of family F whose resolution has the folder
//   suffix R ("3s", "100M") is F + R + "/" + c + "/" + b + "_" + c + E, E
//   being ".jls" for the finest tiles (1 arc-second, 50 m and 25 m) and
//   ".binjls" otherwise;
// - its coast file is in "coast/LoLa/s" + R' (server) or "coast/LoLa/S" + R'
//   (cache), or "coast/PolarS/m" + R' and "coast/PolarN/m" + R' (both), R'
//   being R without its last character, then the tile's latitude part and
//   full part (N045/N045E007.bin).
// ".binjls" tiles carry one leading block (the tile's lowest and highest
// height), two for the 3 arc-second and 100 m tiles (the second: the tile's
// number of coast polylines), then the elevation block. Heights are coded
// without loss, so the viewer decodes exactly the heights given here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/make-start-data/relief/HeightField.h"
#include "viewer/layers/relief/JpegLs16Model.h"
#include "viewer/layers/relief/ReliefLevels.h"
#include "viewer/layers/relief/ReliefTileFiles.h"

namespace tavra::relieftiles {

inline constexpr std::int32_t kTileSamples = viewer::kReliefTileSamples;
inline constexpr std::int32_t kGridSide = viewer::kReliefGridSize;
inline constexpr std::int32_t kGridMargin = viewer::kReliefGridMargin;
inline constexpr std::int64_t kUnitsPerArcSecond = viewer::kUnitsPerArcSecond;   // global units
inline constexpr std::int64_t kUnitsPerDegree = 3600 * kUnitsPerArcSecond;       // 5,400,000
inline constexpr std::int32_t kHeightCorrection = startdata::kHeightCorrection;  // heights -6,500 .. 9,883 m
inline constexpr std::int64_t kMaxTilesPerRun = 20'000;                          // a box larger than this is refused

// A relief level of the viewer's table, with its name ("B3_100": "B", the
// arc-seconds of its geographic resolution, "_", the metres of its polar
// one) and both spacings.
struct ReliefLevel {
  viewer::EnumBases base = viewer::EnumBases::B432_6400;
  std::string name;
  std::int32_t arcSeconds = 0;
  std::int32_t polarMetres = 0;
};

// The level of that name (as the viewer spells it, matched exactly), or none.
std::optional<ReliefLevel> FindReliefLevel(std::string_view name);
// Every level's name, for messages.
std::string ReliefLevelNames();

// The viewer's tile families; viewer::FamilyName spells them.
using Family = viewer::TTypeProj;

struct TileKey {
  Family family = Family::LoLa;
  std::int32_t column = 0;
  std::int32_t row = 0;
};

// The folder suffix of the family's resolution in the level: "3s", "100M".
std::string SuffixOf(const ReliefLevel& level, Family family);
// The sample spacing: arc-seconds for geographic tiles, metres for polar ones.
std::int32_t SpacingOf(const ReliefLevel& level, Family family) noexcept;
// True for the finest tiles, written as single ".jls" files.
bool IsFinest(const ReliefLevel& level, Family family) noexcept;
// Leading blocks before the elevation block of a ".binjls" tile: two for the
// 3 arc-second and the 100 m tiles, one otherwise.
int LeadingBlocksOf(const ReliefLevel& level, Family family) noexcept;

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
// The polar tiles of one pole that the box's part beyond 59.8 degrees
// touches and that reach into that cap.
std::vector<TileKey> PolarTilesOfBox(const ReliefLevel& level, const GeoBox& box, Family family);
// Every tile of the box: geographic, then south, then north.
std::vector<TileKey> TilesOfBox(const ReliefLevel& level, const GeoBox& box);

// Paths below OUT of a tile and of its coast file.
std::filesystem::path TilePath(const ReliefLevel& level, TreeLayout layout, const TileKey& tile);
std::filesystem::path CoastPath(const ReliefLevel& level, TreeLayout layout, const TileKey& tile);

// The coding parameters of every written tile: no sample may differ.
viewer::JlsHeader LosslessHeader();

// A sample's place: longitude and latitude in degrees for geographic tiles;
// for polar tiles metres east (x) and north (y) on the plane of the pole.
struct TerrainPoint {
  Family family = Family::LoLa;
  double lon = 0, lat = 0;
  double x = 0, y = 0;
  double spacing = 0;  // of the tile's samples: arc-seconds, or metres on a polar plane
};
// Height in metres at a sample.
using HeightAt = std::function<std::int32_t(const TerrainPoint& point)>;

// The 256 x 256 heights of a tile, first row at the north edge plus the
// margin: sample (r, c) lies at ((column x 250 - 3 + c) s, ((row + 1) x 250
// + 3 - r) s), s the sample spacing (arc-seconds or metres).
std::vector<std::int16_t> TileGrid(const ReliefLevel& level, const TileKey& tile, const HeightAt& height);

// The land of a tile, as coast polylines (closed rings, points in global
// units, holes as rings of their own): none means open sea.
using CoastOfTile = std::function<std::vector<viewer::CoastPolyline>(const TileKey& tile)>;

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

// The whole tile as land: its outline in global units, every point on its
// edge (polar tiles: a point every tenth of an edge).
viewer::CoastPolyline TileOutline(const ReliefLevel& level, const TileKey& tile);

// Writes the level's tiles over the box below `out`. From land, tiles
// without land get no coast file and, at the finest level, no tile at all.
// Files are written under a temporary name, then renamed.
TreeResult WriteTiles(const std::filesystem::path& out, TreeLayout layout, const ReliefLevel& level, const GeoBox& box,
                      const HeightAt& height, CoastMode mode, const CoastOfTile& coast = nullptr);

}  // namespace tavra::relieftiles
