/*
 * Cuts a canvas height into consecutive half-open row ranges.
 */
#include "viewer/render/raster/RowBands.h"

#include <algorithm>

namespace tavra::viewer {

std::vector<TRowBand> RowBands(std::int32_t height, std::int32_t rows) {
  rows = std::max(rows, 1);
  std::vector<TRowBand> bands;
  if (height <= 0) {
    bands.push_back({0, 0});
    return bands;
  }
  bands.reserve(static_cast<std::size_t>((height + rows - 1) / rows));
  // 600 rows in bands of 256 give 0..256, 256..512 and 512..600; min keeps the last band inside
  // the canvas.
  for (std::int32_t top = 0; top < height; top += rows) bands.push_back({top, std::min(top + rows, height)});
  return bands;
}

}  // namespace tavra::viewer
