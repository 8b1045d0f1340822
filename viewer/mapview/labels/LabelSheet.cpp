/*
 * Tracks which tiles of a zoom are written and which kept labels and symbols are still needed.
 * Start empties the lists for a zoom, Place records where the next paint lies, and Written marks
 * tiles. Prune then drops what TouchesPending finds on no unwritten tile of the areas, so it has
 * its effect only after a block's Written calls.
 */
#include "viewer/mapview/labels/LabelSheet.h"

#include <algorithm>
#include <utility>

namespace tavra::viewer {

std::int64_t SheetTileOf(std::int64_t pixel) noexcept {
  // Plain division rounds toward zero and would put pixel -1 in tile 0; here -1 and -256 give tile
  // -1, and -257 gives -2.
  return pixel >= 0 ? pixel / kSheetTilePixels : -((-pixel + kSheetTilePixels - 1) / kSheetTilePixels);
}

void TLabelSheet::Start(std::int32_t zoom, std::vector<TSheetArea> areas) {
  zoom_ = zoom;
  areas_ = std::move(areas);
  written_.clear();
  Labels.clear();
  Symbols.clear();
}

void TLabelSheet::Place(const TCoordLL& corner, TGlobalPixel cornerPixel, const TRect& within) {
  corner_ = corner;
  cornerPixel_ = cornerPixel;
  within_ = within;
}

// The mask keeps the sign bits of a negative row out of the column's half.
std::int64_t TLabelSheet::Key(std::int64_t column, std::int64_t row) noexcept {
  // Columns and rows of zooms up to 20 take 21 bits; a key of 32 bits each way.
  return (column << 32) ^ (row & 0xFFFFFFFF);
}

void TLabelSheet::Written(std::int64_t column, std::int64_t row) {
  written_.insert(Key(column, row));
}

bool TLabelSheet::IsWritten(std::int64_t column, std::int64_t row) const {
  return written_.count(Key(column, row)) != 0;
}

bool TLabelSheet::InAreas(std::int64_t column, std::int64_t row) const noexcept {
  return std::any_of(areas_.begin(), areas_.end(), [&](const TSheetArea& a) {
    return column >= a.Column && column < a.Column + a.Columns && row >= a.Row && row < a.Row + a.Rows;
  });
}

bool TLabelSheet::TouchesPending(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) const {
  // Both edges count: columns 250 to 260 test tiles 0 and 1.
  for (std::int64_t c = SheetTileOf(left); c <= SheetTileOf(right); ++c)
    for (std::int64_t r = SheetTileOf(top); r <= SheetTileOf(bottom); ++r)
      if (InAreas(c, r) && !IsWritten(c, r)) return true;
  return false;
}

void TLabelSheet::Prune() {
  std::erase_if(Labels, [&](const TSheetLabel& l) {
    // The last pixel is Corner plus size minus 1; a label at 200 with width 56 ends at 255 and
    // stays in tile 0.
    return !TouchesPending(l.Corner.X, l.Corner.Y, l.Corner.X + l.Width - 1, l.Corner.Y + l.Height - 1);
  });
  std::erase_if(Symbols, [&](const TSheetSymbol& s) {
    return !TouchesPending(s.Corner.X, s.Corner.Y, s.Corner.X + s.Width - 1, s.Corner.Y + s.Height - 1);
  });
}

}  // namespace tavra::viewer
