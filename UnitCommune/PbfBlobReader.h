// PBF file framing: a file is a sequence of blobs, each a 4-byte big-endian
// BlobHeader length, the BlobHeader message and the Blob message whose size
// the header gives. A Blob holds one block, raw or zlib-compressed.
//
// Decoding (bytes in, block out) is kept apart from reading: the functions
// below work on memory, and `TPbfBlobReader` reads framed blobs from a file
// or a stream on top of them, so that callers can read blobs in order and
// decode them in parallel. `TPbfBlobReader` is the one framing loop of the
// system: every reader of standard files walks a file's blobs through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "UnitCommune/pbPBFMessages.h"
#include "platform/PosixFile.h"

namespace tavra::pbf {

// The limits other PBF readers use: they bound every allocation made for
// outside data.
inline constexpr std::uint32_t kMaxBlobHeaderSize = 64 * 1024;
inline constexpr std::int32_t kMaxBlobSize = 32 * 1024 * 1024;              // a Blob message
inline constexpr std::int32_t kMaxUncompressedBlobSize = 32 * 1024 * 1024;  // its block

inline constexpr std::string_view kBlobTypeHeader = "OSMHeader";
inline constexpr std::string_view kBlobTypeData = "OSMData";

// Required features of a header block that the system's readers understand.
inline constexpr std::string_view kKnownRequiredFeatures[] = {"OsmSchema-V0.6", "DenseNodes"};

// The one error type of the framing layer; the message says what was wrong
// and where (file name and byte offset when known). It belongs to the
// codec's error family, so a caller that drops a tile or a block on any
// decoding failure catches EpbError alone.
class EPbfFramingError : public EpbError {
 public:
  using EpbError::EpbError;
};

// What the framing checks besides each blob's own limits.
struct TFramingRules {
  // A standard .osm.pbf file: not empty, its first blob (and no other) is an
  // "OSMHeader" blob, and the header block requires no feature outside
  // kKnownRequiredFeatures.
  bool StandardFile = false;
};

// Where one blob lies in its file; its Blob message is not read yet.
struct TBlobFrame {
  std::string Type;             // the BlobHeader's type
  std::int32_t Number = 0;      // the blob's position in the file, from 0
  std::int64_t Offset = 0;      // byte offset of its 4-byte length
  std::int64_t DataOffset = 0;  // byte offset of its Blob message
  std::int32_t DataSize = 0;    // bytes of its Blob message
};

// One framed blob, its Blob message not yet decoded.
struct TFramedBlob {
  std::string Type;         // the BlobHeader's type
  std::int64_t Offset = 0;  // byte offset of the blob's 4-byte length in the stream
  TByteArray Blob;          // the Blob message
};

// --------------------------------------------------------------- decoding ---

// The 4-byte big-endian length in front of a BlobHeader.
std::uint32_t DecodeBlobHeaderLength(const std::uint8_t bytes[4]) noexcept;

// Decodes a BlobHeader message and checks its data size against the limit.
// `where` prefixes error messages (e.g. "monaco.osm.pbf at byte 1234").
void DecodeFramedBlobHeader(const std::uint8_t* data, std::size_t size, TBlobHeaderRecord& header,
                            std::string_view where = {});

// The block held by a Blob message: raw data copied, zlib data inflated
// (its size must equal raw_size, at most kMaxUncompressedBlobSize). Other
// compressions are refused. `block` is resized to the block's length.
void DecodeBlobContent(const std::uint8_t* data, std::size_t size, TByteArray& block, std::string_view where = {});

// The first `bytes` bytes of the block held by a Blob message (all of it when
// it is shorter) in `start`, the rest left compressed; returns the size of the
// whole block. The blob is checked as DecodeBlobContent checks it, but the
// compressed data only as far as it is inflated: damage further on is found
// by a later DecodeBlobContent. For a look at a block's start.
std::size_t DecodeBlobContentStart(const std::uint8_t* data, std::size_t size, std::size_t bytes, TByteArray& start,
                                   std::string_view where = {});

// Bytes of a Blob message's start that `InflatedSizeBound` reads.
inline constexpr std::size_t kBlobHeadBytes = 16;

// The most bytes a blob's block can take once inflated, read from the first
// bytes `head` of its Blob message (`dataSize` bytes in all) before the rest
// is read: the raw_size when it comes before the data (as writers put it),
// the data's own length for raw data, else the decoder's limit. Never
// raises: a damaged start gives the limit, and the decoding reports it.
std::int64_t InflatedSizeBound(const std::uint8_t* head, std::size_t headSize, std::int32_t dataSize) noexcept;

// ---------------------------------------------------------------- reading ---

class TPbfBlobReader {
 public:
  // Opens a file: a file that cannot be opened, or is not a regular file (a
  // folder, a named pipe, a device), raises platform::FileError at once.
  explicit TPbfBlobReader(const std::filesystem::path& file, TFramingRules rules = {});
  // Reads from a stream owned by the caller; `name` appears in messages.
  TPbfBlobReader(std::istream& stream, std::string name, TFramingRules rules = {});

  TPbfBlobReader(const TPbfBlobReader&) = delete;
  TPbfBlobReader& operator=(const TPbfBlobReader&) = delete;

  // The next blob's frame, its header checked (and, for a standard file, the
  // header block's required features); false at the clean end (no byte left
  // where a blob would start). A blob cut short raises EPbfFramingError. From
  // a file, the Blob message is not read: `ReadBlob` reads it when needed.
  bool NextFrame(TBlobFrame& frame);
  // The Blob message of a frame. From a file, any frame returned so far, and
  // safe to call from several threads at once; from a stream, only the frame
  // returned last, once.
  void ReadBlob(const TBlobFrame& frame, TByteArray& blob);

  // The next framed blob; false at the clean end of the stream (no byte
  // left where a blob would start). A blob cut short raises EPbfFramingError.
  bool ReadNext(TFramedBlob& blob);

  // The next blob's type and decoded block; false at the clean end.
  bool ReadNextBlock(std::string& type, TByteArray& block);

  // Byte offset of the next blob in the stream.
  std::int64_t Offset() const noexcept { return offset_; }
  const std::string& Name() const noexcept { return name_; }

  // "<name> at byte <offset>", the place a message names.
  std::string Where(std::int64_t offset) const;

 private:
  // Reads exactly `size` bytes at the current offset; false when the input
  // ended before any byte and `allowCleanEnd` is set, else an error naming
  // `what`.
  bool ReadExactly(std::uint8_t* data, std::size_t size, const char* what, bool allowCleanEnd);
  void CheckStandardFrame(const TBlobFrame& frame);

  std::optional<platform::PosixFile> file_;
  std::int64_t fileSize_ = 0;
  std::istream* stream_ = nullptr;
  std::string name_;
  TFramingRules rules_;
  std::int64_t offset_ = 0;
  std::int32_t blobCount_ = 0;
  bool streamBlobPending_ = false;  // a stream's frame whose Blob message is not read yet
  bool streamBlobKept_ = false;     // a stream's header blob read by the checks, kept for the caller
  TByteArray keptBlob_;
  TByteArray headerBytes_;
  TBlobHeaderRecord header_;
  TBlobFrame frame_;  // the frame returned last
  TFramedBlob scratch_;
};

// Checks the header block of a standard file's "OSMHeader" blob: every
// required feature must be one the system's readers understand.
void CheckHeaderBlockFeatures(const THeaderBlockRecord& header, std::string_view where);

}  // namespace tavra::pbf
