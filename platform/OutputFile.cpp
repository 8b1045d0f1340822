#include "platform/OutputFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

namespace tavra::platform {

namespace {

// Tries before giving up on finding a free temporary name: each try draws 60
// random bits, so only a full folder or a broken random source gets that far.
constexpr int kNameTries = 64;

std::string Reason(int error) {
  return std::generic_category().message(error);
}

// Letters of the random part of a temporary name.
constexpr std::size_t kRandomPartLength = 12;
constexpr std::string_view kRandomPartDigits = "abcdefghijklmnopqrstuvwxyz012345";

// 60 random bits as 12 letters and digits.
std::string RandomPart() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    // No random source: the clock and the process still make names that
    // O_EXCL refuses to share.
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(::getpid()) << 40);
  }
  std::string part(kRandomPartLength, 'a');
  for (char& c : part) {
    c = kRandomPartDigits[bits & 31];
    bits >>= 5;
  }
  return part;
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// True when `entry` is a name OutputFile gives a temporary of the file `name`:
// "." + name + "." + the random part + ".tmp".
bool IsTemporaryNameOf(std::string_view entry, std::string_view name) {
  const std::size_t length = 1 + name.size() + 1 + kRandomPartLength + kOutputTemporarySuffix.size();
  if (entry.size() != length || entry[0] != '.' || entry.substr(1, name.size()) != name ||
      entry[1 + name.size()] != '.' || !entry.ends_with(kOutputTemporarySuffix))
    return false;
  const std::string_view part = entry.substr(2 + name.size(), kRandomPartLength);
  return part.find_first_not_of(kRandomPartDigits) == std::string_view::npos;
}

// Takes the writer's lock of a new temporary file: true when the file is
// still the one at its name (a sweep of orphaned temporaries may have
// removed it between its creation and this lock: the writer then takes
// another name).
bool LockFreshTemporary(const FileDescriptor& fd) {
  while (::flock(fd.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) return true;  // a file system without locks: nothing sweeps it either
  }
  struct stat held {};
  return ::fstat(fd.Get(), &held) != 0 || held.st_nlink > 0;
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path target, std::string_view what, OutputDurability durability)
    : target_(std::move(target)), what_(what), durability_(durability) {
  const std::filesystem::path folder = FolderOf(target_);
  const std::string name = target_.filename().string();
  if (name.empty() || name == "." || name == "..") throw FileError(what_ + " " + target_.string() + " names no file");
  int error = 0;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string hidden(1, '.');
    hidden.append(name).append(1, '.').append(RandomPart()).append(kOutputTemporarySuffix);
    std::filesystem::path candidate = folder / hidden;
    // 0666 less the umask, as any new file: the rename must not narrow who may read the output.
    FileDescriptor fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.IsOpen()) {
      if (!LockFreshTemporary(fd)) continue;
      fd_ = std::move(fd);
      temporary_ = std::move(candidate);
      return;
    }
    error = errno;
    if (error != EEXIST) break;
  }
  throw FileError("cannot create " + what_ + " " + target_.string() + " (a temporary file in " + folder.string() +
                  "): " + Reason(error));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      what_(std::move(other.what_)),
      durability_(other.durability_),
      fd_(std::move(other.fd_)),
      written_(other.written_),
      done_(std::exchange(other.done_, true)) {}

OutputFile::~OutputFile() {
  Abandon();
}

void OutputFile::Abandon() noexcept {
  if (done_) return;
  done_ = true;
  fd_.Reset();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::Fail(std::string_view action, int error) {
  Abandon();
  throw FileError(std::string(action) + " " + what_ + " " + target_.string() + ": " + Reason(error));
}

void OutputFile::Write(const void* data, std::size_t size) {
  if (done_) throw FileError(what_ + " " + target_.string() + " is already closed");
  if (const int error = fd_.WriteAll(data, size); error != 0) Fail("cannot write", error);
  written_ += size;
}

void OutputFile::Commit() {
  if (done_) throw FileError(what_ + " " + target_.string() + " is already closed");
  if (durability_ == OutputDurability::Synced && ::fsync(fd_.Get()) != 0) Fail("cannot write", errno);
  if (const int error = fd_.Close(); error != 0) Fail("cannot write", error);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    Abandon();
    throw FileError("cannot rename " + what_ + " " + temporary_.string() + " to " + target_.string() + ": " +
                    Reason(error));
  }
  done_ = true;
  if (durability_ == OutputDurability::Synced) SyncFolder(FolderOf(target_));
}

TemporaryFolder::TemporaryFolder(const std::filesystem::path& near, std::string_view what) {
  std::string hidden(1, '.');
  hidden.append(near.filename().string()).append(".XXXXXX");
  std::string pattern = (FolderOf(near) / hidden).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw FileError("cannot create a folder for " + std::string(what) + " beside " + near.string() + ": " +
                    Reason(errno));
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::size_t RemoveOrphanedTemporaries(const std::filesystem::path& target) noexcept {
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return 0;
  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(FolderOf(target), ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path entry = it->path();
    if (!IsTemporaryNameOf(entry.filename().string(), name)) continue;
    const FileDescriptor fd(::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsOpen()) continue;
    // A writer holds its temporary's lock until the file is renamed or
    // removed; a lock free to take means that the writer is gone.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode) || ::lstat(entry.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino)
      continue;
    if (::unlink(entry.c_str()) == 0) ++removed;
  }
  return removed;
}

void SyncFolder(const std::filesystem::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.IsOpen()) throw FileError("cannot open the folder " + folder.string() + ": " + Reason(errno));
  if (::fsync(fd.Get()) != 0 && errno != EINVAL && errno != EROFS)
    throw FileError("cannot sync the folder " + folder.string() + ": " + Reason(errno));
}

std::string TakenOutputName(const std::filesystem::path& target, std::string_view what) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(target, ec);
  if (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return {};
  return std::string(what) + " " + target.string() + " cannot be written: " +
         (std::filesystem::is_symlink(status)     ? "a link"
          : std::filesystem::is_directory(status) ? "a folder"
                                                  : "something other than a file") +
         " stands at its name";
}

}  // namespace tavra::platform
