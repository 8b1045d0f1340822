// Encoder of elevation tiles, the mirror of `TJpegLs16`: it runs the same
// model over the samples the decoder will reconstruct, so every decision the
// decoder reads back is one the encoder made. Samples keep within their
// permitted error; borders, low ground and run interruptions are exact.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "viewer/layers/relief/JpegLs16Model.h"

namespace tavra::viewer {

// The ".jls" form: header, then coded bytes. `header` gives the grid's size
// and the coding parameters; `heights` holds rows x columns heights in row
// order. Raises ReliefCodecError naming `where` when the header is outside the
// limits, a height + `Correction` falls outside 0 .. 16,383, a residual is
// too large for the escape code, or the coded bytes exceed 131,073.
std::vector<std::uint8_t> EncodeJlsTile(std::span<const std::int16_t> heights, const JlsHeader& header,
                                        const std::string& where);

// The elevation-block form: a 32-bit little-endian length, then the tile.
std::vector<std::uint8_t> EncodeJlsBlock(std::span<const std::int16_t> heights, const JlsHeader& header,
                                         const std::string& where);

}  // namespace tavra::viewer
