// Brush masks of the line engine: square cell masks kept also as row runs,
// so a stamp walks runs instead of testing cells. Disc masks exist for every
// diameter a rule can ask for (1..255); square masks are rotated per segment.
#pragma once

#include <cstdint>
#include <vector>

namespace tavra::viewer {

// Diameters of the constant disc masks (a rule's width is a byte).
inline constexpr std::int32_t kMaxDiscDiameter = 255;

// One run of 1 cells in a mask row: columns First .. First + Length - 1.
struct TMaskRun {
  std::int16_t Row = 0;
  std::int16_t First = 0;
  std::int16_t Length = 0;
};

// A Size x Size mask of 0/1 cells, row by row, and its runs in row order.
class TBrushMask {
 public:
  TBrushMask() = default;
  explicit TBrushMask(std::int32_t size) { Reset(size); }
  // Size x Size cells, all 0; the cell storage is kept when large enough.
  void Reset(std::int32_t size);
  std::int32_t Size() const noexcept { return size_; }
  std::uint8_t Cell(std::int32_t column, std::int32_t row) const noexcept {
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(size_) + static_cast<std::size_t>(column)];
  }
  void SetCell(std::int32_t column, std::int32_t row, std::uint8_t value) noexcept {
    cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(size_) + static_cast<std::size_t>(column)] = value;
  }
  // Rebuilds the runs from the cells; call after setting cells.
  void BuildRuns();
  const std::vector<TMaskRun>& Runs() const noexcept { return runs_; }
  // With one run in every row (a disc), the first and last column of each
  // row's run from the bottom row up (entry k: row Size() - 1 - k), so that
  // canvas rows downward read them forward; empty for other masks.
  const std::vector<std::int32_t>& FirstUp() const noexcept { return firstUp_; }
  const std::vector<std::int32_t>& LastUp() const noexcept { return lastUp_; }
  // The number of 1 cells of each row (for tests and checks).
  std::vector<std::int32_t> RowWidths() const;

 private:
  std::int32_t size_ = 0;
  std::vector<std::uint8_t> cells_;
  std::vector<TMaskRun> runs_;
  std::vector<std::int32_t> firstUp_;
  std::vector<std::int32_t> lastUp_;
};

// The constant disc mask of diameter d, 1..kMaxDiscDiameter (built once, on
// first use, thread-safe); null for any other diameter.
const TBrushMask* DiscMask(std::int32_t diameter);

// Fills `mask` with the square of side size - 4 rotated to the direction
// (dx, dy) of a segment (screen y downward).
void BuildRotatedSquareMask(TBrushMask& mask, std::int32_t size, std::int32_t dx, std::int32_t dy);

}  // namespace tavra::viewer
