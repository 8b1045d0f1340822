// The one way the system reads and writes files through POSIX: a descriptor
// owner that always closes, opening that refuses anything but a regular file
// (without blocking on a named pipe), reads of an exact byte count at an
// offset, and writes that either complete or raise. Every failure raises
// `FileError`, whose message says what failed, on which file and why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/TavraError.h"

namespace tavra::platform {

class FileError : public TavraError {
 public:
  using TavraError::TavraError;
};

// Owns one file descriptor and closes it when destroyed or reset.
class FileDescriptor {
 public:
  FileDescriptor() noexcept = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Reset(); }

  int Get() const noexcept { return fd_; }
  bool IsOpen() const noexcept { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() noexcept;
  // Closes, ignoring a failure (for a file whose content no longer matters).
  void Reset() noexcept;
  // Closes and returns the error number of a failed close (0 when it
  // succeeded): for a file written, a failed close can mean lost data.
  int Close() noexcept;
  // Writes all `size` bytes, again after an interrupted or short write;
  // returns 0, or the error number of the write that failed.
  int WriteAll(const void* data, std::size_t size) const noexcept;

 private:
  int fd_ = -1;
};

// A file opened through POSIX, named in every message as "<what> <path>"
// (for example "the input /data/x.osm.pbf").
class PosixFile {
 public:
  // For reading: opened without blocking, so that a named pipe is refused
  // instead of waited on; a folder, pipe or device is refused as "is not a
  // regular file".
  static PosixFile OpenRegular(const std::filesystem::path& path, std::string_view what = "file");
  // For writing: created (truncated) or, with `append`, added to.
  static PosixFile Create(const std::filesystem::path& path, std::string_view what = "file", bool append = false);

  PosixFile(PosixFile&&) noexcept = default;
  PosixFile& operator=(PosixFile&&) noexcept = default;

  // The size the file has now.
  std::int64_t Size() const;
  // Reads exactly `size` bytes at `offset`; a file that ends before them raises.
  void ReadExactlyAt(std::int64_t offset, void* out, std::size_t size) const;
  // Reads at the file position what is there, at most `size` bytes; 0 at the end.
  std::size_t ReadSome(void* out, std::size_t size);
  // Writes all `size` bytes at the file position.
  void WriteAll(const void* data, std::size_t size);
  // Closes, raising when the close fails (written data may be lost).
  void Close();
  // Closes without a word, for a file whose content no longer matters.
  void Discard() noexcept { fd_.Reset(); }

  bool IsOpen() const noexcept { return fd_.IsOpen(); }
  const std::filesystem::path& Path() const noexcept { return path_; }
  // "<what> <path>", the name messages use.
  std::string Name() const;

 private:
  PosixFile(FileDescriptor fd, std::filesystem::path path, std::string what)
      : fd_(std::move(fd)), path_(std::move(path)), what_(std::move(what)) {}
  [[noreturn]] void Fail(std::string_view action, int error) const;

  FileDescriptor fd_;
  std::filesystem::path path_;
  std::string what_;
};

// The size of a regular file, opened without blocking; raises like `OpenRegular`.
std::int64_t RegularFileSize(const std::filesystem::path& path, std::string_view what = "file");

// The whole content of a regular file, opened without blocking; raises like `OpenRegular`.
std::vector<std::uint8_t> ReadRegularFile(const std::filesystem::path& path, std::string_view what = "file");

// Writes `size` bytes as the whole content of `path` through an `OutputFile`
// (a temporary name of its own, synced, then renamed over it), so that a
// reader never sees half a file. Raises `FileError`; the temporary file is
// removed on failure.
void WriteFileReplacing(const std::filesystem::path& path, const void* data, std::size_t size,
                        std::string_view what = "file");

}  // namespace tavra::platform
