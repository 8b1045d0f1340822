// Folders the programs make for their own work and may later empty or delete.
// Such a folder holds a marker file written when the program creates it; a
// folder without the marker is the user's (or was left by someone else) and is
// never deleted or emptied, whatever its name.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PosixFile.h"
#include "platform/TavraError.h"

namespace tavra::platform {

// The marker's file name inside an owned folder.
inline constexpr const char* kOwnedFolderMarker = ".tavra-owned";

// Writes the marker into `folder`, which must exist. False when it cannot be written.
bool MarkOwnedFolder(const std::filesystem::path& folder) noexcept;

// True when `folder` is a folder holding the marker as a regular file.
bool IsOwnedFolder(const std::filesystem::path& folder) noexcept;

// True when a run may take `folder` for its own work: it holds the marker, or
// it is an empty folder (all that a removal killed after its marker went
// leaves, see RemoveOwnedFolder).
bool IsReusableFolder(const std::filesystem::path& folder) noexcept;

// Removes everything in the owned folder `folder` but its marker, deepest
// first. `ec` holds the first failure; what could not be removed stays.
void EmptyOwnedFolder(const std::filesystem::path& folder, std::error_code& ec);

// Removes the owned folder `folder` with everything in it, its marker last: a
// run killed on the way leaves a folder that still holds its marker, or an
// empty one, and the next run takes either for its own (a folder that lost
// its marker first but kept files would be taken for the user's). A folder
// without the marker is left alone (false). `beforeMarker`, when given, is
// called once the rest has gone, just before the marker goes (a test kills
// the process there). `ec` holds the first failure.
bool RemoveOwnedFolder(const std::filesystem::path& folder, std::error_code& ec,
                       const std::function<void()>& beforeMarker = {});

// Another run holds the lock of a work folder.
class FolderBusyError : public TavraError {
 public:
  using TavraError::TavraError;
};

// The lock of one work folder for one run: an exclusive `flock` on the file
// "<folder>.lock" beside the folder (a lock inside it would go when the
// folder is emptied). Taken without waiting; the kernel drops it when the
// process ends, however it ends. The lock file stays until a WorkFolderTidy
// removes it under the lock.
class WorkFolderLock {
 public:
  // Creates the folder's parent when missing. FolderBusyError when another
  // process holds the lock; FileError when the lock file cannot be opened.
  explicit WorkFolderLock(const std::filesystem::path& folder);

  const std::filesystem::path& LockFile() const noexcept { return file_; }

 private:
  std::filesystem::path file_;
  FileDescriptor fd_;
};

// The lock file of a work folder.
std::filesystem::path WorkFolderLockFile(const std::filesystem::path& folder);

// True when `path` is `folder` or lies below it, once both are made absolute
// and their links and "." and ".." resolved (as far as they exist).
bool IsInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

// Raises TavraError, before a run touches anything, when `path` (`what`: "the
// input", "the output") lies inside the work folder `work`, which the run
// empties and deletes.
void RefuseInsideWorkFolder(const std::filesystem::path& path, std::string_view what,
                            const std::filesystem::path& work);

// Tidies up after a tool that works in a folder of its own below `parent`
// (such as the program root's TMP): when it goes out of scope, also after a
// failure, the work folder is deleted when it holds the marker, and `parent`
// when it did not exist at construction and is empty by then. A folder the
// tool found is left where it was, so a root made by tools alone holds no TMP
// that the viewer would take for the user's. The work folder is tidied under
// its lock (and its lock file goes with it); when another run holds the lock,
// nothing is touched. With Folder::Keep the work folder itself stays (a tool
// that keeps a failed run's work files for a rerun); its lock file still goes.
// A work folder that holds one of `userFiles` (the run's input and output,
// which a run refuses to find there) is never removed: the run did not write
// them.
class WorkFolderTidy {
 public:
  enum class Folder { Remove, Keep };
  WorkFolderTidy(std::filesystem::path work, std::filesystem::path parent, Folder folder = Folder::Remove,
                 std::vector<std::filesystem::path> userFiles = {});
  ~WorkFolderTidy();
  WorkFolderTidy(const WorkFolderTidy&) = delete;
  WorkFolderTidy& operator=(const WorkFolderTidy&) = delete;

 private:
  std::filesystem::path work_;
  std::filesystem::path parent_;
  bool parentExisted_;
  Folder folder_;
  std::vector<std::filesystem::path> userFiles_;
};

}  // namespace tavra::platform
