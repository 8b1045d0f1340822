// QRST tile keys: "t" for the whole world, then one letter per quadtree level
// ("q" north-west, "r" north-east, "t" south-west, "s" south-east). A key's
// length minus one is its zoom. Every key that comes from outside (an index, a
// key list, a request file) passes IsValidQrstKey before it becomes a path or
// an address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavra::pbf {

// The deepest zoom of the store: the builder cuts tiles down to zoom 24.
inline constexpr int kMaxQrstZoom = 24;
inline constexpr std::size_t kMaxQrstKeyLength = kMaxQrstZoom + 1;

// True when `key` matches t[qrst]{0,24}.
bool IsValidQrstKey(std::string_view key) noexcept;

// Throws EStoreError naming `where` and the (printable part of the) key when
// the key is not valid.
void RequireValidQrstKey(std::string_view key, std::string_view where);

// Store order of keys: ascending byte order, so a key sorts before every
// longer key that begins with it and q < r < s < t.
inline bool QrstKeyLess(std::string_view a, std::string_view b) noexcept {
  return a < b;
}

struct TileXYZ {
  std::int64_t Column = 0;
  std::int64_t Row = 0;
  int Zoom = 0;
  friend bool operator==(const TileXYZ&, const TileXYZ&) = default;
};

// The key of tile (column, row) at `zoom` (0..24). A column outside
// 0..2^zoom-1 wraps around the world; a row outside that range, or a zoom
// outside 0..24, throws EStoreError.
std::string TileToQRST(std::int64_t column, std::int64_t row, int zoom);

// Column, row and zoom of a valid key; an invalid key throws EStoreError.
TileXYZ QRSTToTile(std::string_view key);

}  // namespace tavra::pbf
