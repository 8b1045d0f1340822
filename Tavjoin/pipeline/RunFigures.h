// The figures the extractor's window shows while a run goes on: elapsed
// time, memory in use and the space the work folder's files take. Kept apart
// from the window so that any host can show them.
#pragma once

#include <cstdint>
#include <string>

namespace tavra::tavjoin {

// The allocator's bytes in use, in MiB (shifted right by 20).
std::int64_t MemoryInUseMB() noexcept;

// "Elapsed time " + seconds (rounded, halves to even) + " s  " + memory MiB +
// " Mo " + "Disk " + disk KiB / 1024 + " Mo".
std::string RunFiguresText(std::int64_t elapsedMs, std::int64_t memoryMB, std::int64_t diskKiB);

}  // namespace tavra::tavjoin
