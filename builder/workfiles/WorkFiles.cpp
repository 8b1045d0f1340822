/*
 * Prepares, empties and deletes the work folder, manages the limit and table of file descriptors,
 * and implements the buffered writer and readers of work files. A folder is emptied or removed as
 * a whole only if it carries the ownership marker. A writer collects bytes, hands them to its file
 * when the buffer is full, and gives the file its final name in Close(); destroyed earlier, it
 * removes what it wrote. The readers check ranges or ends themselves, so that an error names the
 * file and the bytes asked for.
 */
#include "builder/workfiles/WorkFiles.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/Numeric.h"
#include "platform/OwnedFolder.h"

namespace tavra::builder {
namespace {

// The suffix keeps the file in the same folder, so the later rename stays within one file system.
fs::path PartialPath(const fs::path& path) {
  fs::path partial = path;
  partial += std::string(kPartialSuffix);
  return partial;
}

}  // namespace

void DeleteFolderFiles(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  // An error while listing ends the loop quietly, leaving the remaining entries in place.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    std::error_code typeEc;
    // is_directory follows links, so links are ruled out separately: a link to a folder is itself
    // removed and the files behind it are kept.
    if (it->is_directory(typeEc) && !it->is_symlink(typeEc)) {
      DeleteFolderFiles(entry);
    } else {
      std::error_code removeEc;
      fs::remove(entry, removeEc);  // a file that cannot be deleted stays
    }
  }
}

// The marker decides what may be deleted, so it is tested before anything is touched.
void PrepareWorkFolder(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (!fs::exists(status)) {
    CreateFolders(folder);
    if (!platform::MarkOwnedFolder(folder)) throw BuilderError("cannot write into the work folder " + folder.string());
    return;
  }
  if (!fs::is_directory(status)) throw BuilderError("the work folder " + folder.string() + " is not a folder");
  if (platform::IsOwnedFolder(folder)) {
    // The marker stays while the rest goes: a run killed meanwhile leaves a folder the next run still owns.
    platform::EmptyOwnedFolder(folder, ec);
    if (ec) throw BuilderError("cannot empty the work folder " + folder.string() + ": " + ec.message());
  } else if (!fs::is_empty(folder, ec) || ec) {
    // is_empty also returns false when it fails, so a folder that cannot be listed is refused here
    // too.
    throw BuilderError("the work folder " + folder.string() +
                       " holds files this program did not write: it is left untouched; empty it or choose another");
  }
  // An empty folder that is taken over gets its marker here, so that the next run and
  // RemoveWorkFolder recognize it.
  if (!platform::MarkOwnedFolder(folder)) throw BuilderError("cannot write into the work folder " + folder.string());
}

void RemoveWorkFolder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw BuilderError("the work folder " + folder.string() + " has disappeared");
  // Two separate results: false means the folder is not marked, while `ec` tells that deleting a
  // marked one failed.
  if (!platform::RemoveOwnedFolder(folder, ec))
    throw BuilderError("the work folder " + folder.string() + " is not marked as this program's: it is kept");
  if (ec) throw BuilderError("cannot delete the work folder " + folder.string() + ": " + ec.message());
}

std::int64_t FileSizeOf(const fs::path& file) {
  return platform::RegularFileSize(file, "");
}

void DeleteIfExists(const fs::path& file) noexcept {
  std::error_code ec;
  fs::remove(file, ec);
}

void DeleteSpent(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // existing and is deleted.
  if (!fs::exists(fs::symlink_status(path, ec))) return;
  fs::remove_all(path, ec);
  if (ec) throw BuilderError("cannot delete " + path.string() + ": " + ec.message());
}

void CreateFolders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder))
    throw BuilderError("cannot create the folder " + folder.string() + (ec ? ": " + ec.message() : std::string()));
}

// Returns 0 when the limit cannot be read. If raising fails, the old soft limit stays and is
// returned: soft 1024 and hard 4096 give 4096 on success, 1024 otherwise.
std::uint64_t RaiseOpenFileLimit() noexcept {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

void ReserveFileDescriptors(std::size_t count) noexcept {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const platform::FileDescriptor probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));  // the lowest free descriptor
  if (!probe.IsOpen()) return;
  const std::uint64_t wanted = static_cast<std::uint64_t>(probe.Get()) + count;
  // Descriptors start at 0, so the highest one allowed is the limit minus 1. With the probe at 5,
  // a count of 2000 and a limit of 1024, wanted is 2005 and highest 1023.
  const std::uint64_t highest = std::min<std::uint64_t>(wanted, static_cast<std::uint64_t>(limit.rlim_cur) - 1);
  // Taking the highest descriptor grows the table once; it stays grown.
  if (highest > static_cast<std::uint64_t>(probe.Get()))
    platform::FileDescriptor(::fcntl(probe.Get(), F_DUPFD_CLOEXEC, static_cast<int>(highest))).Reset();
}

// ---- WorkFileWriter ----

WorkFileWriter::WorkFileWriter(fs::path path, std::size_t bufferBytes, WorkFileName naming)
    : path_(std::move(path)),
      naming_(naming),
      file_(platform::PosixFile::Create(WritingPath(), "the work file")),
      capacity_(bufferBytes == 0 ? 1 : bufferBytes) {}

// The constructor calls this while initializing `file_`, so `path_` and `naming_` must stay
// declared before `file_`.
fs::path WorkFileWriter::WritingPath() const {
  return naming_ == WorkFileName::Partial ? PartialPath(path_) : path_;
}

// The duty to close or remove the file goes with `file_`, since the destructor acts only on an
// open one. `written_` and the buffer move together to keep Offset() right.
WorkFileWriter::WorkFileWriter(WorkFileWriter&& other) noexcept
    : path_(std::move(other.path_)),
      naming_(other.naming_),
      file_(std::move(other.file_)),
      capacity_(other.capacity_),
      buffer_(std::move(other.buffer_)),
      written_(other.written_) {}

// A file still open here was never closed, for instance because an exception passed through. With
// Final naming, the file removed is the one under the final name.
WorkFileWriter::~WorkFileWriter() {
  if (file_.IsOpen()) {
    file_.Discard();
    DeleteIfExists(WritingPath());
  }
}

// What is buffered goes out before the new piece, which keeps the bytes in order. With a capacity
// of 100 and 80 bytes held, a piece of 30 flushes the 80 and is then buffered; a piece of 100 or
// more follows them directly.
void WorkFileWriter::Append(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (buffer_.size() + size > capacity_) {
    Flush();
    if (size >= capacity_) {  // large pieces go straight to the file
      WriteAll(bytes, size);
      return;
    }
  }
  buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void WorkFileWriter::WriteAll(const std::uint8_t* bytes, std::size_t size) {
  file_.WriteAll(bytes, size);
  // Counted only once the bytes are handed over, so `written_` plus the buffer size is the offset
  // of the next byte.
  written_ += size;
}

void WorkFileWriter::Flush() {
  WriteAll(buffer_.data(), buffer_.size());
  buffer_.clear();
}

// A second call does nothing. If the flush throws, the file is still open and the destructor
// removes it.
void WorkFileWriter::Close() {
  if (!file_.IsOpen()) return;
  Flush();
  const fs::path partial = WritingPath();
  try {
    file_.Close();
  } catch (const platform::FileError&) {
    DeleteIfExists(partial);  // the descriptor is closed either way; its data may be lost
    throw;
  }
  if (naming_ == WorkFileName::Final) {
    // Swapping with an empty vector gives the memory back, which clear() would not do; a closed
    // writer may live on among many others.
    std::vector<std::uint8_t>().swap(buffer_);
    return;
  }
  std::error_code ec;
  // Renaming comes after the file is closed, so the final name never shows a half-written file. A
  // file already under that name is replaced.
  fs::rename(partial, path_, ec);
  if (ec) throw BuilderError("cannot rename " + partial.string() + " to " + path_.string() + ": " + ec.message());
  std::vector<std::uint8_t>().swap(buffer_);
}

// ---- WorkFileReader ----

WorkFileReader::WorkFileReader(fs::path path, std::size_t bufferBytes)
    : path_(std::move(path)),
      file_(platform::PosixFile::OpenRegular(path_, "the work file")),
      size_(static_cast<std::uint64_t>(file_.Size())),
      // No larger than the file: most bucket files hold a few KiB, and a
      // buffer of the full size for each was cleared and mapped in vain.
      buffer_(static_cast<std::size_t>(std::clamp<std::uint64_t>(size_, 1, std::max<std::size_t>(bufferBytes, 1)))) {}

void WorkFileReader::Fill() {
  bufferPos_ = 0;
  bufferLen_ = file_.ReadSome(buffer_.data(), buffer_.size());
}

// Copies what the buffer holds and refills until `size` is met, so a read may be larger than the
// buffer. A size of 0 touches nothing.
void WorkFileReader::Read(void* out, std::size_t size) {
  auto* dest = static_cast<std::uint8_t*>(out);
  const std::uint64_t start = offset_;
  while (size > 0) {
    if (bufferPos_ == bufferLen_) {
      Fill();
      // An empty fill means the end of the file. `offset_` has already moved past the bytes
      // copied, so the message gives both where the read began and where the data ran out.
      if (bufferLen_ == 0)
        throw BuilderError("work file " + path_.string() + " ends at byte " + std::to_string(offset_) +
                           " inside a read that started at byte " + std::to_string(start));
    }
    const std::size_t n = std::min(size, bufferLen_ - bufferPos_);
    std::memcpy(dest, buffer_.data() + bufferPos_, n);
    dest += n;
    size -= n;
    bufferPos_ += n;
    offset_ += n;
  }
}

void WorkFileReader::ReadAt(std::uint64_t offset, void* out, std::size_t size) const {
  // Comparing with `size_ - offset` avoids the sum offset + size, which could wrap around. In a
  // file of 100 bytes, 10 bytes at 90 pass and 11 throw.
  if (offset > size_ || size > size_ - offset)
    throw BuilderError("work file " + path_.string() + " has " + std::to_string(size_) + " bytes: cannot read " +
                       std::to_string(size) + " bytes at byte " + std::to_string(offset));
  file_.ReadExactlyAt(static_cast<std::int64_t>(offset), out, size);
}

// An empty file gives an empty string, as the read of 0 bytes returns at once.
std::string ReadWholeFile(const fs::path& file) {
  WorkFileReader reader(file);
  std::string bytes(reader.Size(), '\0');
  reader.Read(bytes.data(), bytes.size());
  return bytes;
}

// ---- WindowedReader ----

WindowedReader::WindowedReader(const fs::path& file, std::size_t windowBytes, std::size_t windows)
    : path_(file), windows_(platform::PosixFile::OpenRegular(file, "the work file"), windowBytes, windows) {}

// The range is checked before the windows are used, so a bad offset raises BuilderError with the
// path. Zero bytes exactly at the end of the file are allowed.
void WindowedReader::ReadAt(std::uint64_t offset, void* out, std::size_t size) {
  const std::uint64_t fileSize = windows_.Size();
  if (offset > fileSize || size > fileSize - offset)
    throw BuilderError("work file " + path_.string() + " has " + std::to_string(fileSize) + " bytes: cannot read " +
                       std::to_string(size) + " bytes at byte " + std::to_string(offset));
  windows_.ReadAt(offset, out, size);
}

}  // namespace tavra::builder
