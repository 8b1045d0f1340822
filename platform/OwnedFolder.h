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

// Tidies up after a tool that works in a folder of its own below `parent`
// (such as the program root's TMP): when it goes out of scope, also after a
// failure, the work folder is deleted when it holds the marker, and `parent`
// when it did not exist at construction and is empty by then. A folder the
// tool found is left where it was, so a root made by tools alone holds no TMP
// that the viewer would take for the user's.
class WorkFolderTidy {
 public:
  WorkFolderTidy(std::filesystem::path work, std::filesystem::path parent);
  ~WorkFolderTidy();
  WorkFolderTidy(const WorkFolderTidy&) = delete;
  WorkFolderTidy& operator=(const WorkFolderTidy&) = delete;

 private:
  std::filesystem::path work_;
  std::filesystem::path parent_;
  bool parentExisted_;
};

}  // namespace tavra::platform
