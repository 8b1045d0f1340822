// The one way the programs write a file that others read: under a temporary
// name of its own in the target's folder, then renamed over the target, so
// that a reader (or a crash, or a power cut) never finds half a file at the
// final name.
//
// The temporary name is new for every file ("." + the target's name + a
// random part + ".tmp") and is created with O_CREAT | O_EXCL | O_NOFOLLOW:
// a file or a link planted beside the target is never opened, let alone
// written through. A durable file is fsynced before the rename and its folder
// after it; work files that a rerun makes again skip both. The writer holds
// an exclusive `flock` on its temporary file until the rename, so that the
// temporaries of a killed writer can be told from those of a living one
// (RemoveOrphanedTemporaries).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/PosixFile.h"

namespace tavra::platform {

// Suffix of every temporary name (for the checks that no temporary is left).
inline constexpr std::string_view kOutputTemporarySuffix = ".tmp";

enum class OutputDurability {
  Synced,   // the data and the folder entry reach the disk before Commit() returns
  Unsynced  // a work file of the run: renamed, never fsynced
};

// "" when a regular file or nothing stands at `target`; else why `what`
// cannot be written there ("the store file X cannot be written: a folder
// stands at its name").
std::string TakenOutputName(const std::filesystem::path& target, std::string_view what);

class OutputFile {
 public:
  // Creates the temporary file beside `target`. `what` names the file in
  // every message ("the store file"). Raises FileError saying why.
  OutputFile(std::filesystem::path target, std::string_view what,
             OutputDurability durability = OutputDurability::Synced);
  // An uncommitted file's temporary file is removed.
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes all bytes, or raises FileError with the system's reason ("No space left on device").
  void Write(const void* data, std::size_t size);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  // Bytes written so far.
  std::uint64_t Size() const noexcept { return written_; }

  // Syncs (when durable), closes and renames the file over the target, then
  // syncs the folder. Raises FileError (the temporary file removed) when any
  // step fails; the target then is as it was.
  void Commit();
  // Removes the temporary file now; the target stays as it was.
  void Abandon() noexcept;

  const std::filesystem::path& Target() const noexcept { return target_; }
  const std::filesystem::path& TemporaryPath() const noexcept { return temporary_; }
  // The open descriptor, for libraries that write through one; -1 after Commit().
  int Descriptor() const noexcept { return fd_.Get(); }

 private:
  [[noreturn]] void Fail(std::string_view action, int error);

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::string what_;
  OutputDurability durability_;
  FileDescriptor fd_;
  std::uint64_t written_ = 0;
  bool done_ = false;
};

// Removes the temporaries of `target` that an OutputFile left when its
// process was killed: the files of its temporary names whose writer's lock is
// free. Those of writers still at work stay. Returns how many went; what
// cannot be read or removed stays, silently. Runs call it on their output
// before they write it (not per file of a folder of many files: it lists the
// folder).
std::size_t RemoveOrphanedTemporaries(const std::filesystem::path& target) noexcept;

// A folder of its own beside `near` (mkdtemp: a new name, mode 0700), for a
// library that writes files by name: no link can be planted in it. Removed
// with everything in it when destroyed.
class TemporaryFolder {
 public:
  TemporaryFolder(const std::filesystem::path& near, std::string_view what);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& Path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// fsyncs a folder, so that a rename or a new entry in it survives a power
// cut. A file system that cannot sync folders is not an error.
void SyncFolder(const std::filesystem::path& folder);

}  // namespace tavra::platform
