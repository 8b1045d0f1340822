#include "UnitCommune/PbfBlobReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "UnitCommune/Adler32.h"
#include "UnitCommune/KeptRoom.h"

namespace tavra::pbf {

namespace {

using field::kBlobBzip2Data;
using field::kBlobLz4Data;
using field::kBlobLzmaData;
using field::kBlobRaw;
using field::kBlobRawSize;
using field::kBlobZlibData;
using field::kBlobZstdData;

[[noreturn]] void Fail(std::string_view where, const std::string& what) {
  std::string message;
  if (!where.empty()) {
    message.append(where);
    message.append(": ");
  }
  message.append(what);
  throw EPbfFramingError(message);
}

// What a Blob message holds, as views into its bytes.
struct TBlobParts {
  const std::uint8_t* Data = nullptr;
  std::int64_t DataLength = 0;
  std::int32_t DataField = 0;  // which data field was found (0: none)
  std::int32_t RawSize = 0;
  bool HasRawSize = false;
};

const char* CompressionName(std::int32_t field) {
  switch (field) {
    case kBlobRaw:
      return "raw";
    case kBlobZlibData:
      return "zlib";
    case kBlobLzmaData:
      return "lzma";
    case kBlobBzip2Data:
      return "bzip2";
    case kBlobLz4Data:
      return "lz4";
    case kBlobZstdData:
      return "zstd";
    default:
      return "unknown";
  }
}

void BlobPartsField(const TFieldView& f, void* user) {
  auto& parts = *static_cast<TBlobParts*>(user);
  switch (f.FieldNumber) {
    case kBlobRawSize:
      // The size read before the blob (InflatedSizeBound) must be the one
      // the block is inflated to.
      if (parts.HasRawSize) throw EpbDecodeError("raw_size given twice");
      FieldAsInt32(f, parts.RawSize);
      parts.HasRawSize = true;
      break;
    case kBlobRaw:
    case kBlobZlibData:
    case kBlobLzmaData:
    case kBlobBzip2Data:
    case kBlobLz4Data:
    case kBlobZstdData:
      RequireLengthDelimited(f);
      // Writers of this system always put a zlib field, empty beside raw
      // data: an empty data field never hides one that holds bytes.
      if (f.PayloadLength == 0 && parts.DataLength > 0) break;
      // Two that hold bytes would let the first one state the block's size
      // and the second one make it.
      if (parts.DataLength > 0) {
        throw EpbDecodeError(std::string("two data fields hold bytes (") + CompressionName(parts.DataField) + " and " +
                             CompressionName(f.FieldNumber) + ")");
      }
      parts.Data = f.PayloadStart;
      parts.DataLength = f.PayloadLength;
      parts.DataField = f.FieldNumber;
      break;
    default:
      break;
  }
}

// The block size a zlib blob announces, checked against the limit.
std::size_t CheckedRawSize(const TBlobParts& parts, std::string_view where) {
  if (!parts.HasRawSize) Fail(where, "zlib blob without raw_size");
  if (parts.RawSize < 0 || parts.RawSize > kMaxUncompressedBlobSize) {
    Fail(where, "blob raw_size " + std::to_string(parts.RawSize) + " is outside 0.." +
                    std::to_string(kMaxUncompressedBlobSize));
  }
  return static_cast<std::size_t>(parts.RawSize);
}

// zlib data (RFC 1950) is a 2-byte header, deflate data and a 4-byte trailer,
// the Adler-32 checksum of the inflated bytes, most significant byte first.
// zlib inflates the deflate data alone, and the header and the trailer are
// checked here: the checksum of Adler32() reads several times faster than
// zlib's own.
constexpr std::size_t kZlibHeaderBytes = 2;
constexpr std::size_t kZlibTrailerBytes = 4;
constexpr unsigned kZlibMethodMask = 0x0F;
constexpr unsigned kZlibDeflate = 8;      // the one compression method zlib data names
constexpr unsigned kZlibWindowShift = 4;  // the window's size is 2^(8 + the header's top 4 bits)
constexpr unsigned kZlibLeastWindowBits = 8;
constexpr unsigned kZlibMostWindowBits = 15;      // 32 KiB, deflate's largest window
constexpr unsigned kZlibPresetDictionary = 0x20;  // a flag of the header's second byte
constexpr unsigned kZlibHeaderCheck = 31;         // both bytes read as a 16-bit number are a multiple of it

std::string Hex(unsigned value) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return "0x" + text;
}

// The window bits of a zlib stream's deflate data, read from its checked header.
int ZlibWindowBits(const TBlobParts& parts, std::string_view where) {
  if (parts.DataLength < static_cast<std::int64_t>(kZlibHeaderBytes)) {
    Fail(where, "zlib data of " + std::to_string(parts.DataLength) + " bytes is cut short: its header takes " +
                    std::to_string(kZlibHeaderBytes));
  }
  const unsigned first = parts.Data[0], second = parts.Data[1];
  if ((first & kZlibMethodMask) != kZlibDeflate) {
    Fail(where, "zlib header names the compression method " + std::to_string(first & kZlibMethodMask) +
                    ", not deflate (" + std::to_string(kZlibDeflate) + ")");
  }
  const unsigned windowBits = (first >> kZlibWindowShift) + kZlibLeastWindowBits;
  if (windowBits > kZlibMostWindowBits) {
    Fail(where, "zlib header asks for a window of 2^" + std::to_string(windowBits) + " bytes, more than deflate's 2^" +
                    std::to_string(kZlibMostWindowBits));
  }
  if ((first * 256 + second) % kZlibHeaderCheck != 0) {
    Fail(where, "zlib header " + Hex(first) + " " + Hex(second) + " fails its check (not zlib data, or damaged)");
  }
  if ((second & kZlibPresetDictionary) != 0)
    Fail(where, "zlib header asks for a preset dictionary, which blobs never use");
  return static_cast<int>(windowBits);
}

// The deflate data of a zlib stream being inflated, ended whatever happens.
class DeflateInflater {
 public:
  // Starts on the deflate data after the checked header of `parts`' zlib data.
  DeflateInflater(const TBlobParts& parts, std::string_view where) {
    const int windowBits = ZlibWindowBits(parts, where);
    // Negative window bits: deflate data without zlib's header and trailer.
    if (inflateInit2(&stream_, -windowBits) != Z_OK) Fail(where, "zlib cannot start inflating");
    stream_.next_in = const_cast<Bytef*>(parts.Data + kZlibHeaderBytes);
    stream_.avail_in = static_cast<uInt>(parts.DataLength - static_cast<std::int64_t>(kZlibHeaderBytes));
  }
  ~DeflateInflater() { inflateEnd(&stream_); }
  DeflateInflater(const DeflateInflater&) = delete;
  DeflateInflater& operator=(const DeflateInflater&) = delete;
  z_stream& Stream() noexcept { return stream_; }

 private:
  z_stream stream_{};
};

[[noreturn]] void FailCorrupt(std::string_view where, const char* zlibMessage) {
  Fail(where, std::string("zlib data is corrupt or cut short (") +
                  (zlibMessage != nullptr ? zlibMessage : "no further detail") + ")");
}

// Inflates the start of a zlib blob's block into `start`, as many bytes as it has room for.
void InflateStart(const TBlobParts& parts, TByteArray& start, std::string_view where) {
  if (start.empty()) return;
  DeflateInflater inflater(parts, where);
  z_stream& stream = inflater.Stream();
  stream.next_out = start.data();
  stream.avail_out = static_cast<uInt>(start.size());
  int status = Z_OK;
  while (stream.avail_out > 0 && status == Z_OK) status = inflate(&stream, Z_NO_FLUSH);
  if (stream.avail_out == 0) return;
  if (status == Z_STREAM_END) {
    Fail(where, "zlib data inflates to " + std::to_string(stream.total_out) + " bytes, raw_size says " +
                    std::to_string(parts.RawSize));
  }
  FailCorrupt(where, stream.msg);
}

// Compares the trailer after the deflate data, `left` bytes from `trailer`
// on, with the checksum of the `size` bytes inflated into `block`.
void CheckZlibTrailer(const std::uint8_t* trailer, std::size_t left, const std::uint8_t* block, std::size_t size,
                      std::string_view where) {
  if (left < kZlibTrailerBytes) {
    Fail(where, "zlib data is cut short: " + std::to_string(left) + " of the " + std::to_string(kZlibTrailerBytes) +
                    " bytes of its checksum trailer follow the deflate data");
  }
  const std::uint32_t stated = (std::uint32_t{trailer[0]} << 24) | (std::uint32_t{trailer[1]} << 16) |
                               (std::uint32_t{trailer[2]} << 8) | std::uint32_t{trailer[3]};
  const std::uint32_t computed = Adler32(kAdler32Start, block, size);
  if (computed != stated) {
    Fail(where, "zlib data is corrupt: the inflated block's checksum " + Hex(computed) +
                    " differs from the trailer's " + Hex(stated));
  }
}

void Inflate(const TBlobParts& parts, TByteArray& block, std::string_view where) {
  // A buffer that held a block before is kept for the blocks that follow it:
  // it grows as kept room does; a fresh one takes the block's size.
  const std::size_t rawSize = CheckedRawSize(parts, where);
  if (block.capacity() > 0) ReserveKeptRoom(block, rawSize);
  block.resize(rawSize);

  DeflateInflater inflater(parts, where);
  z_stream& stream = inflater.Stream();
  // An exact-size output buffer leaves no room to see the stream's end when
  // raw_size is too small; one more byte of room tells it apart.
  std::uint8_t extra = 0;
  stream.next_out = block.empty() ? &extra : block.data();
  stream.avail_out = static_cast<uInt>(block.size());
  int status = inflate(&stream, Z_FINISH);
  if (status == Z_BUF_ERROR && stream.avail_out == 0) {
    stream.next_out = &extra;
    stream.avail_out = 1;
    status = inflate(&stream, Z_FINISH);
    if (stream.avail_out == 0) status = Z_BUF_ERROR;
  }
  const uLong produced = stream.total_out;
  if (status != Z_STREAM_END) {
    if (produced >= block.size() && status == Z_BUF_ERROR) {
      Fail(where, "zlib data inflates to more than raw_size " + std::to_string(parts.RawSize));
    }
    FailCorrupt(where, stream.msg);
  }
  // Damaged deflate data may end early: the checksum tells it before the size.
  CheckZlibTrailer(stream.next_in, stream.avail_in, block.data(), std::min<std::size_t>(produced, block.size()), where);
  if (produced != block.size()) {
    Fail(where, "zlib data inflates to " + std::to_string(produced) + " bytes, raw_size says " +
                    std::to_string(parts.RawSize));
  }
}

}  // namespace

std::uint32_t DecodeBlobHeaderLength(const std::uint8_t bytes[4]) noexcept {
  return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
         (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

void DecodeFramedBlobHeader(const std::uint8_t* data, std::size_t size, TBlobHeaderRecord& header,
                            std::string_view where) {
  InitBlobHeader(header);
  try {
    DecodeBlobHeader(ViewOfBuffer(data, static_cast<std::int64_t>(size)), header);
  } catch (const EpbError& e) {
    Fail(where, std::string("malformed blob header (") + e.what() + ")");
  }
  if (header.Datasize < 0 || header.Datasize > kMaxBlobSize) {
    Fail(where, "blob size " + std::to_string(header.Datasize) + " is outside 0.." + std::to_string(kMaxBlobSize));
  }
}

std::int64_t InflatedSizeBound(const std::uint8_t* head, std::size_t headSize, std::int32_t dataSize) noexcept {
  try {
    std::size_t at = 0;
    while (at < headSize) {
      const auto left = [&] { return static_cast<std::int64_t>(headSize - at); };
      std::uint32_t key = 0;
      const std::int32_t keyBytes = VarIntReadU32(head + at, left(), key);
      if (keyBytes <= 0) break;
      at += static_cast<std::size_t>(keyBytes);
      const std::uint32_t number = key >> 3;
      const std::uint32_t wire = key & 7;
      if (number == static_cast<std::uint32_t>(kBlobRawSize) && wire == kWireVarInt) {
        std::int32_t raw = 0;
        if (VarIntRead32(head + at, left(), raw) <= 0) break;
        return raw < 0 || raw > kMaxUncompressedBlobSize ? kMaxUncompressedBlobSize : raw;
      }
      if (wire != kWireLengthDelimited) break;
      std::uint32_t length = 0;
      const std::int32_t lengthBytes = VarIntReadU32(head + at, left(), length);
      if (lengthBytes <= 0) break;
      // An empty data field stands beside the one that holds the data.
      if (length == 0 && number <= static_cast<std::uint32_t>(kBlobZstdData)) {
        at += static_cast<std::size_t>(lengthBytes);
        continue;
      }
      if (number == static_cast<std::uint32_t>(kBlobRaw)) return std::min<std::int64_t>(length, dataSize);
      break;  // compressed data before raw_size: its size is not known yet
    }
  } catch (const EpbError&) {
    // A damaged start: the decoding of the blob says what is wrong.
  }
  return kMaxUncompressedBlobSize;
}

namespace {

// The parts of a Blob message, its size and fields checked; only raw and
// zlib data pass.
TBlobParts BlobPartsOf(const std::uint8_t* data, std::size_t size, std::string_view where) {
  if (size > static_cast<std::size_t>(kMaxBlobSize)) {
    Fail(where, "blob of " + std::to_string(size) + " bytes is above the limit of " + std::to_string(kMaxBlobSize));
  }
  TBlobParts parts;
  try {
    WalkMessageFields(data, static_cast<std::int64_t>(size), BlobPartsField, &parts);
  } catch (const EpbError& e) {
    Fail(where, std::string("malformed blob (") + e.what() + ")");
  }
  switch (parts.DataField) {
    case kBlobRaw:
      if (parts.DataLength > kMaxUncompressedBlobSize) Fail(where, "raw blob data above the size limit");
      return parts;
    case kBlobZlibData:
      return parts;
    case 0:
      Fail(where, "blob holds no data");
    default:
      Fail(where, std::string("unsupported blob compression: ") + CompressionName(parts.DataField) +
                      " (only raw and zlib data are read)");
  }
}

}  // namespace

void DecodeBlobContent(const std::uint8_t* data, std::size_t size, TByteArray& block, std::string_view where) {
  const TBlobParts parts = BlobPartsOf(data, size, where);
  switch (parts.DataField) {
    case kBlobRaw:
      block.assign(parts.Data, parts.Data + parts.DataLength);
      return;
    default:  // zlib
      if (parts.DataLength == 0 && parts.HasRawSize && parts.RawSize == 0) {
        block.clear();  // an empty block
        return;
      }
      Inflate(parts, block, where);
      return;
  }
}

std::size_t DecodeBlobContentStart(const std::uint8_t* data, std::size_t size, std::size_t bytes, TByteArray& start,
                                   std::string_view where) {
  const TBlobParts parts = BlobPartsOf(data, size, where);
  if (parts.DataField == kBlobRaw) {
    const auto whole = static_cast<std::size_t>(parts.DataLength);
    start.assign(parts.Data, parts.Data + std::min(bytes, whole));
    return whole;
  }
  const std::size_t whole = CheckedRawSize(parts, where);
  start.resize(std::min(bytes, whole));
  InflateStart(parts, start, where);
  return whole;
}

void CheckHeaderBlockFeatures(const THeaderBlockRecord& header, std::string_view where) {
  for (const std::string& feature : header.RequiredFeatures) {
    bool known = false;
    for (const std::string_view k : kKnownRequiredFeatures) known = known || feature == k;
    if (!known) {
      Fail(where,
           "the file requires the feature \"" + feature.substr(0, 100) + "\", which this reader does not support");
    }
  }
}

// ---------------------------------------------------------------- reading ---

TPbfBlobReader::TPbfBlobReader(const std::filesystem::path& file, TFramingRules rules)
    : file_(platform::PosixFile::OpenRegular(file, "")), name_(file.string()), rules_(rules) {
  fileSize_ = file_->Size();
}

TPbfBlobReader::TPbfBlobReader(std::istream& stream, std::string name, TFramingRules rules)
    : stream_(&stream), name_(std::move(name)), rules_(rules) {}

std::string TPbfBlobReader::Where(std::int64_t offset) const {
  return name_ + " at byte " + std::to_string(offset);
}

bool TPbfBlobReader::ReadExactly(std::uint8_t* data, std::size_t size, const char* what, bool allowCleanEnd) {
  if (size == 0) return true;
  std::size_t got = 0;
  if (file_) {
    // The file's size is known: a short file is told before anything is read
    // or allocated for it.
    got = static_cast<std::size_t>(std::min<std::int64_t>(fileSize_ - offset_, static_cast<std::int64_t>(size)));
    if (got == size) file_->ReadExactlyAt(offset_, data, size);
    if (got == 0 && allowCleanEnd) return false;
  } else {
    stream_->read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
    got = static_cast<std::size_t>(stream_->gcount());
    if (got == 0 && allowCleanEnd && stream_->eof()) return false;
  }
  if (got == size) {
    offset_ += static_cast<std::int64_t>(got);
    return true;
  }
  Fail(Where(offset_ + static_cast<std::int64_t>(got)), std::string("file ends inside ") + what + " (" +
                                                            std::to_string(got) + " of " + std::to_string(size) +
                                                            " bytes): a truncated file?");
}

void TPbfBlobReader::CheckStandardFrame(const TBlobFrame& frame) {
  const bool header = frame.Type == kBlobTypeHeader;
  if (frame.Number == 0 && !header) {
    Fail(Where(frame.Offset), "the file does not start with an OSMHeader blob (its first blob is \"" +
                                  frame.Type.substr(0, 40) + "\"): not a standard .osm.pbf file");
  }
  if (!header) return;
  if (frame.Number != 0) Fail(Where(frame.Offset), "an OSMHeader blob that is not the first blob");
  TByteArray blob;
  ReadBlob(frame, blob);
  TByteArray block;
  DecodeBlobContent(blob.data(), blob.size(), block, Where(frame.Offset));
  THeaderBlockRecord headerBlock;
  InitHeaderBlock(headerBlock);
  try {
    DecodeHeaderBlock(ViewOfBuffer(block.data(), std::ssize(block)), headerBlock);
  } catch (const EpbError& e) {
    Fail(Where(frame.Offset), std::string("malformed header block (") + e.what() + ")");
  }
  CheckHeaderBlockFeatures(headerBlock, Where(frame.Offset));
  if (!file_) {  // a stream cannot go back: keep the blob for the caller
    keptBlob_ = std::move(blob);
    streamBlobKept_ = true;
  }
}

bool TPbfBlobReader::NextFrame(TBlobFrame& frame) {
  if (streamBlobPending_) {  // a stream's blob the caller did not read is passed over
    TByteArray skipped;
    ReadBlob(frame_, skipped);
  }
  streamBlobKept_ = false;
  const std::int64_t start = offset_;
  std::uint8_t lengthBytes[4];
  if (!ReadExactly(lengthBytes, 4, "a blob header length", true)) {
    if (rules_.StandardFile && blobCount_ == 0) Fail(Where(start), "the file is empty: no OSMHeader blob");
    return false;
  }
  const std::uint32_t headerLength = DecodeBlobHeaderLength(lengthBytes);
  if (headerLength == 0) Fail(Where(start), "blob header length 0 (not a PBF file, or damaged)");
  if (headerLength > kMaxBlobHeaderSize) {
    Fail(Where(start), "blob header of " + std::to_string(headerLength) + " bytes is above the limit of " +
                           std::to_string(kMaxBlobHeaderSize));
  }
  headerBytes_.resize(headerLength);
  ReadExactly(headerBytes_.data(), headerLength, "a blob header", false);
  DecodeFramedBlobHeader(headerBytes_.data(), headerBytes_.size(), header_, Where(start));

  frame.Type = header_.Ttype;
  frame.Number = blobCount_++;
  frame.Offset = start;
  frame.DataOffset = offset_;
  frame.DataSize = header_.Datasize;
  if (file_) {
    if (frame.DataSize > fileSize_ - offset_) {
      Fail(Where(start), "the blob of " + std::to_string(frame.DataSize) + " bytes runs past the end of the file (" +
                             std::to_string(fileSize_ - offset_) + " bytes left): a truncated file?");
    }
    offset_ += frame.DataSize;
  } else {
    frame_ = frame;
    streamBlobPending_ = true;
  }
  if (rules_.StandardFile) CheckStandardFrame(frame);
  return true;
}

void TPbfBlobReader::ReadBlob(const TBlobFrame& frame, TByteArray& blob) {
  blob.resize(static_cast<std::size_t>(frame.DataSize));
  if (file_) {
    file_->ReadExactlyAt(frame.DataOffset, blob.data(), blob.size());
    return;
  }
  if (streamBlobKept_ && frame.Number == frame_.Number) {
    blob.swap(keptBlob_);  // read already by the header check
    streamBlobKept_ = false;
    return;
  }
  if (!streamBlobPending_ || frame.Number != frame_.Number) {
    Fail(Where(frame.Offset), "a stream's blob can be read only once, right after its frame");
  }
  streamBlobPending_ = false;
  ReadExactly(blob.data(), blob.size(), "a blob", false);
}

bool TPbfBlobReader::ReadNext(TFramedBlob& blob) {
  TBlobFrame frame;
  if (!NextFrame(frame)) return false;
  blob.Type = frame.Type;
  blob.Offset = frame.Offset;
  ReadBlob(frame, blob.Blob);
  return true;
}

bool TPbfBlobReader::ReadNextBlock(std::string& type, TByteArray& block) {
  if (!ReadNext(scratch_)) return false;
  DecodeBlobContent(scratch_.Blob.data(), scratch_.Blob.size(), block, Where(scratch_.Offset));
  type = scratch_.Type;
  return true;
}

}  // namespace tavra::pbf
