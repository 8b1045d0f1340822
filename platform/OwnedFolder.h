// Folders the programs make for their own work and may later empty or delete.
// Such a folder holds a marker file written when the program creates it; a
// folder without the marker is the user's (or was left by someone else) and is
// never deleted or emptied, whatever its name.
#pragma once

#include <filesystem>

namespace tavra::platform {

// The marker's file name inside an owned folder.
inline constexpr const char* kOwnedFolderMarker = ".tavra-owned";

// Writes the marker into `folder`, which must exist. False when it cannot be written.
bool MarkOwnedFolder(const std::filesystem::path& folder) noexcept;

// True when `folder` is a folder holding the marker as a regular file.
bool IsOwnedFolder(const std::filesystem::path& folder) noexcept;

}  // namespace tavra::platform
