#include "builder/tiles/E1Decoupe.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <array>

#include "UnitCommune/CalcSat.h"
#include "UnitCommune/QrstKey.h"
#include "builder/BuilderError.h"
#include "builder/spread/CellFiles.h"
#include "builder/tiles/TileWayObjects.h"
#include "platform/Numeric.h"

namespace tavra::builder {

namespace {

constexpr std::uint64_t kBytesPerTaggedNode = 16;
constexpr std::int64_t kPixelsPerTile = 256;

std::int32_t Units(double degrees) {
  return platform::RoundEven32(static_cast<long double>(degrees) * 1e7L);
}

TileWriterInputs WriterInputs(const TileCutContext& context) {
  return {context.workFolder, context.roles};
}

// A tile below the first level, cut from the work files of `parentKey`.
TTilePbf ChildTile(const std::string& parentKey, std::int64_t column, std::int64_t row, int zoom,
                   const fs::path& sourceFolder, const fs::path& outputFolder, int level) {
  TTilePbf tile;
  tile.NomTile = pbf::TileToQRST(column, row, zoom);
  tile.SSRepPbf = tile.NomTile.substr(0, static_cast<std::size_t>(level) + 1);
  SetTileRectangle(tile, column, row, zoom);
  const fs::path sourceClip = sourceFolder / kClipFolderName;
  tile.FicZoomDepart = sourceClip / parentKey;
  tile.FicDataDepartLoLa = KeyedFile(sourceClip, parentKey, kTilePointsExt);
  tile.PremZoomDecoupe = false;
  tile.RepClip = outputFolder / kClipFolderName;
  tile.RepArrPbf = outputFolder / kTileFolderName;
  return tile;
}

// The four passes of one tile: the relation and way passes in their fixed
// order, the node pass beside them.
void CutTile(const TTilePbf& tile, const TileCutContext& context) {
  // The relation pass creates these; without one, none may be left from before.
  for (const std::string_view ext :
       {kTileRelationExt, kTileReferenceExt, kTileMemberNodeExt, kTileMemberWayExt, kTileAreaToDoExt})
    DeleteIfExists(TileWorkFile(tile, ext));
  // The node pass reads and writes only the node files: it runs beside the
  // relation and way passes, which share the tile's points in their order.
  tbb::parallel_invoke(
      [&] {
        TilePoints points(tile);
        CarriedWays carried;
        if (context.relationPass) carried = context.relationPass(tile, points, context);
        DecoupeWayPoly(tile, points, carried);
        DecoupeWayLine(tile, points, carried);
        points.Finish();
      },
      [&] { DecoupeNodeKV(tile); });
}

void Count(std::atomic<std::uint64_t> TileCutTotals::*counter, const TileCutContext& context) {
  if (context.totals) (context.totals->*counter).fetch_add(1, std::memory_order_relaxed);
}

// Deletes the work files of the tile of base `base`, read no more, unless the
// context keeps them.
void DeleteSpentTileFiles(const fs::path& base, const TileCutContext& context) {
  if (context.keepSpentTileFiles) return;
  for (const std::string_view ext : kTileWorkExtensions) DeleteIfExists(WithExtension(base, ext));
}

void WriteTile(const TTilePbf& tile, const TileCutContext& context) {
  if (MakeTilePbf(tile, WriterInputs(context))) Count(&TileCutTotals::tilesWritten, context);
}

// A tile at the deepest zoom has no children to go to: it is written whatever its size.
void WriteOverLimit(const TTilePbf& tile, const TileCutContext& context) {
  const fs::path base = TileWorkFile(tile, "");
  if (context.note)
    context.note("tile " + tile.NomTile + " at zoom " + std::to_string(kMaxTileZoom) + " holds about " +
                 std::to_string(TileSizeEstimate(base) / 1024) + " KiB, over the limit of " +
                 std::to_string(context.tileSizeKiB) + " KiB: written whole");
  Count(&TileCutTotals::overLimitAtMaxZoom, context);
  WriteTile(tile, context);
}

}  // namespace

void SetTileRectangle(TTilePbf& tile, std::int64_t column, std::int64_t row, int zoom) {
  using pbf::CalcSat::PixelColToLon;
  using pbf::CalcSat::PixelRowToLat;
  tile.LoMin = Units(PixelColToLon(static_cast<double>(column * kPixelsPerTile), zoom));
  tile.LoMax = Units(PixelColToLon(static_cast<double>((column + 1) * kPixelsPerTile), zoom));
  tile.LaMin = Units(PixelRowToLat(static_cast<double>((row + 1) * kPixelsPerTile), zoom));
  tile.LaMax = Units(PixelRowToLat(static_cast<double>(row * kPixelsPerTile), zoom));
}

std::uint64_t TileSizeEstimate(const fs::path& base) {
  return kBytesPerTaggedNode *
             (SizeOrZero(WithExtension(base, kTileNodeExt)) / RecordFormat<TNodeKV_RulesWord>::kSize) +
         SizeOrZero(WithExtension(base, kTilePointsExt));
}

bool TileSizeOk(const fs::path& base, std::int32_t tileSizeKiB) {
  const std::uint64_t estimate = TileSizeEstimate(base);
  if (estimate > 0) return static_cast<double>(tileSizeKiB) >= static_cast<double>(estimate) / 1024.0;
  // Relations whose members have no coordinates in the tile.
  for (const std::string_view ext : {kTileRelationExt, kTileAreaWayExt, kTileLineWayExt, kTileNodeExt})
    if (fs::exists(WithExtension(base, ext))) return true;
  return false;
}

bool HasWayFiles(const fs::path& base) {
  const bool ways = fs::exists(WithExtension(base, kTileRelationExt)) ||
                    fs::exists(WithExtension(base, kTileAreaWayExt)) ||
                    fs::exists(WithExtension(base, kTileLineWayExt));
  return ways && fs::exists(WithExtension(base, kTilePointsExt));
}

fs::path StoreTileOf(const fs::path& outputFolder, std::string_view cellKey, std::string_view key) {
  return KeyedFile(outputFolder / kTileFolderName / std::string(cellKey.substr(0, kTileSubfolderChars)), key,
                   kStoreTileExt);
}

bool DecoupeCell(const fs::path& cellFolder, const fs::path& outputFolder, std::int64_t column, std::int64_t row,
                 int level, const TileCutContext& context) {
  const std::string key = pbf::TileToQRST(column, row, level);
  const fs::path cellBase = cellFolder / key;
  bool any = false;
  for (const std::string_view ext : {kCellRelationExt, kCellAreaWayExt, kCellLineWayExt, kCellNodeExt})
    any = any || fs::exists(WithExtension(cellBase, ext));
  if (!any) return false;

  TTilePbf tile;
  tile.NomTile = key;
  tile.SSRepPbf = key;
  SetTileRectangle(tile, column, row, level);
  tile.FicZoomDepart = cellBase;
  tile.FicDataDepartLoLa = context.workFolder / kWayPointsFile;
  tile.PremZoomDecoupe = true;
  tile.RepClip = outputFolder / kClipFolderName;
  tile.RepArrPbf = outputFolder / kTileFolderName;
  CreateFolders(tile.RepClip);

  CutTile(tile, context);
  if (TileSizeOk(TileWorkFile(tile, ""), context.tileSizeKiB)) {
    WriteTile(tile, context);
    return false;
  }
  Count(&TileCutTotals::tilesSplit, context);
  return true;
}

void DecoupeZoomClip(const std::string& key, const fs::path& sourceFolder, const fs::path& outputFolder, int level,
                     const TileCutContext& context) {
  const pbf::TileXYZ parent = pbf::QRSTToTile(key);
  if (parent.Zoom >= kMaxTileZoom)
    throw BuilderError("tile " + key + " lies at zoom " + std::to_string(parent.Zoom) + ": it has no children");
  // North-west, south-west, north-east, south-east.
  std::array<TTilePbf, 4> children;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      children[static_cast<std::size_t>(i * 2 + j)] =
          ChildTile(key, 2 * parent.Column + i, 2 * parent.Row + j, parent.Zoom + 1, sourceFolder, outputFolder, level);
  tbb::parallel_for(std::size_t{0}, children.size(), [&](std::size_t c) {
    const TTilePbf& child = children[c];
    CutTile(child, context);
    const fs::path base = TileWorkFile(child, "");
    if (TileSizeOk(base, context.tileSizeKiB)) {
      WriteTile(child, context);
      DeleteSpentTileFiles(base, context);
    } else if (TileSizeEstimate(base) == 0) {
      return;  // nothing of the parent lies in this child
    } else if (child.NomTile.size() - 1 >= static_cast<std::size_t>(kMaxTileZoom)) {
      WriteOverLimit(child, context);
      DeleteSpentTileFiles(base, context);
    } else {
      Count(&TileCutTotals::tilesSplit, context);
    }
  });
}

void DecoupeTileRec(const std::string& cellKey, const std::string& key, const fs::path& outputFolder, int level,
                    const TileCutContext& context) {
  if (fs::exists(StoreTileOf(outputFolder, cellKey, key))) return;
  const fs::path base = outputFolder / kClipFolderName / key;
  // A tile over the limit with tagged nodes but no way points is split too:
  // the node pass needs no coordinates.
  if (!HasWayFiles(base) && !fs::exists(WithExtension(base, kTileNodeExt))) return;
  if (key.size() - 1 >= static_cast<std::size_t>(kMaxTileZoom)) {
    const pbf::TileXYZ xyz = pbf::QRSTToTile(key);
    TTilePbf tile = ChildTile(key, xyz.Column, xyz.Row, xyz.Zoom, outputFolder, outputFolder, level);
    WriteOverLimit(tile, context);
    DeleteSpentTileFiles(base, context);
    return;
  }
  DecoupeZoomClip(key, outputFolder, outputFolder, level, context);
  DeleteSpentTileFiles(base, context);
  // The quarters read and write only files of their own keys, so they are cut
  // side by side: a single large cell then keeps every core busy, not four.
  static constexpr std::array<char, 4> kLetters{'q', 'r', 's', 't'};
  tbb::parallel_for(std::size_t{0}, kLetters.size(),
                    [&](std::size_t i) { DecoupeTileRec(cellKey, key + kLetters[i], outputFolder, level, context); });
}

}  // namespace tavra::builder
