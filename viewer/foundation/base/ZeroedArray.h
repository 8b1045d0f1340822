// A fixed array of plain values for the large per-canvas layers. Filled with
// zeros it costs no fill at all: its memory is fresh pages that the kernel
// hands out zeroed when first touched (calloc's, or for blocks of
// kHugeBlockBytes and more a mapping of its own), so a layer that a paint
// overwrites is not written twice, and one that a view never uses (the
// relief's heights without relief) is never touched. Filled with another value
// it is written once, as a vector would be. The large mappings ask for
// transparent huge pages, so a layer's first write takes a page fault per
// 2 MiB instead of one per 4 KiB.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include <sys/mman.h>

namespace tavra::viewer {

// Under AddressSanitizer every block stays on the heap, where overruns are caught.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kHugeBlockBytes = static_cast<std::size_t>(-1);
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t kHugeBlockBytes = static_cast<std::size_t>(-1);
#else
inline constexpr std::size_t kHugeBlockBytes = std::size_t{4} << 20;
#endif
#else
inline constexpr std::size_t kHugeBlockBytes = std::size_t{4} << 20;
#endif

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
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = count * sizeof(T);
    if (bytes >= kHugeBlockBytes) {
      void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (block == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
      ::madvise(block, bytes, MADV_HUGEPAGE);  // a hint only: small pages when refused
#endif
      data_ = std::unique_ptr<T[], TFree>(static_cast<T*>(block), TFree{bytes});
    } else {
      void* block = value == T{} ? std::calloc(count, sizeof(T)) : std::malloc(bytes);
      if (block == nullptr) throw std::bad_alloc();
      data_ = std::unique_ptr<T[], TFree>(static_cast<T*>(block), TFree{0});
    }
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

  T* data() noexcept {
    return data_.get();
  }
  const T* data() const noexcept {
    return data_.get();
  }
  std::size_t size() const noexcept {
    return size_;
  }
  bool empty() const noexcept {
    return size_ == 0;
  }
  T& operator[](std::size_t i) noexcept {
    return data_.get()[i];
  }
  const T& operator[](std::size_t i) const noexcept {
    return data_.get()[i];
  }
  T* begin() noexcept {
    return data_.get();
  }
  T* end() noexcept {
    return data_.get() + size_;
  }
  const T* begin() const noexcept {
    return data_.get();
  }
  const T* end() const noexcept {
    return data_.get() + size_;
  }

 private:
  // Unmaps a block of its own (Mapped bytes), frees one of calloc or malloc.
  struct TFree {
    std::size_t Mapped = 0;
    void operator()(T* p) const noexcept {
      if (Mapped != 0)
        ::munmap(p, Mapped);
      else
        std::free(p);
    }
  };
  std::unique_ptr<T[], TFree> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tavra::viewer
