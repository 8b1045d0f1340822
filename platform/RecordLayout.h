// Compile-time checks of on-disk record layouts: each field's byte offset and
// width, asserted to follow each other without overlap inside the record.
#pragma once

#include <array>
#include <cstddef>

namespace tavra::platform::layout {

// One field of a record layout: its byte offset and width.
struct Field {
  std::size_t offset;
  std::size_t size;
};

// True when the fields follow each other without overlap and end inside the record.
template <std::size_t N>
constexpr bool FitsRecord(const std::array<Field, N>& fields, std::size_t recordSize) {
  std::size_t end = 0;
  for (const Field& f : fields) {
    if (f.offset < end) return false;
    end = f.offset + f.size;
  }
  return end <= recordSize;
}

}  // namespace tavra::platform::layout
