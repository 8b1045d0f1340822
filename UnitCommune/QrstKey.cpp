/*
 * Checks tile keys and converts between a key and its column, row and zoom in integer steps. Each
 * letter after the leading t carries one bit of the column and one of the row, so writing a key
 * halves the world level by level and reading one doubles back. Both directions refuse bad input
 * before their loop, and they undo each other for a column within the world's width.
 */
#include "UnitCommune/QrstKey.h"

#include "UnitCommune/StoreError.h"

namespace tavra::pbf {

namespace {

// The key as it may be quoted in a message: printable ASCII only, cut short.
std::string PrintableKey(std::string_view key) {
  constexpr std::size_t kShown = 40;
  std::string out;
  for (std::size_t i = 0; i < key.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  if (key.size() > kShown) out += "...";
  return out;
}

}  // namespace

bool IsValidQrstKey(std::string_view key) noexcept {
  if (key.empty() || key.size() > kMaxQrstKeyLength || key[0] != 't') return false;
  for (std::size_t i = 1; i < key.size(); ++i) {
    const char c = key[i];
    if (c != 'q' && c != 'r' && c != 's' && c != 't') return false;
  }
  return true;
}

void RequireValidQrstKey(std::string_view key, std::string_view where) {
  if (!IsValidQrstKey(key)) {
    throw EStoreError(std::string(where) + ": invalid tile key \"" + PrintableKey(key) + "\" (length " +
                      std::to_string(key.size()) + "; a key is t followed by at most " + std::to_string(kMaxQrstZoom) +
                      " of q, r, s, t)");
  }
}

std::string TileToQRST(std::int64_t column, std::int64_t row, int zoom) {
  if (zoom < 0 || zoom > kMaxQrstZoom) {
    throw EStoreError("TileToQRST: zoom " + std::to_string(zoom) + " outside 0.." + std::to_string(kMaxQrstZoom));
  }
  std::int64_t n = std::int64_t{1} << zoom;
  if (row < 0 || row >= n) {
    throw EStoreError("TileToQRST: row " + std::to_string(row) + " outside 0.." + std::to_string(n - 1) + " at zoom " +
                      std::to_string(zoom));
  }
  // In C++ the remainder of a negative column is negative or 0, so n is added back: at zoom 2,
  // column -1 gives -1, then 3.
  std::int64_t c = column % n;
  if (c < 0) c += n;
  std::int64_t r = row;
  std::string key(1, 't');
  key.reserve(static_cast<std::size_t>(zoom) + 1);
  // c and r stay relative to the north-west corner of the current square, and n becomes half its
  // width. Column 2, row 1 at zoom 2: n = 2 gives r and leaves c = 0, then n = 1 gives t, so the
  // key is trt.
  for (int level = 0; level < zoom; ++level) {
    n /= 2;
    const bool east = c >= n;
    if (r < n) {
      key += east ? 'r' : 'q';
    } else {
      r -= n;
      key += east ? 's' : 't';
    }
    if (east) c -= n;
  }
  return key;
}

TileXYZ QRSTToTile(std::string_view key) {
  RequireValidQrstKey(key, "QRSTToTile");
  // The key's letters are the bits of column and row, most significant first:
  // exact at every zoom, where re-projecting the tile's corner needs rounding.
  TileXYZ tile;
  tile.Zoom = static_cast<int>(key.size()) - 1;
  for (std::size_t i = 1; i < key.size(); ++i) {
    const char c = key[i];
    tile.Column = tile.Column * 2 + ((c == 'r' || c == 's') ? 1 : 0);
    tile.Row = tile.Row * 2 + ((c == 't' || c == 's') ? 1 : 0);
  }
  return tile;
}

}  // namespace tavra::pbf
