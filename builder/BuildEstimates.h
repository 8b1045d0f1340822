// The estimates the builder's window shows before a run: input size, run time,
// temporary space, and the free-space check of the work folder's volume.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavra::builder {

// A number printed with a pattern of '#' and at most one '.': rounded to as many
// decimals as there are '#' after the point, without trailing zeros, without a
// leading zero before the point and without a point when nothing follows it.
std::string FormatHashPattern(long double value, std::string_view pattern);

inline constexpr std::int64_t kMiB = 1048576;

// Temporary space is this many times the input size (the figure the window
// shows before a run).
inline constexpr int kTempSpaceFactor = 12;

// The work folder's peak on disk (allocated blocks, with the store being
// packed; bench/builder/stage-memory.py) was 8.2 to 8.4 times the input on
// monaco's 4 x 4 and 8 x 8 copies, in one cell, and on 64 copies of monaco in
// as many cells of the cut grid, cut 30 side by side; up to 9.4 times on
// monaco itself, whose small files round up to whole blocks. The guard that
// refuses to start a run asks for that peak with a quarter more as a margin,
// 12 times the input's MiB rounded up, beside the store file's own size, so
// that a run that starts does not stop half way for want of disk.
inline constexpr int kWorkDiskPeakFactor = 12;
std::int64_t WorkDiskPeakMiB(std::int64_t inputBytes);

struct RunEstimates {
  std::string sizeText;       // "File Size osm.pbf :  " ...
  std::string timeText;       // "Estimate Time :  ≈ " ...
  std::string spaceText;      // "Tmp Disk Space Requirements :  ≈ " ...
  std::int64_t TailleNeeded;  // MiB a run needs
};

RunEstimates EstimateRun(std::int64_t inputBytes);

struct DiskCheckResult {
  bool GoodTest;
  std::string freeText;    // "Sufficient space on disk: " / "Insufficient space on disk: " ...
  std::string adviceText;  // "No need Change Tmp Directory" / "Need to Change Tmp Directory"
};

// Passes when the need is strictly below the free space.
DiskCheckResult CheckDiskSpace(std::int64_t TailleNeeded, std::int64_t freeMB);

}  // namespace tavra::builder
