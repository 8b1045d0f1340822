// Per-cell files of the cut grid: their names and the cell write buffers of
// the spreading. A cell file is a plain run of fixed-size records (no header,
// count or terminator) in the order they were appended. While an operation
// runs, its cell files grow under "<key><ext>.part"; Finish() writes out every
// buffer in row-major order and gives the files their final names, so a run
// that fails half-way never leaves a cell file that looks complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "builder/workfiles/BuilderRecords.h"
#include "builder/spread/CutGrid.h"

namespace tavra::builder {

namespace fs = std::filesystem;

// Extensions of the per-cell files.
inline constexpr std::string_view kCellNodeExt = ".NodeKV";      // featured nodes, TNodeKV_RulesWord
inline constexpr std::string_view kCellAreaWayExt = ".WayP";     // area ways, TWay_Idx_Box_Rules_NbRelWord
inline constexpr std::string_view kCellLineWayExt = ".WayL";     // line ways, TWay_Idx_Box_Rules_NbRelWord
inline constexpr std::string_view kCellRelationExt = ".Rel";     // relations, TREL_Idx_Box_RulesWord
inline constexpr std::string_view kCellReferenceExt = ".Ref";    // member references, TRefRoleRelation
inline constexpr std::string_view kCellMemberWayExt = ".WRel";   // member ways, TWay_Idx_Box_Rules_NbRelWord
inline constexpr std::string_view kCellMemberNodeExt = ".NRel";  // member nodes, TNodeKV

// Records a cell buffer holds; a buffer is written to its file when it holds
// one less than this, so no write holds more than capacity - 1 records.
inline constexpr std::size_t kCellBufferRecords = 20000;

// The folder of the per-cell files of level `level`: "ZOOM" + level in the work folder.
fs::path CellFolder(const fs::path& workFolder, int level);

// folder + key + extension.
fs::path CellFile(const fs::path& cellFolder, std::string_view key, std::string_view extension);

// The buffers of one kind of cell file for every cell of a grid.
class CellFileBuffers {
 public:
  CellFileBuffers(const CutGrid& grid, fs::path cellFolder, std::string_view extension, std::size_t recordSize,
                  std::size_t capacity = kCellBufferRecords);
  ~CellFileBuffers();
  CellFileBuffers(const CellFileBuffers&) = delete;
  CellFileBuffers& operator=(const CellFileBuffers&) = delete;

  template <class T>
  void Add(std::size_t cell, const T& record) {
    static_assert(RecordFormat<T>::kSize > 0);
    std::uint8_t bytes[RecordFormat<T>::kSize];
    RecordFormat<T>::Store(record, bytes);
    AddBytes(cell, bytes, sizeof bytes);
  }

  // Records added to a cell so far (the position the next one will have in its file).
  std::uint64_t Added(std::size_t cell) const noexcept { return cells_[cell].added; }
  // Writes made to cell files so far.
  std::uint64_t Writes() const noexcept { return writes_; }

  // Writes out every buffer holding records, in row-major order, releases
  // them and renames the cell files to their final names.
  void Finish();

 private:
  struct Cell {
    std::vector<std::uint8_t> bytes;
    std::uint64_t added = 0;
    bool fileStarted = false;
  };

  void AddBytes(std::size_t cell, const std::uint8_t* bytes, std::size_t size);
  void WriteOut(std::size_t cell);
  fs::path PartialFile(std::size_t cell) const;

  const CutGrid& grid_;
  fs::path folder_;
  std::string extension_;
  std::size_t recordSize_;
  std::size_t capacity_;
  std::vector<Cell> cells_;
  std::uint64_t writes_ = 0;
  bool finished_ = false;
};

}  // namespace tavra::builder
