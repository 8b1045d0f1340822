/*
 * Tabulates what repeated blending does to each byte value, one row per blend until a row repeats,
 * then finds for each start tag the row where the guard stops. A small cache keeps finished tables
 * by blend, colour and stop tag.
 */
#include "viewer/render/raster/BrushRepeat.h"

#include <cassert>

#include "viewer/render/raster/PixelOps.h"

namespace tavra::viewer {

namespace {

// A monotone sequence of bytes is fixed after at most 255 steps.
constexpr std::int32_t kMaxSteps = 255;

std::uint32_t Blend(TBrushRepeat::TBlend blend, std::uint32_t c, std::uint32_t p) noexcept {
  return blend == TBrushRepeat::TBlend::Half ? pixel::Average(c, p) : pixel::Quarter(c, p);
}

}  // namespace

TBrushRepeat::TBrushRepeat(TBlend blend, std::uint32_t colour, std::int32_t stopTag)
    : blend_(blend), colour_(colour), stopTag_(stopTag) {
  bytes_.resize(kStepBytes);
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t v = 0; v < 256; ++v) bytes_[i * 256 + v] = static_cast<std::uint8_t>(v);
  }
  // Row m + 1 from row m; the bytes blend independently, so a byte blends alone in a pixel of zeros.
  for (;;) {
    const std::size_t from = static_cast<std::size_t>(steps_) * kStepBytes;
    bytes_.resize(from + 2 * kStepBytes);
    bool changed = false;
    for (std::size_t i = 0; i < 4; ++i) {
      for (std::size_t v = 0; v < 256; ++v) {
        const std::uint8_t old = bytes_[from + i * 256 + v];
        const std::uint32_t shift = static_cast<std::uint32_t>(8 * i);
        const auto next = static_cast<std::uint8_t>(Blend(blend, colour, std::uint32_t{old} << shift) >> shift);
        bytes_[from + kStepBytes + i * 256 + v] = next;
        changed = changed || next != old;
      }
    }
    // A row equal to the one before is the fixed point and is cut off below. Half towards 255 from
    // 0 runs 127, 191, 223, 239, 247, 251, 253, 254 and stays there.
    if (!changed) break;
    ++steps_;
    assert(steps_ <= kMaxSteps);
  }
  bytes_.resize(static_cast<std::size_t>(steps_ + 1) * kStepBytes);
  // With Half, a colour tag of 0 and stopTag 0, tag 5 goes 2, 1, 0, so its stop is 3; kNoStopTag
  // matches no byte and gives steps_.
  for (std::size_t t = 0; t < 256; ++t) {
    std::int32_t m = 0;
    while (m < steps_ &&
           static_cast<std::int32_t>(bytes_[static_cast<std::size_t>(m) * kStepBytes + 768 + t]) != stopTag) {
      ++m;
    }
    stop_[t] = static_cast<std::uint8_t>(m);
  }
}

// Use the reference only until the next Get, which may move or overwrite the tables.
const TBrushRepeat& TBrushRepeatCache::Get(TBrushRepeat::TBlend blend, std::uint32_t colour, std::int32_t stopTag) {
  for (const TBrushRepeat& table : tables_) {
    if (table.Matches(blend, colour, stopTag)) return table;
  }
  if (tables_.size() < kMaxTables) return tables_.emplace_back(blend, colour, stopTag);
  // Replacement goes round in order of creation, however recently a table was used.
  TBrushRepeat& slot = tables_[next_];
  next_ = (next_ + 1) % kMaxTables;
  slot = TBrushRepeat(blend, colour, stopTag);
  return slot;
}

}  // namespace tavra::viewer
