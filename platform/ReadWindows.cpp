/*
 * Serves reads at any offset from a small set of buffered stretches of the file, and goes to the
 * file itself for large reads. ReadAt tries the window used last and hands a miss to ReadOutside,
 * which checks the range and copies piece by piece from what WindowAt returns. WindowAt finds,
 * extends or replaces a window, and Fill loads it and makes it the last used. Stamps from clock_
 * order the windows by use.
 */
#include "platform/ReadWindows.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tavra::platform {

ReadWindows::ReadWindows(PosixFile file, std::size_t bytes, std::size_t windows) : file_(std::move(file)) {
  size_ = static_cast<std::uint64_t>(file_.Size());
  if (bytes == 0) return;
  // 1 MiB with the default 32 windows gives 16 windows of 64 KiB; 10 bytes still give one window,
  // of 4096 bytes.
  most_ = std::clamp<std::size_t>(bytes / kSmallestWindow, 1, std::max<std::size_t>(windows, 1));
  capacity_ = std::max(bytes / most_, kLeastWindow);
  windows_.reserve(most_);
}

void ReadWindows::Close() noexcept {
  windows_.clear();
  last_ = 0;
  file_.Discard();
}

void ReadWindows::ReadOutside(std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  // Compared by subtraction, because offset + size could wrap round and pass.
  if (offset > size_ || size > size_ - offset) {
    throw FileError(file_.Name() + " holds " + std::to_string(size_) + " bytes: no " + std::to_string(size) +
                    " bytes at byte " + std::to_string(offset));
  }
  while (size > 0) {
    // Without windows, or too large for one, a read goes to the file.
    if (capacity_ == 0 || (size >= capacity_ / 2 && size >= kFirstFill)) {
      ++fileReads_;
      file_.ReadExactlyAt(static_cast<std::int64_t>(offset), out, size);
      return;
    }
    Window& w = WindowAt(offset);
    const std::size_t at = static_cast<std::size_t>(offset - w.start);
    const std::size_t take = std::min(size, w.length - at);
    std::memcpy(out, w.bytes.get() + at, take);
    out += take;
    offset += take;
    size -= take;
  }
}

ReadWindows::Window& ReadWindows::WindowAt(std::uint64_t offset) {
  Window* continued = nullptr;
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    Window& w = windows_[i];
    if (offset >= w.start && offset - w.start < w.length) {
      w.used = ++clock_;
      last_ = i;
      return w;
    }
    // The scan goes on, since a later window may already hold the offset.
    if (w.length > 0 && offset == w.start + w.length) continued = &w;
  }
  if (continued != nullptr) {
    // Read on past its end: the window moves on and grows.
    Fill(*continued, offset, std::min(capacity_, continued->fill * 2));
    return *continued;
  }
  if (windows_.size() < most_) {
    windows_.emplace_back();
  } else {
    // The least recently used window is taken.
    auto oldest = std::min_element(windows_.begin(), windows_.end(),
                                   [](const Window& a, const Window& b) { return a.used < b.used; });
    // Moved to the back, so that both branches leave the window to fill there.
    std::swap(*oldest, windows_.back());
  }
  Window& w = windows_.back();
  Fill(w, offset, std::min(capacity_, kFirstFill));
  return w;
}

void ReadWindows::Fill(Window& w, std::uint64_t offset, std::size_t fill) {
  if (!w.bytes) w.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity_);
  w.fill = fill;
  w.start = offset;
  // Cut at the end of the file; offset lies below size_ here, so at least one byte is held and the
  // loop in ReadOutside advances.
  w.length = static_cast<std::size_t>(std::min<std::uint64_t>(fill, size_ - offset));
  w.used = ++clock_;
  last_ = static_cast<std::size_t>(&w - windows_.data());
  ++fileReads_;
  file_.ReadExactlyAt(static_cast<std::int64_t>(offset), w.bytes.get(), w.length);
}

}  // namespace tavra::platform
