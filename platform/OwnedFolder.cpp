#include "platform/OwnedFolder.h"

#include <fstream>
#include <system_error>

namespace tavra::platform {

bool MarkOwnedFolder(const std::filesystem::path& folder) noexcept {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return false;
  std::ofstream out(folder / kOwnedFolderMarker, std::ios::binary | std::ios::trunc);
  out << "Made by this program for its own work files: it may empty or delete this folder.\n";
  out.flush();
  return static_cast<bool>(out);
}

bool IsOwnedFolder(const std::filesystem::path& folder) noexcept {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return false;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / kOwnedFolderMarker, ec));
}

}  // namespace tavra::platform
