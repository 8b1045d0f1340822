/*
 * Turns a run's raw counts of milliseconds, bytes and KiB into one line of whole seconds and whole
 * MiB.
 */
#include "Tavjoin/pipeline/RunFigures.h"

#include "platform/Numeric.h"
#include "platform/ProcessMemory.h"

namespace tavra::tavjoin {

namespace {
constexpr int kBytesToMiBShift = 20;
constexpr std::int64_t kKiBPerMiB = 1024;
constexpr long double kMsPerSecond = 1000.0L;
}  // namespace

std::int64_t MemoryInUseMB() noexcept {
  return platform::HeapBytesInUse() >> kBytesToMiBShift;
}

std::string RunFiguresText(std::int64_t elapsedMs, std::int64_t memoryMB, std::int64_t diskKiB) {
  // Dividing in floating point keeps the halves for the rounding: 2500 ms gives 2 s, 3500 ms gives
  // 4 s.
  const std::int64_t seconds = platform::RoundEven64(static_cast<long double>(elapsedMs) / kMsPerSecond);
  return "Elapsed time " + std::to_string(seconds) + " s  " + std::to_string(memoryMB) + " Mo " + "Disk " +
         std::to_string(diskKiB / kKiBPerMiB) + " Mo";
}

}  // namespace tavra::tavjoin
