// Reads a regular file at any offset through a few windows of its bytes.
// A reader that follows one or several runs of the file in order (records
// fetched by an index sorted on something else, so that they come from a
// handful of places at once) keeps a window on each run: it costs one system
// call per window of bytes, not one per read, and never refills a large
// buffer for a few bytes. A window that keeps being read past its end grows,
// up to its share of the bytes given; the least recently used one is taken
// for a read elsewhere. Reads as large as a window go to the file directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/PosixFile.h"

namespace tavra::platform {

class ReadWindows {
 public:
  // The windows hold at most `bytes` together (but a window at least
  // `kLeastWindow`), as at most `windows` windows of at least `kSmallestWindow`
  // bytes each when `bytes` allows; 0 bytes reads every time from the file.
  ReadWindows(PosixFile file, std::size_t bytes, std::size_t windows = kDefaultWindows);
  ReadWindows(const ReadWindows&) = delete;
  ReadWindows& operator=(const ReadWindows&) = delete;

  static constexpr std::size_t kDefaultWindows = 32;
  static constexpr std::size_t kSmallestWindow = 64 * 1024;
  static constexpr std::size_t kLeastWindow = 4096;
  // The first fill of a window taken for a read elsewhere.
  static constexpr std::size_t kFirstFill = 16 * 1024;

  // The size of the file when it was opened.
  std::uint64_t Size() const noexcept { return size_; }
  const PosixFile& File() const noexcept { return file_; }

  // Reads `size` bytes at `offset`; FileError (naming the file) when they lie
  // outside it or the system cannot read them.
  void ReadAt(std::uint64_t offset, void* out, std::size_t size) {
    const Window& w = windows_.empty() ? empty_ : windows_[last_];
    if (offset >= w.start && offset - w.start < w.length && size <= w.length - (offset - w.start)) {
      std::memcpy(out, w.bytes.get() + (offset - w.start), size);
      return;
    }
    ReadOutside(offset, static_cast<std::uint8_t*>(out), size);
  }

  // Closes the file; the windows are dropped.
  void Close() noexcept;

  // System reads made so far (for tests and figures).
  std::uint64_t FileReads() const noexcept { return fileReads_; }

 private:
  struct Window {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint64_t start = 0;
    std::size_t length = 0;
    std::size_t fill = 0;  // bytes of the next fill at the window's end
    std::uint64_t used = 0;
  };

  void ReadOutside(std::uint64_t offset, std::uint8_t* out, std::size_t size);
  // The window holding `offset`, filled when none does.
  Window& WindowAt(std::uint64_t offset);
  void Fill(Window& w, std::uint64_t offset, std::size_t fill);

  PosixFile file_;
  std::uint64_t size_ = 0;
  std::size_t capacity_ = 0;  // bytes of one window
  std::size_t most_ = 0;      // windows at most
  std::vector<Window> windows_;
  std::size_t last_ = 0;
  std::uint64_t clock_ = 0;
  std::uint64_t fileReads_ = 0;
  Window empty_;
};

}  // namespace tavra::platform
