#include "platform/OwnedFolder.h"

#include <fstream>
#include <system_error>
#include <utility>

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

WorkFolderTidy::WorkFolderTidy(std::filesystem::path work, std::filesystem::path parent)
    : work_(std::move(work)), parent_(std::move(parent)) {
  std::error_code ec;
  parentExisted_ = std::filesystem::exists(std::filesystem::symlink_status(parent_, ec));
}

WorkFolderTidy::~WorkFolderTidy() {
  std::error_code ec;
  if (IsOwnedFolder(work_)) std::filesystem::remove_all(work_, ec);
  if (!parentExisted_ && std::filesystem::is_directory(parent_, ec) && std::filesystem::is_empty(parent_, ec))
    std::filesystem::remove(parent_, ec);
}

}  // namespace tavra::platform
