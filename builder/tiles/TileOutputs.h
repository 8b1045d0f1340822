// The files one tile's passes write, and the files they read from the tile's
// parent (the cell at the first level, the parent tile below it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_set>
#include <vector>

#include "builder/clip/E1ClipMultiPoly.h"
#include "builder/workfiles/JoinWorkFiles.h"
#include "builder/workfiles/TileWorkFiles.h"
#include "builder/workfiles/WorkFiles.h"

namespace tavra::builder {

// The record files of a tile's parent. At the first level they are the cell
// files (".Rel", ".WayP" ...), below it the parent tile's work files.
struct TileParentFiles {
  fs::path nodes;        // TNodeKV_RulesWord
  fs::path areaWays;     // TWay_Idx_Box_Rules_NbRelWord
  fs::path lineWays;     // TWay_Idx_Box_Rules_NbRelWord
  fs::path relations;    // TREL_Idx_Box_RulesWord
  fs::path references;   // TRefRoleRelation
  fs::path memberWays;   // TWay_Idx_Box_Rules_NbRelWord
  fs::path memberNodes;  // TNodeKV
  fs::path points;       // TCarLoLa: the whole-input point file at the first level
};

TileParentFiles ParentFilesOf(const TTilePbf& tile);

// Ids of the ways of a cell's area and line files that the relation pass of the
// cell's own tile carried with their own tags and features.
using CarriedWays = std::unordered_set<std::int64_t>;

// The tile rectangle as the clipping takes it.
inline ClipBox TileClipBox(const TTilePbf& tile) noexcept {
  return {tile.LoMin, tile.LaMin, tile.LoMax, tile.LaMax};
}

// Each edge of `box` moved inside the tile rectangle where it lies outside.
TBox BoxInsideTile(const TBox& box, const ClipBox& clip) noexcept;

// One record file of a tile: an existing file of that name is removed at
// once, the file is begun at its first record under a temporary name, and
// Finish gives it its name only when it holds records. Dropped unfinished, it
// leaves nothing behind.
class TileRecordOutput {
 public:
  TileRecordOutput(fs::path path, std::size_t bufferBytes);

  template <class T>
  void Append(const T& record) {
    std::uint8_t bytes[RecordFormat<T>::kSize];
    RecordFormat<T>::Store(record, bytes);
    AppendBytes(bytes, sizeof bytes);
  }
  std::uint64_t Count() const noexcept { return count_; }
  void Finish();

 private:
  void AppendBytes(const std::uint8_t* bytes, std::size_t size);

  fs::path path_;
  std::size_t bufferBytes_;
  std::optional<WorkFileWriter> writer_;
  std::uint64_t count_ = 0;
};

// The tile's ".LoLa": every pass appends the points of a piece and takes the
// record number of its first point as the piece's IdxNode.
class TilePoints {
 public:
  explicit TilePoints(const TTilePbf& tile);

  // Appends the points and returns the record number of the first one.
  std::uint64_t Append(const Path& piece);
  std::uint64_t Append(const std::vector<TCarLoLa>& points);
  std::uint64_t Count() const noexcept { return output_.Count(); }
  // Keeps the file only when it holds points.
  void Finish() { output_.Finish(); }

 private:
  TileRecordOutput output_;
};

// A parent's coordinate file, read by record number.
class ParentPoints {
 public:
  explicit ParentPoints(const fs::path& file);
  // The `count` points from record `first`; BuilderError when they lie outside the file.
  void Read(std::uint64_t first, std::uint32_t count, std::vector<TCarLoLa>& points);

 private:
  WindowedReader reader_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace tavra::builder
