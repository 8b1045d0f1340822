/*
 * Builds the paths of a tile's work files and store file from its folders and key, and reads file
 * sizes without throwing. The tile functions all go through KeyedFile, so the naming rule sits in
 * one place.
 */
#include "builder/workfiles/TileWorkFiles.h"

#include <system_error>

namespace tavra::builder {

fs::path KeyedFile(const fs::path& folder, std::string_view key, std::string_view extension) {
  std::string name(key);
  name += extension;
  return folder / name;
}

// Appends and does not replace: "a.b" with ".rel" gives "a.b.rel".
fs::path WithExtension(const fs::path& base, std::string_view extension) {
  fs::path path = base;
  path += std::string(extension);
  return path;
}

fs::path TileWorkFile(const TTilePbf& tile, std::string_view extension) {
  return KeyedFile(tile.RepClip, tile.NomTile, extension);
}

fs::path StoreTileFolder(const TTilePbf& tile) {
  return tile.RepArrPbf / tile.SSRepPbf.substr(0, kTileSubfolderChars);
}

fs::path StoreTilePath(const TTilePbf& tile) {
  return KeyedFile(StoreTileFolder(tile), tile.NomTile, kStoreTileExt);
}

// Any failure to read the size gives 0, not only a missing file.
std::uint64_t SizeOrZero(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace tavra::builder
