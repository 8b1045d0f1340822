// How relief tiles are organised: geographic resolutions (arc-seconds) and
// polar resolutions (metres on the polar stereographic planes), relief
// levels that pair one of each, the table by half-zoom that chooses the
// level, the slot counts of the relief cache, the tile key, and the files
// and server addresses of a tile. Everything here is constant data and pure
// functions of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "viewer/foundation/tiles/UnitTileCoord.h"

namespace tavra::viewer {

enum class EnumReliefLoLa : std::uint8_t { R432s, R216s, R144s, R72s, R48s, R24s, R12s, R6s, R3s, R1S };
enum class EnumPOlar : std::uint8_t { M6400, M3200, M1600, M800, M400, M200, M100, M50, M25 };
enum class EnumBases : std::uint8_t {
  B432_6400,
  B432_3200,
  B216_3200,
  B216_1600,
  B144_3200,
  B144_1600,
  B72_3200,
  B72_1600,
  B48_1600,
  B48_800,
  B48_400,
  B24_1600,
  B24_800,
  B24_200,
  B12_400,
  B6_200,
  B6_100,
  B6_50,
  B3_100,
  B3_50,
  B1_50,
  B1_25
};
inline constexpr int kReliefLoLaCount = 10;
inline constexpr int kReliefPolarCount = 9;
inline constexpr int kReliefLevelCount = 22;

inline constexpr std::int32_t kReliefTileSamples = 250;  // samples per tile side
inline constexpr std::int32_t kReliefGridMargin = 3;     // grid samples beyond each tile side
inline constexpr std::int32_t kReliefGridSize = 256;     // grid samples per side
inline constexpr std::int32_t kUnitsPerArcSecond = 1500;
inline constexpr int kFirstHalfZoom = 6;
inline constexpr int kLastHalfZoom = 40;
inline constexpr int kHalfZoomCount = kLastHalfZoom - kFirstHalfZoom + 1;
// Slots of a level with slots from half-zoom 12 on.
inline constexpr int kReliefLevelSlots = 150;
inline constexpr std::uint64_t kNoReliefKey = ~std::uint64_t{0};

struct TReliefLoLaRes {
  std::int32_t ArcSeconds;
  std::int32_t Columns;
  std::int32_t Rows;
  const char* Rep;
};
struct TReliefPolarRes {
  std::int32_t Metres;
  std::int32_t SearchGrid;  // grid size the tile search uses
  const char* Rep;
};
struct TReliefLevel {
  EnumReliefLoLa LoLa;
  EnumPOlar Polar;
};
struct TReliefZoomRow {
  EnumBases Level;
  std::uint8_t LoLaCut;   // cuts per side of a geographic tile's outline
  std::uint8_t PolarCut;  // the same for polar tiles
  bool Base;              // the level is the base set loaded at start
  std::int32_t Slots;     // slot count (rows 6 .. 11; 0: the later rows' 150)
};

extern const std::array<TReliefLoLaRes, kReliefLoLaCount> TabReliefLoLa;
extern const std::array<TReliefPolarRes, kReliefPolarCount> TabReliefPolar;
extern const std::array<TReliefLevel, kReliefLevelCount> TabBaseRelief;
extern const std::array<TReliefZoomRow, kHalfZoomCount> TabReliefZoomDefault;

// The row of half-zoom h, clamped to 6 .. 40.
const TReliefZoomRow& ReliefZoomRow(int halfZoom) noexcept;
const TReliefLoLaRes& LoLaRes(EnumReliefLoLa r) noexcept;
const TReliefPolarRes& PolarRes(EnumPOlar r) noexcept;
const TReliefLevel& LevelPair(EnumBases level) noexcept;

// Sample spacing of a family at a level: global units for LoLa, metres for polar tiles.
std::int32_t LevelScale(EnumBases level, TTypeProj family) noexcept;
const char* LevelRep(EnumBases level, TTypeProj family) noexcept;

// What the tile searches need of a resolution.
TReliefBaseGrid LoLaSearchGrid(EnumReliefLoLa r);
TReliefBaseGrid PolarSearchGrid(EnumPOlar r);

// The slots of each level (base level included) as construction computes
// them from the table: later rows overwrite earlier ones; 0 for levels that
// no row names.
struct TReliefLevelSlots {
  std::array<std::int32_t, kReliefLevelCount> Slots{};
  std::array<bool, kReliefLevelCount> Base{};
};
TReliefLevelSlots ReliefLevelSlots() noexcept;

// Levels from B3_100 on keep a smoothed grid; from B1_50 on also a sharpened one.
bool LevelHasMean(EnumBases level) noexcept;
bool LevelHasMeanX(EnumBases level) noexcept;

// The tile key: bytes 0-1 the column (16-bit two's complement), 2-3 the row,
// byte 4 the resolution ordinal of the family, byte 5 the family ordinal.
std::uint64_t ReliefTileKey(std::int32_t column, std::int32_t row, std::uint8_t resolution, TTypeProj family) noexcept;
// The key of a wanted tile, from its family, spacing and position. A spacing
// that names no resolution of the family gives kNoReliefKey.
std::uint64_t ReliefTileKey(const PaveCoord& pave) noexcept;
// The resolution ordinal of a family's spacing; -1 when none.
int ResolutionOfScale(TTypeProj family, std::int32_t scale) noexcept;

const char* FamilyName(TTypeProj family) noexcept;
// ".jls" tiles: 1" geographic, 50 m and 25 m polar tiles.
bool IsJlsTile(TTypeProj family, std::int32_t scale) noexcept;
// Leading blocks of a ".binjls" tile: two for 3" geographic and 100 m polar tiles.
int LeadingBlocks(TTypeProj family, std::int32_t scale) noexcept;

// The coast file name parts: "N045" and "N045E007" for column 7, row 45.
std::string CoastLatitudePart(std::int32_t row);
std::string CoastFullPart(std::int32_t column, std::int32_t row);

// A tile's file below the tile folder (the cache's "TileData", the server's
// "public/FullTILEDATA"): family, `rep`, "/" row "/" column "_" row and
// ".jls" or ".binjls", as "LoLa3s/209/35_209.binjls".
std::string ReliefTileRelative(TTypeProj family, std::int32_t scale, const std::string& rep, std::int32_t column,
                               std::int32_t row);
// The coast folder of a resolution below the tile folder, `rep` without its
// last character: "coast/LoLa/S3" in the cache, "coast/LoLa/s3" on the
// server, "coast/PolarN/m100" in both.
std::string CoastFolderRelative(TTypeProj family, const std::string& rep, bool server);

// Paths and addresses of one tile (folders end without a separator).
struct TReliefTilePaths {
  std::string FichierRelief;  // cache file of the elevation tile
  std::string URL;            // its download address (empty without a server)
  std::string FichierCoast;   // base set's coast folder
  std::string UrlCoast;       // server coast folder (empty without a server)
  std::string FichierCoast1;  // cache coast folder
  std::string BaseRelief;     // base relief file without its extension
};
// `tileData` and `startData` are the program's TileData and StartData folders
// (with or without a final separator); `server` the tile-data server's base.
TReliefTilePaths ReliefTilePaths(TTypeProj family, std::int32_t scale, const std::string& rep, std::int32_t column,
                                 std::int32_t row, const std::string& tileData, const std::string& startData,
                                 const std::string& server);

}  // namespace tavra::viewer
