#include "Tavjoin/records/WorkFileStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "Tavjoin/ExtractError.h"

namespace tavra::tavjoin {

namespace {

// Records are copied into the write buffer and the buffer into the system's
// file cache: a buffer that stays in the processor's cache makes both copies
// cheap, while a larger one only adds to the memory in use.
constexpr std::size_t kLargestWriteBuffer = 256 * 1024;

std::string ErrnoText() {
  return std::strerror(errno);
}

}  // namespace

WorkFileWriter::WorkFileWriter(fs::path path, std::size_t bufferSize) : path_(std::move(path)) {
  file_.reset(std::fopen(path_.c_str(), "wb"));
  if (!file_) throw EExtractError("cannot create work file " + path_.string() + ": " + ErrnoText());
  if (bufferSize > 0) {
    capacity_ = std::min(bufferSize, kLargestWriteBuffer);
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
    // The buffer above gathers the bytes; the file writes them through.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
  }
}

// A writer dropped without Close (a failed step) still leaves what it was
// given in the file, for a look at the work files.
WorkFileWriter::~WorkFileWriter() {
  if (file_) Drain();
}

bool WorkFileWriter::Drain() noexcept {
  if (used_ == 0) return true;
  const bool written = std::fwrite(buffer_.get(), 1, used_, file_.get()) == used_;
  used_ = 0;
  return written;
}

void WorkFileWriter::Write(const void* data, std::size_t size) {
  if (!file_) throw EExtractError("work file " + path_.string() + " is closed");
  if (size <= capacity_ - used_) {
    if (size > 0) std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
    position_ += size;
    return;
  }
  const std::uint64_t drainedFrom = position_ - used_;
  if (!Drain()) {
    throw EExtractError("cannot write work file " + path_.string() + " at offset " + std::to_string(drainedFrom) +
                        ": " + ErrnoText());
  }
  if (size < capacity_) {
    std::memcpy(buffer_.get(), data, size);
    used_ = size;
  } else if (std::fwrite(data, 1, size, file_.get()) != size) {
    throw EExtractError("cannot write work file " + path_.string() + " at offset " + std::to_string(position_) + ": " +
                        ErrnoText());
  }
  position_ += size;
}

void WorkFileWriter::Close(DiskUsage* usage) {
  if (!file_) return;
  const bool drained = Drain();
  const bool flushed = std::fflush(file_.get()) == 0;
  std::FILE* f = file_.release();
  const bool closed = std::fclose(f) == 0;
  if (!drained || !flushed || !closed) {
    throw EExtractError("cannot finish work file " + path_.string() + ": " + ErrnoText());
  }
  if (usage != nullptr) usage->Add(position_);
}

WorkFileReader::WorkFileReader(fs::path path, std::size_t bufferSize) : path_(std::move(path)) {
  try {
    file_.emplace(platform::PosixFile::OpenRegular(path_, "work file"), bufferSize);
  } catch (const platform::FileError& e) {
    throw EExtractError(e.what());
  }
  size_ = file_->Size();
}

WorkFileReader::~WorkFileReader() = default;

std::string WorkFileReader::Where(std::uint64_t offset) const {
  return path_.string() + ", offset " + std::to_string(offset) + ": ";
}

void WorkFileReader::Read(void* data, std::size_t size, const char* what) {
  if (!file_) throw EExtractError("work file " + path_.string() + " is closed");
  if (size > Left()) throw EExtractError(Where(position_) + "the file ends inside " + what);
  if (size == 0) return;
  try {
    file_->ReadAt(position_, data, size);
  } catch (const platform::FileError& e) {
    throw EExtractError(Where(position_) + "cannot read " + what + ": " + e.what());
  }
  position_ += size;
}

void WorkFileReader::Seek(std::uint64_t position) {
  if (!file_) throw EExtractError("work file " + path_.string() + " is closed");
  if (position > size_) {
    throw EExtractError(Where(position) + "cannot seek there (file size " + std::to_string(size_) + ")");
  }
  position_ = position;
}

void WorkFileReader::CloseAndDelete(DiskUsage* usage) {
  file_.reset();
  std::error_code ec;
  fs::remove(path_, ec);
  if (usage != nullptr) usage->Remove(size_);
}

}  // namespace tavra::tavjoin
