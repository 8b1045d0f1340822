// The cut grid: the Web-Mercator tile grid of a coarse level (3 to 6) whose
// cells the spreading fills with per-cell files and the tile stage cuts one by
// one. Column 0 is at longitude -180, row 0 at the north edge of the map.
//
// Points and boxes at the map's edges are clamped into the grid: longitude 180
// belongs to the last column, and a box reaching past the south (or north)
// edge of the Mercator square keeps the cells it overlaps; the tile clipping
// cuts what lies outside.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "builder/workfiles/BuilderRecords.h"

namespace tavra::builder {

inline constexpr int kMinCutLevel = 3;
inline constexpr int kMaxCutLevel = 6;

struct CellColRow {
  std::int32_t column = 0;
  std::int32_t row = 0;
  friend bool operator==(const CellColRow&, const CellColRow&) = default;
};

// An inclusive range of cells (all four within the grid) or an empty one.
struct CellRange {
  std::int32_t c1 = 0, c2 = -1, r1 = 0, r2 = -1;
  bool Empty() const noexcept { return c1 > c2 || r1 > r2; }
};

class CutGrid {
 public:
  // BuilderError when `level` is not within 3 .. 6.
  explicit CutGrid(int level);

  int Level() const noexcept { return level_; }
  std::int32_t N() const noexcept { return n_; }
  std::size_t CellCount() const noexcept { return static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_); }
  // Row-major index of a cell.
  std::size_t Index(std::int32_t column, std::int32_t row) const noexcept {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(n_) + static_cast<std::size_t>(column);
  }
  CellColRow CellOf(std::size_t index) const noexcept {
    return {static_cast<std::int32_t>(index % static_cast<std::size_t>(n_)),
            static_cast<std::int32_t>(index / static_cast<std::size_t>(n_))};
  }

  // The cell's box in 1e-7 degree; neighbouring cells share their borders.
  const TBox& CellBox(std::int32_t column, std::int32_t row) const noexcept { return boxes_[Index(column, row)]; }
  // The cell's QRST key ("t" and one letter per level).
  const std::string& Key(std::int32_t column, std::int32_t row) const noexcept { return keys_[Index(column, row)]; }

  // The cell of a point as the tile arithmetic finds it (truncated toward
  // zero), not clamped: it may lie outside the grid.
  CellColRow TileOfPoint(std::int32_t lon, std::int32_t lat) const;
  // The tile is one of the grid's cells (column and row within 0 .. N - 1).
  bool HoldsTile(const CellColRow& tile) const noexcept {
    return tile.column >= 0 && tile.column < n_ && tile.row >= 0 && tile.row < n_;
  }

  // The one cell whose box holds the point: the tile of the point clamped
  // into the grid or, where rounding of the cell borders disagrees with the
  // tile arithmetic, the first neighbour in row-major order that holds it.
  // Nothing for a point outside the grid.
  std::optional<CellColRow> CellOfPoint(std::int32_t lon, std::int32_t lat) const;

  // A range of cells holding every cell whose box overlaps `box` (one cell
  // wider than the tile arithmetic on each side, clamped into the grid); the
  // caller keeps the cells that overlap. Empty for an inverted box.
  CellRange CandidateRange(const TBox& box) const;

  // The row-major indexes of the cells whose boxes overlap `box`.
  std::vector<std::size_t> CellsOverlapping(const TBox& box) const;

 private:
  int level_;
  std::int32_t n_;
  std::vector<TBox> boxes_;
  std::vector<std::string> keys_;
};

}  // namespace tavra::builder
