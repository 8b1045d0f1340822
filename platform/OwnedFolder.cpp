/*
 * Decides by a marker file which folders a program may empty or delete, and deletes them in an
 * order that a killed run can resume. Deletion goes through one chain: the marker is checked, the
 * contents go, then the marker, then the bare folder. A lock file beside the folder keeps two runs
 * apart, and the tidying object takes that same lock in its destructor before it deletes. Path
 * checks keep the user's input and output out of what gets deleted.
 */
#include "platform/OwnedFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

namespace tavra::platform {

bool MarkOwnedFolder(const std::filesystem::path& folder) noexcept {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return false;
  std::ofstream out(folder / kOwnedFolderMarker, std::ios::binary | std::ios::trunc);
  out << "Made by this program for its own work files: it may empty or delete this folder.\n";
  // Flushing first makes a failed write, such as on a full disk, show in the stream state returned
  // below.
  out.flush();
  return static_cast<bool>(out);
}

bool IsOwnedFolder(const std::filesystem::path& folder) noexcept {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return false;
  // The marker's own status is read without following links, so a link of that name does not count
  // as a marker.
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / kOwnedFolderMarker, ec));
}

bool IsReusableFolder(const std::filesystem::path& folder) noexcept {
  std::error_code ec;
  if (IsOwnedFolder(folder)) return true;
  // A link to an empty folder is refused here, while a link to a marked folder has already passed
  // the test above.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) return false;
  return std::filesystem::is_empty(folder, ec) && !ec;
}

void EmptyOwnedFolder(const std::filesystem::path& folder, std::error_code& ec) {
  ec.clear();
  std::error_code listEc;
  // The entries are listed before the first removal, because whether a directory iterator notices
  // changes made during its walk is unspecified.
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator it(folder, listEc), end; !listEc && it != end; it.increment(listEc)) {
    if (it->path().filename() != kOwnedFolderMarker) entries.push_back(it->path());
  }
  if (listEc) ec = listEc;
  for (const std::filesystem::path& entry : entries) {
    std::error_code removeEc;
    std::filesystem::remove_all(entry, removeEc);
    // A failure does not stop the loop: the remaining entries are still tried, and only the first
    // error is kept.
    if (removeEc && !ec) ec = removeEc;
  }
}

bool RemoveOwnedFolder(const std::filesystem::path& folder, std::error_code& ec,
                       const std::function<void()>& beforeMarker) {
  ec.clear();
  if (!IsOwnedFolder(folder)) return false;
  // The ownership test follows links, so `folder` may itself be a link to a marked folder.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder, ec))) {
    std::filesystem::remove(folder, ec);  // the link goes, as remove_all would; nothing through it
    return true;
  }
  EmptyOwnedFolder(folder, ec);
  if (ec) return true;  // the marker stays with what is left
  if (beforeMarker) beforeMarker();
  std::filesystem::remove(folder / kOwnedFolderMarker, ec);
  // This removal takes only an empty folder, so a file that appeared meanwhile makes it fail
  // instead of being deleted.
  if (!ec) std::filesystem::remove(folder, ec);
  return true;
}

std::filesystem::path WorkFolderLockFile(const std::filesystem::path& folder) {
  std::filesystem::path file = folder;
  // "a/b/" names the folder b as "a/b" does.
  if (!file.has_filename()) file = file.parent_path();
  // Appends to the last name without a separator: "a/b" gives "a/b.lock", beside the folder.
  file += ".lock";
  return file;
}

WorkFolderLock::WorkFolderLock(const std::filesystem::path& folder) : file_(WorkFolderLockFile(folder)) {
  std::error_code ec;
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
  // A run that ends removes the lock file while it holds the lock (see
  // WorkFolderTidy). The file locked here must therefore still be the one at
  // the name: otherwise a run that opened the old file just before it went
  // would hold a lock no later run sees. Such a lock is dropped and taken
  // again on the new file.
  for (;;) {
    fd_ = FileDescriptor(::open(file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd_.IsOpen()) {
      throw FileError("cannot open the lock file " + file_.string() + " of the work folder " + folder.string() + ": " +
                      std::generic_category().message(errno));
    }
    // A signal only repeats the attempt; a lock held elsewhere ends it at once with the busy
    // error.
    while (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK)
        throw FolderBusyError("the work folder " + folder.string() + " is busy: another run is using it (lock file " +
                              file_.string() + ")");
      throw FileError("cannot lock " + file_.string() + ": " + std::generic_category().message(errno));
    }
    struct stat held {};
    struct stat named {};
    // Inode numbers are unique only within one device, so both must match; a name that has
    // vanished fails `lstat` and starts another round.
    if (::fstat(fd_.Get(), &held) == 0 && ::lstat(file_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return;
    }
  }
}

bool IsInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec);
  if (ec) return false;
  const std::filesystem::path f = std::filesystem::weakly_canonical(std::filesystem::absolute(folder), ec);
  if (ec) return false;
  auto pi = p.begin();
  // Compares whole path parts, not characters: "/w/ab" is not inside "/w/a", but "/w/a/b" and
  // "/w/a" itself are.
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

// Construct this before the run's WorkFolderLock. That lock creates the missing parent, which
// would then be recorded as already there. Being destroyed later also matters: `flock` conflicts
// between separate opens even in one process, so a lock still held would make the destructor give
// up.
WorkFolderTidy::WorkFolderTidy(std::filesystem::path work, std::filesystem::path parent, Folder folder,
                               std::vector<std::filesystem::path> userFiles)
    : work_(std::move(work)), parent_(std::move(parent)), folder_(folder), userFiles_(std::move(userFiles)) {
  std::error_code ec;
  parentExisted_ = std::filesystem::exists(std::filesystem::symlink_status(parent_, ec));
}

WorkFolderTidy::~WorkFolderTidy() {
  std::error_code ec;
  try {
    // Another run at work in the folder keeps it, and the folder above it.
    const WorkFolderLock lock(work_);
    const bool holdsUserFile =
        std::any_of(userFiles_.begin(), userFiles_.end(),
                    [this](const std::filesystem::path& file) { return IsInsideFolder(file, work_); });
    if (folder_ == Folder::Remove && !holdsUserFile) RemoveOwnedFolder(work_, ec);
    // Runs under Folder::Keep too, and while the lock is still held, which the recheck in
    // WorkFolderLock relies on.
    std::filesystem::remove(lock.LockFile(), ec);
  } catch (const std::exception&) {
    // Covers a busy folder and any other failure to lock; nothing may escape a destructor.
    return;
  }
  // Comes after the lock file is gone, since that file lies in the parent when the work folder
  // does and would keep it from being empty.
  if (!parentExisted_ && std::filesystem::is_directory(parent_, ec) && std::filesystem::is_empty(parent_, ec))
    std::filesystem::remove(parent_, ec);
}

}  // namespace tavra::platform
