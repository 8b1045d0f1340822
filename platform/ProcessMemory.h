// Memory figures of the running process, read from /proc.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavra::platform {

// Resident set of the process in bytes (VmRSS). Raises std::system_error
// when the figure cannot be read.
std::int64_t ProcessResidentBytes();

// Address space still available to the process in bytes: the address-space
// limit (or the 47-bit user address space when unlimited) less the virtual
// size in use (VmSize); 0 when nothing is left or the figures cannot be read.
std::int64_t ProcessAvailableVirtualBytes() noexcept;

// Bytes the allocator has handed out and not yet taken back (heap blocks and
// blocks mapped on their own), the program's own figure of memory in use.
std::int64_t HeapBytesInUse() noexcept;

// Gives the memory the allocator holds free (in every thread's arena) back
// to the system: a stage of many threads leaves it behind, where it would
// count in the resident set of every later stage.
void ReleaseFreeMemory() noexcept;

// Asks the system to back the whole 2 MiB stretches of [data, data + bytes)
// with large pages when they are first touched: a large array filled once
// then takes one page fault per 2 MiB instead of one per 4 KiB. Advice only:
// without large pages, or on a failure, small pages serve as before.
void PreferLargePages(const void* data, std::size_t bytes) noexcept;

// `v.reserve(n)` whose room prefers large pages (PreferLargePages).
template <class Vector>
void ReserveOnLargePages(Vector& v, std::size_t n) {
  v.reserve(n);
  PreferLargePages(v.data(), v.capacity() * sizeof(typename Vector::value_type));
}

}  // namespace tavra::platform
