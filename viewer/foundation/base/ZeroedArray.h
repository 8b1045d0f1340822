// A fixed array of plain values for the large per-canvas layers. Filled with
// zeros it costs no fill at all: its memory comes from calloc, whose large
// blocks are fresh pages that the kernel hands out zeroed when first touched,
// so a layer that a paint overwrites is not written twice, and one that a view
// never uses (the relief's heights without relief) is never touched. Filled
// with another value it is written once, as a vector would be.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace tavra::viewer {

template <class T>
class TZeroedArray {
  static_assert(std::is_trivial_v<T>, "the array holds plain values only");

 public:
  TZeroedArray() noexcept = default;
  TZeroedArray(std::size_t count, T value) { assign(count, value); }

  // Replaces the content by `count` copies of `value`. While the block holds
  // `count` values it is kept and filled, as a vector keeps its storage, so
  // the drawing objects bound to a layer stay valid when the canvas is sized
  // again to its own size or a smaller one; a larger array takes a new block.
  void assign(std::size_t count, T value) {
    if (data_ && count <= capacity_) {
      std::fill(data_.get(), data_.get() + count, value);
      size_ = count;
      return;
    }
    data_.reset();
    size_ = 0;
    capacity_ = 0;
    if (count == 0) return;
    void* block = value == T{} ? std::calloc(count, sizeof(T)) : std::malloc(count * sizeof(T));
    if (block == nullptr || count > static_cast<std::size_t>(-1) / sizeof(T)) {
      std::free(block);
      throw std::bad_alloc();
    }
    data_.reset(static_cast<T*>(block));
    size_ = count;
    capacity_ = count;
    if (value != T{}) std::fill(data_.get(), data_.get() + count, value);
  }

  // Holds `count` values without writing any: a block that holds them is
  // kept with what it holds, else a new one comes zeroed from calloc (its
  // pages untouched). For a layer whose owner fills it before it is read.
  void resize_unfilled(std::size_t count) {
    if (data_ && count <= capacity_) {
      size_ = count;
      return;
    }
    assign(count, T{});
  }

  T* data() noexcept { return data_.get(); }
  const T* data() const noexcept { return data_.get(); }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T& operator[](std::size_t i) noexcept { return data_.get()[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_.get()[i]; }
  T* begin() noexcept { return data_.get(); }
  T* end() noexcept { return data_.get() + size_; }
  const T* begin() const noexcept { return data_.get(); }
  const T* end() const noexcept { return data_.get() + size_; }

 private:
  struct TFree {
    void operator()(T* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<T[], TFree> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tavra::viewer
