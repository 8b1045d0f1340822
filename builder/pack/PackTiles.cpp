/*
 * Gathers the tile files of a run and packs them into one store file. PackTiles calls
 * CollectTileFiles for the keys and paths, passes the list on to the store writer and measures the
 * result; StoreSizeText turns such a size into text.
 */
#include "builder/pack/PackTiles.h"

#include <system_error>

#include "UnitCommune/QrstKey.h"
#include "builder/BuildEstimates.h"
#include "builder/BuilderError.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder {
namespace {

constexpr std::string_view kTileExtension = ".pbf";
constexpr long double kBytesPerMiB = 1048576.0L;

}  // namespace

std::vector<pbf::TPackedTileSource> CollectTileFiles(const fs::path& tileFolder) {
  std::vector<pbf::TPackedTileSource> tiles;
  std::error_code ec;
  // A folder that cannot be opened gives an empty loop and sets ec, which is raised after the
  // loop; a missing folder is thus not taken for one without tiles.
  for (const fs::directory_entry& cell : fs::directory_iterator(tileFolder, ec)) {
    if (!cell.is_directory()) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(cell.path())) {
      if (!entry.is_regular_file() || entry.path().extension() != kTileExtension) continue;
      std::string key = entry.path().stem().string();
      if (!pbf::IsValidQrstKey(key)) continue;
      tiles.push_back(pbf::TPackedTileSource{std::move(key), entry.path(), {}});
    }
  }
  if (ec) throw BuilderError("cannot list the tile folder " + tileFolder.string() + ": " + ec.message());
  return tiles;
}

std::int64_t PackTiles(const fs::path& tileFolder, const fs::path& storeFile) {
  std::vector<pbf::TPackedTileSource> tiles = CollectTileFiles(tileFolder);
  // Tested before the target folder is created, so a run without tiles leaves nothing behind.
  if (tiles.empty())
    throw BuilderError("no store tile was written below " + tileFolder.string() + ": the store file " +
                       storeFile.string() + " was not written");
  if (storeFile.has_parent_path()) CreateFolders(storeFile.parent_path());
  pbf::WritePackedStoreFile(storeFile, std::move(tiles));
  return FileSizeOf(storeFile);
}

std::string StoreSizeText(std::int64_t bytes) {
  // Divided in floating point to keep the fraction: 1572864 bytes are 1.5 MiB.
  return FormatHashPattern(static_cast<long double>(bytes) / kBytesPerMiB, "######.##");
}

}  // namespace tavra::builder
