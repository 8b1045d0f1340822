// Imagery tiles for tests: each pixel of a tile encodes its own global
// Web-Mercator pixel (column and row modulo 4096, 12 bits each, in the three
// colour bytes), so a drawn pixel tells which source pixel it came from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tavra::viewer::imagery_test {

inline constexpr std::int64_t kPixelCodeModulo = 4096;

// The colour (blue | green << 8 | red << 16) of global pixel (x, y).
std::uint32_t GlobalPixelColour(std::int64_t x, std::int64_t y) noexcept;
// The global pixel a colour encodes (modulo 4096).
struct TCodedPixel {
  std::int64_t X = 0;
  std::int64_t Y = 0;
};
TCodedPixel DecodeGlobalPixel(std::uint32_t colour) noexcept;
// The distance of two coded coordinates on the 4096 ring.
std::int64_t RingDistance(std::int64_t a, std::int64_t b) noexcept;

// A 256 x 256 PNG of tile (column, row) at `zoom`, every pixel coded.
std::vector<std::uint8_t> CodedTilePng(std::int64_t column, std::int64_t row, int zoom);
// A 256 x 256 JPEG of one colour.
std::vector<std::uint8_t> FlatTileJpeg(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// Writes the coded PNG tiles of `zoom` for columns and rows [first, last] below
// `folder` as zoom/column/row.png (the x/y/zoom services' layout).
void WriteCodedTiles(const std::filesystem::path& folder, int zoom, std::int64_t first, std::int64_t last);

}  // namespace tavra::viewer::imagery_test
