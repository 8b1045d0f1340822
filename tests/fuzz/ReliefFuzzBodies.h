// The body of the elevation-tile fuzz target: relief tiles and the blocks of
// ".binjls" and base relief files are downloaded data. The decoder may refuse
// a header or a block length (ReliefCodecError); a crash, a sanitizer report
// or a hang is a fault. Corrupt coded bytes decode to some grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "viewer/layers/relief/ReliefTileFiles.h"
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

// The start data's relief files: a base relief file (every tile of its index
// looked up, its ".binjls" content skipped to the elevation block and decoded)
// and the same bytes as a coast file. The readers may refuse with
// ReliefCodecError; nothing else is acceptable.
inline void FuzzReliefFiles(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  std::vector<std::int16_t> grid(kFuzzGridSamples);
  viewer::TJpegLs16 decoder;
  for (std::int32_t row = -3; row < 3; ++row)
    for (std::int32_t column = -6; column < 6; ++column) {
      try {
        const auto content = viewer::BaseReliefTileContent(input, column, row, "fuzz");
        std::size_t offset = viewer::BinJlsElevationOffset(content, 1 + (column & 1), "fuzz");
        decoder.SpeedDecodeStreamNew(content, offset, grid);
      } catch (const viewer::ReliefCodecError&) {
      }
    }
  try {
    viewer::DecodeCoastFile(input, "fuzz");
  } catch (const viewer::ReliefCodecError&) {
  }
}

}  // namespace tavra::fuzz
