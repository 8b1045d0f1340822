// Packed store files (".osmtile.pbf"): reading the index and any tile by its
// offset and size, and packing whole tile files into one store file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/PosixFile.h"
#include "UnitCommune/PackedStoreIndex.h"

namespace tavra::pbf {

// An open packed store file with its checked index. ReadTile may be called
// from several threads at once (positioned reads on one descriptor).
class TPackedStoreFile {
 public:
  // Opens the file and reads and checks its index; throws EStoreError.
  explicit TPackedStoreFile(const std::filesystem::path& path);
  TPackedStoreFile(const TPackedStoreFile&) = delete;
  TPackedStoreFile& operator=(const TPackedStoreFile&) = delete;

  const std::filesystem::path& Path() const noexcept { return path_; }
  std::uint64_t FileSize() const noexcept { return fileSize_; }
  const TPackedStoreIndex& Index() const noexcept { return index_; }

  // The bytes of tile `i` (a whole store tile file).
  std::vector<std::uint8_t> ReadTile(std::size_t i) const;
  // The same into `bytes`, which keeps its room: a reader of many tiles
  // that hands the same list back touches fresh memory only for a larger tile.
  void ReadTileInto(std::size_t i, std::vector<std::uint8_t>& bytes) const;
  // The `size` bytes at `offset` (a tile whose place its reader keeps);
  // throws EStoreError naming `what` when they run past the file's end.
  std::vector<std::uint8_t> ReadStretch(std::uint64_t offset, std::uint64_t size, std::string_view what) const;

 private:
  void ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) const;

  std::filesystem::path path_;
  platform::PosixFile file_;
  std::uint64_t fileSize_ = 0;
  TPackedStoreIndex index_;
};

// One tile to pack: its key and either its bytes or the tile file holding them.
struct TPackedTileSource {
  std::string Key;
  std::filesystem::path File;  // used when Bytes is empty
  std::vector<std::uint8_t> Bytes;
};

// Writes a packed store file of these tiles in ascending key order (the
// sources may come in any order; duplicate or invalid keys throw
// EStoreError). The file is written under a temporary name beside `output` and
// renamed when complete.
void WritePackedStoreFile(const std::filesystem::path& output, std::vector<TPackedTileSource> tiles);

}  // namespace tavra::pbf
