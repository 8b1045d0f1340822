// The body of the elevation-tile fuzz target: relief tiles and the blocks of
// ".binjls" and base relief files are downloaded data. The decoder may refuse
// a header or a block length (ReliefCodecError); a crash, a sanitizer report
// or a hang is a fault. Corrupt coded bytes decode to some grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "viewer/layers/relief/TJpegLs16.h"

namespace tavra::fuzz {

// Room of a relief tile's grid (256 x 256).
inline constexpr std::size_t kFuzzGridSamples = 65'536;

inline void FuzzElevationTile(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  std::vector<std::int16_t> grid(kFuzzGridSamples);
  viewer::TJpegLs16 decoder;
  try {
    decoder.Decode(input, grid, "fuzz");
  } catch (const viewer::ReliefCodecError&) {
  }
  // The same bytes as a sequence of elevation blocks.
  std::size_t offset = 0;
  try {
    while (offset < input.size()) decoder.SpeedDecodeStreamNew(input, offset, grid);
  } catch (const viewer::ReliefCodecError&) {
  }
}

}  // namespace tavra::fuzz
