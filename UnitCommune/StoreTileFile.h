// Store tile files: one tile of the store as PBF blobs, each framed as in a
// standard .osm.pbf file (4-byte big-endian BlobHeader length, BlobHeader,
// Blob with zlib data). The first blob is "OSMHeader" with the tile's box in
// 1e-7 degree; every further blob is "OSMData" holding one store block.
//
// Tiles come from files, packed store files and downloads: the reader bounds
// every length before it uses it and inflates each blob to exactly its
// raw_size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UnitCommune/PbfBlobReader.h"
#include "UnitCommune/Pbf_LoLa.h"
#include "platform/OutputFile.h"

namespace tavra::pbf {

// The framing limits are those of standard PBF files (PbfBlobReader.h): a
// BlobHeader of 1 to 64 KiB, a Blob and its inflated block of at most 32 MiB.
inline constexpr std::int64_t kStoreReplicationTimestamp = 1387659302;
// The largest store tile a reader takes whole, from a download or from a
// tile file of its own: two blobs of the largest size. The builder cuts a
// tile whose size estimate passes its limit (at most 10000 KiB) into four.
inline constexpr std::size_t kMaxStoreTileBytes = std::size_t{2} * kMaxBlobSize;
inline constexpr std::string_view kStoreWritingProgram = "Tavsplit";

// What a tile of `bytes` bytes may hold once decoded. Real tiles inflate to
// a few times their size and hold one element for some forty bytes of it,
// while a crafted tile of a few kilobytes could claim 32 MiB per blob, and
// thousands of blocks of thousands of empty ways each. Every decode of a
// store tile is held to these bounds, whoever reads it (viewer, extractor,
// tools), so that a tile cannot cost a reader more than a small multiple of
// its size in memory.
inline constexpr std::size_t kStoreTileInflateRatio = 32;
inline constexpr std::size_t kStoreTileInflateFloor = 1024 * 1024;
constexpr std::size_t StoreTileInflateBound(std::size_t bytes) noexcept {
  return bytes > kStoreTileInflateFloor / kStoreTileInflateRatio ? bytes * kStoreTileInflateRatio
                                                                 : kStoreTileInflateFloor;
}
// Nodes, ways and relations in all: one for every 4 bytes of the tile, at
// least the elements of four full blocks.
inline constexpr std::size_t kStoreTileBytesPerElement = 4;
inline constexpr std::size_t kStoreTileElementFloor = std::size_t{4} * kStoreBlockElements;
constexpr std::size_t StoreTileElementBound(std::size_t bytes) noexcept {
  return bytes / kStoreTileBytesPerElement > kStoreTileElementFloor ? bytes / kStoreTileBytesPerElement
                                                                    : kStoreTileElementFloor;
}

// ------------------------------------------------------------------ reading

// One framed blob of a tile: where its bytes lie and its type.
struct TStoreBlobFrame {
  std::size_t FrameStart = 0;  // offset of the frame's length prefix
  std::size_t Offset = 0;      // offset of the blob's bytes
  std::size_t Size = 0;        // the blob's byte count
  std::string Type;            // "OSMHeader", "OSMData" or another type
};

// The framed blobs of a tile in file order, with every framing check made and
// nothing inflated: each blob header of 1 to 64 KiB, each blob of at most
// 32 MiB, nothing running past the end. With `strictOrder` the first blob must
// be "OSMHeader" and every further one "OSMData"; without it, blobs of any
// type are listed for the caller to keep or skip. Throws EStoreError naming
// `where` and the byte offset.
std::vector<TStoreBlobFrame> FrameStoreBlobs(const std::uint8_t* data, std::size_t size, std::string_view where,
                                             bool strictOrder);

// A tile framed, with its header block decoded: the first step of every
// reader of store tiles. The bytes stay the caller's and must outlive it.
struct TStoreTileFrames {
  const std::uint8_t* Data = nullptr;
  std::string Where;
  bool HasHeader = false;
  THeaderBlockRecord Header;            // the last "OSMHeader" blob's block
  std::vector<TStoreBlobFrame> Blocks;  // the "OSMData" blobs, in file order

  // `Where` with the byte offset of data blob `i`'s frame.
  std::string At(std::size_t i) const;
};

// Frames the tile (FrameStoreBlobs) and decodes its header blobs; blobs of
// other types are skipped unless `strictOrder`. Throws EStoreError naming
// `where` and the byte offset.
TStoreTileFrames FrameStoreTile(const std::uint8_t* data, std::size_t size, std::string_view where, bool strictOrder);

// Inflates data blob `i` of a framed tile into `out`. Every fault of the
// codec, framing or message, is raised as EStoreError naming the tile and the
// byte offset.
void InflateStoreBlock(const TStoreTileFrames& tile, std::size_t i, TByteArray& out);

// Runs body(i) for every i below `count`, in any order and on any thread (the
// blocks of a tile are independent); an empty loop runs them in order on the
// calling thread.
using TStoreBlockLoop = std::function<void(std::size_t count, const std::function<void(std::size_t)>& body)>;

// How DecodeStoreTile walks a tile.
struct TStoreTileDecoding {
  bool StrictOrder = true;  // as FrameStoreTile's
  // Called once the tile is framed, before any block, when it has a header.
  std::function<void(const THeaderBlockRecord&)> OnHeader;
  TStoreBlockLoop Loop;
  // Called in block i's iteration of the loop once it is decoded, with the
  // place of its frame for messages and the size of its inflated bytes.
  std::function<void(std::size_t, TPrimitiveBlockLoLaRecord&, const std::string& at, std::size_t inflated)> OnBlock;
  // The tile is refused (EStoreError) once its data blocks inflate to more
  // than this many bytes in all; 0: the tile's own bound,
  // StoreTileInflateBound of its size. Whatever this says, the tile is also
  // refused once its blocks hold more than StoreTileElementBound of its size
  // elements.
  std::size_t MaxInflated = 0;
};

// Frames a tile and decodes every data block into `blocks` (one record per
// "OSMData" blob, in file order; what `blocks` held before is dropped). The
// one decoder of store tiles: the viewer's load tasks, ReadStoreTile and so
// the builder's and extractor's checks and pbfinfo all read through it.
TStoreTileFrames DecodeStoreTile(const std::uint8_t* data, std::size_t size, std::string_view where,
                                 std::vector<std::unique_ptr<TPrimitiveBlockLoLaRecord>>& blocks,
                                 const TStoreTileDecoding& how = {});

// The decoded blocks of a tile, kept by a reader from one tile to the next on
// the same thread: decoding the next tile into them refills the lists of the
// records decoded before instead of allocating new ones, so that a reader that
// goes through many tiles allocates only where a tile holds more than those
// before it. Holds about one decoded tile (the largest so far) while it lives.
struct TStoreTileRecords {
  // One record per "OSMData" blob of the tile decoded last, in file order.
  std::vector<TPrimitiveBlockLoLaRecord> Blocks;
};

// As DecodeStoreTile, into `records`' blocks over what they held: the blocks
// read exactly as DecodeStoreTile's would.
TStoreTileFrames DecodeStoreTileInto(const std::uint8_t* data, std::size_t size, std::string_view where,
                                     TStoreTileRecords& records, const TStoreTileDecoding& how = {});

// Calls `onHeader` with the decoded OSMHeader block, then `onBlock` with the
// number (from 0) and inflated bytes of each data block, in file order. The
// first blob must be "OSMHeader", every further one "OSMData". Throws
// EStoreError naming `where` and the byte offset on any fault, and when the
// blobs inflate to more than `maxInflated` bytes in all (0: the tile's own
// bound, StoreTileInflateBound of its size).
void ForEachStoreBlob(const std::uint8_t* data, std::size_t size, std::string_view where,
                      const std::function<void(const THeaderBlockRecord&)>& onHeader,
                      const std::function<void(std::uint32_t, const std::vector<std::uint8_t>&)>& onBlock,
                      std::size_t maxInflated = 0);

// A whole tile, decoded.
struct TStoreTile {
  THeaderBBoxRecord Bbox;  // Left, Right, Top, Bottom in 1e-7 degree
  std::vector<TPrimitiveBlockLoLaRecord> Blocks;
};

// Decodes every block of a tile, within the bounds of DecodeStoreTile, and
// checks every relation member against the tile's blocks. Throws EStoreError.
TStoreTile ReadStoreTile(const std::uint8_t* data, std::size_t size, std::string_view where,
                         std::size_t maxInflated = 0);
TStoreTile ReadStoreTileFile(const std::filesystem::path& path);

// ------------------------------------------------------------------ writing

// The HeaderBlock of a store tile with the box (west, south, east, north) in
// 1e-7 degree.
THeaderBlockRecord MakeStoreHeaderBlock(std::int64_t west, std::int64_t south, std::int64_t east, std::int64_t north);

// One framed blob of `type` holding `payload` deflated at zlib's default level.
std::vector<std::uint8_t> EncodeStoreBlob(std::string_view type, const std::uint8_t* payload, std::size_t size);
std::vector<std::uint8_t> EncodeStoreHeaderBlob(const THeaderBlockRecord& header);
std::vector<std::uint8_t> EncodeStoreDataBlob(const TPrimitiveBlockLoLaRecord& block);

// A tile file written blob by blob through an `OutputFile` (a temporary name
// of its own, renamed by Commit); a writer destroyed before Commit leaves no file.
class TStoreTileWriter {
 public:
  explicit TStoreTileWriter(std::filesystem::path path);
  TStoreTileWriter(const TStoreTileWriter&) = delete;
  TStoreTileWriter& operator=(const TStoreTileWriter&) = delete;

  void WriteHeader(const THeaderBlockRecord& header);
  void WriteBlock(const TPrimitiveBlockLoLaRecord& block);
  void Commit();

 private:
  void Write(const std::vector<std::uint8_t>& bytes);

  std::filesystem::path path_;
  platform::OutputFile out_;
  bool headerWritten_ = false;
};

}  // namespace tavra::pbf
