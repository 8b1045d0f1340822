/*
 * Turns a box in degrees and a relief level into tile files below an output folder. WriteTiles
 * drives the rest: TilesOfBox lists the tiles, TileGrid samples the height function for each, and
 * the grid is encoded and written under a path from TilePath, with a coast file beside it where
 * there is land. Spacing, suffix and file form depend on the level and the tile's family together,
 * so they are asked for again for each tile. Nothing is shared between calls; bad input and limits
 * end in a TavraError.
 */
#include "tools/make-relief-tiles/ReliefTileTree.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/LittleEndian.h"
#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "platform/TavraError.h"
#include "tools/make-start-data/relief/ReliefBaseSet.h"
#include "viewer/foundation/projection/PolarStereo.h"
#include "viewer/layers/relief/JpegLs16Encoder.h"

namespace tavra::relieftiles {

namespace {

// The level of the viewer's table, with the name built from its spacings.
ReliefLevel LevelOf(viewer::EnumBases base) {
  // The entry pairs two resolutions, and the name is built from their spacings: 1 arc-second with
  // 25 m gives "B1_25". No separate list of names has to be kept in step with the viewer's table.
  const viewer::TReliefLevel& pair = viewer::LevelPair(base);
  ReliefLevel level{base, "", viewer::LoLaRes(pair.LoLa).ArcSeconds, viewer::PolarRes(pair.Polar).Metres};
  level.name = 'B';
  level.name += std::to_string(level.arcSeconds);
  level.name += '_';
  level.name += std::to_string(level.polarMetres);
  return level;
}

// The two bands overlap by 0.2 degrees, so no gap opens where the grids meet. A box reaching into
// 59.8 to 60 degrees gets tiles of both kinds there.
constexpr double kLoLaLimitDegrees = 60.0;  // geographic tiles stop here; polar tiles go on
constexpr double kPolarCapDegrees = 59.8;   // polar tiles reach this far from their pole

// Tiles round the full circle of 1,296,000 arc-seconds. With 250 samples at 3 arc-seconds a tile
// spans 750, which gives 1,728. Columns run from minus half of this, rows from minus a quarter.
std::int32_t TilesAcross(const ReliefLevel& level) noexcept {
  return 1'296'000 / (kTileSamples * level.arcSeconds);
}

// Rounds toward minus infinity, where a plain cast would round toward zero: -0.5 tiles must give
// tile -1, not 0, or everything just west or south of zero would land in the wrong tile.
std::int32_t FloorDiv(double value, double step) noexcept {
  return static_cast<std::int32_t>(std::floor(value / step));
}

double ParseNumber(std::string_view text, std::string_view what) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "12x" fails, as does an empty text. from_chars also accepts
  // "inf" and "nan", which the finite test turns away.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    throw TavraError(std::string(what) + ": \"" + std::string(text) + "\" is not a number");
  return value;
}

std::string RelativeFolder(TreeLayout layout) {
  return layout == TreeLayout::Server ? "public/FullTILEDATA/" : "TileData/";
}

// A path below `out`, each existing folder matched without regard to case.
std::filesystem::path Below(const std::filesystem::path& out, const std::filesystem::path& relative) {
  // Without this, a case-sensitive file system could get a second folder beside one that differs
  // only in case, such as "S3" and "s3" among the coast folders.
  return platform::ResolveNoCase(out, relative.generic_string());
}

void WriteReplacing(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes, const char* what) {
  // The folder has to exist before the file is written; one that is already there is no error.
  std::filesystem::create_directories(file.parent_path());
  platform::WriteFileReplacing(file, bytes.data(), bytes.size(), what);
}

}  // namespace

std::optional<ReliefLevel> FindReliefLevel(std::string_view name) {
  // Relies on the enumerators running from 0 to kReliefLevelCount - 1 without gaps, as does
  // ReliefLevelNames.
  for (int k = 0; k < viewer::kReliefLevelCount; ++k) {
    ReliefLevel level = LevelOf(static_cast<viewer::EnumBases>(k));
    if (level.name == name) return level;
  }
  return std::nullopt;
}

std::string ReliefLevelNames() {
  std::string names;
  for (int k = 0; k < viewer::kReliefLevelCount; ++k) {
    if (!names.empty()) names += ", ";
    names += LevelOf(static_cast<viewer::EnumBases>(k)).name;
  }
  return names;
}

std::string SuffixOf(const ReliefLevel& level, Family family) {
  return viewer::LevelRep(level.base, family);
}

// The unit changes with the family, so a caller must convert to match: TileGrid divides by 3,600
// and TileOutline multiplies by kUnitsPerArcSecond for geographic tiles only.
std::int32_t SpacingOf(const ReliefLevel& level, Family family) noexcept {
  return family == Family::LoLa ? level.arcSeconds : level.polarMetres;
}

// An answer for one family does not settle the other, because a level pairs two independent
// resolutions.
bool IsFinest(const ReliefLevel& level, Family family) noexcept {
  return viewer::IsJlsTile(family, viewer::LevelScale(level.base, family));
}

int LeadingBlocksOf(const ReliefLevel& level, Family family) noexcept {
  return viewer::LeadingBlocks(family, viewer::LevelScale(level.base, family));
}

GeoBox ParseGeoBox(std::string_view text) {
  std::array<double, 4> values{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The last field takes all the remaining text instead of looking for a comma. A fifth value
    // therefore stays in it ("4,5") and is refused by ParseNumber.
    const std::size_t comma = i + 1 < values.size() ? text.find(',', at) : text.size();
    if (comma == std::string_view::npos) throw TavraError("box \"" + std::string(text) + "\" is not W,S,E,N");
    values[i] = ParseNumber(text.substr(at, comma - at), "box");
    at = comma + 1;
  }
  const GeoBox box{values[0], values[1], values[2], values[3]};
  // West must be less than east, so a box across the 180th meridian cannot be given as one box.
  if (box.west < -180 || box.east > 180 || box.south < -90 || box.north > 90 || box.west >= box.east ||
      box.south >= box.north)
    throw TavraError("box \"" + std::string(text) +
                     "\" is empty or leaves the globe (west < east within -180 .. 180, south < north within "
                     "-90 .. 90)");
  return box;
}

TileRange LoLaTilesOfBox(const ReliefLevel& level, const GeoBox& box) {
  const double tileDegrees = static_cast<double>(kTileSamples) * level.arcSeconds / 3600.0;
  const std::int32_t across = TilesAcross(level);
  TileRange range;
  const double south = std::max(box.south, -kLoLaLimitDegrees), north = std::min(box.north, kLoLaLimitDegrees);
  // The default range ends before it starts, so Count() is 0 and loops over it do nothing.
  if (south >= north) return range;  // wholly polar
  range.firstColumn = std::max(FloorDiv(box.west, tileDegrees), -across / 2);
  // Ceiling less one leaves out a tile that the box only meets at its edge. At 3 arc-seconds a
  // tile is 0.2083 degrees wide: 7 to 8 east gives columns 33 (from 33.6) to 38 (from 38.4), while
  // an east edge exactly on a boundary stops at the tile before it.
  range.lastColumn = std::min(static_cast<std::int32_t>(std::ceil(box.east / tileDegrees)) - 1, across / 2 - 1);
  range.firstRow = std::max(FloorDiv(south, tileDegrees), -across / 4);
  range.lastRow = std::min(static_cast<std::int32_t>(std::ceil(north / tileDegrees)) - 1, across / 4 - 1);
  return range;
}

std::vector<TileKey> PolarTilesOfBox(const ReliefLevel& level, const GeoBox& box, Family family) {
  const bool south = family == Family::PolarS;
  // The box's part in the cap, as latitudes counted from the equator toward the pole.
  const double from = std::max(south ? -box.north : box.south, kPolarCapDegrees);
  // In the south the signs flip and the edges swap roles: a box from -80 to -65 gives from = 65
  // and to = 80.
  const double to = south ? -box.south : box.north;
  std::vector<TileKey> tiles;
  if (from >= to) return tiles;
  const double tile = static_cast<double>(kTileSamples) * level.polarMetres;
  // The distance from the pole to the cap's edge, measured along longitude 0. The absolute value
  // drops the sign, which only tells the direction on the plane.
  const double capRadius =
      std::fabs(viewer::PolarStereoForward(0.0, kPolarCapDegrees * startdata::kRadiansPerDegree).Y);
  // The plane's box of the part: its outline sampled, and the pole when the part reaches it.
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  // A part that reaches the pole keeps the starting bounds of 0, which are the pole's own place on
  // the plane. Otherwise the first outline point must replace them, or the bounds would stretch to
  // a pole the box does not touch.
  bool first = to < 90.0;
  const auto add = [&](double lonDegrees, double latDegrees) {
    const double lat = (south ? -latDegrees : latDegrees) * startdata::kRadiansPerDegree;
    const viewer::TPolarXY p = viewer::PolarStereoForward(lonDegrees * startdata::kRadiansPerDegree, lat);
    if (first) {
      minX = maxX = p.X, minY = maxY = p.Y, first = false;
      return;
    }
    minX = std::min(minX, p.X), maxX = std::max(maxX, p.X), minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
  };
  // Corners alone would not do, since a parallel is an arc on the plane. A box from 45 west to 45
  // east reaches farthest out at longitude 0, which is step 128 here.
  constexpr int kSteps = 256;
  for (int k = 0; k <= kSteps; ++k) {
    const double lon = box.west + (box.east - box.west) * k / kSteps, lat = from + (to - from) * k / kSteps;
    add(lon, from), add(lon, to), add(box.west, lat), add(box.east, lat);
  }
  const std::int32_t x0 = FloorDiv(minX, tile), x1 = FloorDiv(maxX, tile);
  const std::int32_t y0 = FloorDiv(minY, tile), y1 = FloorDiv(maxY, tile);
  // Counts the whole bounding rectangle, before the cap test below drops tiles. The product is
  // taken in 64 bits so that a huge box is refused rather than overflowing.
  if (static_cast<std::int64_t>(x1 - x0 + 1) * (y1 - y0 + 1) > kMaxTilesPerRun)
    throw TavraError("the box holds more than " + std::to_string(kMaxTilesPerRun) + " " + FamilyName(family) +
                     " tiles of " + std::string(level.name) + " in one run");
  for (std::int32_t y = y0; y <= y1; ++y)
    for (std::int32_t x = x0; x <= x1; ++x) {
      // The tile's point nearest the pole lies within the cap.
      const double nx = std::clamp(0.0, x * tile, (x + 1) * tile), ny = std::clamp(0.0, y * tile, (y + 1) * tile);
      // Clamping 0 into the tile's span gives its nearest coordinate. With 100 m samples, column 2
      // spans 50 to 75 km and gives 50 km; column -1 spans -25 to 0 km and gives 0.
      if (std::hypot(nx, ny) <= capRadius) tiles.push_back({family, x, y});
    }
  return tiles;
}

std::vector<TileKey> TilesOfBox(const ReliefLevel& level, const GeoBox& box) {
  std::vector<TileKey> tiles;
  const TileRange range = LoLaTilesOfBox(level, box);
  // Checked before the list is built. The limit holds for the geographic tiles and for each pole
  // separately, not for their sum.
  if (range.Count() > kMaxTilesPerRun)
    throw TavraError("the box holds " + std::to_string(range.Count()) + " geographic tiles of " +
                     std::string(level.name) + ", more than " + std::to_string(kMaxTilesPerRun) + " in one run");
  for (std::int32_t row = range.firstRow; row <= range.lastRow; ++row)
    for (std::int32_t column = range.firstColumn; column <= range.lastColumn; ++column)
      tiles.push_back({Family::LoLa, column, row});
  for (const Family family : {Family::PolarS, Family::PolarN}) {
    const std::vector<TileKey> polar = PolarTilesOfBox(level, box, family);
    tiles.insert(tiles.end(), polar.begin(), polar.end());
  }
  return tiles;
}

std::filesystem::path TilePath(const ReliefLevel& level, TreeLayout layout, const TileKey& tile) {
  return RelativeFolder(layout) + viewer::ReliefTileRelative(tile.family, viewer::LevelScale(level.base, tile.family),
                                                             SuffixOf(level, tile.family), tile.column, tile.row);
}

std::filesystem::path CoastPath(const ReliefLevel& level, TreeLayout layout, const TileKey& tile) {
  return RelativeFolder(layout) +
         viewer::CoastFolderRelative(tile.family, SuffixOf(level, tile.family), layout == TreeLayout::Server) + "/" +
         viewer::CoastFileRelative(tile.column, tile.row);
}

viewer::JlsHeader LosslessHeader() {
  // The base set's coding, without its loss.
  viewer::JlsHeader h = startdata::BaseTileHeader();
  h.MaxPerte = 0;
  h.BasePerte = 0;
  h.PcPerte = 0;
  return h;
}

std::vector<std::int16_t> TileGrid(const ReliefLevel& level, const TileKey& tile, const HeightAt& height) {
  std::vector<std::int16_t> grid(static_cast<std::size_t>(kGridSide) * kGridSide);
  const double spacing = SpacingOf(level, tile.family);
  const bool polar = tile.family != Family::LoLa;
  for (std::int32_t r = 0; r < kGridSide; ++r) {
    // Row 0 of the grid lies three samples north of the tile, r = 3 on its north edge and r = 253
    // on its south edge.
    const double north = static_cast<double>(std::int64_t{tile.row + 1} * kTileSamples + kGridMargin - r) * spacing;
    for (std::int32_t c = 0; c < kGridSide; ++c) {
      // Neighbours share samples: c = 253 of column 0 and c = 3 of column 1 are both sample 250,
      // reached by the same whole-number sum, so both tiles ask for the same place. Margins can
      // pass the globe's edge: the westernmost tile at 3 arc-seconds starts at -180.0025 degrees,
      // and the height function must cope with that.
      const double east = static_cast<double>(std::int64_t{tile.column} * kTileSamples - kGridMargin + c) * spacing;
      TerrainPoint point;
      point.family = tile.family;
      point.spacing = spacing;
      if (polar)
        point.x = east, point.y = north;
      else
        point.lon = east / 3600.0, point.lat = north / 3600.0;
      const std::int32_t h = height(point);
      // Raised by kHeightCorrection, the allowed heights run from 0 to kJlsSampleMax. The test
      // also ensures that the cast to 16 bits below keeps the value.
      if (h < -kHeightCorrection || h > viewer::kJlsSampleMax - kHeightCorrection)
        throw TavraError("the terrain's height " + std::to_string(h) + " m at sample " + std::to_string(r) + ", " +
                         std::to_string(c) + " of " + FamilyName(tile.family) + " tile " + std::to_string(tile.column) +
                         "_" + std::to_string(tile.row) + " leaves the tiles' range " +
                         std::to_string(-kHeightCorrection) + " .. " +
                         std::to_string(viewer::kJlsSampleMax - kHeightCorrection) + " m");
      grid[static_cast<std::size_t>(r) * kGridSide + static_cast<std::size_t>(c)] = static_cast<std::int16_t>(h);
    }
  }
  return grid;
}

viewer::CoastPolyline TileOutline(const ReliefLevel& level, const TileKey& tile) {
  // Global units for geographic tiles (3 arc-seconds: 750 x 1,500 = 1,125,000 a side), metres for
  // polar ones.
  const std::int64_t size = std::int64_t{kTileSamples} * SpacingOf(level, tile.family) *
                            (tile.family == Family::LoLa ? kUnitsPerArcSecond : 1);
  const std::int64_t x0 = tile.column * size, x1 = (tile.column + 1) * size;
  const std::int64_t y0 = tile.row * size, y1 = (tile.row + 1) * size;
  if (tile.family == Family::LoLa) {
    // Fits 32 bits: 180 degrees is 972,000,000 units.
    const auto X0 = static_cast<std::int32_t>(x0), X1 = static_cast<std::int32_t>(x1);
    const auto Y0 = static_cast<std::int32_t>(y0), Y1 = static_cast<std::int32_t>(y1);
    return {{X0, Y1}, {X1, Y1}, {X1, Y0}, {X0, Y0}, {X0, Y1}};
  }
  // Round the square of the plane, clockwise from its north-west corner.
  const double corners[5][2] = {{static_cast<double>(x0), static_cast<double>(y1)},
                                {static_cast<double>(x1), static_cast<double>(y1)},
                                {static_cast<double>(x1), static_cast<double>(y0)},
                                {static_cast<double>(x0), static_cast<double>(y0)},
                                {static_cast<double>(x0), static_cast<double>(y1)}};
  // Straight edges of the plane are curves in longitude and latitude, hence points between the
  // corners. Each edge leaves out its end, which is the next edge's start, so the ring has 40
  // points plus the closing one.
  constexpr int kPointsPerEdge = 10;
  viewer::CoastPolyline outline;
  for (int e = 0; e < 4; ++e)
    for (int k = 0; k < kPointsPerEdge; ++k) {
      const double t = static_cast<double>(k) / kPointsPerEdge;
      const double x = corners[e][0] + t * (corners[e + 1][0] - corners[e][0]);
      const double y = corners[e][1] + t * (corners[e + 1][1] - corners[e][1]);
      const viewer::TCoordLL ll = viewer::PolarStereoInverseLL(false, true, tile.family == Family::PolarS, x, y);
      outline.push_back({ll.XLo, ll.YLa});
    }
  // Repeats the stored first point, so the ring closes exactly, without rounding differences.
  outline.push_back(outline.front());
  return outline;
}

TreeResult WriteTiles(const std::filesystem::path& out, TreeLayout layout, const ReliefLevel& level, const GeoBox& box,
                      const HeightAt& height, CoastMode mode, const CoastOfTile& coast) {
  TreeResult result;
  // An oversized box raises here, before anything is written. A later error, such as a height out
  // of range, leaves the files already written in place.
  for (const TileKey& tile : TilesOfBox(level, box)) {
    std::vector<viewer::CoastPolyline> land;
    if (mode == CoastMode::FromLand)
      land = coast(tile);
    else if (mode == CoastMode::WholeLand)
      land.push_back(TileOutline(level, tile));
    const std::string name = FamilyName(tile.family) + SuffixOf(level, tile.family) + " tile " +
                             std::to_string(tile.column) + "_" + std::to_string(tile.row);
    const std::vector<std::int16_t> grid = TileGrid(level, tile, height);
    if (IsFinest(level, tile.family)) {
      // Only FromLand can tell sea from unknown land. With None the land is empty too, yet the
      // tile is written.
      if (mode == CoastMode::FromLand && land.empty()) {
        // The finest tiles are land only: the coarser level's coast draws the sea.
        ++result.seaTiles;
        continue;
      }
      WriteReplacing(Below(out, TilePath(level, layout, tile)), viewer::EncodeJlsTile(grid, LosslessHeader(), name),
                     "relief tile");
      ++result.tiles;
      continue;
    }
    // Taken over the whole grid, margin included, so the lowest or highest height may lie just
    // outside the tile proper.
    const auto [low, high] = std::minmax_element(grid.begin(), grid.end());
    std::vector<std::vector<std::uint8_t>> leading(1);
    platform::AppendLE<std::int32_t>(leading[0], *low);
    platform::AppendLE<std::int32_t>(leading[0], *high);
    // The number of blocks must match what LeadingBlocksOf reports for this resolution. The count
    // written is 0 for open sea and also when the land is not known.
    if (LeadingBlocksOf(level, tile.family) == 2) {
      leading.emplace_back();
      platform::AppendLE<std::int32_t>(leading[1], static_cast<std::int32_t>(land.size()));
    }
    WriteReplacing(Below(out, TilePath(level, layout, tile)),
                   viewer::MakeBinJlsContent(leading, viewer::EncodeJlsBlock(grid, LosslessHeader(), name)),
                   "relief tile");
    ++result.tiles;
    if (land.empty()) continue;  // open sea: no coast file, as in the base set
    WriteReplacing(Below(out, CoastPath(level, layout, tile)), viewer::EncodeCoastFile(land), "coast file");
    ++result.coastFiles;
  }
  return result;
}

}  // namespace tavra::relieftiles
