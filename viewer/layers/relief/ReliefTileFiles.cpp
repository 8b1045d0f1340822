/*
 * Builds and reads the bytes of base relief files, ".binjls" tile contents and coast files.
 * Encoders return whole byte vectors, and decoders work on bytes already in memory; thin functions
 * in front load a file and pass its path on for error messages. For a base tile, the index lookup
 * yields its content, and skipping the leading blocks yields the offset where the elevation
 * decoder starts. Both sides of a format rely on the same entry arithmetic and field order, so a
 * change to one needs the same change to the other.
 */
#include "viewer/layers/relief/ReliefTileFiles.h"

#include <limits>

#include "platform/LittleEndian.h"
#include "platform/PosixFile.h"
#include "viewer/layers/relief/ReliefLevels.h"

namespace tavra::viewer {

namespace {

constexpr std::size_t kLengthSize = 4;
constexpr std::size_t kCoastPointSize = 8;

// Makes no range check of its own: the caller must first have shown that the value lies within the
// bytes.
template <typename T>
T At(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return platform::GetLE<T>(bytes.data() + offset);
}

[[noreturn]] void Refuse(const std::string& where, const std::string& what) {
  throw ReliefCodecError(where + ": " + what);
}

}  // namespace

// The halves shift signed tile numbers to an index from zero. With 4 rows and 6 columns, tile (-3,
// -2) gives (2 - 2) x 6 + 3 - 3 = 0 and tile (2, 1) gives 3 x 6 + 3 + 2 = 23, the last entry.
std::int64_t BaseReliefEntry(std::int32_t rows, std::int32_t columns, std::int32_t column, std::int32_t row) noexcept {
  return (static_cast<std::int64_t>(rows / 2) + row) * columns + columns / 2 + column;
}

std::vector<std::uint8_t> EncodeBaseReliefFile(std::int32_t rows, std::int32_t columns,
                                               const std::vector<BaseReliefTile>& tiles) {
  if (rows <= 0 || columns <= 0) throw ReliefCodecError("a base relief file needs at least one tile row and column");
  const std::size_t entries = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  // The index starts zeroed, so a tile that is not given keeps length 0, which
  // BaseReliefTileContent returns as empty content.
  std::vector<std::uint8_t> out(kBaseReliefHeaderSize + entries * kBaseReliefEntrySize, 0);
  platform::PutLE<std::int32_t>(out.data(), rows);
  platform::PutLE<std::int32_t>(out.data() + 4, columns);
  for (const BaseReliefTile& tile : tiles) {
    const std::int64_t entry = BaseReliefEntry(rows, columns, tile.column, tile.row);
    // The entry number alone would not reveal a bad column: in a 4 x 6 grid, column 3 of row 0
    // gives 18, which is also the entry of column -3 in row 1.
    if (tile.column < -(columns / 2) || tile.column >= columns - columns / 2 || tile.row < -(rows / 2) ||
        tile.row >= rows - rows / 2 || entry < 0 || static_cast<std::size_t>(entry) >= entries)
      throw ReliefCodecError("relief tile " + std::to_string(tile.column) + "_" + std::to_string(tile.row) +
                             " lies outside a base file of " + std::to_string(rows) + " x " + std::to_string(columns));
    std::uint8_t* e = out.data() + kBaseReliefHeaderSize + static_cast<std::size_t>(entry) * kBaseReliefEntrySize;
    // The buffer's present end is where the content will start, so the entry is written before the
    // insert, which may also move the buffer and leave e dangling. If a tile is given twice, its
    // entry points to the later content.
    platform::PutLE<std::uint64_t>(e, out.size());
    platform::PutLE<std::uint32_t>(e + 8, static_cast<std::uint32_t>(tile.content.size()));
    out.insert(out.end(), tile.content.begin(), tile.content.end());
  }
  return out;
}

std::vector<std::uint8_t> BaseReliefTileContent(std::span<const std::uint8_t> file, std::int32_t column,
                                                std::int32_t row, const std::string& where) {
  if (file.size() < kBaseReliefHeaderSize) Refuse(where, "shorter than the base file's header");
  const auto rows = At<std::int32_t>(file, 0);
  const auto columns = At<std::int32_t>(file, 4);
  if (rows <= 0 || columns <= 0)
    Refuse(where, "tile grid of " + std::to_string(rows) + " x " + std::to_string(columns) + " is empty");
  const std::int64_t entry = BaseReliefEntry(rows, columns, column, row);
  const std::uint64_t entries = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns);
  const std::string tileName = "tile " + std::to_string(column) + "_" + std::to_string(row);
  if (column < -(columns / 2) || column >= columns - columns / 2 || row < -(rows / 2) || row >= rows - rows / 2 ||
      entry < 0 || static_cast<std::uint64_t>(entry) >= entries)
    Refuse(where,
           tileName + " lies outside the file's " + std::to_string(rows) + " x " + std::to_string(columns) + " tiles");
  const std::uint64_t entryAt = kBaseReliefHeaderSize + static_cast<std::uint64_t>(entry) * kBaseReliefEntrySize;
  if (entryAt + kBaseReliefEntrySize > file.size())
    Refuse(where, "index entry of " + tileName + " lies beyond the file");
  const auto offset = At<std::uint64_t>(file, entryAt);
  const auto length = At<std::uint32_t>(file, entryAt + 8);
  // The subtraction follows the offset test and so cannot wrap, whereas offset + length could.
  if (offset > file.size() || length > file.size() - offset)
    Refuse(where, tileName + " (" + std::to_string(length) + " bytes at " + std::to_string(offset) +
                      ") lies beyond the file's " + std::to_string(file.size()) + " bytes");
  const auto first = file.begin() + static_cast<std::ptrdiff_t>(offset);
  return {first, first + static_cast<std::ptrdiff_t>(length)};
}

std::vector<std::uint8_t> ReadBaseReliefTile(const std::filesystem::path& file, std::int32_t column, std::int32_t row) {
  const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(file, "base relief file");
  return BaseReliefTileContent(bytes, column, row, file.string());
}

// The lengths come first, then the blocks: leading blocks of 10 and 20 bytes put the elevation
// block at 8 + 10 + 20 = 38. The number of blocks is not stored, so a reader has to know it, and
// the elevation block must bring its own length.
std::vector<std::uint8_t> MakeBinJlsContent(const std::vector<std::vector<std::uint8_t>>& leadingBlocks,
                                            std::span<const std::uint8_t> elevationBlock) {
  std::vector<std::uint8_t> out;
  for (const auto& block : leadingBlocks)
    platform::AppendLE<std::uint32_t>(out, static_cast<std::uint32_t>(block.size()));
  for (const auto& block : leadingBlocks) out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), elevationBlock.begin(), elevationBlock.end());
  return out;
}

std::size_t BinJlsElevationOffset(std::span<const std::uint8_t> content, int leadingBlocks, const std::string& where) {
  const std::size_t lengths = kLengthSize * static_cast<std::size_t>(leadingBlocks);
  if (content.size() < lengths) Refuse(where, "shorter than its leading block lengths");
  // Summed in 64 bits so that 32-bit lengths cannot wrap. An offset equal to the content's size
  // passes here; TJpegLs16::SpeedDecodeStreamNew then refuses it for lack of a block length.
  std::uint64_t offset = lengths;
  for (int i = 0; i < leadingBlocks; ++i)
    offset += At<std::uint32_t>(content, kLengthSize * static_cast<std::size_t>(i));
  if (offset > content.size())
    Refuse(where, "leading blocks of " + std::to_string(offset - lengths) + " bytes run past the tile");
  return static_cast<std::size_t>(offset);
}

std::vector<std::uint8_t> EncodeCoastFile(const std::vector<CoastPolyline>& polylines) {
  std::vector<std::uint8_t> out;
  platform::AppendLE<std::uint32_t>(out, static_cast<std::uint32_t>(polylines.size()));
  for (const CoastPolyline& line : polylines) {
    platform::AppendLE<std::uint32_t>(out, static_cast<std::uint32_t>(line.size()));
    for (const CoastPoint& p : line) {
      platform::AppendLE<std::int32_t>(out, p.lon);
      platform::AppendLE<std::int32_t>(out, p.lat);
    }
  }
  return out;
}

std::vector<CoastPolyline> DecodeCoastFile(std::span<const std::uint8_t> bytes, const std::string& where) {
  if (bytes.size() < kLengthSize) Refuse(where, "shorter than its polyline count");
  const auto count = At<std::uint32_t>(bytes, 0);
  // Each polyline takes at least its point count: a larger count cannot be right.
  if (count > (bytes.size() - kLengthSize) / kLengthSize)
    Refuse(where, std::to_string(count) + " polylines cannot fit in " + std::to_string(bytes.size()) + " bytes");
  std::vector<CoastPolyline> lines;
  lines.reserve(count);
  std::size_t at = kLengthSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (bytes.size() - at < kLengthSize) Refuse(where, "polyline " + std::to_string(i) + " lies beyond the file");
    const auto points = At<std::uint32_t>(bytes, at);
    at += kLengthSize;
    // Tested before the allocation, so a false count cannot claim more memory than the file's size
    // justifies. In a 24-byte file with one polyline, 16 bytes remain here, so up to 2 points are
    // accepted.
    if (points > (bytes.size() - at) / kCoastPointSize)
      Refuse(where, "polyline " + std::to_string(i) + " claims " + std::to_string(points) + " points beyond the file");
    CoastPolyline line(points);
    for (CoastPoint& p : line) {
      p = {At<std::int32_t>(bytes, at), At<std::int32_t>(bytes, at + 4)};
      at += kCoastPointSize;
    }
    lines.push_back(std::move(line));
  }
  // Bytes after the last polyline are ignored, and a polyline of 0 points stays in the list as an
  // empty one.
  return lines;
}

std::vector<CoastPolyline> ReadCoastFile(const std::filesystem::path& file) {
  const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(file, "coast file");
  return DecodeCoastFile(bytes, file.string());
}

std::string CoastFileRelative(std::int32_t column, std::int32_t row) {
  return CoastLatitudePart(row) + "/" + CoastFullPart(column, row) + kCoastFileExtension;
}

}  // namespace tavra::viewer
