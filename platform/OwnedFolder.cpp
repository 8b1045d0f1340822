#include "platform/OwnedFolder.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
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

std::filesystem::path WorkFolderLockFile(const std::filesystem::path& folder) {
  std::filesystem::path file = folder;
  // "a/b/" names the folder b as "a/b" does.
  if (!file.has_filename()) file = file.parent_path();
  file += ".lock";
  return file;
}

WorkFolderLock::WorkFolderLock(const std::filesystem::path& folder) : file_(WorkFolderLockFile(folder)) {
  std::error_code ec;
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
  fd_ = FileDescriptor(::open(file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd_.IsOpen()) {
    throw FileError("cannot open the lock file " + file_.string() + " of the work folder " + folder.string() + ": " +
                    std::generic_category().message(errno));
  }
  while (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      throw FolderBusyError("the work folder " + folder.string() + " is busy: another run is using it (lock file " +
                            file_.string() + ")");
    throw FileError("cannot lock " + file_.string() + ": " + std::generic_category().message(errno));
  }
}

bool IsInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec);
  if (ec) return false;
  const std::filesystem::path f = std::filesystem::weakly_canonical(std::filesystem::absolute(folder), ec);
  if (ec) return false;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // the trailing empty part of "a/b/"
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

void RefuseInsideWorkFolder(const std::filesystem::path& path, std::string_view what,
                            const std::filesystem::path& work) {
  if (IsInsideFolder(path, work)) {
    throw TavraError(std::string(what) + " " + path.string() + " lies inside the work folder " + work.string() +
                     ", which a run empties and deletes: choose a place outside it");
  }
}

}  // namespace tavra::platform
