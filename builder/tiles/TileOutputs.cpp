/*
 * Gives a tile's passes their input paths and their record output. ParentFilesOf names the files
 * to read, TileRecordOutput writes one kind of record, TilePoints builds on it to hand out the
 * point numbers that way records store, and ParentPoints reads the points of a parent's way back
 * by such numbers. An output file is begun only at its first record, so a kind without records
 * leaves no file.
 */
#include "builder/tiles/TileOutputs.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "builder/spread/CellFiles.h"

namespace tavra::builder {

namespace {

// Buffer of a tile's ".LoLa" (the passes append many small pieces).
constexpr std::size_t kTilePointsBuffer = 4u << 20;
// Window for reading the parent's points, which are read one way at a time.
constexpr std::size_t kParentPointsWindow = 64 * 1024;

}  // namespace

TileParentFiles ParentFilesOf(const TTilePbf& tile) {
  // The cell files and the tile files hold the same records under their own names.
  struct Names {
    std::string_view nodes, areaWays, lineWays, relations, references, memberWays, memberNodes;
  };
  // Both tables are filled by position, so their order has to match the fields of Names, and the
  // return below that of TileParentFiles.
  static constexpr Names kCell{kCellNodeExt,      kCellAreaWayExt,   kCellLineWayExt,   kCellRelationExt,
                               kCellReferenceExt, kCellMemberWayExt, kCellMemberNodeExt};
  static constexpr Names kTile{kTileNodeExt,      kTileAreaWayExt,   kTileLineWayExt,   kTileRelationExt,
                               kTileReferenceExt, kTileMemberWayExt, kTileMemberNodeExt};
  const Names& names = tile.PremZoomDecoupe ? kCell : kTile;
  const fs::path& base = tile.FicZoomDepart;
  // The point file is the one path not built from the base name; the tile states it separately.
  return TileParentFiles{WithExtension(base, names.nodes),       WithExtension(base, names.areaWays),
                         WithExtension(base, names.lineWays),    WithExtension(base, names.relations),
                         WithExtension(base, names.references),  WithExtension(base, names.memberWays),
                         WithExtension(base, names.memberNodes), tile.FicDataDepartLoLa};
}

// A box of 5 to 20 in a tile of 0 to 10 becomes 5 to 10. A box wholly outside comes back inverted,
// 20 to 30 giving 20 to 10, so callers test for overlap first.
TBox BoxInsideTile(const TBox& box, const ClipBox& clip) noexcept {
  return TBox{std::max(box.MinLo, clip.xmin), std::max(box.MinLa, clip.ymin), std::min(box.MaxLo, clip.xmax),
              std::min(box.MaxLa, clip.ymax)};
}

TileRecordOutput::TileRecordOutput(fs::path path, std::size_t bufferBytes)
    : path_(std::move(path)), bufferBytes_(bufferBytes) {
  // Done on construction, so an older file is gone even if no record ever arrives.
  DeleteIfExists(path_);
}

void TileRecordOutput::AppendBytes(const std::uint8_t* bytes, std::size_t size) {
  if (!writer_) writer_.emplace(path_, bufferBytes_);
  writer_->Append(bytes, size);
  ++count_;
}

// The count is kept, so Count still answers after the file is closed.
void TileRecordOutput::Finish() {
  if (writer_) writer_->Close();
  writer_.reset();
}

TilePoints::TilePoints(const TTilePbf& tile) : output_(TileWorkFile(tile, kTilePointsExt), kTilePointsBuffer) {}

std::uint64_t TilePoints::Append(const Path& piece) {
  // Taken before appending: with 100 points written, a piece of 5 returns 100 and the next piece
  // 105.
  const std::uint64_t first = output_.Count();
  for (const CPoint& p : piece) output_.Append(TCarLoLa{p.X, p.Y});
  return first;
}

std::uint64_t TilePoints::Append(const std::vector<TCarLoLa>& points) {
  const std::uint64_t first = output_.Count();
  for (const TCarLoLa& p : points) output_.Append(p);
  return first;
}

ParentPoints::ParentPoints(const fs::path& file) : reader_(file, kParentPointsWindow) {}

void ParentPoints::Read(std::uint64_t first, std::uint32_t count, std::vector<TCarLoLa>& points) {
  constexpr std::size_t kSize = RecordFormat<TCarLoLa>::kSize;
  // Bounding first before it is multiplied keeps the byte offset from overflowing.
  if (first > reader_.Size() / kSize)
    throw BuilderError("point file " + reader_.Path().string() + " holds " + std::to_string(reader_.Size() / kSize) +
                       " points: a way starts at point " + std::to_string(first));
  // bytes_ is kept between calls to reuse its memory; points is overwritten entirely.
  bytes_.resize(static_cast<std::size_t>(count) * kSize);
  reader_.ReadAt(first * kSize, bytes_.data(), bytes_.size());
  points.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) points[i] = RecordFormat<TCarLoLa>::Load(bytes_.data() + i * kSize);
}

}  // namespace tavra::builder
