/*
 * Merges the strings of all tiles into one sorted list and remembers where each tile's strings
 * went, so that a tile number and a string index lead to a shared entry. The strings travel
 * through a work file of length-prefixed bytes, which holds no counts, so the reader must be given
 * the same tile order and the counts per tile. The table is filled once by its constructor and
 * only looked up afterwards.
 */
#include "Tavjoin/writer/RunStringTable.h"

#include <algorithm>
#include <numeric>

#include "Tavjoin/ExtractError.h"
#include "platform/LittleEndian.h"

namespace tavra::tavjoin {

namespace {

constexpr std::size_t kStringFileBuffer = 10 * kMiB;
constexpr std::size_t kLengthBytes = 2;

}  // namespace

RunStringTable::RunStringTable(const std::vector<std::vector<std::string>>& tileStrings) {
  // The views point into the caller's strings, which outlive the constructor; only distinct texts
  // are copied.
  struct Item {
    std::string_view text;
    std::uint32_t tile;
    std::uint32_t index;
  };
  std::vector<Item> items;
  for (std::size_t t = 0; t < tileStrings.size(); ++t) {
    for (std::size_t j = 0; j < tileStrings[t].size(); ++j) {
      items.push_back({tileStrings[t][j], static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(j)});
    }
  }
  // This entry belongs to no tile; UINT32_MAX marks it so that the loop below writes no map slot
  // for it.
  items.push_back({kWoodValue, UINT32_MAX, 0});
  // std::string_view compares as unsigned bytes, the shorter of a prefix pair first.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.text < b.text; });
  tileMap_.resize(tileStrings.size());
  for (std::size_t t = 0; t < tileStrings.size(); ++t) tileMap_[t].resize(tileStrings[t].size());
  // Equal texts are neighbours after the sort, so comparing with the last entry is enough. Tiles
  // {"b","a"} and {"a"} give the entries a, b, wood and the maps {1,0} and {0}.
  for (const Item& item : items) {
    if (strings_.empty() || strings_.back() != item.text) strings_.emplace_back(item.text);
    if (item.tile != UINT32_MAX) tileMap_[item.tile][item.index] = static_cast<std::uint32_t>(strings_.size() - 1);
  }
}

std::int64_t RunStringTable::EntryOf(std::uint32_t tile, std::int64_t index) const noexcept {
  if (tile >= tileMap_.size() || index < 0 || static_cast<std::uint64_t>(index) >= tileMap_[tile].size()) {
    return kNotFound;
  }
  return tileMap_[tile][static_cast<std::size_t>(index)];
}

std::int64_t RunStringTable::Find(std::string_view text) const noexcept {
  // The binary search relies on the constructor's bytewise order.
  const auto it = std::lower_bound(strings_.begin(), strings_.end(), text,
                                   [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  if (it == strings_.end() || *it != text) return kNotFound;
  return it - strings_.begin();
}

std::vector<std::vector<std::string>> ReadTileStrings(const fs::path& file,
                                                      const std::vector<std::uint32_t>& stringsPerTile,
                                                      DiskUsage* usage) {
  std::vector<std::vector<std::string>> tiles(stringsPerTile.size());
  const std::uint64_t total = std::accumulate(stringsPerTile.begin(), stringsPerTile.end(), std::uint64_t{0});
  // With no strings announced, the file is neither opened nor deleted.
  if (total == 0) return tiles;
  WorkFileReader in(file, kStringFileBuffer);
  for (std::size_t t = 0; t < stringsPerTile.size(); ++t) {
    // Each string takes at least its two length bytes, so 7 bytes left can hold 3 strings at most.
    // Checking first keeps a damaged count from reserving huge room.
    if (stringsPerTile[t] > in.Left() / kLengthBytes) {
      throw EExtractError(in.Where(in.Position()) + "tile " + std::to_string(t) + " announces " +
                          std::to_string(stringsPerTile[t]) + " strings, more than the file still holds");
    }
    tiles[t].reserve(stringsPerTile[t]);
    for (std::uint32_t j = 0; j < stringsPerTile[t]; ++j) {
      std::uint8_t length[kLengthBytes];
      in.Read(length, kLengthBytes, "a string length");
      std::string text(platform::GetLE<std::uint16_t>(length), '\0');
      in.Read(text.data(), text.size(), "a string");
      tiles[t].push_back(std::move(text));
    }
  }
  in.CloseAndDelete(usage);
  return tiles;
}

void WriteTileStrings(WorkFileWriter& out, const std::vector<std::string>& strings) {
  for (const std::string& s : strings) {
    // The length field has 16 bits; a longer size would be cut and misalign everything after it.
    if (s.size() > 0xFFFF) {
      throw EExtractError(out.Path().string() + ": a string of the tile is longer than 65535 bytes");
    }
    std::uint8_t length[kLengthBytes];
    platform::PutLE<std::uint16_t>(length, static_cast<std::uint16_t>(s.size()));
    out.Write(length, kLengthBytes);
    out.Write(s.data(), s.size());
  }
}

}  // namespace tavra::tavjoin
