// Room of arrays kept from one block to the next. A reader that decodes
// block after block into the same arrays gives each array, when a block
// needs more than it has, room for twice the larger of that need and its old
// room: a later block a little larger than any before it then finds room,
// instead of moving the array into fresh memory that the C library maps, the
// kernel faults in and clears, and the old room is unmapped, once for every
// new largest block. Untouched room costs address space only.
#pragma once

#include <algorithm>
#include <cstddef>

namespace tavra::pbf {

// The room to give an array that must hold `needed` elements and has room
// for `capacity`, when `needed` exceeds it.
constexpr std::size_t KeptRoom(std::size_t needed, std::size_t capacity) noexcept {
  return 2 * std::max(needed, capacity);
}

// Makes room in `values` for `needed` elements in all (not more), by KeptRoom.
template <class Vector>
void ReserveKeptRoom(Vector& values, std::size_t needed) {
  if (needed > values.capacity()) values.reserve(KeptRoom(needed, values.capacity()));
}

}  // namespace tavra::pbf
