// The files that carry relief tiles besides single ".jls" tiles:
// - ".binjls" tile content: one or two 32-bit lengths of leading blocks the
//   viewer skips, those blocks, then the elevation block (32-bit length,
//   header, coded bytes);
// - the base relief file: tile rows A and columns B (32-bit signed), then an
//   index of A x B 16-byte entries (64-bit offset, 32-bit length, 4 unread
//   bytes) in row-major order from the lowest row and column, then the
//   tiles' contents;
// - coast files: a 32-bit count of polylines, each a 32-bit count of points
//   and the points (longitude, latitude in global units, 32-bit signed).
// All little-endian. Readers check every count, offset and length against
// the bytes there are and raise ReliefCodecError naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "viewer/layers/relief/JpegLs16Model.h"

namespace tavra::viewer {

inline constexpr std::size_t kBaseReliefHeaderSize = 8;
inline constexpr std::size_t kBaseReliefEntrySize = 16;
inline constexpr const char* kBaseReliefExtension = ".binjls";
inline constexpr const char* kCoastFileExtension = ".bin";

struct BaseReliefTile {
  std::int32_t column = 0;
  std::int32_t row = 0;
  std::vector<std::uint8_t> content;  // a ".binjls" tile
};

// Index entry number of tile (column, row) in a file of `rows` x `columns`
// tiles: (rows div 2 + row) x columns + columns div 2 + column.
std::int64_t BaseReliefEntry(std::int32_t rows, std::int32_t columns, std::int32_t column, std::int32_t row) noexcept;

// A whole base relief file; tiles not given get an empty entry. Raises when a
// tile lies outside the grid.
std::vector<std::uint8_t> EncodeBaseReliefFile(std::int32_t rows, std::int32_t columns,
                                               const std::vector<BaseReliefTile>& tiles);
// The content of tile (column, row) of a base relief file.
std::vector<std::uint8_t> ReadBaseReliefTile(const std::filesystem::path& file, std::int32_t column, std::int32_t row);
// The same from the file's bytes; `where` names it in errors.
std::vector<std::uint8_t> BaseReliefTileContent(std::span<const std::uint8_t> file, std::int32_t column,
                                                std::int32_t row, const std::string& where);

// ".binjls" content: the leading blocks (one, or two for 3" geographic and
// 100 m polar tiles), then the elevation block.
std::vector<std::uint8_t> MakeBinJlsContent(const std::vector<std::vector<std::uint8_t>>& leadingBlocks,
                                            std::span<const std::uint8_t> elevationBlock);
// Where the elevation block starts, after `leadingBlocks` (1 or 2) blocks;
// raises when a length runs past the content.
std::size_t BinJlsElevationOffset(std::span<const std::uint8_t> content, int leadingBlocks, const std::string& where);

struct CoastPoint {
  std::int32_t lon = 0;  // global units (1/1500 arc-second)
  std::int32_t lat = 0;
  friend bool operator==(const CoastPoint&, const CoastPoint&) = default;
};
using CoastPolyline = std::vector<CoastPoint>;

std::vector<std::uint8_t> EncodeCoastFile(const std::vector<CoastPolyline>& polylines);
std::vector<CoastPolyline> DecodeCoastFile(std::span<const std::uint8_t> bytes, const std::string& where);
std::vector<CoastPolyline> ReadCoastFile(const std::filesystem::path& file);

// "N045/N045E007.bin" for column 7, row 45; "S001/S001W012.bin" for column -12, row -1.
std::string CoastFileRelative(std::int32_t column, std::int32_t row);

}  // namespace tavra::viewer
