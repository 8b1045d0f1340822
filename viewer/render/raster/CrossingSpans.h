// The walk over the spans of the crossing buffer, shared by the area fills
// and the 8-bit mask writers (internal to the rasteriser).
#pragma once

#include <algorithm>

#include "viewer/render/raster/GRAPHPLOTNew.h"

namespace tavra::viewer {

constexpr std::int32_t CrossingRow(std::uint32_t entry) noexcept {
  return static_cast<std::int32_t>(entry >> kCrossingRowShift);
}
constexpr std::int32_t CrossingColumn(std::uint32_t entry) noexcept {
  return static_cast<std::int32_t>(entry & kCrossingColumnMask);
}

inline void TTracePoly::SortCrossings() {
  if (FIn > 1) std::sort(FCross->begin(), FCross->begin() + static_cast<std::ptrdiff_t>(FIn));
}

template <typename Span>
void TTracePoly::ForEachSpan(bool explicitSpans, std::int32_t width, std::int32_t rowLo, std::int32_t rowHi,
                             Span&& span) {
  if (FDropped || FCross == nullptr) return;
  const std::vector<std::uint32_t>& buffer = *FCross;
  const std::int32_t lastColumn = width - 1;
  auto emit = [&](std::int32_t xa, std::int32_t xb, std::int32_t y) {
    if (xa > xb) std::swap(xa, xb);
    if (y < rowLo || y >= rowHi || xb < 0 || xa > lastColumn) return;
    span(std::max(xa, 0), std::min(xb, lastColumn), y);
  };
  if (FIn >= 2) {
    SortCrossings();
    std::size_t i = 0;
    while (i + 1 < FIn) {
      const std::uint32_t a = buffer[i];
      const std::uint32_t b = buffer[i + 1];
      if (CrossingRow(a) != CrossingRow(b)) {
        ++i;  // a lone crossing at the end of its row
        continue;
      }
      emit(CrossingColumn(a), CrossingColumn(b), CrossingRow(a));
      i += 2;
    }
  }
  if (explicitSpans) {
    for (std::size_t i = FOut; i + 1 < buffer.size(); i += 2) {
      emit(CrossingColumn(buffer[i]), CrossingColumn(buffer[i + 1]), CrossingRow(buffer[i]));
    }
  }
}

}  // namespace tavra::viewer
