/*
 * Turns a view's half-zoom into relief resolutions, and a tile's identity into its key, file names
 * and addresses. A half-zoom selects a row, the row a level, and the level a pair of resolutions,
 * one geographic and one polar, from which spacing, tile counts and folder names are read. The
 * tables are constant and indexed directly by enum value, so their order must match the enums; the
 * half-zoom alone is clamped. The same spacing also decides a tile's key and its file type, which
 * ties the path builders to the tables.
 */
#include "viewer/layers/relief/ReliefLevels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tavra::viewer {

using enum EnumReliefLoLa;
using enum EnumPOlar;
using enum EnumBases;

// With 250 samples a side, spacing x 250 x columns makes the full 1,296,000 arc seconds of a turn:
// 432 x 250 is 30 degrees, hence 12 columns and 6 rows. A new row must keep this, and its position
// is the resolution number put in tile keys.
const std::array<TReliefLoLaRes, kReliefLoLaCount> TabReliefLoLa = {{
    {432, 12, 6, "432s"},
    {216, 24, 12, "216s"},
    {144, 36, 18, "144s"},
    {72, 72, 36, "72s"},
    {48, 108, 54, "48s"},
    {24, 216, 108, "24s"},
    {12, 432, 216, "12s"},
    {6, 864, 432, "6s"},
    {3, 1728, 864, "3s"},
    {1, 5184, 2592, "1s"},
}};

// The area covered is not the same for all spacings: 18 tiles of 1600 km at 6400 m make 28,800 km,
// the next three make 14,400 km, and those from 400 m down 7000 km. That is why 400 m has fewer
// tiles than 800 m.
const std::array<TReliefPolarRes, kReliefPolarCount> TabReliefPolar = {{
    {6400, 18, "6400M"},
    {3200, 18, "3200M"},
    {1600, 36, "1600M"},
    {800, 72, "800M"},
    {400, 70, "400M"},
    {200, 140, "200M"},
    {100, 280, "100M"},
    {50, 560, "50M"},
    {25, 1120, "25M"},
}};

// Indexed by EnumBases. One resolution can appear in several pairs (3200 m is in four), so a
// spacing does not identify a level.
const std::array<TReliefLevel, kReliefLevelCount> TabBaseRelief = {{
    {R432s, M6400}, {R432s, M3200}, {R216s, M3200}, {R216s, M1600}, {R144s, M3200}, {R144s, M1600},
    {R72s, M3200},  {R72s, M1600},  {R48s, M1600},  {R48s, M800},   {R48s, M400},   {R24s, M1600},
    {R24s, M800},   {R24s, M200},   {R12s, M400},   {R6s, M200},    {R6s, M100},    {R6s, M50},
    {R3s, M100},    {R3s, M50},     {R1S, M50},     {R1S, M25},
}};

namespace {

constexpr TReliefZoomRow Row(EnumBases level, std::uint8_t lola, std::uint8_t polar, bool base = false,
                             std::int32_t slots = 0) {
  return {level, lola, polar, base, slots};
}

}  // namespace

// Entry i is half-zoom kFirstHalfZoom + i. Rows of the same level must carry the same base flag
// and slot count, because ReliefLevelSlots lets the last row read win. Rows from 12 on leave the
// count at 0 and get the common one there.
const std::array<TReliefZoomRow, kHalfZoomCount> TabReliefZoomDefault = {{
    Row(B432_6400, 2, 4, true, 120),   // 6
    Row(B432_6400, 2, 4, true, 120),   // 7
    Row(B432_6400, 2, 4, true, 120),   // 8
    Row(B432_6400, 2, 4, true, 120),   // 9
    Row(B432_6400, 2, 2, true, 120),   // 10
    Row(B216_3200, 2, 2, false, 336),  // 11
    Row(B144_3200, 2, 2),              // 12
    Row(B144_3200, 2, 2),              // 13
    Row(B72_1600, 1, 1),               // 14
    Row(B72_1600, 1, 1),               // 15
    Row(B72_1600, 1, 1),               // 16
    Row(B24_800, 1, 1),                // 17
    Row(B24_800, 1, 1),                // 18
    Row(B12_400, 1, 1),                // 19
    Row(B12_400, 1, 1),                // 20
    Row(B6_200, 1, 1),                 // 21
    Row(B6_100, 1, 1),                 // 22
    Row(B6_100, 1, 1),                 // 23
    Row(B3_100, 1, 1),                 // 24
    Row(B3_100, 1, 1),                 // 25
    Row(B3_100, 1, 1),                 // 26
    Row(B1_50, 1, 1),                  // 27
    Row(B1_50, 1, 1),                  // 28
    Row(B1_25, 1, 1),
    Row(B1_25, 1, 1),
    Row(B1_25, 1, 1),
    Row(B1_25, 1, 1),
    Row(B1_25, 1, 1),
    Row(B1_25, 1, 1),
    Row(B1_25, 1, 1),
    Row(B1_25, 1, 1),
    Row(B1_25, 1, 1),
    Row(B1_25, 1, 1),
    Row(B1_25, 1, 1),
    Row(B1_25, 1, 1),  // 29 .. 40
}};

const TReliefZoomRow& ReliefZoomRow(int halfZoom) noexcept {
  // Views outside the table use its nearest end: half-zoom 50 reads the row of 40.
  const int h = std::clamp(halfZoom, kFirstHalfZoom, kLastHalfZoom);
  return TabReliefZoomDefault[static_cast<std::size_t>(h - kFirstHalfZoom)];
}

const TReliefLoLaRes& LoLaRes(EnumReliefLoLa r) noexcept {
  return TabReliefLoLa[static_cast<std::size_t>(r)];
}
const TReliefPolarRes& PolarRes(EnumPOlar r) noexcept {
  return TabReliefPolar[static_cast<std::size_t>(r)];
}
const TReliefLevel& LevelPair(EnumBases level) noexcept {
  return TabBaseRelief[static_cast<std::size_t>(level)];
}

// The unit depends on the family: 432 arc seconds gives 648,000 global units, while a polar level
// gives plain metres. Compare scales only within one family.
std::int32_t LevelScale(EnumBases level, TTypeProj family) noexcept {
  const TReliefLevel& pair = LevelPair(level);
  if (family == TTypeProj::LoLa) return LoLaRes(pair.LoLa).ArcSeconds * kUnitsPerArcSecond;
  return PolarRes(pair.Polar).Metres;
}

const char* LevelRep(EnumBases level, TTypeProj family) noexcept {
  const TReliefLevel& pair = LevelPair(level);
  return family == TTypeProj::LoLa ? LoLaRes(pair.LoLa).Rep : PolarRes(pair.Polar).Rep;
}

TReliefBaseGrid LoLaSearchGrid(EnumReliefLoLa r) {
  const TReliefLoLaRes& res = LoLaRes(r);
  // The spacing here is in arc seconds, unlike the global units of LevelScale.
  return TReliefBaseGrid{static_cast<long double>(res.ArcSeconds), res.Columns, res.Rows,
                         static_cast<std::uint16_t>(kReliefTileSamples), res.Rep};
}

TReliefBaseGrid PolarSearchGrid(EnumPOlar r) {
  const TReliefPolarRes& res = PolarRes(r);
  // Polar grids are square, so one count serves both directions.
  return TReliefBaseGrid{static_cast<long double>(res.Metres), res.SearchGrid, res.SearchGrid,
                         static_cast<std::uint16_t>(kReliefTileSamples), res.Rep};
}

TReliefLevelSlots ReliefLevelSlots() noexcept {
  TReliefLevelSlots s;
  for (int h = kFirstHalfZoom; h <= kLastHalfZoom; ++h) {
    const TReliefZoomRow& row = ReliefZoomRow(h);
    const auto k = static_cast<std::size_t>(row.Level);
    s.Base[k] = row.Base;
    // Levels that no row names keep their initial values; CoarserReliefLevels passes over those
    // whose count is not positive.
    s.Slots[k] = h <= 11 ? row.Slots : kReliefLevelSlots;
  }
  return s;
}

bool LevelHasMean(EnumBases level) noexcept {
  // Relies on the enum's order, as does LevelHasMeanX: a level inserted or moved there changes
  // which tiles carry the filtered grids.
  return level >= B3_100;
}
bool LevelHasMeanX(EnumBases level) noexcept {
  return level >= B1_50;
}

std::uint64_t ReliefTileKey(std::int32_t column, std::int32_t row, std::uint8_t resolution, TTypeProj family) noexcept {
  // Column takes bits 0 to 15, row 16 to 31, resolution 32 to 39, family from 40. Going through 16
  // bits first keeps a negative number's sign bits out of the other fields: column -1, row 2 gives
  // 0x0002FFFF in the low half. Tile numbers stay within a few thousand, so none collide.
  return std::uint64_t{static_cast<std::uint16_t>(column)} | (std::uint64_t{static_cast<std::uint16_t>(row)} << 16) |
         (std::uint64_t{resolution} << 32) | (std::uint64_t{static_cast<std::uint8_t>(family)} << 40);
}

int ResolutionOfScale(TTypeProj family, std::int32_t scale) noexcept {
  if (family == TTypeProj::LoLa) {
    // Matches the spacing exactly: 6 arc seconds gives 7, and 100 m polar gives 6. Both families
    // number from 0, so a number means nothing without its family.
    for (int k = 0; k < kReliefLoLaCount; ++k)
      if (TabReliefLoLa[static_cast<std::size_t>(k)].ArcSeconds * kUnitsPerArcSecond == scale) return k;
    return -1;
  }
  for (int k = 0; k < kReliefPolarCount; ++k)
    if (TabReliefPolar[static_cast<std::size_t>(k)].Metres == scale) return k;
  return -1;
}

std::uint64_t ReliefTileKey(const PaveCoord& pave) noexcept {
  const int r = ResolutionOfScale(pave.TProj, pave.Scale);
  // Must come before the cast to 8 bits, which would turn -1 into 255 and make an ordinary-looking
  // key.
  if (r < 0) return kNoReliefKey;
  return ReliefTileKey(pave.ii, pave.jj, static_cast<std::uint8_t>(r), pave.TProj);
}

const char* FamilyName(TTypeProj family) noexcept {
  switch (family) {
    case TTypeProj::LoLa:
      return "LoLa";
    case TTypeProj::PolarS:
      return "PolarS";
    case TTypeProj::PolarN:
      return "PolarN";
  }
  return "LoLa";
}

// Decides the extension in ReliefTileRelative, so a change here also renames the tiles looked for
// in the cache and on the server.
bool IsJlsTile(TTypeProj family, std::int32_t scale) noexcept {
  if (family == TTypeProj::LoLa) return scale == kUnitsPerArcSecond;
  return scale == 50 || scale == 25;
}

int LeadingBlocks(TTypeProj family, std::int32_t scale) noexcept {
  if (family == TTypeProj::LoLa) return scale == 3 * kUnitsPerArcSecond ? 2 : 1;
  return scale == 100 ? 2 : 1;
}

std::string CoastLatitudePart(std::int32_t row) {
  char buf[16];
  // Row 0 counts as north: 0 gives N000 and -1 gives S001. Three digits is a minimum, so 1234
  // gives N1234.
  std::snprintf(buf, sizeof buf, "%c%03lld", row < 0 ? 'S' : 'N', std::llabs(static_cast<long long>(row)));
  return buf;
}

std::string CoastFullPart(std::int32_t column, std::int32_t row) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%03lld", column < 0 ? 'W' : 'E', std::llabs(static_cast<long long>(column)));
  // Latitude comes first: column -12, row 5 gives N005W012.
  return CoastLatitudePart(row) + buf;
}

namespace {

// Removes trailing separators so that joining with "/" never doubles them.
std::string Folder(std::string f) {
  while (!f.empty() && (f.back() == '/' || f.back() == '\\')) f.pop_back();
  return f;
}

}  // namespace

std::string ReliefTileRelative(TTypeProj family, std::int32_t scale, const std::string& rep, std::int32_t column,
                               std::int32_t row) {
  // Despite its name, c holds the row, which is both the folder and the second number of the file:
  // column 3, row -1 at 72s gives LoLa72s/-1/3_-1.binjls.
  const std::string c = std::to_string(row);
  return FamilyName(family) + rep + "/" + c + "/" + std::to_string(column) + "_" + c +
         (IsJlsTile(family, scale) ? ".jls" : ".binjls");
}

std::string CoastFolderRelative(TTypeProj family, const std::string& rep, bool server) {
  // Drops the unit letter, since the folder puts its own in front: 72s becomes S72 in the cache
  // and s72 on the server. Only the geographic folders differ in case between the two.
  const std::string repShort = rep.empty() ? rep : rep.substr(0, rep.size() - 1);
  const char* folder = family == TTypeProj::LoLa     ? (server ? "coast/LoLa/s" : "coast/LoLa/S")
                       : family == TTypeProj::PolarS ? "coast/PolarS/m"
                                                     : "coast/PolarN/m";
  return folder + repShort;
}

TReliefTilePaths ReliefTilePaths(TTypeProj family, std::int32_t scale, const std::string& rep, std::int32_t column,
                                 std::int32_t row, const std::string& tileData, const std::string& startData,
                                 const std::string& server) {
  TReliefTilePaths p;
  const std::string f = FamilyName(family);
  const std::string repShort = rep.empty() ? rep : rep.substr(0, rep.size() - 1);
  const std::string data = Folder(tileData);
  const std::string start = Folder(startData);
  const std::string base = Folder(server);
  // One relative path serves both cache and server, so the cache mirrors the server's tree.
  const std::string tail = ReliefTileRelative(family, scale, rep, column, row);
  p.FichierRelief = data + "/" + tail;
  // With no server set, URL and UrlCoast stay empty.
  if (!base.empty()) p.URL = base + "/public/FullTILEDATA/" + tail;
  const char* baseCoast = family == TTypeProj::LoLa     ? "/Relief/LoLa/S"
                          : family == TTypeProj::PolarS ? "/Relief/PolarS/M"
                                                        : "/Relief/PolarN/M";
  p.FichierCoast1 = data + "/" + CoastFolderRelative(family, rep, false);
  if (!base.empty()) p.UrlCoast = base + "/public/FullTILEDATA/" + CoastFolderRelative(family, rep, true);
  // The start folder has its own layout, with a capital M for polar coasts where the cache has a
  // small one.
  p.FichierCoast = start + baseCoast + repShort;
  p.BaseRelief = start + "/Relief/" + f + rep;
  return p;
}

}  // namespace tavra::viewer
