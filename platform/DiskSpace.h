// Free space and volumes of folders that may not exist yet: the nearest
// existing folder at or above the path is asked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavra::platform {

// Bytes available to the current user on the volume holding `folder`, in MiB
// rounded to nearest (ties to even); -1 when the volume cannot be reached.
std::int64_t FreeDiskMB(const std::filesystem::path& folder);

// True when both paths lie on one volume (false when either cannot be reached).
bool SameVolume(const std::filesystem::path& a, const std::filesystem::path& b);

// "" when `needMiB` is below `freeMiB` (a volume that cannot be reached has
// no room); else the message saying that `what` does not fit on the volume
// of `folder`.
std::string RoomShortage(const std::filesystem::path& folder, std::int64_t needMiB, std::int64_t freeMiB,
                         std::string_view what);

}  // namespace tavra::platform
