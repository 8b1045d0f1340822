/*
 * Answers disk questions about folders that may not exist yet. The free-space and same-volume
 * queries first climb to an existing ancestor, then ask the system about that. RoomShortage
 * touches no disk and only compares the figures it is given.
 */
#include "platform/DiskSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <system_error>

#include "platform/Numeric.h"

namespace tavra::platform {

namespace fs = std::filesystem;

namespace {

// The nearest existing path at or above `path` (made absolute); empty when none is found.
fs::path NearestExisting(const fs::path& path) {
  std::error_code ec;
  fs::path probe = fs::absolute(path, ec);
  if (ec) return {};
  while (!fs::exists(probe, ec)) {
    // The root is its own parent, so the climb must stop there or it would never end.
    if (!probe.has_parent_path() || probe.parent_path() == probe) return {};
    probe = probe.parent_path();
  }
  return probe;
}

// The device of the nearest existing folder at or above `path`; 0 when none is found.
dev_t DeviceOf(const fs::path& path) {
  const fs::path probe = NearestExisting(path);
  struct stat st {};
  if (probe.empty() || ::stat(probe.c_str(), &st) != 0) return 0;
  return st.st_dev;
}

}  // namespace

std::int64_t FreeDiskMB(const fs::path& folder) {
  const fs::path probe = NearestExisting(folder);
  if (probe.empty()) return -1;
  struct statvfs info {};
  if (::statvfs(probe.c_str(), &info) != 0) return -1;
  const long double bytes = static_cast<long double>(info.f_bavail) * static_cast<long double>(info.f_frsize);
  return RoundEven64(bytes / 1048576.0L);
}

bool SameVolume(const fs::path& a, const fs::path& b) {
  const dev_t device = DeviceOf(a);
  // Without the zero test, two paths that both failed would compare equal.
  return device != 0 && device == DeviceOf(b);
}

std::string RoomShortage(const fs::path& folder, std::int64_t needMiB, std::int64_t freeMiB, std::string_view what) {
  // An exact fit counts as a shortage: 100 needed with 100 free gives the message. A free figure
  // of -1 is reported as 0.
  if (needMiB < freeMiB) return {};
  return "not enough free space for " + std::string(what) + ": the volume of " + folder.string() + " has " +
         std::to_string(std::max<std::int64_t>(freeMiB, 0)) + " MiB free and the run needs about " +
         std::to_string(needMiB) + " MiB";
}

}  // namespace tavra::platform
