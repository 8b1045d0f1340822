/*
 * Gathers fixed-size records in one memory buffer per grid cell and appends them to that cell's
 * file in batches. A record passes from Add through AddBytes into its buffer, WriteOut moves a
 * nearly full buffer to the partial file, and Finish writes the remainders and renames. Finish has
 * to be the last call: an object destroyed without it removes the partial files it has started.
 */
#include "builder/spread/CellFiles.h"

#include "builder/BuilderError.h"
#include "platform/PosixFile.h"

namespace tavra::builder {

namespace {

// Appends `size` bytes to `path`, creating it; one open file at a time.
void AppendToFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  platform::PosixFile file = platform::PosixFile::Create(path, "cell file", true);
  file.WriteAll(data, size);
  file.Close();
}

}  // namespace

fs::path CellFolder(const fs::path& workFolder, int level) {
  return workFolder / ("ZOOM" + std::to_string(level));
}

fs::path CellFile(const fs::path& cellFolder, std::string_view key, std::string_view extension) {
  std::string name(key);
  name += extension;
  return cellFolder / name;
}

CellFileBuffers::CellFileBuffers(const CutGrid& grid, fs::path cellFolder, std::string_view extension,
                                 std::size_t recordSize, std::size_t capacity)
    : grid_(grid),
      folder_(std::move(cellFolder)),
      extension_(extension),
      recordSize_(recordSize),
      capacity_(capacity),
      cells_(grid.CellCount()) {
  // With capacity 1 the flush test in AddBytes would match only an empty buffer, which WriteOut
  // skips, and with 0 the subtraction wraps; the buffer would then grow without limit.
  if (capacity_ < 2) throw BuilderError("a cell buffer needs room for at least 2 records");
}

CellFileBuffers::~CellFileBuffers() {
  if (finished_) return;
  for (std::size_t cell = 0; cell < cells_.size(); ++cell) {
    if (!cells_[cell].fileStarted) continue;
    std::error_code ignored;
    fs::remove(PartialFile(cell), ignored);
  }
}

fs::path CellFileBuffers::PartialFile(std::size_t cell) const {
  const CellColRow at = grid_.CellOf(cell);
  std::string extension = extension_ + ".part";
  return CellFile(folder_, grid_.Key(at.column, at.row), extension);
}

void CellFileBuffers::AddBytes(std::size_t cell, const std::uint8_t* bytes, std::size_t size) {
  Cell& c = cells_.at(cell);
  // At capacity 20000 the 20000th record first sends the 19999 held ones to disk, then starts the
  // emptied buffer.
  if (c.bytes.size() / recordSize_ == capacity_ - 1) WriteOut(cell);
  c.bytes.insert(c.bytes.end(), bytes, bytes + size);
  ++c.added;
}

void CellFileBuffers::WriteOut(std::size_t cell) {
  Cell& c = cells_[cell];
  if (c.bytes.empty()) return;
  AppendToFile(PartialFile(cell), c.bytes.data(), c.bytes.size());
  c.fileStarted = true;
  ++writes_;
  c.bytes.clear();
}

void CellFileBuffers::Finish() {
  for (std::size_t cell = 0; cell < cells_.size(); ++cell) {
    WriteOut(cell);
    // clear() keeps the allocation, so the swap with a temporary is what frees it.
    std::vector<std::uint8_t>().swap(cells_[cell].bytes);
  }
  // Renaming starts after the last write, so a failed write throws while the files still carry
  // their partial names.
  for (std::size_t cell = 0; cell < cells_.size(); ++cell) {
    if (!cells_[cell].fileStarted) continue;
    const fs::path partial = PartialFile(cell);
    // Drops the last suffix only: "tqqq.NodeKV.part" becomes "tqqq.NodeKV".
    fs::path final = partial;
    final.replace_extension();
    std::error_code error;
    fs::rename(partial, final, error);
    if (error)
      throw BuilderError("cannot rename " + partial.string() + " to " + final.string() + ": " + error.message());
  }
  finished_ = true;
}

}  // namespace tavra::builder
