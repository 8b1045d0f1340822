#include "builder/workfiles/WorkFiles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/Numeric.h"

namespace tavra::builder {
namespace {

std::string SystemText(int error) { return std::generic_category().message(error); }

[[noreturn]] void ThrowFileError(const std::string& what, const fs::path& path, int error) {
    throw BuilderError(what + " " + path.string() + ": " + SystemText(error));
}

fs::path PartialPath(const fs::path& path) {
    fs::path partial = path;
    partial += std::string(kPartialSuffix);
    return partial;
}

}  // namespace

void DeleteFolderFiles(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        std::error_code typeEc;
        if (it->is_directory(typeEc) && !it->is_symlink(typeEc)) {
            DeleteFolderFiles(entry);
        } else {
            std::error_code removeEc;
            fs::remove(entry, removeEc);  // a file that cannot be deleted stays
        }
    }
}

std::int64_t FileSizeOf(const fs::path& file) {
    // Opened without blocking, so that a named pipe is refused, not waited on.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) ThrowFileError("cannot open", file, errno);
    struct stat st {};
    const int rc = ::fstat(fd, &st);
    const int error = errno;
    ::close(fd);
    if (rc != 0) ThrowFileError("cannot read the size of", file, error);
    if (!S_ISREG(st.st_mode)) throw BuilderError(file.string() + " is not a regular file");
    return static_cast<std::int64_t>(st.st_size);
}

void DeleteIfExists(const fs::path& file) noexcept {
    std::error_code ec;
    fs::remove(file, ec);
}

void DeleteSpent(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return;
    fs::remove_all(path, ec);
    if (ec) throw BuilderError("cannot delete " + path.string() + ": " + ec.message());
}

std::int64_t FreeDiskMB(const fs::path& folder) {
    std::error_code ec;
    fs::path probe = fs::absolute(folder, ec);
    if (ec) return -1;
    while (!fs::exists(probe, ec)) {
        if (!probe.has_parent_path() || probe.parent_path() == probe) return -1;
        probe = probe.parent_path();
    }
    struct statvfs info {};
    if (::statvfs(probe.c_str(), &info) != 0) return -1;
    const long double bytes = static_cast<long double>(info.f_bavail) * static_cast<long double>(info.f_frsize);
    return platform::RoundEven64(bytes / 1048576.0L);
}

void CreateFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) throw BuilderError("cannot create the folder " + folder.string() +
                                                            (ec ? ": " + ec.message() : std::string()));
}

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
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest free descriptor
    if (probe < 0) return;
    const std::uint64_t wanted = static_cast<std::uint64_t>(probe) + count;
    const std::uint64_t highest = std::min<std::uint64_t>(wanted, static_cast<std::uint64_t>(limit.rlim_cur) - 1);
    // Taking the highest descriptor grows the table once; it stays grown.
    if (highest > static_cast<std::uint64_t>(probe) &&
        ::fcntl(probe, F_DUPFD_CLOEXEC, static_cast<int>(highest)) == static_cast<int>(highest))
        ::close(static_cast<int>(highest));
    ::close(probe);
}

// ---- WorkFileWriter ----

WorkFileWriter::WorkFileWriter(fs::path path, std::size_t bufferBytes, WorkFileName naming)
    : path_(std::move(path)), naming_(naming), capacity_(bufferBytes == 0 ? 1 : bufferBytes) {
    const fs::path partial = WritingPath();
    fd_ = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) ThrowFileError("cannot create the work file", partial, errno);
}

fs::path WorkFileWriter::WritingPath() const {
    return naming_ == WorkFileName::Partial ? PartialPath(path_) : path_;
}

WorkFileWriter::WorkFileWriter(WorkFileWriter&& other) noexcept
    : path_(std::move(other.path_)),
      naming_(other.naming_),
      fd_(std::exchange(other.fd_, -1)),
      capacity_(other.capacity_),
      buffer_(std::move(other.buffer_)),
      written_(other.written_) {}

WorkFileWriter::~WorkFileWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
        DeleteIfExists(WritingPath());
    }
}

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
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowFileError("cannot write the work file", WritingPath(), errno);
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += size;
}

void WorkFileWriter::Flush() {
    WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void WorkFileWriter::Close() {
    if (fd_ < 0) return;
    Flush();
    const int fd = std::exchange(fd_, -1);
    const fs::path partial = WritingPath();
    if (::close(fd) != 0) {
        const int error = errno;
        DeleteIfExists(partial);
        ThrowFileError("cannot write the work file", partial, error);
    }
    if (naming_ == WorkFileName::Final) {
        std::vector<std::uint8_t>().swap(buffer_);
        return;
    }
    std::error_code ec;
    fs::rename(partial, path_, ec);
    if (ec) throw BuilderError("cannot rename " + partial.string() + " to " + path_.string() + ": " + ec.message());
    std::vector<std::uint8_t>().swap(buffer_);
}

// ---- WorkFileReader ----

WorkFileReader::WorkFileReader(fs::path path, std::size_t bufferBytes)
    : path_(std::move(path)), buffer_(bufferBytes == 0 ? 1 : bufferBytes) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) ThrowFileError("cannot open the work file", path_, errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int error = errno;
        ::close(fd_);
        ThrowFileError("cannot read the size of", path_, error);
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

WorkFileReader::~WorkFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

void WorkFileReader::Fill() {
    bufferPos_ = 0;
    bufferLen_ = 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowFileError("cannot read the work file", path_, errno);
        }
        bufferLen_ = static_cast<std::size_t>(n);
        return;
    }
}

void WorkFileReader::Read(void* out, std::size_t size) {
    auto* dest = static_cast<std::uint8_t*>(out);
    const std::uint64_t start = offset_;
    while (size > 0) {
        if (bufferPos_ == bufferLen_) {
            Fill();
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
    if (offset > size_ || size > size_ - offset)
        throw BuilderError("work file " + path_.string() + " has " + std::to_string(size_) +
                           " bytes: cannot read " + std::to_string(size) + " bytes at byte " +
                           std::to_string(offset));
    auto* dest = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, dest + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowFileError("cannot read the work file", path_, errno);
        }
        if (n == 0) throw BuilderError("work file " + path_.string() + " shrank while being read");
        done += static_cast<std::size_t>(n);
    }
}

std::string ReadWholeFile(const fs::path& file) {
    WorkFileReader reader(file);
    std::string bytes(reader.Size(), '\0');
    reader.Read(bytes.data(), bytes.size());
    return bytes;
}

}  // namespace tavra::builder
