/*
 * Turns the start data on disk into objects in memory, or checks them by decoding. The four
 * readers share no state and can run in any order. Each tests that its file exists before opening
 * it, so absence becomes an empty result, while a failed load leaves as an exception. The relief
 * reader differs from the rest: it decodes tile after tile into one buffer and hands back a count,
 * not the heights.
 */
#include "viewer/startup/StartReaders.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/layers/relief/ReliefTileFiles.h"
#include "viewer/layers/relief/TJpegLs16.h"
#include "viewer/layers/shapes/ShpImport.h"

namespace tavra::viewer {

namespace fs = std::filesystem;

namespace {

constexpr int kGridSide = 256;

// A base relief file, the coast folder of its tiles and its grid of tiles.
struct BaseReliefFile {
  const char* File;
  const char* CoastFolder;
  // Tile numbers are signed and the ranges half-open: a first column of -6 with 12 columns covers
  // -6 to 5.
  std::int32_t FirstColumn, Columns, FirstRow, Rows;
};
// The geographic set at 432" (12 x 6 tiles) and the polar sets at 6400 m (tiles -3 .. 2 each way).
constexpr BaseReliefFile kBaseReliefFiles[] = {
    {"StartData/Relief/LoLa432s.binjls", "StartData/Relief/LoLa/S432", -6, 12, -3, 6},
    {"StartData/Relief/PolarN6400M.binjls", "StartData/Relief/PolarN/M6400", -3, 6, -3, 6},
    {"StartData/Relief/PolarS6400M.binjls", "StartData/Relief/PolarS/M6400", -3, 6, -3, 6},
};

}  // namespace

// The one file tested here decides between no result and a load; LoadCoeffRelief gets the folder,
// not the resolved path.
std::optional<TCoeffReliefSet> ReadStartCoefficients(const fs::path& utils) {
  if (!fs::exists(platform::ResolveNoCase(utils, kSphericCoeffFile))) return std::nullopt;
  return LoadCoeffRelief(utils);
}

std::size_t ReadBaseRelief(const fs::path& root) {
  std::size_t decoded = 0;
  // One buffer of 256 x 256 samples and one decoder serve all tiles, which saves an allocation per
  // tile.
  std::vector<std::int16_t> grid(static_cast<std::size_t>(kGridSide * kGridSide));
  TJpegLs16 decoder;
  for (const BaseReliefFile& base : kBaseReliefFiles) {
    const fs::path file = platform::ResolveNoCase(root, base.File);
    if (!fs::exists(file)) continue;
    const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(file, "base relief file");
    const fs::path coasts = platform::ResolveNoCase(root, base.CoastFolder);
    for (std::int32_t row = base.FirstRow; row < base.FirstRow + base.Rows; ++row) {
      for (std::int32_t column = base.FirstColumn; column < base.FirstColumn + base.Columns; ++column) {
        const std::vector<std::uint8_t> content = BaseReliefTileContent(bytes, column, row, file.string());
        if (content.empty()) continue;  // no tile there
        const std::string where = file.string() + " tile " + std::to_string(column) + " " + std::to_string(row);
        std::size_t offset = BinJlsElevationOffset(content, 1, where);
        decoder.SpeedDecodeStreamNew(content, offset, grid);
        const fs::path coast = coasts / CoastFileRelative(column, row);
        // The coast data is not kept. A tile without a coast file still counts, so with no tile
        // missing the three files give 72 + 36 + 36 = 144.
        if (fs::exists(coast)) ReadCoastFile(coast);
        ++decoded;
      }
    }
  }
  return decoded;
}

std::unique_ptr<TTextureData> ReadWorldTexture(const fs::path& root) {
  const fs::path file = platform::ResolveNoCase(root, kWorldTextureFile);
  if (!fs::exists(file)) return nullptr;
  auto texture = std::make_unique<TTextureData>();
  texture->LoadFromFile(file);
  // A load that returns normally may still leave an unusable texture, hence this second test.
  if (!texture->IsValid()) throw ETavraException(file.string() + ": not a texture the small globe can show");
  return texture;
}

std::unique_ptr<TChainStoreBis> ReadSouthPole(const fs::path& shp) {
  std::unique_ptr<TChainStoreBis> chain;
  if (!fs::exists(shp)) return std::make_unique<TChainStoreBis>();
  // Success is accepted only together with a chain, so the pointer returned is never null.
  if (!LoadSHPToChain(shp, chain) || !chain)
    throw ETavraException(shp.string() + ": not a shapefile of the south-polar outline");
  return chain;
}

}  // namespace tavra::viewer
