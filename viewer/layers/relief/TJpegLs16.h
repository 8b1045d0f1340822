// Decoder of elevation tiles: a 40-byte header, then the coded bytes of a
// grid of 14-bit heights, near-lossless. The tile comes either as a ".jls"
// file (header at offset 0, coded bytes to the end) or as an elevation block
// inside a memory buffer (".binjls" tiles, base relief files): a 32-bit
// little-endian length L, then L bytes of header and coded bytes.
//
// Corrupt coded bytes are not detected (the grid gets whatever the bits
// give); a header outside the format's limits is refused before any sample is
// decoded. An instance decodes one tile at a time; tile tasks each use their
// own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "viewer/layers/relief/JpegLs16Model.h"

namespace tavra::viewer {

class TJpegLs16 {
 public:
  // Decodes header + coded bytes into `out`, row r column c at r * columns + c,
  // and returns the header. Raises ReliefCodecError (naming `where`) when the
  // header is outside the limits, the coded bytes exceed 131,073 or the grid
  // does not fit `out`.
  JlsHeader Decode(std::span<const std::uint8_t> tile, std::span<std::int16_t> out, const std::string& where);

  // A ".jls" file. Returns false, leaving `out` untouched, when the file does
  // not exist; raises for a file that cannot be read or is refused.
  bool SpeedDecode(const std::filesystem::path& file, std::span<std::int16_t> out);

  // The elevation block at `offset` of `stream`; on return `offset` is just
  // past the block, so blocks can follow one another. A block whose length is
  // below 40 or runs past the buffer is refused.
  JlsHeader SpeedDecodeStreamNew(std::span<const std::uint8_t> stream, std::size_t& offset,
                                 std::span<std::int16_t> out);
};

}  // namespace tavra::viewer
