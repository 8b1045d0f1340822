/*
 * Wraps the POSIX file calls so that a failure surfaces as an exception with the action, the
 * file's name and the system's text for the error number. The move-only descriptor owner reports
 * failures as plain numbers, and the file class above it turns them into exceptions. Reads at an
 * offset leave the file position alone, while sequential reads and writes advance it. A writer
 * needs the explicit Close, because the destructor closes as well but drops the error.
 */
#include "platform/PosixFile.h"

#include "platform/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace tavra::platform {

namespace {

std::string Named(std::string_view what, const std::filesystem::path& path) {
  std::string name(what);
  if (!name.empty()) name += ' ';
  name += path.string();
  return name;
}

[[noreturn]] void Throw(std::string_view action, const std::string& name, int error) {
  throw FileError(std::string(action) + " " + name + ": " + std::generic_category().message(error));
}

}  // namespace

// ---------------------------------------------------------- FileDescriptor ---

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a move onto itself would close the descriptor in Reset and keep nothing.
  if (this != &other) {
    Reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int FileDescriptor::Release() noexcept {
  return std::exchange(fd_, -1);
}

void FileDescriptor::Reset() noexcept {
  // The member is set to -1 before close() runs, so a later Reset or the destructor finds nothing
  // to close. Closing the same number twice could hit a descriptor opened in between.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

int FileDescriptor::Close() noexcept {
  if (fd_ < 0) return 0;
  // The descriptor is gone after close() whatever it returns: never retried.
  return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

// --------------------------------------------------------------- PosixFile ---

PosixFile PosixFile::OpenRegular(const std::filesystem::path& path, std::string_view what) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.IsOpen()) Throw("cannot open", Named(what, path), errno);
  struct stat st {};
  // Asks the open descriptor, not the path, so the check holds for the very file that is read
  // later, even if the path is renamed meanwhile.
  if (::fstat(fd.Get(), &st) != 0) Throw("cannot read the size of", Named(what, path), errno);
  if (!S_ISREG(st.st_mode)) throw FileError(Named(what, path) + " is not a regular file");
  return PosixFile(std::move(fd), path, std::string(what));
}

PosixFile PosixFile::Create(const std::filesystem::path& path, std::string_view what, bool append) {
  const int mode = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  // The mode matters only when the file is created here, and the process's umask is taken off it.
  FileDescriptor fd(::open(path.c_str(), mode, 0644));
  if (!fd.IsOpen()) Throw("cannot create", Named(what, path), errno);
  return PosixFile(std::move(fd), path, std::string(what));
}

std::string PosixFile::Name() const {
  return Named(what_, path_);
}

void PosixFile::Fail(std::string_view action, int error) const {
  Throw(action, Name(), error);
}

std::int64_t PosixFile::Size() const {
  struct stat st {};
  if (::fstat(fd_.Get(), &st) != 0) Fail("cannot read the size of", errno);
  return static_cast<std::int64_t>(st.st_size);
}

void PosixFile::ReadExactlyAt(std::int64_t offset, void* out, std::size_t size) const {
  auto* dest = static_cast<std::uint8_t*>(out);
  std::size_t done = 0;
  while (done < size) {
    // pread may deliver less than asked, so each round asks for the rest: if 100 bytes at offset
    // 40 yield 60 at first, the next call wants 40 bytes at offset 100.
    const ssize_t n =
        ::pread(fd_.Get(), dest + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read", errno);
    }
    // At least one byte was asked for, so 0 means the end of the file. In a file of 50 bytes, a
    // read of 20 at byte 40 reports the end at byte 50, 10 bytes short.
    if (n == 0) {
      throw FileError(Name() + " ends at byte " + std::to_string(offset + static_cast<std::int64_t>(done)) + ", " +
                      std::to_string(size - done) + " bytes short of a read of " + std::to_string(size) +
                      " bytes at byte " + std::to_string(offset));
    }
    done += static_cast<std::size_t>(n);
  }
}

std::size_t PosixFile::ReadSome(void* out, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_.Get(), out, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) Fail("cannot read", errno);
  }
}

int FileDescriptor::WriteAll(const void* data, std::size_t size) const noexcept {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing and reports no error would otherwise keep this loop running
    // forever.
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

void PosixFile::WriteAll(const void* data, std::size_t size) {
  if (const int error = fd_.WriteAll(data, size); error != 0) Fail("cannot write", error);
}

void PosixFile::Close() {
  // The descriptor is given up even when Fail raises, so a second Close returns quietly.
  const int error = fd_.Close();
  if (error != 0) Fail("cannot write", error);
}

std::int64_t RegularFileSize(const std::filesystem::path& path, std::string_view what) {
  return PosixFile::OpenRegular(path, what).Size();
}

std::vector<std::uint8_t> ReadRegularFile(const std::filesystem::path& path, std::string_view what) {
  const PosixFile file = PosixFile::OpenRegular(path, what);
  // The size is taken once: a file that shrinks before the read raises, and bytes appended later
  // are left out.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
  file.ReadExactlyAt(0, bytes.data(), bytes.size());
  return bytes;
}

void WriteFileReplacing(const std::filesystem::path& path, const void* data, std::size_t size, std::string_view what) {
  OutputFile out(path, what);
  out.Write(data, size);
  out.Commit();
}

}  // namespace tavra::platform
