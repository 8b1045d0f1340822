// PBF file framing: a file is a sequence of blobs, each a 4-byte big-endian
// BlobHeader length, the BlobHeader message and the Blob message whose size
// the header gives. A Blob holds one block, raw or zlib-compressed.
//
// Decoding (bytes in, block out) is kept apart from reading: the functions
// below work on memory, and `TPbfBlobReader` reads framed blobs from a stream
// on top of them, so that callers can read blobs in order and decode them in
// parallel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "UnitCommune/pbPBFMessages.h"

namespace tavra::pbf {

// The limits other PBF readers use: they bound every allocation made for
// outside data.
inline constexpr std::uint32_t kMaxBlobHeaderSize = 64 * 1024;
inline constexpr std::int32_t kMaxBlobSize = 32 * 1024 * 1024;            // a Blob message
inline constexpr std::int32_t kMaxUncompressedBlobSize = 32 * 1024 * 1024;  // its block

inline constexpr std::string_view kBlobTypeHeader = "OSMHeader";
inline constexpr std::string_view kBlobTypeData = "OSMData";

// The one error type of the framing layer; the message says what was wrong
// and where (file name and byte offset when known).
class EPbfFramingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
void DecodeBlobContent(const std::uint8_t* data, std::size_t size, TByteArray& block,
                       std::string_view where = {});

// ---------------------------------------------------------------- reading ---

class TPbfBlobReader {
 public:
  // Opens a file; a file that cannot be opened raises EPbfFramingError.
  explicit TPbfBlobReader(const std::filesystem::path& file);
  // Reads from a stream owned by the caller; `name` appears in messages.
  TPbfBlobReader(std::istream& stream, std::string name);

  TPbfBlobReader(const TPbfBlobReader&) = delete;
  TPbfBlobReader& operator=(const TPbfBlobReader&) = delete;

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
  // Reads exactly `size` bytes; false when the stream ended before any byte
  // and `allowCleanEnd` is set, else an error naming `what`.
  bool ReadExactly(std::uint8_t* data, std::size_t size, const char* what, bool allowCleanEnd);

  std::unique_ptr<std::ifstream> file_;
  std::unique_ptr<char[]> fileBuffer_;
  std::istream* stream_ = nullptr;
  std::string name_;
  std::int64_t offset_ = 0;
  TByteArray headerBytes_;
  TBlobHeaderRecord header_;
  TFramedBlob scratch_;
};

}  // namespace tavra::pbf
