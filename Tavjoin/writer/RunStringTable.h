// The run's string table: the strings of every kept tile in one sorted list
// (bytewise, unsigned), each distinct byte string once, and per tile the
// entry of each of its strings. Tags and roles of the work records are
// found through it with their tile index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Tavjoin/records/WorkFileStream.h"

namespace tavra::tavjoin {

inline constexpr std::string_view kWoodValue = "wood";

class RunStringTable {
 public:
  static constexpr std::int64_t kNotFound = -1;

  // Builds the table from each tile's strings, in tile order. "wood" is
  // always present (it replaces a forbidden tag value on output).
  explicit RunStringTable(const std::vector<std::vector<std::string>>& tileStrings);

  std::size_t size() const noexcept { return strings_.size(); }
  const std::string& operator[](std::size_t entry) const noexcept { return strings_[entry]; }
  // Entry of string `index` of tile `tile`; kNotFound when either is outside the tables.
  std::int64_t EntryOf(std::uint32_t tile, std::int64_t index) const noexcept;
  // Entry holding `text`, or kNotFound.
  std::int64_t Find(std::string_view text) const noexcept;

 private:
  std::vector<std::string> strings_;
  std::vector<std::vector<std::uint32_t>> tileMap_;
};

// Reads the tile string file (per tile, per string: a 16-bit length, then
// the bytes), `stringsPerTile[i]` strings for tile i, then deletes the file.
std::vector<std::vector<std::string>> ReadTileStrings(const fs::path& file,
                                                      const std::vector<std::uint32_t>& stringsPerTile,
                                                      DiskUsage* usage = nullptr);
// Writes the same layout (the tile pass's side, and tests').
void WriteTileStrings(WorkFileWriter& out, const std::vector<std::string>& strings);

}  // namespace tavra::tavjoin
