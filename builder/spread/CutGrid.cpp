/*
 * Precomputes the integer box and key of each cell of a square tile grid, then answers which cell
 * holds a point and which cells a box overlaps. Both lookups start from the floating tile
 * arithmetic of TileOfPoint, clamp its result into the grid and let the stored boxes decide. The
 * boxes are rounded separately from that arithmetic, so the two can differ by a cell near a
 * border, and the lookups therefore also look at neighbouring cells.
 */
#include "builder/spread/CutGrid.h"

#include <algorithm>

#include "UnitCommune/CalcSat.h"
#include "builder/BuilderError.h"
#include "platform/Numeric.h"

namespace tavra::builder {

namespace {

constexpr long double kDegreeUnits = 1e7L;
constexpr int kPixelsPerTile = 256;

// Takes 64 bits so that a caller can step one past the int32 range before clamping.
std::int32_t ClampToGrid(std::int64_t value, std::int32_t n) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, n - 1));
}

// Inclusive on all four sides, so a point on a shared border is held by both cells.
bool Holds(const TBox& box, std::int32_t lon, std::int32_t lat) noexcept {
  return box.MinLo <= lon && lon <= box.MaxLo && box.MinLa <= lat && lat <= box.MaxLa;
}

}  // namespace

CutGrid::CutGrid(int level) : level_(level), n_(0) {
  if (level < kMinCutLevel || level > kMaxCutLevel)
    throw BuilderError("cut level " + std::to_string(level) + " is outside " + std::to_string(kMinCutLevel) + " .. " +
                       std::to_string(kMaxCutLevel));
  n_ = std::int32_t{1} << level;
  std::vector<std::int32_t> lonEdges(static_cast<std::size_t>(n_) + 1);
  std::vector<std::int32_t> latEdges(static_cast<std::size_t>(n_) + 1);
  // n cells need n + 1 edges: level 3 has 8 columns and 9 edges. Neighbours take the same rounded
  // edge, which leaves no gap between their boxes.
  for (std::int32_t i = 0; i <= n_; ++i) {
    lonEdges[i] = platform::RoundEven32(kDegreeUnits *
                                        pbf::CalcSat::PixelColToLon(static_cast<double>(i) * kPixelsPerTile, level));
    latEdges[i] = platform::RoundEven32(kDegreeUnits *
                                        pbf::CalcSat::PixelRowToLat(static_cast<double>(i) * kPixelsPerTile, level));
  }
  boxes_.resize(CellCount());
  keys_.resize(CellCount());
  for (std::int32_t row = 0; row < n_; ++row) {
    for (std::int32_t column = 0; column < n_; ++column) {
      // Latitude falls as the row number grows, so the edge of row + 1 is the southern one and
      // gives MinLa.
      boxes_[Index(column, row)] = TBox{lonEdges[column], latEdges[row + 1], lonEdges[column + 1], latEdges[row]};
      keys_[Index(column, row)] = pbf::TileToQRST(column, row, level);
    }
  }
}

CellColRow CutGrid::TileOfPoint(std::int32_t lon, std::int32_t lat) const {
  pbf::CalcSat::TileColRow tile;
  pbf::CalcSat::LoLaToTile(lon, lat, level_, tile);
  const auto narrow = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {narrow(tile.Column), narrow(tile.Row)};
}

std::optional<CellColRow> CutGrid::CellOfPoint(std::int32_t lon, std::int32_t lat) const {
  const CellColRow tile = TileOfPoint(lon, lat);
  const std::int32_t column = ClampToGrid(tile.column, n_);
  const std::int32_t row = ClampToGrid(tile.row, n_);
  // Clamping alone proves nothing: latitude 89 lands in row 0, whose box ends near 85.05, so this
  // test fails and the search below ends in nullopt.
  if (Holds(CellBox(column, row), lon, lat)) return CellColRow{column, row};
  for (std::int32_t r = std::max(row - 1, 0); r <= std::min(row + 1, n_ - 1); ++r)
    for (std::int32_t c = std::max(column - 1, 0); c <= std::min(column + 1, n_ - 1); ++c)
      if (Holds(CellBox(c, r), lon, lat)) return CellColRow{c, r};
  return std::nullopt;
}

CellRange CutGrid::CandidateRange(const TBox& box) const {
  if (box.MinLo > box.MaxLo || box.MinLa > box.MaxLa) return {};
  const CellColRow northWest = TileOfPoint(box.MinLo, box.MaxLa);
  const CellColRow southEast = TileOfPoint(box.MaxLo, box.MinLa);
  // Tile columns 2 to 3 give candidates 1 to 4. The widening keeps the step from overflowing when
  // TileOfPoint has saturated at an int32 limit.
  return CellRange{ClampToGrid(std::int64_t{northWest.column} - 1, n_),
                   ClampToGrid(std::int64_t{southEast.column} + 1, n_),
                   ClampToGrid(std::int64_t{northWest.row} - 1, n_), ClampToGrid(std::int64_t{southEast.row} + 1, n_)};
}

std::vector<std::size_t> CutGrid::CellsOverlapping(const TBox& box) const {
  std::vector<std::size_t> cells;
  const CellRange range = CandidateRange(box);
  if (range.Empty()) return cells;
  for (std::int32_t row = range.r1; row <= range.r2; ++row) {
    for (std::int32_t column = range.c1; column <= range.c2; ++column) {
      const TBox& cell = CellBox(column, row);
      if (BoxOverlap(cell.MinLo, cell.MinLa, cell.MaxLo, cell.MaxLa, box.MinLo, box.MinLa, box.MaxLo, box.MaxLa))
        cells.push_back(Index(column, row));
    }
  }
  return cells;
}

}  // namespace tavra::builder
