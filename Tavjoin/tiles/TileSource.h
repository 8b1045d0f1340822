// Where a tile's bytes come from: a slice of the packed file of the coarsest
// band (checked against that file's index), or a file of the band's cache
// folder, fetched from the tile-data server when missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "UnitCommune/ExtractionRequest.h"
#include "UnitCommune/PackedStoreFile.h"

namespace tavra::tavjoin {

namespace fs = std::filesystem;

inline constexpr std::int32_t kPackedZoomCode = 5;
inline constexpr std::string_view kTileServerPath = "/public/FullTILEDATA/";

// The cache folder of a band below the cache root ("" for the packed band).
fs::path BandTileFolder(const fs::path& cacheRoot, std::int32_t zoomCode);
// Folder prefix of a key: its first 4 characters (zoom codes 7, 9) or 7 (11, 14, 20).
std::string KeyPrefix(std::int32_t zoomCode, std::string_view key);
fs::path LocalTilePath(const fs::path& tileFolder, std::int32_t zoomCode, std::string_view key);
std::string TileUrl(std::string_view server, std::int32_t zoomCode, std::string_view key);

// Reads tiles of one run; packed files are opened once and shared.
class TileReader {
 public:
  TileReader(fs::path tileFolder, std::int32_t zoomCode);
  // The whole tile; EExtractError or EpbError when it cannot be had.
  std::vector<std::uint8_t> Read(const pbf::TRequestTile& tile);
  // The same into `bytes`, whose room a packed store's tile reuses.
  void ReadInto(const pbf::TRequestTile& tile, std::vector<std::uint8_t>& bytes);

 private:
  const pbf::TPackedStoreFile& Packed(const std::string& path);
  fs::path tileFolder_;
  std::int32_t zoomCode_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<pbf::TPackedStoreFile>> packed_;
};

// True when the file holds a well-framed store tile.
bool IsSoundTileFile(const fs::path& file) noexcept;

}  // namespace tavra::tavjoin
