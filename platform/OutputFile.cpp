#include "platform/OutputFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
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

// 60 random bits as 12 letters and digits.
std::string RandomPart() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    // No random source: the clock and the process still make names that
    // O_EXCL refuses to share.
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(::getpid()) << 40);
  }
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz012345";
  std::string part(12, 'a');
  for (char& c : part) {
    c = kDigits[bits & 31];
    bits >>= 5;
  }
  return part;
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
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
