#include "viewer/render/text/GlyphOutlines.h"

#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "viewer/foundation/base/TaskHandOver.h"
#include "platform/LittleEndian.h"
#include "platform/PosixFile.h"
#include "viewer/render/text/TypeText.h"

namespace tavra::viewer {

using platform::GetLE;
using platform::PutLE;

TGlyphOutlineTables GlyphOutlineCache;

namespace {

static_assert(kGlyphRecordHeaderBytes == 24, "metrics (20 bytes) and the polygon count");

// What the two record readers share: the position, the typed little-endian
// reads, the counts checked against the bytes left and the error naming the
// record. `Reader` hands out the next bytes (Take).
template <class Reader>
class RecordReaderBase {
 public:
  std::size_t Left() const noexcept { return size_ - pos_; }
  std::size_t Position() const noexcept { return pos_; }
  // Steps over `n` bytes the caller has already checked are left.
  void Skip(std::size_t n) noexcept { pos_ += n; }

  std::uint32_t U32(std::uint32_t codePoint) { return GetLE<std::uint32_t>(Next(4, codePoint)); }
  std::int32_t I32(std::uint32_t codePoint) { return static_cast<std::int32_t>(U32(codePoint)); }
  std::int16_t I16(std::uint32_t codePoint) { return GetLE<std::int16_t>(Next(2, codePoint)); }

  // A count read from the file, refused when negative or when `itemBytes`
  // times it exceeds the bytes that are left.
  std::size_t Count(std::uint32_t codePoint, std::size_t itemBytes, const char* what) {
    const std::size_t at = pos_;
    const std::int32_t n = I32(codePoint);
    if (n < 0 || static_cast<std::size_t>(n) > Left() / itemBytes) {
      Fail(codePoint, at,
           std::string(what) + " " + std::to_string(n) + " exceeds the " + std::to_string(Left()) + " bytes left");
    }
    return static_cast<std::size_t>(n);
  }

  [[noreturn]] void Fail(std::uint32_t codePoint, std::size_t at, const std::string& what) const {
    std::ostringstream msg;
    msg << "glyph file " << source_ << ": record of code point " << codePoint << " at byte " << at << ": " << what;
    throw EGlyphFileError(msg.str());
  }

 protected:
  RecordReaderBase(std::size_t size, const std::string& source) : size_(size), source_(source) {}

  std::size_t pos_ = 0;

 private:
  // The next `n` bytes, refused when the file ends before them.
  const std::uint8_t* Next(std::size_t n, std::uint32_t codePoint) {
    if (Left() < n) Fail(codePoint, pos_, "the file ends early");
    const std::uint8_t* at = static_cast<Reader&>(*this).Take(n);
    pos_ += n;
    return at;
  }

  std::size_t size_;
  const std::string& source_;
};

// Bounds-checked little-endian reader over a whole glyph file.
class RecordReader : public RecordReaderBase<RecordReader> {
 public:
  RecordReader(std::span<const std::uint8_t> bytes, const std::string& source)
      : RecordReaderBase(bytes.size(), source), bytes_(bytes) {}

  // The `n` bytes at the position, which are left.
  const std::uint8_t* Take(std::size_t) const noexcept { return bytes_.data() + pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The same reader over an open file read in chunks through one small buffer,
// for the check at load: the file streams through the buffer once and is never
// held whole (six files are some 170 MB).
class ChunkedRecordReader : public RecordReaderBase<ChunkedRecordReader> {
 public:
  ChunkedRecordReader(const platform::PosixFile& file, std::size_t size, const std::string& source)
      : RecordReaderBase(size, source), file_(file), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kChunk)) {}

  // The `n` bytes at the position (at most a few, which are left), read into
  // the buffer when they are not in it.
  const std::uint8_t* Take(std::size_t n) {
    if (pos_ < start_ || pos_ + n > start_ + held_) {
      start_ = pos_;
      held_ = std::min(kChunk, Left());
      file_.ReadExactlyAt(static_cast<std::int64_t>(start_), buffer_.get(), held_);
    }
    return buffer_.get() + (pos_ - start_);
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{256} << 10;

  const platform::PosixFile& file_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t start_ = 0;  // the file offset of the buffer's first byte
  std::size_t held_ = 0;   // bytes in the buffer
};

// Opens a glyph file for reading, refusing what is not a regular file or is too large.
platform::PosixFile OpenGlyphFile(const std::filesystem::path& file, std::size_t& size) {
  try {
    platform::PosixFile opened = platform::PosixFile::OpenRegular(file, "glyph file");
    const std::int64_t bytes = opened.Size();
    if (bytes < 0 || static_cast<std::uintmax_t>(bytes) > kMaxGlyphFileBytes)
      throw EGlyphFileError("glyph file " + file.string() + ": " + std::to_string(bytes) + " bytes is too large");
    size = static_cast<std::size_t>(bytes);
    return opened;
  } catch (const platform::FileError& e) {
    throw EGlyphFileError(e.what());
  }
}

}  // namespace

const TGlyphInfo* GetGlyphOutline(const TGlyphOutlineTables& tables, TStyle style, std::uint32_t codePoint) noexcept {
  const auto s = static_cast<std::size_t>(style);
  if (s >= tables.size() || codePoint >= tables[s].size()) return nullptr;
  const TGlyphInfo& info = tables[s][codePoint];
  return info.cached ? &info : nullptr;
}

const TGlyphInfo* GetGlyphOutline(TStyle style, std::uint32_t codePoint) noexcept {
  return GetGlyphOutline(GlyphOutlineCache, style, codePoint);
}

namespace {

// The bytes of one record; raises EGlyphFileError when a count does not fit its field.
std::size_t GlyphRecordSize(const TArrayOfArrayOfFixedPoint& polygons) {
  constexpr auto kMaxCount = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  if (polygons.size() > kMaxCount) throw EGlyphFileError("glyph record: too many polygons");
  std::size_t size = kGlyphRecordHeaderBytes;
  for (const auto& polygon : polygons) {
    if (polygon.size() > kMaxCount / kFixedPointBytes) throw EGlyphFileError("glyph record: too many points");
    size += 4 + polygon.size() * kFixedPointBytes;
  }
  return size;
}

// Writes one record of `size` bytes (GlyphRecordSize) at `out`.
void PutGlyphRecord(const TArrayOfArrayOfFixedPoint& polygons, const TGlyphMetrics& metrics, std::uint8_t* out,
                    std::size_t size) {
  std::uint8_t* const start = out;
  auto put = [&out]<class T>(T value) {
    PutLE<T>(out, value);
    out += sizeof(T);
  };
  put(metrics.gmBlackBoxX);
  put(metrics.gmBlackBoxY);
  put(metrics.gmptGlyphOriginX);
  put(metrics.gmptGlyphOriginY);
  put(metrics.gmCellIncX);
  put(metrics.gmCellIncY);
  put(static_cast<std::int32_t>(polygons.size()));
  for (const auto& polygon : polygons) {
    put(static_cast<std::int32_t>(polygon.size()));
    for (const TFixedPoint& p : polygon) {
      put(static_cast<std::int32_t>(p.X));
      put(static_cast<std::int32_t>(p.Y));
    }
  }
  if (static_cast<std::size_t>(out - start) != size)
    throw EGlyphFileError("glyph record: written size differs from its measure");
}

}  // namespace

std::vector<std::uint8_t> EncodeGlyphRecord(const TArrayOfArrayOfFixedPoint& polygons, const TGlyphMetrics& metrics) {
  std::vector<std::uint8_t> out(GlyphRecordSize(polygons));
  PutGlyphRecord(polygons, metrics, out.data(), out.size());
  return out;
}

void WriteGlyphOutline(const TArrayOfArrayOfFixedPoint& polygons, const TGlyphMetrics& metrics, std::ostream& out) {
  const std::vector<std::uint8_t> record = EncodeGlyphRecord(polygons, metrics);
  out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  if (!out) throw EGlyphFileError("glyph record: the stream refused the write");
}

namespace {

// Reads the record of `codePoint` at the reader's position into `info`, or
// only checks its counts and sizes and steps over it when `info` is null.
template <class Reader>
void ReadGlyphRecord(Reader& in, std::uint32_t cp, TGlyphInfo* info) {
  TGlyphMetrics metrics;
  metrics.gmBlackBoxX = in.U32(cp);
  metrics.gmBlackBoxY = in.U32(cp);
  metrics.gmptGlyphOriginX = in.I32(cp);
  metrics.gmptGlyphOriginY = in.I32(cp);
  metrics.gmCellIncX = in.I16(cp);
  metrics.gmCellIncY = in.I16(cp);
  // Each polygon takes at least its 4-byte point count.
  const std::size_t polygonCount = in.Count(cp, 4, "polygon count");
  if (info == nullptr) {
    for (std::size_t i = 0; i < polygonCount; ++i)
      in.Skip(in.Count(cp, kFixedPointBytes, "point count") * kFixedPointBytes);
    return;
  }
  info->metrics = metrics;
  info->pts.resize(polygonCount);
  for (auto& polygon : info->pts) {
    const std::size_t pointCount = in.Count(cp, kFixedPointBytes, "point count");
    polygon.resize(pointCount);
    for (TFixedPoint& p : polygon) {
      p.X = in.I32(cp);
      p.Y = in.I32(cp);
    }
  }
  info->cached = true;
}

}  // namespace

// A checked glyph file, kept open, with the offset of each record and the
// glyphs of the one table made from it. At load every record is checked as
// the file streams through a small buffer; the records are read from the file
// a block of 256 code points at a time, when a glyph of the block is first
// asked for, and the block's glyphs are decoded into storage of the block, so
// only the blocks a view draws from are ever held.
class TGlyphSource {
 public:
  TGlyphSource(platform::PosixFile file, std::size_t size, const std::string& source)
      : file_(std::move(file)), offsets_(kGlyphRecordCount + 1), blocks_(new TBlock[kBlockCount]) {
    try {
      ChunkedRecordReader in(file_, size, source);
      for (std::uint32_t cp = 0; cp < static_cast<std::uint32_t>(kGlyphRecordCount); ++cp) {
        // Files stay below kMaxGlyphFileBytes, so an offset fits 32 bits.
        offsets_[cp] = static_cast<std::uint32_t>(in.Position());
        ReadGlyphRecord(in, cp, nullptr);
      }
      offsets_[kGlyphRecordCount] = static_cast<std::uint32_t>(in.Position());
    } catch (const platform::FileError& e) {  // the file shrank while it was read
      throw EGlyphFileError("glyph file " + source + ": " + e.what());
    }
  }

  // The glyph of `cp`, decoded on the first call; later calls, from any
  // thread, return the same entry once that first one has ended. A record
  // that can no longer be read as it was checked (the file changed in place
  // since) leaves the glyph absent.
  TGlyphInfo& Glyph(std::size_t cp) noexcept {
    TBlock& block = Block(cp / kBlockGlyphs);
    const std::size_t k = cp % kBlockGlyphs;
    TGlyphInfo& info = block.glyphs[k];
    std::call_once(block.decoded[k], [&] {
      const std::size_t first = cp - k;
      const std::size_t at = offsets_[cp] - offsets_[first];
      const std::size_t size = offsets_[cp + 1] - offsets_[cp];
      try {
        if (at + size > block.bytes.size()) throw EGlyphFileError("glyph block unread");
        static const std::string kChecked = "(checked at load)";
        RecordReader in(std::span<const std::uint8_t>(block.bytes).subspan(at, size), kChecked);
        ReadGlyphRecord(in, static_cast<std::uint32_t>(cp), &info);
      } catch (const std::exception&) {
        info = TGlyphInfo{};
      }
      decoded_.fetch_add(1, std::memory_order_relaxed);
    });
    return info;
  }
  std::size_t Decoded() const noexcept { return decoded_.load(std::memory_order_relaxed); }

  // True once MakeWhole has filled the table's array.
  bool Whole() const noexcept { return whole_.load(std::memory_order_acquire); }
  // Fills `table` with every glyph, once; later calls wait for the first.
  void MakeWhole(std::vector<TGlyphInfo>& table) noexcept {
    std::call_once(wholeOnce_, [&] {
      std::vector<TGlyphInfo> all(static_cast<std::size_t>(kGlyphRecordCount));
      for (std::size_t cp = 0; cp < all.size(); ++cp) all[cp] = Glyph(cp);
      table = std::move(all);
      whole_.store(true, std::memory_order_release);
    });
  }

 private:
  static constexpr std::size_t kBlockGlyphs = 256;
  static constexpr std::size_t kBlockCount = static_cast<std::size_t>(kGlyphRecordCount) / kBlockGlyphs;
  struct TBlock {
    std::once_flag once;
    std::vector<std::uint8_t> bytes;  // the block's records, empty when they could not be read
    std::unique_ptr<TGlyphInfo[]> glyphs;
    std::unique_ptr<std::once_flag[]> decoded;
  };

  // Block `b`, its records read from the file and its storage made on the first call.
  TBlock& Block(std::size_t b) noexcept {
    TBlock& block = blocks_[b];
    std::call_once(block.once, [&] {
      block.glyphs = std::make_unique<TGlyphInfo[]>(kBlockGlyphs);
      block.decoded = std::make_unique<std::once_flag[]>(kBlockGlyphs);
      const std::uint32_t begin = offsets_[b * kBlockGlyphs];
      const std::uint32_t end = offsets_[(b + 1) * kBlockGlyphs];
      try {
        std::vector<std::uint8_t> bytes(end - begin);
        file_.ReadExactlyAt(begin, bytes.data(), bytes.size());
        block.bytes = std::move(bytes);
      } catch (const std::exception&) {
        block.bytes.clear();
      }
    });
    return block;
  }

  platform::PosixFile file_;
  std::vector<std::uint32_t> offsets_;  // of each record, then of the end of the last
  std::unique_ptr<TBlock[]> blocks_;
  std::atomic<std::size_t> decoded_{0};
  std::once_flag wholeOnce_;
  std::atomic<bool> whole_{false};
};

static_assert(kMaxGlyphFileBytes <= std::numeric_limits<std::uint32_t>::max(), "record offsets are 32-bit");

TStyleOutlines::TStyleOutlines(std::shared_ptr<TGlyphSource> source) : source_(std::move(source)) {}

TStyleOutlines::TStyleOutlines(const TStyleOutlines& other) : Base((other.DecodeAll(), other.AsVector())) {}

TStyleOutlines& TStyleOutlines::operator=(const TStyleOutlines& other) {
  if (this != &other) {
    other.DecodeAll();
    Base::operator=(other.AsVector());
    source_.reset();
  }
  return *this;
}

TGlyphInfo& TStyleOutlines::Entry(std::size_t codePoint) const noexcept {
  // The whole array is the table's own buffer, never a const object; it is
  // filled once, before Whole() says so.
  if (source_->Whole()) return const_cast<Base&>(AsVector())[codePoint];
  return source_->Glyph(codePoint);
}

void TStyleOutlines::DecodeAll() const noexcept {
  if (source_) source_->MakeWhole(const_cast<Base&>(AsVector()));
}

std::size_t TStyleOutlines::DecodedCount() const noexcept {
  return source_ ? source_->Decoded() : 0;
}

TStyleOutlines DecodeGlyphFile(std::span<const std::uint8_t> bytes, const std::string& source) {
  RecordReader in(bytes, source);
  TStyleOutlines table(static_cast<std::size_t>(kGlyphRecordCount));
  for (std::uint32_t cp = 0; cp < static_cast<std::uint32_t>(kGlyphRecordCount); ++cp) {
    ReadGlyphRecord(in, cp, &table[cp]);
  }
  // Bytes after the last record are left alone, as by the reader of old files
  // rewritten in place.
  return table;
}

void CheckGlyphFile(std::span<const std::uint8_t> bytes, const std::string& source) {
  RecordReader in(bytes, source);
  for (std::uint32_t cp = 0; cp < static_cast<std::uint32_t>(kGlyphRecordCount); ++cp) {
    ReadGlyphRecord(in, cp, nullptr);
  }
}

void LoadFontFile(const std::filesystem::path& file, TStyle style, TGlyphOutlineTables& tables) {
  const auto s = static_cast<std::size_t>(style);
  if (s >= tables.size()) throw EGlyphFileError("glyph file " + file.string() + ": no such style");
  std::size_t size = 0;
  platform::PosixFile opened = OpenGlyphFile(file, size);
  TStyleOutlines table(std::make_shared<TGlyphSource>(std::move(opened), size, file.string()));
  tables[s].swap(table);
}

void LoadFontFile(const std::filesystem::path& file, TStyle style) {
  LoadFontFile(file, style, GlyphOutlineCache);
}

void LoadFonts(const std::filesystem::path& folder) {
  LoadFonts(folder, GlyphOutlineCache);
}

void LoadFonts(const std::filesystem::path& folder, TGlyphOutlineTables& tables) {
  std::array<std::string, kStyleCount> errors;
  tbb::task_group tasks;
  THandOver gate;
  gate.Publish();
  for (int s = 0; s < kStyleCount; ++s) {
    tasks.run([&errors, &folder, &gate, &tables, s] {
      const THandOver::TTask handOver(gate);
      const auto index = static_cast<std::size_t>(s);
      try {
        LoadFontFile(folder / (std::string(StyleFontNames[index]) + kGlyphFileExtension), static_cast<TStyle>(s),
                     tables);
      } catch (const std::exception& e) {
        errors[index] = e.what();
      }
    });
  }
  tasks.wait();
  gate.Receive();
  std::string all;
  for (const std::string& e : errors) {
    if (e.empty()) continue;
    if (!all.empty()) all += "; ";
    all += e;
  }
  if (!all.empty()) throw EGlyphFileError(all);
}

namespace {

// Writes a glyph file whole or not at all, reporting failures as glyph-file errors.
void WriteGlyphFile(const std::filesystem::path& file, const std::string& bytes) {
  try {
    platform::WriteFileReplacing(file, bytes.data(), bytes.size(), "glyph file");
  } catch (const platform::FileError& e) {
    throw EGlyphFileError(e.what());
  }
}

}  // namespace

void SaveFontFile(const TStyleOutlines& outlines, const std::filesystem::path& file) {
  // A file is some 30 MB: measured first, then written into one buffer.
  static const TGlyphInfo kEmpty;
  auto glyph = [&outlines](std::size_t cp) -> const TGlyphInfo& {
    return cp < outlines.size() ? outlines[cp] : kEmpty;
  };
  constexpr auto kCount = static_cast<std::size_t>(kGlyphRecordCount);
  std::vector<std::size_t> sizes(kCount);
  std::size_t total = 0;
  for (std::size_t cp = 0; cp < kCount; ++cp) {
    sizes[cp] = GlyphRecordSize(glyph(cp).pts);
    total += sizes[cp];
  }
  std::string bytes(total, '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
  for (std::size_t cp = 0; cp < kCount; ++cp) {
    PutGlyphRecord(glyph(cp).pts, glyph(cp).metrics, out, sizes[cp]);
    out += sizes[cp];
  }
  WriteGlyphFile(file, bytes);
}

void LoadBlockFonts(const std::filesystem::path& folder) {
  LoadBlockFontsFile(folder / kBlockFontsFileName);
}

void LoadBlockFontsFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw EGlyphFileError("block fonts: cannot open " + file.string());
  std::string line;
  for (std::size_t i = 0; i < UnicodeBlocks.size() && std::getline(in, line); ++i) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string family;
    const std::size_t first = line.find('\t');
    if (first != std::string::npos) {
      const std::size_t second = line.find('\t', first + 1);
      if (second != std::string::npos) family = line.substr(first + 1, second - first - 1);
    }
    UnicodeBlocks[i].FamilyFont = family;
  }
}

void SaveBlockFonts(const std::filesystem::path& folder) {
  std::string text;
  for (std::size_t i = 0; i < UnicodeBlocks.size(); ++i) {
    const TUnicodeBlockNew& block = UnicodeBlocks[i];
    text += std::to_string(i) + '\t' + block.FamilyFont + '\t' + block.Scripts + '\t' + block.BlockName + "\r\n";
  }
  WriteGlyphFile(folder / kBlockFontsFileName, text);
}

}  // namespace tavra::viewer
