/*
 * Gathers memory figures from /proc/self/status, the resource limits and the allocator, and asks
 * for free memory to be given back or large pages to be used. One helper parses the status lines
 * and returns nothing on failure, which one caller turns into an exception and the other into 0.
 */
#include "platform/ProcessMemory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace tavra::platform {

namespace {

inline constexpr std::int64_t kUserAddressSpace = std::int64_t{1} << 47;

// A "Name:  value kB" line of /proc/self/status, in bytes.
std::optional<std::int64_t> StatusFigure(const std::string& name) {
  std::ifstream in("/proc/self/status");
  if (!in) return std::nullopt;
  std::string line;
  const std::string prefix = name + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    try {
      // stoll skips the leading blanks and stops at the unit: "VmRSS:   2048 kB" gives 2048 * 1024
      // = 2097152.
      return std::stoll(line.substr(prefix.size())) * 1024;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::int64_t ProcessResidentBytes() {
  const std::optional<std::int64_t> rss = StatusFigure("VmRSS");
  if (!rss) throw std::system_error(std::make_error_code(std::errc::io_error), "reading VmRSS of /proc/self/status");
  return *rss;
}

std::int64_t ProcessAvailableVirtualBytes() noexcept {
  std::int64_t limit = kUserAddressSpace;
  rlimit rl{};
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
      rl.rlim_cur < static_cast<rlim_t>(kUserAddressSpace)) {
    limit = static_cast<std::int64_t>(rl.rlim_cur);
  }
  std::optional<std::int64_t> used;
  // Reading the file allocates and may raise; caught here, that counts as a figure that cannot be
  // read.
  try {
    used = StatusFigure("VmSize");
  } catch (...) {
  }
  if (!used) return 0;
  return limit > *used ? limit - *used : 0;
}

std::int64_t HeapBytesInUse() noexcept {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

void ReleaseFreeMemory() noexcept {
  ::malloc_trim(0);
}

void PreferLargePages(const void* data, std::size_t bytes) noexcept {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // The last test keeps begin + bytes from wrapping around.
  if (data == nullptr || bytes < kLargePage || begin > UINTPTR_MAX - bytes) return;
  // The start is rounded up and the end down, so that no page outside the range is touched: 4 MiB
  // from address 3 MiB give 4 to 6 MiB, while 2 MiB from there hold no whole large page and are
  // left alone.
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  if (first >= last) return;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the page-aligned start of the caller's own room
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // advice only
}

}  // namespace tavra::platform
