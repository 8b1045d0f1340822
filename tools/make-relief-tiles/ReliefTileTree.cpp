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
#include "viewer/layers/relief/JpegLs16Encoder.h"

namespace tavra::relieftiles {

namespace {

// The levels the viewer's zoom selects, with their geographic resolution.
constexpr std::array<ReliefLevel, 22> kReliefLevels{{
    {"B432_6400", 432, "432s", 6400}, {"B432_3200", 432, "432s", 3200}, {"B216_3200", 216, "216s", 3200},
    {"B216_1600", 216, "216s", 1600}, {"B144_3200", 144, "144s", 3200}, {"B144_1600", 144, "144s", 1600},
    {"B72_3200", 72, "72s", 3200},    {"B72_1600", 72, "72s", 1600},    {"B48_1600", 48, "48s", 1600},
    {"B48_800", 48, "48s", 800},      {"B48_400", 48, "48s", 400},      {"B24_1600", 24, "24s", 1600},
    {"B24_800", 24, "24s", 800},      {"B24_200", 24, "24s", 200},      {"B12_400", 12, "12s", 400},
    {"B6_200", 6, "6s", 200},         {"B6_100", 6, "6s", 100},         {"B6_50", 6, "6s", 50},
    {"B3_100", 3, "3s", 100},         {"B3_50", 3, "3s", 50},           {"B1_50", 1, "1s", 50},
    {"B1_25", 1, "1s", 25},
}};

constexpr double kLoLaLimitDegrees = 60.0;  // geographic tiles stop here; polar tiles go on

std::int32_t TilesAcross(const ReliefLevel& level) noexcept {
  return 1'296'000 / (kTileSamples * level.arcSeconds);
}

std::int32_t FloorDiv(double value, double step) noexcept {
  return static_cast<std::int32_t>(std::floor(value / step));
}

double ParseNumber(std::string_view text, std::string_view what) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    throw TavraError(std::string(what) + ": \"" + std::string(text) + "\" is not a number");
  return value;
}

std::string RelativeFolder(TreeLayout layout) {
  return layout == TreeLayout::Server ? "public/FullTILEDATA/" : "TileData/";
}

// A path below `out`, each existing folder matched without regard to case.
std::filesystem::path Below(const std::filesystem::path& out, const std::filesystem::path& relative) {
  return platform::ResolveNoCase(out, relative.generic_string());
}

void WriteReplacing(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes, const char* what) {
  std::filesystem::create_directories(file.parent_path());
  platform::WriteFileReplacing(file, bytes.data(), bytes.size(), what);
}

// The whole tile as land: its outline, every point on the border.
viewer::CoastPolyline TileOutline(const ReliefLevel& level, std::int32_t column, std::int32_t row) {
  const std::int64_t size = std::int64_t{kTileSamples} * level.arcSeconds * kUnitsPerArcSecond;
  const auto x0 = static_cast<std::int32_t>(column * size), x1 = static_cast<std::int32_t>((column + 1) * size);
  const auto y0 = static_cast<std::int32_t>(row * size), y1 = static_cast<std::int32_t>((row + 1) * size);
  return {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}, {x0, y1}};
}

}  // namespace

std::optional<ReliefLevel> FindReliefLevel(std::string_view name) {
  for (const ReliefLevel& level : kReliefLevels)
    if (level.name == name) return level;
  return std::nullopt;
}

std::string ReliefLevelNames() {
  std::string names;
  for (const ReliefLevel& level : kReliefLevels) {
    if (!names.empty()) names += ", ";
    names += level.name;
  }
  return names;
}

bool IsFinestLoLa(const ReliefLevel& level) noexcept {
  return level.arcSeconds == 1;
}

int LeadingBlocksOf(const ReliefLevel& level) noexcept {
  return level.arcSeconds == 3 ? 2 : 1;
}

GeoBox ParseGeoBox(std::string_view text) {
  std::array<double, 4> values{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::size_t comma = i + 1 < values.size() ? text.find(',', at) : text.size();
    if (comma == std::string_view::npos) throw TavraError("box \"" + std::string(text) + "\" is not W,S,E,N");
    values[i] = ParseNumber(text.substr(at, comma - at), "box");
    at = comma + 1;
  }
  const GeoBox box{values[0], values[1], values[2], values[3]};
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
  if (south >= north) return range;  // wholly polar
  range.firstColumn = std::max(FloorDiv(box.west, tileDegrees), -across / 2);
  range.lastColumn = std::min(static_cast<std::int32_t>(std::ceil(box.east / tileDegrees)) - 1, across / 2 - 1);
  range.firstRow = std::max(FloorDiv(south, tileDegrees), -across / 4);
  range.lastRow = std::min(static_cast<std::int32_t>(std::ceil(north / tileDegrees)) - 1, across / 4 - 1);
  return range;
}

std::filesystem::path LoLaTilePath(const ReliefLevel& level, TreeLayout layout, std::int32_t column, std::int32_t row) {
  const std::string extension = IsFinestLoLa(level) ? ".jls" : ".binjls";
  return RelativeFolder(layout) + "LoLa" + std::string(level.suffix) + "/" + std::to_string(row) + "/" +
         std::to_string(column) + "_" + std::to_string(row) + extension;
}

std::filesystem::path LoLaCoastPath(const ReliefLevel& level, TreeLayout layout, std::int32_t column,
                                    std::int32_t row) {
  const std::string_view suffix = level.suffix.substr(0, level.suffix.size() - 1);
  return RelativeFolder(layout) + "coast/LoLa/" + (layout == TreeLayout::Server ? "s" : "S") + std::string(suffix) +
         "/" + viewer::CoastFileRelative(column, row);
}

viewer::JlsHeader LosslessHeader() {
  viewer::JlsHeader h;
  h.columns = h.rows = kGridSide;
  h.T1 = 3;
  h.T2 = 7;
  h.T3 = 21;
  h.MaxPerte = 0;
  h.BasePerte = 0;
  h.PcPerte = 0;
  h.Correction = kHeightCorrection;
  h.PremLigne = kHeightCorrection;
  return h;
}

std::vector<std::int16_t> LoLaTileGrid(const ReliefLevel& level, std::int32_t column, std::int32_t row,
                                       const HeightAt& height) {
  std::vector<std::int16_t> grid(static_cast<std::size_t>(kGridSide) * kGridSide);
  const double step = level.arcSeconds / 3600.0;
  for (std::int32_t r = 0; r < kGridSide; ++r) {
    const double lat = static_cast<double>(std::int64_t{row + 1} * kTileSamples + kGridMargin - r) * step;
    for (std::int32_t c = 0; c < kGridSide; ++c) {
      const double lon = static_cast<double>(std::int64_t{column} * kTileSamples - kGridMargin + c) * step;
      const std::int32_t h = height(lon, lat);
      if (h < -kHeightCorrection || h > viewer::kJlsSampleMax - kHeightCorrection)
        throw TavraError("the terrain's height " + std::to_string(h) + " m at " + std::to_string(lon) + ", " +
                         std::to_string(lat) + " leaves the tiles' range " + std::to_string(-kHeightCorrection) +
                         " .. " + std::to_string(viewer::kJlsSampleMax - kHeightCorrection) + " m");
      grid[static_cast<std::size_t>(r) * kGridSide + static_cast<std::size_t>(c)] = static_cast<std::int16_t>(h);
    }
  }
  return grid;
}

TreeResult WriteLoLaTiles(const std::filesystem::path& out, TreeLayout layout, const ReliefLevel& level,
                          const GeoBox& box, const HeightAt& height, CoastMode mode, const CoastOfTile& coast) {
  const TileRange range = LoLaTilesOfBox(level, box);
  if (range.Count() > kMaxTilesPerRun)
    throw TavraError("the box holds " + std::to_string(range.Count()) + " tiles of " + std::string(level.name) +
                     ", more than " + std::to_string(kMaxTilesPerRun) + " in one run");
  TreeResult result;
  for (std::int32_t row = range.firstRow; row <= range.lastRow; ++row)
    for (std::int32_t column = range.firstColumn; column <= range.lastColumn; ++column) {
      std::vector<viewer::CoastPolyline> land;
      if (mode == CoastMode::FromLand)
        land = coast(column, row);
      else if (mode == CoastMode::WholeLand)
        land.push_back(TileOutline(level, column, row));
      const std::string name =
          "LoLa" + std::string(level.suffix) + " tile " + std::to_string(column) + "_" + std::to_string(row);
      const std::vector<std::int16_t> grid = LoLaTileGrid(level, column, row, height);
      if (IsFinestLoLa(level)) {
        if (mode == CoastMode::FromLand && land.empty()) {
          // The finest tiles are land only: the coarser level's coast draws the sea.
          ++result.seaTiles;
          continue;
        }
        WriteReplacing(Below(out, LoLaTilePath(level, layout, column, row)),
                       viewer::EncodeJlsTile(grid, LosslessHeader(), name), "relief tile");
        ++result.tiles;
        continue;
      }
      const auto [low, high] = std::minmax_element(grid.begin(), grid.end());
      std::vector<std::vector<std::uint8_t>> leading(1);
      platform::AppendLE<std::int32_t>(leading[0], *low);
      platform::AppendLE<std::int32_t>(leading[0], *high);
      if (LeadingBlocksOf(level) == 2) {
        leading.emplace_back();
        platform::AppendLE<std::int32_t>(leading[1], static_cast<std::int32_t>(land.size()));
      }
      WriteReplacing(Below(out, LoLaTilePath(level, layout, column, row)),
                     viewer::MakeBinJlsContent(leading, viewer::EncodeJlsBlock(grid, LosslessHeader(), name)),
                     "relief tile");
      ++result.tiles;
      if (land.empty()) continue;  // open sea: no coast file, as in the base set
      WriteReplacing(Below(out, LoLaCoastPath(level, layout, column, row)), viewer::EncodeCoastFile(land),
                     "coast file");
      ++result.coastFiles;
    }
  return result;
}

}  // namespace tavra::relieftiles
