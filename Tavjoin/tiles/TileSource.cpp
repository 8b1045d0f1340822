/*
 * Turns a tile's key and zoom code into a place to read from, and reads the tile. For the packed
 * zoom code the bytes come from a store file named by the request, opened on first use and kept by
 * the reader; for other codes they are a whole file under the band's cache folder. The local path
 * and the server address share one layout, prefix folder then key, and both check the key first.
 */
#include "Tavjoin/tiles/TileSource.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "Tavjoin/ExtractError.h"
#include "UnitCommune/QrstKey.h"
#include "UnitCommune/StoreTileFile.h"

namespace tavra::tavjoin {

fs::path BandTileFolder(const fs::path& cacheRoot, std::int32_t zoomCode) {
  if (zoomCode == kPackedZoomCode) return {};
  return cacheRoot / std::string(pbf::BandNameOfZoomCode(zoomCode));
}

std::string KeyPrefix(std::int32_t zoomCode, std::string_view key) {
  const std::size_t n = (zoomCode == 7 || zoomCode == 9) ? 4 : 7;
  return std::string(key.substr(0, n));
}

fs::path LocalTilePath(const fs::path& tileFolder, std::int32_t zoomCode, std::string_view key) {
  pbf::RequireValidQrstKey(key, "tile path");
  return tileFolder / KeyPrefix(zoomCode, key) / (std::string(key) + ".pbf");
}

std::string TileUrl(std::string_view server, std::int32_t zoomCode, std::string_view key) {
  pbf::RequireValidQrstKey(key, "tile address");
  // Trailing slashes go because the server path starts with its own: "host//" and "host" give the
  // same address.
  std::string base(server);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(kTileServerPath) + std::string(pbf::BandNameOfZoomCode(zoomCode)) + "/" +
         KeyPrefix(zoomCode, key) + "/" + std::string(key) + ".pbf";
}

TileReader::TileReader(fs::path tileFolder, std::int32_t zoomCode)
    : tileFolder_(std::move(tileFolder)), zoomCode_(zoomCode) {}

// The lock covers the opening too, so threads asking for one path open it once. The reference
// stays valid after the lock is released, because the map holds pointers and nothing here erases
// them. If opening throws, the slot stays null and the next call tries again.
const pbf::TPackedStoreFile& TileReader::Packed(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& slot = packed_[path];
  if (!slot) slot = std::make_unique<pbf::TPackedStoreFile>(path);
  return *slot;
}

std::vector<std::uint8_t> TileReader::Read(const pbf::TRequestTile& tile) {
  std::vector<std::uint8_t> bytes;
  ReadInto(tile, bytes);
  return bytes;
}

void TileReader::ReadInto(const pbf::TRequestTile& tile, std::vector<std::uint8_t>& bytes) {
  if (zoomCode_ == kPackedZoomCode) {
    const pbf::TPackedStoreFile& file = Packed(tile.Fichier);
    const std::ptrdiff_t i = file.Index().Find(tile.Qrst);
    if (i < 0) throw EExtractError(tile.Fichier + ": the store has no tile " + tile.Qrst);
    const auto at = static_cast<std::size_t>(i);
    // Offset and size must both match the index; otherwise the request does not describe this
    // store file, and nothing is read.
    if (file.Index().Offsets[at] != tile.Position || file.Index().Sizes[at] != tile.DataSize) {
      throw EExtractError(tile.Fichier + ": tile " + tile.Qrst + " is at " + std::to_string(file.Index().Offsets[at]) +
                          " (" + std::to_string(file.Index().Sizes[at]) + " bytes), not at " +
                          std::to_string(tile.Position) + " (" + std::to_string(tile.DataSize) +
                          " bytes) as the request says");
    }
    file.ReadTileInto(at, bytes);
    return;
  }
  const fs::path path = LocalTilePath(tileFolder_, zoomCode_, tile.Qrst);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EExtractError("tile " + tile.Qrst + ": cannot open " + path.string());
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsSoundTileFile(const fs::path& file) noexcept {
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The callbacks do nothing: the walk itself is the test, and any exception it throws becomes
    // false.
    pbf::ForEachStoreBlob(
        bytes.data(), bytes.size(), file.string(), [](const pbf::THeaderBlockRecord&) {},
        [](std::uint32_t, const std::vector<std::uint8_t>&) {});
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace tavra::tavjoin
