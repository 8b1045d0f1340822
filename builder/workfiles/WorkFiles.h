// File utilities of the builder's work folder: buffered writers that write to a
// temporary name and rename on close, sequential readers that name the file
// and offset of every failure, and the folder helpers the stages share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "builder/BuilderError.h"
#include "builder/workfiles/BuilderRecords.h"
#include "platform/DiskSpace.h"
#include "platform/PosixFile.h"
#include "platform/ReadWindows.h"

namespace tavra::builder {

namespace fs = std::filesystem;

// Suffix of a work file while it is being written.
inline constexpr std::string_view kPartialSuffix = ".part";

// Deletes every file below `folder`, recursively; folders are kept. A file
// that cannot be deleted stays, silently; a missing folder does nothing.
void DeleteFolderFiles(const fs::path& folder);

// Makes the work folder of a run ready and empty: a missing folder is created
// and marked as the builder's own; a marked folder has its files deleted; an
// empty unmarked folder is taken over. An unmarked folder holding anything
// was not made by the builder (it may be the user's): it is left untouched and
// BuilderError names it.
void PrepareWorkFolder(const fs::path& folder);

// Deletes the work folder of a run with everything in it, only when the
// builder marked it as its own; BuilderError otherwise or when it cannot be
// deleted. A missing folder is an error too: the run owned it.
void RemoveWorkFolder(const fs::path& folder);

// Size of a regular file in bytes; a file that cannot be opened, or is not a
// regular file, raises platform::FileError naming it.
std::int64_t FileSizeOf(const fs::path& file);

// Deletes `file` when it exists; a failure is ignored.
void DeleteIfExists(const fs::path& file) noexcept;

// Deletes a spent work file or folder. A missing one is not an error (an input
// without relations never fills the relation files); one that exists but cannot
// be removed raises BuilderError.
void DeleteSpent(const fs::path& path);

using platform::FreeDiskMB;

// Creates `folder` with its missing parents; BuilderError when that fails.
void CreateFolders(const fs::path& folder);

// Raises the soft limit of open files to the hard limit (the bucket tables keep
// many files open). Returns the soft limit now in force.
std::uint64_t RaiseOpenFileLimit() noexcept;

// Grows the process's table of file descriptors at once to hold `count` more
// than are open now (up to the soft limit). A table grown one doubling at a
// time while other threads run waits for the kernel at every step; a writer
// that is about to open thousands of files calls this first.
void ReserveFileDescriptors(std::size_t count) noexcept;

// How a work file comes to its final name.
enum class WorkFileName {
  Partial,  // written as "<path>.part", renamed to `path` by Close()
  Final,    // written as `path`: for files in a folder that is itself renamed when complete
};

// A work file being written: bytes gather in a buffer of `bufferBytes` and go
// to "<path>.part"; Close() flushes and renames it to `path`. A writer
// destroyed without Close() removes its partial file.
class WorkFileWriter {
 public:
  WorkFileWriter(fs::path path, std::size_t bufferBytes, WorkFileName naming = WorkFileName::Partial);
  ~WorkFileWriter();
  WorkFileWriter(const WorkFileWriter&) = delete;
  WorkFileWriter& operator=(const WorkFileWriter&) = delete;
  WorkFileWriter(WorkFileWriter&& other) noexcept;
  WorkFileWriter& operator=(WorkFileWriter&&) = delete;

  void Append(const void* data, std::size_t size);
  void Append(std::string_view bytes) { Append(bytes.data(), bytes.size()); }

  template <class T>
  void AppendRecord(const T& record) {
    std::uint8_t bytes[RecordFormat<T>::kSize];
    RecordFormat<T>::Store(record, bytes);
    Append(bytes, sizeof bytes);
  }

  // Bytes appended so far (the offset the next byte will have).
  std::uint64_t Offset() const noexcept { return written_ + buffer_.size(); }
  const fs::path& Path() const noexcept { return path_; }

  void Close();

 private:
  void Flush();
  void WriteAll(const std::uint8_t* bytes, std::size_t size);

  // The name written to until Close().
  fs::path WritingPath() const;

  fs::path path_;
  WorkFileName naming_ = WorkFileName::Partial;
  platform::PosixFile file_;  // "<path>.part", or the final name
  std::size_t capacity_;
  std::vector<std::uint8_t> buffer_;  // grows up to capacity_, then flushed
  std::uint64_t written_ = 0;
};

// A work file read sequentially through a buffer.
class WorkFileReader {
 public:
  WorkFileReader(fs::path path, std::size_t bufferBytes = 1 << 20);
  WorkFileReader(const WorkFileReader&) = delete;
  WorkFileReader& operator=(const WorkFileReader&) = delete;

  std::uint64_t Size() const noexcept { return size_; }
  std::uint64_t Offset() const noexcept { return offset_; }
  bool AtEnd() const noexcept { return offset_ >= size_; }
  const fs::path& Path() const noexcept { return path_; }

  // Reads exactly `size` bytes; BuilderError (naming the file and offset) at a short read.
  void Read(void* out, std::size_t size);
  // Reads `size` bytes at `offset` without moving the sequential position.
  void ReadAt(std::uint64_t offset, void* out, std::size_t size) const;

  template <class T>
  T ReadRecord() {
    std::uint8_t bytes[RecordFormat<T>::kSize];
    Read(bytes, sizeof bytes);
    return RecordFormat<T>::Load(bytes);
  }

 private:
  void Fill();

  fs::path path_;
  platform::PosixFile file_;
  std::uint64_t size_ = 0;
  std::uint64_t offset_ = 0;  // position of the next byte handed out
  std::vector<std::uint8_t> buffer_;
  std::size_t bufferPos_ = 0;
  std::size_t bufferLen_ = 0;
};

// Number of T records in a work file; BuilderError when its size is not a multiple.
template <class T>
std::uint64_t RecordCount(const fs::path& file) {
  const std::int64_t size = FileSizeOf(file);
  if (size % static_cast<std::int64_t>(RecordFormat<T>::kSize) != 0)
    throw BuilderError("work file " + file.string() + " has " + std::to_string(size) +
                       " bytes, not a whole number of " + std::to_string(RecordFormat<T>::kSize) + "-byte records");
  return static_cast<std::uint64_t>(size) / RecordFormat<T>::kSize;
}

// Every record of a work file (for small files and checks).
template <class T>
std::vector<T> ReadRecordFile(const fs::path& file) {
  const std::uint64_t count = RecordCount<T>(file);
  WorkFileReader reader(file);
  std::vector<T> records;
  records.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) records.push_back(reader.ReadRecord<T>());
  return records;
}

// A whole file as bytes.
std::string ReadWholeFile(const fs::path& file);

// Reads at any offset of a file through windows of its bytes
// (platform/ReadWindows.h): reads that follow each other closely (the points
// of ways in file order, the tag texts of elements in id order) cost one
// system call per window, not one each.
class WindowedReader {
 public:
  // Windows of `windowBytes` in all, as at most `windows` windows.
  WindowedReader(const fs::path& file, std::size_t windowBytes, std::size_t windows = 1);
  std::uint64_t Size() const noexcept { return windows_.Size(); }
  const fs::path& Path() const noexcept { return path_; }
  // Reads `size` bytes at `offset`; BuilderError (naming the file) when they lie outside it.
  void ReadAt(std::uint64_t offset, void* out, std::size_t size);

 private:
  fs::path path_;
  platform::ReadWindows windows_;
};

}  // namespace tavra::builder
