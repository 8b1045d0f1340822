// Sequential work files of one run: a buffered writer and a buffered reader
// that know their file's name, so every error says which file and at which
// byte offset it happened. The run-wide disk-usage counter follows every
// close (the file's size is added) and every delete (subtracted).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/ReadWindows.h"

namespace tavra::tavjoin {

namespace fs = std::filesystem;

inline constexpr std::size_t kMiB = 1024 * 1024;

// KiB held by the work folder's files; shown by the progress display.
class DiskUsage {
 public:
  void Add(std::uint64_t bytes) noexcept { kib_ += RoundKiB(bytes); }
  void Remove(std::uint64_t bytes) noexcept { kib_ -= RoundKiB(bytes); }
  std::int64_t KiB() const noexcept { return kib_.load(); }

 private:
  // size / 1024 rounded to nearest, halves to even.
  static std::int64_t RoundKiB(std::uint64_t bytes) noexcept {
    const std::uint64_t q = bytes / 1024;
    const std::uint64_t r = bytes % 1024;
    return static_cast<std::int64_t>(q + ((r > 512 || (r == 512 && (q & 1U) != 0)) ? 1 : 0));
  }
  std::atomic<std::int64_t> kib_{0};
};

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

class WorkFileWriter {
 public:
  // Creates (truncates) the file, with a write buffer of `bufferSize` bytes.
  WorkFileWriter(fs::path path, std::size_t bufferSize);
  WorkFileWriter(const WorkFileWriter&) = delete;
  WorkFileWriter& operator=(const WorkFileWriter&) = delete;
  ~WorkFileWriter();

  void Write(const void* data, std::size_t size);
  std::uint64_t Position() const noexcept { return position_; }
  const fs::path& Path() const noexcept { return path_; }
  // Flushes and closes the file; adds its size to `usage` when given.
  void Close(DiskUsage* usage = nullptr);

 private:
  fs::path path_;
  // Writes the buffered bytes to the file (false when the system refuses them).
  bool Drain() noexcept;

  std::unique_ptr<std::FILE, FileCloser> file_;
  // The records are gathered here and reach the file a buffer at a time: a
  // call to the system's buffered writer for each field of each record cost
  // about as much as making the record.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::uint64_t position_ = 0;
};

// Reads through windows of the file (platform/ReadWindows.h): records read in
// file order cost one system call per window, and records fetched at their
// positions from a few runs of the file at once (an index sorted by id over
// a file written tile by tile) keep a window on each run instead of
// refilling one large buffer for every record.
class WorkFileReader {
 public:
  // Opens an existing file for reading with windows of `bufferSize` bytes in
  // all (0: every read goes to the file).
  WorkFileReader(fs::path path, std::size_t bufferSize);
  WorkFileReader(const WorkFileReader&) = delete;
  WorkFileReader& operator=(const WorkFileReader&) = delete;
  ~WorkFileReader();

  // Reads exactly `size` bytes; a file that ends first is an error naming
  // the file and the offset.
  void Read(void* data, std::size_t size, const char* what);
  // Moves the read position; past the end is an error.
  void Seek(std::uint64_t position);
  std::uint64_t Position() const noexcept { return position_; }
  std::uint64_t Size() const noexcept { return size_; }
  std::uint64_t Left() const noexcept { return size_ - position_; }
  bool AtEnd() const noexcept { return position_ >= size_; }
  const fs::path& Path() const noexcept { return path_; }
  // Message prefix "file, offset N: ".
  std::string Where(std::uint64_t offset) const;
  // Closes the file and deletes it, taking its size off `usage` when given.
  void CloseAndDelete(DiskUsage* usage = nullptr);

 private:
  fs::path path_;
  std::optional<platform::ReadWindows> file_;
  std::uint64_t position_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace tavra::tavjoin
